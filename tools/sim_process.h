#pragma once
// Runs the simulated device as a child process and follows its report lines.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

class CSimProcess {
public:
    // Starts the device program strExe with the given options; the slave path is known once
    // this returns.
    CSimProcess(const std::string& strExe, const std::vector<std::string>& vecArgs);
    ~CSimProcess();
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;

    const std::string& SlavePath() const { return m_strSlave; }
    // Waits until a report line starting with strPrefix has arrived `nCount` times.
    bool WaitForLine(const std::string& strPrefix, std::chrono::milliseconds timeout, int nCount = 1);
    int CountLines(const std::string& strPrefix);
    std::vector<std::string> Lines();
    // Waits for the process to end by itself; false if it had to be killed.
    bool WaitForExit(std::chrono::milliseconds timeout);

private:
    void ReadReports();

    pid_t m_pid = -1;
    int m_fdOut = -1;
    std::string m_strSlave;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_vecLines;
    bool m_bEof = false;
    std::thread m_reader;
};
