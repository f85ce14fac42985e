// The station's waits on Windows: a port is there when its DOS device name exists (the driver
// makes COMn when the adapter arrives and removes it when it goes); Enter is read from the
// console, a pipe or a file in slices, so that Ctrl+C is seen at once.
#include "station/loop/station_waits.h"

#include <windows.h>


bool PortPresent(const std::string& strDevice)
{
    std::string strName = strDevice;
    if (strName.rfind("\\\\.\\", 0) == 0)
        strName.erase(0, 4);
    if (strName.empty())
        return false;
    char szTarget[1024];
    return QueryDosDeviceA(strName.c_str(), szTarget, sizeof szTarget) != 0;
}

WaitEnd WaitForEnter(std::chrono::milliseconds slice, const std::function<bool()>& stopRequested)
{
    const HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
    if (hIn == nullptr || hIn == INVALID_HANDLE_VALUE)
        return WaitEnd::EndOfInput;
    const DWORD dwType = GetFileType(hIn);
    // An Enter typed while the board was flashing must not start the next one unasked.
    if (dwType == FILE_TYPE_CHAR)
        FlushConsoleInputBuffer(hIn);
    while (!stopRequested()) {
        if (dwType == FILE_TYPE_CHAR) {
            DWORD dwMode = 0;
            if (!GetConsoleMode(hIn, &dwMode))
                return WaitEnd::EndOfInput;  // a character device that is no console (NUL)
            if (WaitForSingleObject(hIn, static_cast<DWORD>(slice.count())) != WAIT_OBJECT_0)
                continue;
            INPUT_RECORD record {};
            DWORD dwRead = 0;
            if (!ReadConsoleInputA(hIn, &record, 1, &dwRead))
                return WaitEnd::EndOfInput;
            if (dwRead == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN)
                return WaitEnd::Done;
            continue;
        }
        if (dwType == FILE_TYPE_PIPE) {
            DWORD dwAvail = 0;
            if (!PeekNamedPipe(hIn, nullptr, 0, nullptr, &dwAvail, nullptr))
                return WaitEnd::EndOfInput;  // the writer has gone
            if (dwAvail == 0) {
                Sleep(static_cast<DWORD>(slice.count()));
                continue;
            }
        }
        char c = 0;
        DWORD dwRead = 0;
        if (!ReadFile(hIn, &c, 1, &dwRead, nullptr) || dwRead == 0)
            return WaitEnd::EndOfInput;
        if (c == '\n')
            return WaitEnd::Done;
    }
    return WaitEnd::Stopped;
}
