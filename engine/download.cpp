#include "engine/download.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "engine/download_context.h"
#include "engine/xmodem.h"

namespace {

constexpr const char* kBootloaderName = "kestrobin.sdb";
constexpr const char* kErrorCaption = "Loader Error";

bool IsRunning() { return g_nLoaderState.load() == LOADER_RUNNING; }

void ErrorBox(const char* pszText, const std::string& strDetail = {})
{
    g_pLoaderDlg->ShowBox(pszText, kErrorCaption, MB_ICONEXCLAMATION, strDetail);
}

// Discards whatever the device sent before the run. A line that never falls silent for a
// read time-out would otherwise hold the UI thread here for ever.
void DrainLine()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DRAIN_LIMIT_MS);
    while (g_SerialPort.ReadByte() != -1 && std::chrono::steady_clock::now() < deadline) {
    }
}

// One finished step: its line becomes "...OK" in place, and the next step's line follows.
void StepDone(CLoaderUi& dlg, const std::string& strStep, const char* pszNext)
{
    dlg.StatusAdvance();
    dlg.StatusAdd(strStep + "OK");
    if (pszNext)
        dlg.StatusAdd(pszNext);
}

}  // namespace

int StartDownload(CLoaderUi* pDlg)
{
    g_pLoaderDlg = pDlg;

    if (const std::string strBootloader = pDlg->GetBootloaderFileText(); !strBootloader.empty()) {
        g_fpBootloader = OpenImageFile(strBootloader.c_str());
    } else {
        g_fpBootloader = OpenImageFile(kBootloaderName);
        if (!g_fpBootloader)
            g_fpBootloader = OpenImageFile(g_szBootloaderPath);
    }
    if (!g_fpBootloader) {
        ErrorBox("Cannot open 'kestrobin.sdb'");
        return 1;
    }

    const std::string strFirmware = pDlg->GetFirmwareFileText();
    g_fpFirmware = OpenImageFile(strFirmware.c_str());
    if (!g_fpFirmware) {
        ErrorBox("Cannot open firmware file");
        CloseImageFile(g_fpBootloader);
        return 1;
    }

    if (g_SerialPort.Open(pDlg->GetPortSelection(), 2, BAUD_115200) != 0) {
        ErrorBox("Serial port was not properly intialized!", g_SerialPort.LastErrorDetail());
        CloseImageFile(g_fpBootloader);
        CloseImageFile(g_fpFirmware);
        return 1;
    }
    g_SerialPort.SetTimeouts(500, 0);
    DrainLine();

    g_nLoaderState.store(LOADER_IDLE);
    try {
        std::thread(DownloadThread, nullptr).detach();
    } catch (const std::system_error&) {
        // Without a worker nobody would ever leave LOADER_IDLE: fail the run here instead.
        ErrorBox("Unable to start the download thread");
        CloseDownload();
        return 1;
    }
    while (g_nLoaderState.load() == LOADER_IDLE)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

void DownloadThread(void* /*pArg*/)
{
    g_nLoaderState.store(LOADER_RUNNING);
    CLoaderUi& dlg = *g_pLoaderDlg;

    [&] {
        dlg.StatusAdd("Polling...");
        g_SerialPort.WriteString("!DL\n");
        WaitForString("G\n", "!DL\n");
        if (!IsRunning())
            return;

        StepDone(dlg, "Polling...", "Sending bootloader...");
        // CANCEL does not cut the upload short; the next wait notices it.
        for (int nByte; (nByte = std::fgetc(g_fpBootloader)) != EOF;)
            g_SerialPort.WriteByte(nByte);

        StepDone(dlg, "Sending bootloader...", "Waiting for command prompt...");
        WaitForString("$", "\n");
        if (!IsRunning())
            return;

        StepDone(dlg, "Waiting for command prompt...", "Erasing flash memory...");
        g_SerialPort.WriteString("erase_pfall e000\n");
        WaitForString("$", "\n");
        if (!IsRunning())
            return;

        StepDone(dlg, "Erasing flash memory...", "Beginning XMODEM download...");
        g_SerialPort.WriteString("dlbinpf+b\n");
        // Either start request only says the receiver is listening ("C" for CRC-16, NAK for the
        // checksum); XmodemSend waits for the next one and takes the mode from it. Waiting for
        // "C" alone would hang on a receiver that asks for the checksum.
        WaitForAnyString({"C", "\x15"}, "dlbinpf+b\n");
        const int nResult = XmodemSend();

        if (!IsRunning())
            return;
        if (nResult == 0) {
            dlg.StatusAdd("Programming complete");
            dlg.ShowBox("Download Successful", "Loader Status", MB_ICONINFORMATION);
        } else {
            dlg.ShowBox("XMODEM Download Failure", kErrorCaption, MB_ICONEXCLAMATION);
        }
    }();

    CloseDownload();
    g_nLoaderState.store(LOADER_IDLE);
}

int WaitForString(const char* pszExpect, const char* pszResend)
{
    return WaitForAnyString({pszExpect}, pszResend);
}

int WaitForAnyString(std::initializer_list<const char*> listExpect, const char* pszResend)
{
    const std::size_t nLen = std::strlen(*listExpect.begin());
    std::string strWindow;
    for (;;) {
        if (!IsRunning())
            return 1;
        const int nByte = g_SerialPort.ReadByte();
        if (nByte == -1) {
            g_SerialPort.WriteString(pszResend);
            strWindow.clear();
            continue;
        }
        strWindow.push_back(static_cast<char>(nByte));
        for (const char* pszExpect : listExpect) {
            if (strWindow == pszExpect)
                return 0;
        }
        if (strWindow.size() >= nLen)
            strWindow.clear();
    }
}

int CancelDownload()
{
    int nExpected = LOADER_RUNNING;
    g_nLoaderState.compare_exchange_strong(nExpected, LOADER_CANCEL);
    return 0;
}

int IsDownloadBusy()
{
    const int nState = g_nLoaderState.load();
    return nState == LOADER_RUNNING || nState == LOADER_CANCEL;
}

void CloseDownload()
{
    CloseImageFile(g_fpBootloader);
    CloseImageFile(g_fpFirmware);
    g_SerialPort.Close();
}
