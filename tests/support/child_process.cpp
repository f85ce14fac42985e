/*
 * Runs a program under test as a child through SpawnChild, with its standard output and error sent
 * to files in outDir and its standard input either empty or a pipe the test writes to. While the
 * child runs, tests read those files (Stdout, Stderr, or WaitForOutput and WaitForError, which
 * poll every 20 ms), send it signals, and collect its exit status with Wait or TryWait. Once the
 * child is reaped, m_pid is -1 and m_nExit holds the status, so later waits return it without
 * touching any process. The destructor closes the pipe and waits up to 30 s, killing the child
 * after that.
 */
#include "tests/support/child_process.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_spawn.h"
#include "tools/sim_process.h"
#include "tests/support/test_files.h"

CChildProcess::CChildProcess(const std::string& strExe, const std::vector<std::string>& vecArgs,
                             const std::filesystem::path& cwd, const std::filesystem::path& outDir,
                             const std::string& strName, const std::map<std::string, std::string>& mapEnv,
                             bool bStdinPipe)
    : m_outPath(outDir / (strName + ".out")), m_errPath(outDir / (strName + ".err"))
{
    CChildSpawn spawn;
    spawn.strExe = strExe;
    spawn.vecArgs = vecArgs;
    spawn.mapEnv = mapEnv;
    spawn.cwd = cwd;
    spawn.bNullStdin = true;
    spawn.astrPath[1] = m_outPath.string();
    spawn.astrPath[2] = m_errPath.string();
    // The test runner may have the stop signals ignored or blocked; the program must see them.
    spawn.bDefaultStopSignals = true;
    // If the pipe cannot be made, afdIn stays at -1, the child gets no pipe, and WriteStdin does
    // nothing because m_fdStdin stays -1.
    int afdIn[2] = {-1, -1};
    if (bStdinPipe && ::pipe2(afdIn, O_CLOEXEC) == 0)
        spawn.afd[0] = afdIn[0];
    std::string strError;
    m_pid = SpawnChild(spawn, strError);
    if (m_pid < 0) {
        // As a shell reports a program it could not start: status 127, the reason on standard error.
        m_nExit = 127;
        // The reason goes into the .err file, so Stderr shows it just as for a started child;
        // m_pid stays negative, so Wait returns 127 at once.
        std::ofstream(m_errPath) << strError << "\n";
    }
    if (bStdinPipe) {
        ::close(afdIn[0]);
        m_fdStdin = afdIn[1];
    }
}

void CChildProcess::WriteStdin(const std::string& strText)
{
    // A child that has ended must fail the test, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    // A failed write, such as one to a child that has ended, closes the pipe so that later writes
    // are skipped.
    if (m_fdStdin >= 0 && ::write(m_fdStdin, strText.data(), strText.size()) < 0)
        CloseStdin();
}

void CChildProcess::CloseStdin()
{
    if (m_fdStdin >= 0)
        ::close(m_fdStdin);
    // Set to -1 in both branches so that a second call, or the destructor after CloseStdin, does
    // nothing.
    m_fdStdin = -1;
}

CChildProcess::~CChildProcess()
{
    CloseStdin();
    // Up to 30 s for the child to end by itself; Wait kills it after that, so no child outlives
    // the test.
    Wait(std::chrono::seconds(30));
}

int CChildProcess::Wait(std::chrono::milliseconds timeout)
{
    // Either never started (127) or already reaped; the stored status is returned without touching
    // any process.
    if (m_pid <= 0)
        return m_nExit;
    const std::optional<int> nExit = ReapChild(m_pid, timeout);
    if (!nExit) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    m_nExit = nExit.value_or(-1);
    return m_nExit;
}

std::optional<int> CChildProcess::TryWait(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return m_nExit;
    const std::optional<int> nExit = ReapChild(m_pid, timeout);
    // Only a reaped child is forgotten; on a timeout m_pid is kept and the child keeps running.
    if (nExit) {
        m_pid = -1;
        m_nExit = *nExit;
    }
    return nExit;
}

void CChildProcess::Signal(int nSignal)
{
    if (m_pid > 0)
        ::kill(m_pid, nSignal);
}

bool CChildProcess::WaitForOutput(const std::string& strText, std::chrono::milliseconds timeout)
{
    return WaitFor(&CChildProcess::Stdout, strText, timeout);
}

bool CChildProcess::WaitForError(const std::string& strText, std::chrono::milliseconds timeout)
{
    return WaitFor(&CChildProcess::Stderr, strText, timeout);
}

bool CChildProcess::WaitFor(std::string (CChildProcess::*pRead)() const, const std::string& strText,
                            std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each pass reads the whole output file again and searches it from the start.
    while ((this->*pRead)().find(strText) == std::string::npos) {
        if (m_pid <= 0 || std::chrono::steady_clock::now() > deadline)
            return false;
        int nStatus = 0;
        // WNOHANG checks for an exit without blocking; a child that has ended is reaped here and
        // its status kept.
        if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
            m_pid = -1;
            m_nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -2;
            // Output written just before the exit is in the file by now, so it is searched once
            // more before answering.
            return (this->*pRead)().find(strText) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string CChildProcess::Stdout() const
{
    std::error_code ec;
    // A missing file reads as empty; the error_code overload keeps exists from throwing.
    return std::filesystem::exists(m_outPath, ec) ? ReadBinaryFile(m_outPath) : std::string();
}

std::string CChildProcess::Stderr() const
{
    std::error_code ec;
    return std::filesystem::exists(m_errPath, ec) ? ReadBinaryFile(m_errPath) : std::string();
}

std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> vecLines;
    std::istringstream stream(strText);
    // getline drops each line feed; a last line without one is kept, and a final line feed adds no
    // empty line.
    for (std::string strLine; std::getline(stream, strLine);)
        vecLines.push_back(strLine);
    return vecLines;
}
