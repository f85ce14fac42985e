// The mode string parser: any text, never a read past its end, and a line it accepts is one the
// port can be set to.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/serial_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strMode(reinterpret_cast<const char*>(pData), nSize);  // up to its first NUL
    SerialDcb dcb {};
    if (ParseModeString(strMode.c_str(), &dcb)) {
        if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SERIAL_SPACEPARITY ||
            dcb.StopBits > SERIAL_TWOSTOPBITS)
            std::abort();
    }
    return 0;
}
