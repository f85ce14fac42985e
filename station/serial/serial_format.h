#pragma once
// How a board's number is written into its image: the format's name as the command line gives it
// (u32le, u32be, u64le, u64be, ascii:N, mac), the bytes of a number in that format, and the decimal
// numbers a line hands out; and hex:N, a secret pool's values (device keys), whose bytes are the
// pool's own and never a number's. Plain functions of their arguments: any thread, nothing kept.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Mac: a 48-bit MAC address, six bytes in network order, read and shown as AA:BB:CC:DD:EE:FF.
// Secret: N bytes of a secret pool (hex:N), read from its file as 2N hex digits; its number is the
// value's index in the pool (1, 2, ...), which is all that is ever shown of it.
enum class SerialKind { Binary, Ascii, Mac, Secret };

struct CSerialFormat {
    SerialKind eKind = SerialKind::Binary;
    std::size_t nWidth = 4;   // bytes written: 4 or 8 for a binary number, N for ascii:N and hex:N
    bool bBigEndian = false;  // binary only
    std::string strName = "u32le";
};

// The longest ascii:N: every 64-bit number has at most 20 decimal digits.
constexpr std::size_t kMaxSerialDigits = 20;

// The longest hex:N.
constexpr std::size_t kMaxSecretBytes = 64;

// "u32le", "u32be", "u64le", "u64be", "ascii:N" (N from 1 to 20) or "mac". False with strError for any
// other text; for "hex:N" the reason that it is a secret pool's alone.
bool ParseSerialFormat(const std::string& strText, CSerialFormat& format, std::string& strError);

// A pool's format: any of ParseSerialFormat's, or "hex:N" (N from 1 to 64), a secret pool's.
bool ParsePoolFormat(const std::string& strText, CSerialFormat& format, std::string& strError);

// One line of a secret pool's file, 2 * format.nWidth hex digits (either case), into vecBytes.
// False with strError, which never quotes the line.
bool ParseSecretValue(const std::string& strText, const CSerialFormat& format, std::vector<unsigned char>& vecBytes,
                      std::string& strError);

// The largest number format holds: 2^32-1, 2^64-1, N nines for ascii:N, 2^48-1 for mac, 2^64-1
// for hex:N (an index).
std::uint64_t SerialMax(const CSerialFormat& format);

// A decimal number (digits alone, leading zeros allowed) that format holds; for mac six pairs of
// hex digits with colons between (AA:BB:CC:DD:EE:FF, either case); for hex:N a value's index. False
// with strError ("'TEXT' is not a decimal number" or "... does not fit FORMAT (at most MAX)").
bool ParseSerialValue(const std::string& strText, const CSerialFormat& format, std::uint64_t& nValue,
                      std::string& strError);

// The nWidth bytes of nValue in format (nValue must fit it): little or big endian, or the decimal
// digits zero-padded to N. Not for hex:N, whose bytes are the pool's: empty for it.
std::vector<unsigned char> SerialBytes(const CSerialFormat& format, std::uint64_t nValue);

// The number as the format reads: its decimal digits, zero-padded to N for ascii:N; for mac
// AA:BB:CC:DD:EE:FF in upper case; for hex:N the index as "#N".
std::string SerialText(const CSerialFormat& format, std::uint64_t nValue);
