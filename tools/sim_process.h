#pragma once
// Runs the simulated device as a child process and follows its report lines.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

class CSimProcess {
public:
    struct COptions {
        bool bExpectPort = true;    // the first line names the port: wait for it
        std::string strStderrPath;  // the device's standard error goes here (else inherited)
    };

    // Starts the device program strExe with the given options. Unless told otherwise, the slave
    // path is known once this returns (it throws when none comes).
    CSimProcess(const std::string& strExe, const std::vector<std::string>& vecArgs);
    CSimProcess(const std::string& strExe, const std::vector<std::string>& vecArgs, const COptions& options);
    ~CSimProcess();
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;

    const std::string& SlavePath() const { return m_strSlave; }
    // Waits until a report line starting with strPrefix has arrived `nCount` times.
    bool WaitForLine(const std::string& strPrefix, std::chrono::milliseconds timeout, int nCount = 1);
    int CountLines(const std::string& strPrefix);
    // The report lines so far (the port's path left out).
    std::vector<std::string> Lines();
    // The lines one by one, in order: the next one not taken yet, or nothing when the output
    // has ended or the time is up.
    std::optional<std::string> NextLine(std::chrono::milliseconds timeout);
    // The exit status once the process has ended by itself (-2 when a signal ended it), or -1
    // while it still runs after `timeout`.
    int ExitStatus(std::chrono::milliseconds timeout);
    // Sends a signal to the device while it runs.
    void Signal(int nSignal);
    // Waits for the process to end by itself; false if it had to be killed.
    bool WaitForExit(std::chrono::milliseconds timeout);

private:
    void ReadReports();

    pid_t m_pid = -1;
    int m_nExit = -1;
    int m_fdOut = -1;
    std::string m_strSlave;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_vecLines;
    std::size_t m_nNextLine = 0;
    bool m_bEof = false;
    std::thread m_reader;
};

// Waits up to timeout for the child pid to end and reaps it: its exit status (-2 when a signal
// ended it), or nothing while it still runs.
std::optional<int> ReapChild(pid_t pid, std::chrono::milliseconds timeout);
