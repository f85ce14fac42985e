// The download sequence fed arbitrary bytes from the device: the poll, the prompts, the start
// request, every block's acknowledgement and the end's. Whatever comes, the run must end within
// a few reads of the cancel that follows the last byte, leave the port and both images closed,
// and report the device programmed only after it acknowledged the end.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "engine/download.h"
#include "engine/download_context.h"
#include "engine/loader_ui.h"
#include "engine/serial_port.h"
#include "engine/xmodem.h"
#include "tests/fuzz/fake_serial_port.h"

namespace {

namespace fs = std::filesystem;

// A wait tests the state before every read, so a cancelled run reads at most once more in the
// wait it is in; the allowance leaves room for one more wait on the way out.
constexpr long kReadsAfterCancel = 2;

class CFuzzUi : public CLoaderUi {
public:
    std::string GetFirmwareFileText() override { return m_strFirmware; }
    int GetPortSelection() override { return 0; }
    std::string m_strFirmware;

protected:
    void WakeUiThread() override {}
    void ListAddString(const std::string&) override {}
    void ListDeleteString(int) override {}
    void ListResetContent() override {}
    void ProgressSetRange(int, int) override {}
    void ProgressSetPos(int) override {}
    void MessageBoxModal(const std::string&, const std::string&, unsigned, const std::string&) override {}
};

struct CImages {
    fs::path dir;
    std::string strBoot;
    std::string strFirmware;
};

const CImages& Images()
{
    static const CImages images = [] {
        std::string strTemplate = (fs::temp_directory_path() / "tarnwick-fuzz-engine-XXXXXX").string();
        if (!::mkdtemp(strTemplate.data()))
            std::abort();
        CImages made {strTemplate, (fs::path(strTemplate) / "kestrobin.sdb").string(),
                      (fs::path(strTemplate) / "fw.spb").string()};
        // A small bootloader, and a firmware of three blocks, the last one short.
        std::ofstream(made.strBoot, std::ios::binary) << std::string(64, 'B');
        std::string strFirmware(2 * 1024 + 100, '\0');
        for (std::size_t i = 0; i < strFirmware.size(); ++i)
            strFirmware[i] = static_cast<char>(i * 7 + 3);
        std::ofstream(made.strFirmware, std::ios::binary) << strFirmware;
        std::atexit([] { std::error_code ec; fs::remove_all(Images().dir, ec); });
        return made;
    }();
    return images;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const CImages& images = Images();
    g_FakeLine = CFakeLine {};
    g_FakeLine.pData = pData;
    g_FakeLine.nSize = nSize;

    // What StartDownload does before the worker, minus the drain, which would swallow the input.
    CFuzzUi ui;
    ui.m_strFirmware = images.strFirmware;
    g_pLoaderDlg = &ui;
    g_RunFacts = CRunFacts {};
    g_fpBootloader = std::fopen(images.strBoot.c_str(), "rb");
    g_fpFirmware = std::fopen(images.strFirmware.c_str(), "rb");
    if (!g_fpBootloader || !g_fpFirmware || g_SerialPort.OpenDevice("fuzz", 2, BAUD_115200) != 0)
        std::abort();
    g_SerialPort.SetTimeouts(READ_TIMEOUT_MS, 0);
    g_nLoaderState.store(LOADER_IDLE);

    std::atomic<bool> bDone {false};
    std::thread worker([&] {
        DownloadThread(nullptr);
        bDone = true;
    });
    while (!bDone)
        ui.ServeNextRequest(std::chrono::milliseconds(1));
    worker.join();
    ui.ServePendingRequests();

    // To see what an input does: TARNWICK_FUZZ_SHOW=1 fuzz_engine_bytes FILE...
    static const bool bShow = std::getenv("TARNWICK_FUZZ_SHOW") != nullptr;
    if (bShow)
        std::fprintf(stderr, "outcome %d, %ld reads (%ld after the cancel), %ld bytes written, blocks sent %ld acked %ld\n",
                     static_cast<int>(g_RunFacts.eOutcome), g_FakeLine.nReads, g_FakeLine.nReadsAfterCancel,
                     g_FakeLine.nWritten, g_RunFacts.lBlocksSent, g_RunFacts.lBlocksAcked);
    if (g_FakeLine.nReadsAfterCancel > kReadsAfterCancel)
        std::abort();  // the run went on reading after the cancel
    if (g_fpBootloader || g_fpFirmware || g_SerialPort.IsOpen() || g_nLoaderState.load() != LOADER_IDLE)
        std::abort();  // something left open
    if (g_RunFacts.eOutcome == RunOutcome::Programmed &&
        (g_FakeLine.nLastWritten != XMODEM_EOT || g_FakeLine.nLastRead != XMODEM_ACK))
        std::abort();  // success without the end acknowledged
    return 0;
}
