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

void ErrorBox(const char* pszText, const std::string& strDetail = {})
{
    g_pLoaderDlg->ShowBox(pszText, kErrorCaption, BOX_ICONEXCLAMATION, strDetail);
}

// A start that failed: recorded before its box, so a front end knows why while the box shows.
int FailStart(StartFailure eWhich, std::string strDetail, const char* pszText, const std::string& strBoxDetail = {})
{
    g_RunFacts.eOutcome = RunOutcome::StartFailed;
    g_RunFacts.eStartFailure = eWhich;
    g_RunFacts.strStartDetail = std::move(strDetail);
    ErrorBox(pszText, strBoxDetail);
    return 1;
}

std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

void BeginPhase(RunPhase ePhase) { g_RunFacts.Phase(ePhase).tStart = Now(); }
void EndPhase(RunPhase ePhase) { g_RunFacts.Phase(ePhase).tEnd = Now(); }

// Discards whatever the device sent before the run. A line that never falls silent for a
// read time-out would otherwise hold the UI thread here for ever.
void DrainLine()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DRAIN_LIMIT_MS);
    while (g_SerialPort.ReadByte() != -1 && std::chrono::steady_clock::now() < deadline) {
    }
}

// One finished step: its line becomes "...OK" in place, and the next step's line follows; each
// line names the phase it is about.
void StepDone(CLoaderUi& dlg, const std::string& strStep, RunPhase eDone, const char* pszNext, RunPhase eNext)
{
    dlg.StatusAdvance();
    dlg.StatusAddStep(strStep + "OK", eDone);
    dlg.StatusAddStep(pszNext, eNext);
}

}  // namespace

FILE* OpenBootloaderImage(const std::string& strGiven, std::string& strPath, std::string& strReason)
{
    if (!strGiven.empty()) {
        strPath = strGiven;
        return OpenImageFile(strGiven.c_str(), &strReason);
    }
    FILE* fp = OpenImageFile(kBootloaderName, &strReason);
    strPath = fp ? kBootloaderName : g_szBootloaderPath;
    // The second place, unless it is the first one again (Choose File never used, or the
    // working directory has not moved since): its reason would only repeat.
    std::string strSecond;
    if (!fp && !(fp = OpenImageFile(g_szBootloaderPath, &strSecond)) && g_szBootloaderPath[0] != '\0' &&
        std::strcmp(g_szBootloaderPath, kBootloaderName) != 0)
        strReason += "; " + strSecond;
    return fp;
}

