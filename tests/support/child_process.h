#pragma once
// A program run as a child process with its output in files, for tests of whole programs.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

class CChildProcess {
public:
    // Starts strExe with vecArgs in the folder cwd, standard output and error going to
    // <outDir>/<strName>.out and .err, standard input empty (or, with bStdinPipe, a pipe that
    // WriteStdin feeds); mapEnv is added to the environment.
    CChildProcess(const std::string& strExe, const std::vector<std::string>& vecArgs, const std::filesystem::path& cwd,
                  const std::filesystem::path& outDir, const std::string& strName,
                  const std::map<std::string, std::string>& mapEnv = {}, bool bStdinPipe = false);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // The exit status once the process has ended by itself; -1 when it was still running after
    // `timeout` (it is killed then), -2 when a signal ended it.
    int Wait(std::chrono::milliseconds timeout);
    // The exit status (-2 for a signal) once the process has ended, waiting up to `timeout`;
    // nothing while it still runs, and it is left running.
    std::optional<int> TryWait(std::chrono::milliseconds timeout);
    void Signal(int nSignal);
    // Feeds the child's standard input (bStdinPipe), or ends it.
    void WriteStdin(const std::string& strText);
    void CloseStdin();
    // Waits until standard output holds strText; false when the process ended or time ran out.
    bool WaitForOutput(const std::string& strText, std::chrono::milliseconds timeout);
    // The same for standard error.
    bool WaitForError(const std::string& strText, std::chrono::milliseconds timeout);

    std::string Stdout() const;
    std::string Stderr() const;

private:
    bool WaitFor(std::string (CChildProcess::*pRead)() const, const std::string& strText,
                 std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_nExit = -1;
    int m_fdStdin = -1;
    std::filesystem::path m_outPath;
    std::filesystem::path m_errPath;
};

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& strText);
