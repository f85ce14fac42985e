#pragma once
// XMODEM-1K sender: pushes g_fpFirmware to a waiting receiver over g_SerialPort.

#include <cstddef>
#include <cstdint>

enum : unsigned char {
    XMODEM_STX = 0x02,
    XMODEM_EOT = 0x04,
    XMODEM_ACK = 0x06,
    XMODEM_NAK = 0x15,
    XMODEM_CRC_REQUEST = 0x43,  // 'C'
    XMODEM_SUB = 0x1A,
};

constexpr int XMODEM_BLOCK_SIZE = 1024;

// CRC-16/XMODEM (poly 0x1021, init 0, MSB first, no reflection, no final XOR).
std::uint16_t Crc16Xmodem(const unsigned char* pData, std::size_t nLen);

// 0 when the receiver acknowledged EOT; 1 when cancelled, a block failed three times,
// EOT went unacknowledged or the firmware file could not be read.
int XmodemSend();
