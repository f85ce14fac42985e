// The device on Linux: the simulated device as a child process on a pseudo-terminal that
// TARNWICK_COM1 names. COM9 names a device that does not exist.
#include "tests/support/test_device.h"

#include <ctime>
#include <optional>

#include <unistd.h>

#include "tests/support/pty_pair.h"
#include "tools/sim_process.h"

namespace {

class CPtyTestDevice : public CTestDevice {
public:
    CPtyTestDevice()
    {
        m_dir = m_scratch.Path();
        m_strAbsentPortName = (m_dir / "no-such-port").string();
        m_envAbsent.emplace("TARNWICK_COM9", m_strAbsentPortName);
    }

    bool Start(const std::vector<std::string>& vecArgs) override
    {
        Stop();
        m_sim = std::make_unique<CSimProcess>(SIMDEV_PATH, vecArgs);
        m_envCom1.emplace("TARNWICK_COM1", m_sim->SlavePath());
        return !m_sim->SlavePath().empty();
    }

    void Stop() override
    {
        m_envCom1.reset();  // restored before it is set again, or the old value would come back
        m_sim.reset();
    }

    std::vector<std::string> Lines() const override { return m_sim ? m_sim->Lines() : std::vector<std::string> {}; }
    std::string DeviceFile(const std::string& strName) const override { return (m_dir / strName).string(); }

    double ProcessCpuSeconds() const override
    {
        timespec ts {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

private:
    CScratchDir m_scratch {"tarnwick-"};  // first in, last out: the device is gone before its folder
    std::optional<CScopedEnv> m_envAbsent;
    std::optional<CScopedEnv> m_envCom1;
    std::unique_ptr<CSimProcess> m_sim;
};

}  // namespace

std::unique_ptr<CTestDevice> MakeTestDevice()
{
    return std::make_unique<CPtyTestDevice>();
}
