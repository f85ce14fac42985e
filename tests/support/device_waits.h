#pragma once
// The simulated device's own waits made short, for the tests that do not test them. Its defaults
// (an erase of 200 ms, an XMODEM start request every 1000 ms) are those of a real board and take
// most of the time of a plain run, which the loader spends waiting. A test that names either
// option keeps its own value: the tests of those waits, and those that need a long erase to act
// in, say what they need.
//
// Header only, standard C++ only: the fixtures on Linux and under Wine use it alike.

#include <algorithm>
#include <string>
#include <vector>

// The device's options vecArgs, with the short waits added unless vecArgs names them already.
inline std::vector<std::string> WithShortWaits(std::vector<std::string> vecArgs)
{
    // Still waits the loader meets (it reads before the answer is there), and far below its read
    // time-out of 500 ms, so an erase ends with the device's answer and not with a resend.
    static const char* const s_aShortWaits[][2] = {{"--erase-ms", "20"}, {"--start-interval-ms", "100"}};
    for (const auto& wait : s_aShortWaits) {
        const std::string strOption = wait[0];
        const bool bNamed = std::any_of(vecArgs.begin(), vecArgs.end(), [&](const std::string& strArg) {
            return strArg == strOption || strArg.rfind(strOption + "=", 0) == 0;
        });
        if (!bNamed)
            vecArgs.insert(vecArgs.end(), {wait[0], wait[1]});
    }
    return vecArgs;
}
