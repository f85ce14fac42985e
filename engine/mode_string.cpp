// Parses "[COMn:]baud,parity,data,stop" the way the Win32 mode-string parser reads it,
// so the line is described by the same text on every platform.
#include "engine/serial_port.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// pLine is written only after the whole text parses, so on false it is untouched;
// "COM1:9600,n,8,1" skips the prefix and yields 9600, no parity, 8 data bits, one stop bit.
bool ParseModeString(const char* pszMode, SerialLineSettings* pLine)
{
    const char* p = pszMode;
    // Only the first colon counts; text without one starts at the baud.
    if (const char* pszColon = std::strchr(p, ':'))
        p = pszColon + 1;

    char* pEnd = nullptr;
    const unsigned long ulBaud = std::strtoul(p, &pEnd, 10);
    // The baud must be digits ending right at a comma, and non-zero.
    if (pEnd == p || *pEnd != ',' || ulBaud == 0)
        return false;
    p = pEnd + 1;

    unsigned char byParity = 0;
    switch (std::tolower(static_cast<unsigned char>(*p))) {
    case 'n': byParity = SERIAL_NOPARITY; break;
    case 'o': byParity = SERIAL_ODDPARITY; break;
    case 'e': byParity = SERIAL_EVENPARITY; break;
    case 'm': byParity = SERIAL_MARKPARITY; break;
    case 's': byParity = SERIAL_SPACEPARITY; break;
    default: return false;
    }
    if (p[1] != ',')
        return false;
    p += 2;

    // Exactly one digit from 5 to 8, stored as its numeric value.
    if (*p < '5' || *p > '8' || p[1] != ',')
        return false;
    const unsigned char byData = static_cast<unsigned char>(*p - '0');
    p += 2;

    unsigned char byStop = 0;
    // The stop bits must end the string, so trailing text such as "1,x" fails.
    if (std::strcmp(p, "1") == 0)
        byStop = SERIAL_ONESTOPBIT;
    else if (std::strcmp(p, "1.5") == 0)
        byStop = SERIAL_ONE5STOPBITS;
    else if (std::strcmp(p, "2") == 0)
        byStop = SERIAL_TWOSTOPBITS;
    else
        return false;

    pLine->BaudRate = static_cast<std::uint32_t>(ulBaud);
    pLine->Parity = byParity;
    pLine->ByteSize = byData;
    pLine->StopBits = byStop;
    return true;
}
