#pragma once
// The two block checks of XMODEM.

#include <cstdint>
#include <string_view>

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
std::uint16_t XmodemCrc16(std::string_view svData);
// The 8-bit sum of the bytes.
std::uint8_t XmodemChecksum(std::string_view svData);
