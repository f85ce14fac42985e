// The HTTP server's sockets on Linux: close-on-exec, and the address taken again after a restart.
#include "station/http/http_socket.h"

#include <fcntl.h>

void KeepSocketFromChildren(std::uintptr_t uSocket)
{
    const int fd = static_cast<int>(uSocket);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

bool ReuseListeningAddress()
{
    return true;
}
