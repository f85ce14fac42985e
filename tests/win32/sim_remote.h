#pragma once
// The simulated device seen from a Windows test program under Wine: the device is a Linux
// program, started and stopped for us by wine_run.sh through the control folder it names in
// TARNWICK_SIMCTL. A started device stands behind COM1.

#include <chrono>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

class CSimRemote {
public:
    CSimRemote() = default;
    // A device of its own behind the port whose link is strLink ("com13"), beside COM1's.
    explicit CSimRemote(std::string strLink) : m_strLink(std::move(strLink)) {}
    ~CSimRemote();
    CSimRemote(const CSimRemote&) = delete;
    CSimRemote& operator=(const CSimRemote&) = delete;

    // The control folder; empty when the program was not started by wine_run.sh --sim.
    static std::filesystem::path ControlDir();
    // The device's working folder: its --bootloader and --out files are named relative to it.
    static std::filesystem::path FilesDir() { return ControlDir() / "files"; }

    // A fresh device (as after a power cycle) with these options; any earlier one is stopped.
    // Its erase and its start requests are quick unless the options name their own waits
    // (--erase-ms, --start-interval-ms). False when it did not come up.
    bool Start(const std::vector<std::string>& vecArgs);
    void Stop();

    // The device's report lines so far (the port's name, its first line, left out).
    std::vector<std::string> Lines() const;
    int CountLines(const std::string& strPrefix) const;
    // Waits until a line starting with strPrefix has arrived nCount times.
    bool WaitForLine(const std::string& strPrefix, std::chrono::milliseconds timeout, int nCount = 1) const;

    // A request made by a client on the Linux side (wine_run.sh's), for a program here that serves
    // HTTP: the status (0 when no answer came) and the body.
    static std::pair<int, std::string> HttpFromLinux(const std::string& strMethod, const std::string& strUrl);

private:
    static bool Request(const std::vector<std::string>& vecLines, int nSerial);

    std::string m_strLink;  // empty: the device behind COM1
    std::filesystem::path m_pathReport;
    bool m_bRunning = false;
};