int StartDownload(CLoaderUi* pDlg, std::thread& threadWorker)
{
    g_pLoaderDlg = pDlg;
    g_RunFacts = CRunFacts {};

    std::string strReason;
    g_fpBootloader = OpenBootloaderImage(pDlg->GetBootloaderFileText(), g_RunFacts.strBootloaderPath, strReason);
    if (!g_fpBootloader)
        return FailStart(StartFailure::Bootloader, strReason, "Cannot open 'kestrobin.sdb'");

    const std::string strFirmware = pDlg->GetFirmwareFileText();
    g_fpFirmware = OpenImageFile(strFirmware.c_str(), &strReason);
    if (!g_fpFirmware) {
        CloseImageFile(g_fpBootloader);
        return FailStart(StartFailure::Firmware, strReason, "Cannot open firmware file");
    }

    const std::string strDevice = pDlg->GetPortDeviceText();
    const int nOpen = strDevice.empty() ? g_SerialPort.Open(pDlg->GetPortSelection(), 2, BAUD_115200)
                                        : g_SerialPort.OpenDevice(strDevice, 2, BAUD_115200);
    if (nOpen != 0) {
        CloseImageFile(g_fpBootloader);
        CloseImageFile(g_fpFirmware);
        const std::string& strDetail = g_SerialPort.LastErrorDetail();
        return FailStart(StartFailure::Port, strDetail, kPortNotReadyText, strDetail);
    }
    g_SerialPort.SetTimeouts(READ_TIMEOUT_MS, 0);
    DrainLine();

    g_nLoaderState.store(LOADER_IDLE);
    try {
        threadWorker = std::thread(DownloadThread, nullptr);
    } catch (const std::system_error&) {
        // Without a worker nobody would ever leave LOADER_IDLE: fail the run here instead.
        CloseDownload();
        return FailStart(StartFailure::Worker, {}, "Unable to start the download thread");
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
        BeginPhase(RunPhase::Poll);
        dlg.StatusAddStep("Polling...", RunPhase::Poll);
        g_SerialPort.WriteString("!DL\n");
        WaitForString("G\n", "!DL\n");
        if (!IsRunning())
            return;
        EndPhase(RunPhase::Poll);

        StepDone(dlg, "Polling...", RunPhase::Poll, "Sending bootloader...", RunPhase::Bootloader);
        BeginPhase(RunPhase::Bootloader);
        // CANCEL does not cut the upload short; the next wait notices it.
        for (int nByte; (nByte = std::fgetc(g_fpBootloader)) != EOF;) {
            if (g_SerialPort.WriteByte(nByte) != 0 && g_SerialPort.IsLost())
                return;
        }
        EndPhase(RunPhase::Bootloader);

        StepDone(dlg, "Sending bootloader...", RunPhase::Bootloader, "Waiting for command prompt...", RunPhase::Prompt);
        BeginPhase(RunPhase::Prompt);
        WaitForString("$", "\n");
        if (!IsRunning())
            return;
        EndPhase(RunPhase::Prompt);

        StepDone(dlg, "Waiting for command prompt...", RunPhase::Prompt, "Erasing flash memory...", RunPhase::Erase);
        BeginPhase(RunPhase::Erase);
        g_SerialPort.WriteString("erase_pfall e000\n");
        WaitForString("$", "\n");
        if (!IsRunning())
            return;
        EndPhase(RunPhase::Erase);

        StepDone(dlg, "Erasing flash memory...", RunPhase::Erase, "Beginning XMODEM download...",
                 RunPhase::StartRequest);
        BeginPhase(RunPhase::StartRequest);
        g_SerialPort.WriteString("dlbinpf+b\n");
        // Either start request only says the receiver is listening ("C" for CRC-16, NAK for the
        // checksum); XmodemSend waits for the next one and takes the mode from it. Waiting for
        // "C" alone would hang on a receiver that asks for the checksum.
        WaitForAnyString({"C", "\x15"}, "dlbinpf+b\n");
        const int nResult = XmodemSend();

        if (!IsRunning())
            return;
        if (nResult == 0) {
            g_RunFacts.eOutcome = RunOutcome::Programmed;
            dlg.StatusAdd("Programming complete");
            dlg.ShowBox("Download Successful", "Loader Status", BOX_ICONINFORMATION);
        } else {
            g_RunFacts.eOutcome = RunOutcome::TransferFailed;
            dlg.ShowBox("XMODEM Download Failure", kErrorCaption, BOX_ICONEXCLAMATION);
        }
    }();
    // CANCEL pressed first stays a cancel; otherwise a port that went away ends the run with a
    // failure: its waits could never end well, and nothing would end them but CANCEL.
    if (g_RunFacts.eOutcome == RunOutcome::Undecided && g_nLoaderState.load() == LOADER_RUNNING &&
        g_SerialPort.IsLost()) {
        g_RunFacts.eOutcome = RunOutcome::TransferFailed;
        g_RunFacts.strPortLost = g_SerialPort.LostDetail();
        dlg.StatusAdd("Serial port lost");
        ErrorBox("The serial port went away", g_RunFacts.strPortLost);
    }
    if (g_RunFacts.eOutcome == RunOutcome::Undecided)
        g_RunFacts.eOutcome = RunOutcome::Cancelled;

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
