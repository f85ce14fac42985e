// The HTTP server's sockets on Windows: a SOCKET is a handle, kept from inheritance.
#include "station/http/http_socket.h"

#include <windows.h>

void KeepSocketFromChildren(std::uintptr_t uSocket)
{
    SetHandleInformation(reinterpret_cast<HANDLE>(uSocket), HANDLE_FLAG_INHERIT, 0);
}

bool ReuseListeningAddress()
{
    return false;
}
