// The device on Windows: the simulated device (a Linux program) behind Wine's COM1, started and
// stopped through wine_run.sh's control folder. COM9 has no mapping at all.
#include "tests/support/test_device.h"

#include <windows.h>

#include "tests/win32/sim_remote.h"
#include "tests/win32/wine.h"

namespace {

class CWineTestDevice : public CTestDevice {
public:
    CWineTestDevice()
    {
        m_bExclusiveOpen = !RunningUnderWine();
        m_bIdleOnDeadLine = !RunningUnderWine();
        m_bReadsFailOnDeadLine = !RunningUnderWine();
        m_strAbsentPortName = "COM9";
        m_dir = m_scratch.Path();
    }

    bool Start(const std::vector<std::string>& vecArgs) override { return m_sim.Start(vecArgs); }
    void Stop() override { m_sim.Stop(); }
    std::vector<std::string> Lines() const override { return m_sim.Lines(); }

    // The device works in the control folder's "files": name ours relative to it.
    std::string DeviceFile(const std::string& strName) const override
    {
        return m_dir.filename().string() + "/" + strName;
    }

    double ProcessCpuSeconds() const override
    {
        FILETIME ftCreation, ftExit, ftKernel, ftUser;
        if (!GetProcessTimes(GetCurrentProcess(), &ftCreation, &ftExit, &ftKernel, &ftUser))
            return 0;
        const auto toSeconds = [](const FILETIME& ft) {
            return static_cast<double>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 1e7;
        };
        return toSeconds(ftKernel) + toSeconds(ftUser);
    }

private:
    CScratchDir m_scratch {"", CSimRemote::FilesDir()};  // first in, last out
    CSimRemote m_sim;
};

}  // namespace

std::unique_ptr<CTestDevice> MakeTestDevice()
{
    if (CSimRemote::ControlDir().empty()) {
        ADD_FAILURE() << "run through tests/win32/wine_run.sh --sim, which provides the simulated device";
        return nullptr;
    }
    return std::make_unique<CWineTestDevice>();
}
