#pragma once
// What the HTTP server asks of each system for its sockets, in its platform's file
// (http_socket_posix.cpp, http_socket_win32.cpp). Any thread; nothing is held.

#include <cstdint>

// Keeps the socket (Asio's native handle: a descriptor, or on Windows a SOCKET) from the slots'
// child processes, which must never hold the station's port.
void KeepSocketFromChildren(std::uintptr_t uSocket);

// Whether the listening socket takes its address again while the last run's connections linger in
// TIME_WAIT (SO_REUSEADDR): so on Linux, for a restarted station; never on Windows, whose
// SO_REUSEADDR would let another program take a port in use.
bool ReuseListeningAddress();
