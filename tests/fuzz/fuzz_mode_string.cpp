// The mode string parser: any text, never a read past its end, and a line it accepts is one the
// port can be set to.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/serial_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strMode(reinterpret_cast<const char*>(pData), nSize);  // up to its first NUL
    SerialLineSettings line {};
    if (ParseModeString(strMode.c_str(), &line)) {
        if (line.BaudRate == 0 || line.ByteSize < 5 || line.ByteSize > 8 || line.Parity > SERIAL_SPACEPARITY ||
            line.StopBits > SERIAL_TWOSTOPBITS)
            std::abort();
    }
    return 0;
}
