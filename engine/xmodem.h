#pragma once
// XMODEM-1K sender: pushes g_fpFirmware to a waiting receiver over g_SerialPort. Runs on the
// worker thread; every read waits READ_TIMEOUT_MS at most and the run's state is tested before
// each, so CANCEL takes effect within one read time-out.

#include <cstddef>
#include <cstdint>

#include "engine/run_facts.h"

enum : unsigned char {
    XMODEM_STX = 0x02,
    XMODEM_EOT = 0x04,
    XMODEM_ACK = 0x06,
    XMODEM_NAK = 0x15,
    XMODEM_CRC_REQUEST = 0x43,  // 'C'
    XMODEM_SUB = 0x1A,
};

constexpr int XMODEM_BLOCK_SIZE = 1024;
// STX, number, complement, 1024 data bytes, and the two CRC bytes (one checksum byte instead).
constexpr int XMODEM_FRAME_MAX = 3 + XMODEM_BLOCK_SIZE + 2;

// CRC-16/XMODEM (poly 0x1021, init 0, MSB first, no reflection, no final XOR).
std::uint16_t Crc16Xmodem(const unsigned char* pData, std::size_t nLen);

// Builds block lBlock's frame as it goes on the line: the first nData bytes of pData (at most
// 1024), filled up with SUB, and the check eMode asks for (CRC-16 or checksum; not Unknown).
// Returns the frame's length: 1029 with CRC-16, 1028 with the checksum. No side effects.
std::size_t BuildXmodemFrame(unsigned char (&abyFrame)[XMODEM_FRAME_MAX], long lBlock, const unsigned char* pData,
                             std::size_t nData, CheckMode eMode);

// Waits for the receiver's start request, reading byte by byte and sending nothing: "C" asks for
// CRC-16, NAK for the checksum; anything else is skipped. Unknown when the run stopped first.
CheckMode WaitForStartRequest();

// 0 when the receiver acknowledged EOT; 1 when cancelled, a block failed three times,
// EOT went unacknowledged or the firmware file could not be read.
int XmodemSend();
