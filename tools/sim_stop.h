#pragma once
// SIGTERM and SIGINT end the program cleanly: the handler only sets a flag and wakes poll()
// through a pipe, so the main loop can remove the symlink and close the line itself.

#include <string>

bool InstallStopSignals(std::string& strError);
bool StopRequested();
// Readable once a stop signal (or SIGUSR1, below) has arrived.
int StopSignalFd();

// SIGUSR1, with --chaos: the end of the faults. Its handler wakes poll() through the same pipe,
// so a signal that lands between the loop's look at the flag and its wait is not slept through.
void InstallCalmSignal();
bool CalmRequested();
// Empties the pipe after a wake that was no stop, so the next wait waits again.
void DrainWakes();
