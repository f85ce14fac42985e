/*
 * Starts a program as a child process with a given environment and working folder, sends its
 * stdout and stderr to files named after it, and lets a test feed its stdin, signal it, wait for
 * it and read what it wrote. The constructor builds all argument and environment text before fork,
 * so the child does no allocation between fork and execve. Wait, TryWait and WaitForOutput each
 * set m_pid to -1 and keep the status in m_nExit once they reap the child, so later calls return
 * that status without waiting again. The destructor closes stdin and waits up to 30 s.
 */
#include "tests/child_process.h"

#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/sim_process.h"
#include "tests/test_files.h"

extern char** environ;

CChildProcess::CChildProcess(const std::string& strExe, const std::vector<std::string>& vecArgs,
                             const std::filesystem::path& cwd, const std::filesystem::path& outDir,
                             const std::string& strName, const std::map<std::string, std::string>& mapEnv,
                             bool bStdinPipe)
    : m_outPath(outDir / (strName + ".out")), m_errPath(outDir / (strName + ".err"))
{
    // Everything the child needs is made before fork: the test process has threads.
    std::vector<std::string> vecEnvText;
    for (char** pp = environ; *pp; ++pp) {
        const std::string strVar = *pp;
        // A variable named in mapEnv is dropped here and added back from the map, so the map's
        // value wins: "PATH=/bin" with mapEnv {PATH: "/x"} leaves only "PATH=/x".
        if (!mapEnv.count(strVar.substr(0, strVar.find('='))))
            vecEnvText.push_back(strVar);
    }
    for (const auto& [strKey, strValue] : mapEnv)
        vecEnvText.push_back(strKey + "=" + strValue);
    // These pointers point into vecEnvText's strings, which must stay alive and unchanged until
    // execve.
    std::vector<char*> vecEnv;
    for (auto& str : vecEnvText)
        vecEnv.push_back(str.data());
    vecEnv.push_back(nullptr);
    std::vector<std::string> vecArgText {strExe};
    vecArgText.insert(vecArgText.end(), vecArgs.begin(), vecArgs.end());
    std::vector<char*> vecArgv;
    for (auto& str : vecArgText)
        vecArgv.push_back(str.data());
    vecArgv.push_back(nullptr);
    const std::string strCwd = cwd.string();
    const std::string strOut = m_outPath.string();
    const std::string strErr = m_errPath.string();

    int afdIn[2] = {-1, -1};
    // With no pipe, fdIn in the child is -1, so the child exits with 127.
    if (bStdinPipe && ::pipe2(afdIn, O_CLOEXEC) != 0)
        afdIn[0] = afdIn[1] = -1;
    m_pid = ::fork();
    if (m_pid == 0) {
        const int fdIn = bStdinPipe ? afdIn[0] : ::open("/dev/null", O_RDONLY);
        const int fdOut = ::open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fdErr = ::open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Any failure to set up the streams or the folder ends the child with 127, the same status
        // as a failed execve.
        if (fdIn < 0 || fdOut < 0 || fdErr < 0 || ::dup2(fdIn, 0) < 0 || ::dup2(fdOut, 1) < 0 || ::dup2(fdErr, 2) < 0 ||
            ::chdir(strCwd.c_str()) != 0)
            ::_exit(127);
        // The test runner may have the stop signals ignored or blocked; the program must see them.
        sigset_t set;
        sigemptyset(&set);
        ::sigprocmask(SIG_SETMASK, &set, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::execve(vecArgv[0], vecArgv.data(), vecEnv.data());
        ::_exit(127);
    }
    // The parent closes the read end so the child sees end of file once CloseStdin closes the
    // write end.
    if (bStdinPipe) {
        ::close(afdIn[0]);
        m_fdStdin = afdIn[1];
    }
}

void CChildProcess::WriteStdin(const std::string& strText)
{
    // A child that has ended must fail the test, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    // A failed write, such as EPIPE after the child ended, closes the pipe so later writes do
    // nothing.
    if (m_fdStdin >= 0 && ::write(m_fdStdin, strText.data(), strText.size()) < 0)
        CloseStdin();
}

void CChildProcess::CloseStdin()
{
    if (m_fdStdin >= 0)
        ::close(m_fdStdin);
    m_fdStdin = -1;
}

CChildProcess::~CChildProcess()
{
    CloseStdin();
    Wait(std::chrono::seconds(30));
}

int CChildProcess::Wait(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return m_nExit;
    const std::optional<int> nExit = ReapChild(m_pid, timeout);
    // A child still running at the timeout is killed and reaped, and -1 is recorded as its status.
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
    // Unlike Wait, a child still running is left alone and can be waited on again.
    if (nExit) {
        m_pid = -1;
        m_nExit = *nExit;
    }
    return nExit;
}

void CChildProcess::Signal(int nSignal)
{
    // Once reaped, the pid may name another process, so no signal is sent.
    if (m_pid > 0)
        ::kill(m_pid, nSignal);
}

bool CChildProcess::WaitForOutput(const std::string& strText, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Stdout().find(strText) == std::string::npos) {
        if (m_pid <= 0 || std::chrono::steady_clock::now() > deadline)
            return false;
        int nStatus = 0;
        if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
            m_pid = -1;
            // A child ended by a signal records -2. The output is checked once more because the
            // child may have written the text just before it ended.
            m_nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -2;
            return Stdout().find(strText) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string CChildProcess::Stdout() const
{
    std::error_code ec;
    // A missing file reads as empty; passing ec keeps exists from throwing.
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
    // The newline is dropped, and a final newline adds no empty line: "a\n\nb\n" gives "a", "",
    // "b".
    for (std::string strLine; std::getline(stream, strLine);)
        vecLines.push_back(strLine);
    return vecLines;
}
