// The station's waits on Linux: a port is there when its path (or the link's target) exists;
// Enter is a line on standard input, read in slices so that Ctrl+C is seen at once.
#include "station/loop/station_waits.h"

#include <cerrno>

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>


bool PortPresent(const std::string& strDevice)
{
    struct stat st {};
    // stat follows links: a dangling /dev/serial/by-id link is no port.
    return !strDevice.empty() && ::stat(strDevice.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

WaitEnd WaitForEnter(std::chrono::milliseconds slice, const std::function<bool()>& stopRequested)
{
    // An Enter typed while the board was flashing must not start the next one unasked.
    if (::isatty(STDIN_FILENO))
        ::tcflush(STDIN_FILENO, TCIFLUSH);
    while (!stopRequested()) {
        pollfd pfd {STDIN_FILENO, POLLIN, 0};
        const int n = ::poll(&pfd, 1, static_cast<int>(slice.count()));
        if (n < 0 && errno != EINTR)
            return WaitEnd::EndOfInput;
        if (n <= 0)
            continue;
        // Byte by byte, so nothing after the line end is taken from a later wait.
        char c = 0;
        const ssize_t nRead = ::read(STDIN_FILENO, &c, 1);
        if (nRead == 0)
            return WaitEnd::EndOfInput;
        if (nRead < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return WaitEnd::EndOfInput;
        }
        if (c == '\n')
            return WaitEnd::Done;
    }
    return WaitEnd::Stopped;
}
