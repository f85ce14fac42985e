#pragma once
// Keeps the stop signals (Ctrl-C and SIGTERM) off the threads the calling thread starts while an
// object lives: a started thread inherits the mask it is started with, so such threads never take
// them and the stop reaches the thread that acts on it. The one place the mask is changed for this.
// The operating system's calls live in stop_signals_posix.cpp and stop_signals_win32.cpp (where the
// console's handler is no signal and nothing needs holding).
//
// Threads: the mask is the calling thread's; an object is made and destroyed on the same thread.

#include <memory>

class CStopSignalsHeld {
public:
    // Adds the stop signals to the calling thread's mask.
    CStopSignalsHeld();
    // Puts back the mask found at construction, so a signal blocked before stays blocked.
    ~CStopSignalsHeld();
    CStopSignalsHeld(const CStopSignalsHeld&) = delete;
    CStopSignalsHeld& operator=(const CStopSignalsHeld&) = delete;

private:
    struct CMask;
    std::unique_ptr<CMask> m_pBefore;  // null where nothing was changed
};
