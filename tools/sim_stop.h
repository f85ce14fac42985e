#pragma once
// SIGTERM and SIGINT end the program cleanly: the handler only sets a flag and wakes poll()
// through a pipe, so the main loop can remove the symlink and close the line itself.

#include <string>

bool InstallStopSignals(std::string& strError);
bool StopRequested();
// Readable once a stop signal has arrived.
int StopSignalFd();
