#pragma once
// Report lines on standard output, flushed at once so a test reading the pipe sees each event
// as it happens.

#include <cstddef>
#include <string>

#include "tools/sim_time.h"

class CSimReporter {
public:
    CSimReporter(SimTime tStart, bool bTimestamps);

    void PrintPath(const std::string& strPath);
    // Writes "simdev: " + strEvent, with " @<ms>" when asked for.
    void Event(const std::string& strEvent);

private:
    SimTime m_tStart;
    bool m_bTimestamps;
};

// The most of a command line the device keeps for its report; the rest of a runaway line is dropped.
constexpr std::size_t kMaxReportedLine = 256;

// Makes received text safe for one report line: printable ASCII as is, "\" as "\\",
// everything else as \xHH.
std::string EscapeForReport(const std::string& strText);
