// The steps of a change to the numbers' state file, the same on every system; the lock, the read
// and the durable replace are the platform's (serial_state_file_posix.cpp, _win32.cpp).
#include "station/serial/serial_state_file.h"

bool UpdateStateFile(const std::string& strPath, const StateChange& change, std::string& strError)
{
    return state_file::WithLock(
        strPath + ".lock",
        [&] {
            std::string strText;
            bool bExists = false;
            if (!state_file::Read(strPath, strText, bExists, strError))
                return false;
            const std::string strOld = strText;
            if (!change(strText, bExists, strError))
                return false;
            return (bExists && strText == strOld) || state_file::Replace(strPath, strText, strError);
        },
        strError);
}
