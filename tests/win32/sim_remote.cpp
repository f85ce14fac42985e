/*
 * Drives the simulated device through files in the control folder. Each request is written whole,
 * renamed to "request", and counts as answered once "ready.<serial>" appears; serials come from
 * one program-wide counter. Start keeps the path of "report.<serial>", whose first line is the
 * port's name, and Lines, CountLines and WaitForLine reread that report from its start on every
 * call. Stop sends the matching stop request only while a start is outstanding, and the destructor
 * calls it. HttpFromLinux reads its status and body from "http.<serial>".
 */
#include "tests/win32/sim_remote.h"

#include "tests/support/device_waits.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Serial numbers of requests: unique for the whole program, so reports never mix.
int NextSerial()
{
    // Starts at 0, so the first serial handed out is 1.
    static int s_nSerial = 0;
    return ++s_nSerial;
}

}  // namespace

CSimRemote::~CSimRemote()
{
    // Stop does nothing when no start is outstanding, so destroying an idle or already stopped
    // object sends no request.
    Stop();
}

std::filesystem::path CSimRemote::ControlDir()
{
    const char* pszDir = std::getenv("TARNWICK_SIMCTL");
    // An unset variable gives an empty path, which makes Request fail at once without touching any
    // file.
    return pszDir ? std::filesystem::path(pszDir) : std::filesystem::path();
}

bool CSimRemote::Request(const std::vector<std::string>& vecLines, int nSerial)
{
    const std::filesystem::path dir = ControlDir();
    if (dir.empty())
        return false;
    {
        // Written under a temporary name so the server never reads a half-written request; the
        // rename below publishes it in one step.
        std::ofstream file(dir / "request.tmp", std::ios::binary | std::ios::trunc);
        for (const auto& strLine : vecLines)
            file << strLine << '\n';
        if (!file)
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(dir / "request.tmp", dir / "request", ec);
    if (ec)
        return false;
    // The server answers within a few seconds; a loaded machine gets plenty more.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const std::filesystem::path ready = dir / ("ready." + std::to_string(nSerial));
    // Polls every 20 ms; an error from exists counts as "not there yet", so only the deadline ends
    // the wait.
    while (!std::filesystem::exists(ready, ec)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::pair<int, std::string> CSimRemote::HttpFromLinux(const std::string& strMethod, const std::string& strUrl)
{
    const int nSerial = NextSerial();
    if (!Request({"http", std::to_string(nSerial), strMethod, strUrl}, nSerial))
        return {0, "no answer from wine_run.sh"};
    std::ifstream file(ControlDir() / ("http." + std::to_string(nSerial)), std::ios::binary);
    std::string strStatus;
    // The first line is the status; a missing file or empty line gives 0 from atoi, the same as no
    // answer.
    std::getline(file, strStatus);
    std::string strBody((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return {std::atoi(strStatus.c_str()), strBody};
}

bool CSimRemote::Start(const std::vector<std::string>& vecArgs)
{
    const int nSerial = NextSerial();
    // For example, link "com13" and serial 5 give "start-on", "5", "com13", then the options.
    std::vector<std::string> vecLines {m_strLink.empty() ? "start" : "start-on", std::to_string(nSerial)};
    if (!m_strLink.empty())
        vecLines.push_back(m_strLink);
    const std::vector<std::string> vecDeviceArgs = WithShortWaits(vecArgs);
    vecLines.insert(vecLines.end(), vecDeviceArgs.begin(), vecDeviceArgs.end());
    // Set before the request, so Stop still sends a stop request even when this start got no
    // answer.
    m_bRunning = true;
    if (!Request(vecLines, nSerial))
        return false;
    m_pathReport = ControlDir() / ("report." + std::to_string(nSerial));
    std::ifstream file(m_pathReport, std::ios::binary);
    std::string strPort;
    // The device counts as up only when the report's first line, the port's name, is present and
    // not empty.
    return std::getline(file, strPort) && !strPort.empty();
}

void CSimRemote::Stop()
{
    if (!m_bRunning)
        return;
    m_bRunning = false;
    const int nSerial = NextSerial();
    if (m_strLink.empty())
        Request({"stop", std::to_string(nSerial)}, nSerial);
    else
        Request({"stop-on", std::to_string(nSerial), m_strLink}, nSerial);
}

std::vector<std::string> CSimRemote::Lines() const
{
    std::vector<std::string> vecLines;
    std::ifstream file(m_pathReport, std::ios::binary);
    std::string strLine;
    bool bFirst = true;
    while (std::getline(file, strLine)) {
        // getline sets eof only for a last line without its newline, so a line still being written
        // is dropped, not read half.
        if (file.eof())
            break;  // a line still being written
        // The first line is the port's name, not a report line.
        if (!bFirst)
            vecLines.push_back(strLine);
        bFirst = false;
    }
    return vecLines;
}

int CSimRemote::CountLines(const std::string& strPrefix) const
{
    int nCount = 0;
    for (const auto& strLine : Lines())
        nCount += strLine.rfind(strPrefix, 0) == 0;
    return nCount;
}

bool CSimRemote::WaitForLine(const std::string& strPrefix, std::chrono::milliseconds timeout, int nCount) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Rereads the whole report each round; an nCount of 0 or less returns true at once.
    while (CountLines(strPrefix) < nCount) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}
