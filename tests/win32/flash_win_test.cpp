// tarnwick-flash.exe under Wine: the console program run as a child process against the simulated
// device behind COM1 (and COM12, a link of Wine's to the same device): a run that succeeds, runs
// that fail, Ctrl+C, and the ports it lists, by exit status and output.
// Usage: flash_win_test --exe=PATH (a Linux path is taken as Wine's Z: drive).
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_spawn_win32.h"
#include "tests/win32/device_run_test.h"
#include "tests/win32/sim_remote.h"
#include "tests/support/status_lines.h"
#include "tests/support/test_files.h"
#include "tests/win32/wine.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string g_strExe;

std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> vecLines;
    std::istringstream stream(strText);
    for (std::string strLine; std::getline(stream, strLine);) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        vecLines.push_back(strLine);
    }
    return vecLines;
}

class FlashWinTest : public DeviceRunTest {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(g_strExe.empty()) << "name the program with --exe=PATH";
        PrepareFiles("flash", 41);
    }

    void StartDevice(std::vector<std::string> vecArgs)
    {
        vecArgs.insert(vecArgs.end(), {"--bootloader", "flash/expected-boot.sdb", "--out", "flash/received.bin",
                                       "--idle-timeout", "300"});
        ASSERT_TRUE(m_sim.Start(vecArgs));
    }

    // Starts the program in work/ with this command line's arguments, its output going to files;
    // false when it did not start.
    bool StartFlash(const std::string& strArgs, bool bStdinPipe = false)
    {
        HANDLE hStdinRead = nullptr;
        if (bStdinPipe) {
            SECURITY_ATTRIBUTES saPipe {sizeof saPipe, nullptr, TRUE};
            if (!CreatePipe(&hStdinRead, &m_hStdin, &saPipe, 0))
                return false;
            SetHandleInformation(m_hStdin, HANDLE_FLAG_INHERIT, 0);
        }
        SECURITY_ATTRIBUTES sa {sizeof sa, nullptr, TRUE};
        const std::string strOut = (m_dir / "flash.out").string();
        const std::string strErr = (m_dir / "flash.err").string();
        HANDLE hOut = CreateFileA(strOut.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
        HANDLE hErr = CreateFileA(strErr.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
        if (hOut == INVALID_HANDLE_VALUE || hErr == INVALID_HANDLE_VALUE)
            return false;
        CChildSpawnWin32 spawn;
        spawn.strExe = fs::path(g_strExe).wstring();
        spawn.strArgLine = fs::path(strArgs).wstring();  // as written here, quotes and all (ASCII)
        spawn.cwd = (m_dir / "work").wstring();
        spawn.ahStd[0] = bStdinPipe ? hStdinRead : GetStdHandle(STD_INPUT_HANDLE);
        spawn.ahStd[1] = hOut;
        spawn.ahStd[2] = hErr;
        DWORD dwError = 0;
        const bool bStarted = SpawnChildWin32(spawn, m_pi, dwError);
        CloseHandle(hOut);
        CloseHandle(hErr);
        if (hStdinRead != nullptr)
            CloseHandle(hStdinRead);
        SetLastError(dwError);  // for the test's message
        return bStarted;
    }

    // Writes to the started program's standard input (StartFlash with bStdinPipe); an empty text
    // closes it.
    bool WriteStdin(const std::string& strText)
    {
        if (strText.empty()) {
            CloseHandle(m_hStdin);
            m_hStdin = nullptr;
            return true;
        }
        DWORD dwWritten = 0;
        return WriteFile(m_hStdin, strText.data(), static_cast<DWORD>(strText.size()), &dwWritten, nullptr) &&
               dwWritten == strText.size();
    }

    // Starts the program on a console of its own, shared with this test alone, which ignores the
    // console's Ctrl+C from then on (after the start: a child inherits that); SendCtrlC() then
    // reaches the program as a typed Ctrl+C would.
    bool StartOnOwnConsole(const std::string& strArgs)
    {
        FreeConsole();
        // An earlier test's ignoring would be inherited.
        if (!AllocConsole() || !SetConsoleCtrlHandler(nullptr, FALSE) || !StartFlash(strArgs))
            return false;
        return SetConsoleCtrlHandler(nullptr, TRUE);
    }
    bool SendCtrlC() { return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0); }

    std::string OutputText() const
    {
        std::string strOut = ReadBinaryFile(m_dir / "flash.out");
        strOut.erase(std::remove(strOut.begin(), strOut.end(), '\r'), strOut.end());
        return strOut;
    }
    int CountOutput(const std::string& strText) const
    {
        const std::string strOut = OutputText();
        int n = 0;
        for (std::size_t i = strOut.find(strText); i != std::string::npos; i = strOut.find(strText, i + 1))
            ++n;
        return n;
    }
    // Waits until the program's standard output holds strText nCount times.
    bool WaitForOutput(const std::string& strText, std::chrono::milliseconds timeout, int nCount = 1) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (CountOutput(strText) < nCount) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Sleep(50);
        }
        return true;
    }

    void TearDown() override
    {
        if (m_pi.hProcess != nullptr)
            WaitFlash(0);
        if (m_hStdin != nullptr)
            CloseHandle(m_hStdin);
        DeviceRunTest::TearDown();
    }

    // The started program's exit status, or -1 when it has not ended within the time-out.
    int WaitFlash(DWORD dwTimeoutMs = 300000)
    {
        DWORD dwExit = static_cast<DWORD>(-1);
        if (WaitForSingleObject(m_pi.hProcess, dwTimeoutMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_pi.hProcess, &dwExit);
        else
            TerminateProcess(m_pi.hProcess, 99);
        CloseHandle(m_pi.hProcess);
        CloseHandle(m_pi.hThread);
        m_pi = {};
        return static_cast<int>(dwExit);
    }

    int RunFlash(const std::string& strArgs) { return StartFlash(strArgs) ? WaitFlash() : -1; }

    std::string Describe() const
    {
        std::string strText = "stdout:\n" + ReadBinaryFile(m_dir / "flash.out") + "stderr:\n" +
                              ReadBinaryFile(m_dir / "flash.err") + "device:";
        for (const auto& strLine : m_sim.Lines())
            strText += "\n  " + strLine;
        return strText;
    }

    std::vector<std::string> Output() const { return SplitLines(ReadBinaryFile(m_dir / "flash.out")); }

    PROCESS_INFORMATION m_pi {};
    HANDLE m_hStdin = nullptr;  // the program's standard input, when a pipe
};

TEST_F(FlashWinTest, ProgramsTheDeviceOnCom1)
{
    StartDevice({});
    ASSERT_EQ(RunFlash("--port COM1 fw.spb"), 0) << Describe();
    EXPECT_EQ(Output(), FlashSuccessOutput(3)) << Describe();
    ASSERT_TRUE(m_sim.WaitForLine("simdev: run complete", 30s)) << Describe();
    EXPECT_EQ(m_sim.CountLines("simdev: bootloader matches"), 1);
    std::string strPadded = m_strFirmware;
    strPadded.resize(3 * 1024, '\x1A');
    EXPECT_TRUE(ReadBinaryFile(m_dir / "received.bin") == strPadded) << "firmware differs on the device";
}

// A port numbered above 9 opens only as \\.\COM12: the run reaches the device there.
TEST_F(FlashWinTest, ProgramsTheDeviceOnCom12)
{
    StartDevice({});
    ASSERT_EQ(RunFlash("--port com12 fw.spb"), 0) << Describe();
    EXPECT_EQ(Output(), FlashSuccessOutput(3)) << Describe();
    ASSERT_TRUE(m_sim.WaitForLine("simdev: run complete", 30s)) << Describe();
    std::string strPadded = m_strFirmware;
    strPadded.resize(3 * 1024, '\x1A');
    EXPECT_TRUE(ReadBinaryFile(m_dir / "received.bin") == strPadded) << "firmware differs on the device";
}

struct CRefusedPortCase {
    const char* pszName;
    const char* pszArgs;
    const char* pszError;  // on standard error
};

void PrintTo(const CRefusedPortCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class RefusedPort : public FlashWinTest, public testing::WithParamInterface<CRefusedPortCase> {};

// Exit status 2 and nothing sent: a port this computer does not have, one outside COM1..COM256,
// an adapter serial number no port has.
TEST_P(RefusedPort, ExitsTwoBeforeAnythingIsSent)
{
    StartDevice({});
    ASSERT_EQ(RunFlash(GetParam().pszArgs), 2) << Describe();
    std::string strErr = ReadBinaryFile(m_dir / "flash.err");
    strErr.erase(std::remove(strErr.begin(), strErr.end(), '\r'), strErr.end());  // the console's line ends
    EXPECT_NE(strErr.find(GetParam().pszError), std::string::npos) << Describe();
    Sleep(600);
    EXPECT_TRUE(m_sim.Lines().empty()) << "nothing reached the device\n" << Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Ports, RefusedPort,
    testing::Values(
        CRefusedPortCase {"AbsentCom200", "--port COM200 fw.spb", "\\\\.\\COM200: "},
        CRefusedPortCase {"Com257", "--port COM257 fw.spb", "invalid port 'COM257' (COM1 to COM256, usb:SERIAL or at:LOCATION)"},
        // Wine's ports have no USB records: no adapter has the number, and the ports present are named.
        CRefusedPortCase {"NoSuchUsbSerial", "--port usb:A50285BI fw.spb",
                          "No USB adapter with serial number 'A50285BI'\nSerial ports present:\n  COM1: \\Device\\Serial0 (no serial number)\n"},
        // Nor a place: Wine's ports are on no USB.
        CRefusedPortCase {"NothingAtLocation", "--port bay=at:Port_#0002.Hub_#0004 fw.spb",
                          "No serial port at 'Port_#0002.Hub_#0004'\nSerial ports present:\n  COM1: \\Device\\Serial0 (no location)\n"},
        // The line's database is the Linux station's: the Windows flasher refuses it at once.
        CRefusedPortCase {"LineDbNeedsLinux", "--line-db service=line3 --pool serials@0x10 fw.spb",
                          "--line-db: a line database needs a Linux station"}),
    [](const testing::TestParamInfo<CRefusedPortCase>& info) { return std::string(info.param.pszName); });

// The ports Wine knows, by their links: COM1 and COM12, not the absent COM9; as lines and as JSON.
TEST_F(FlashWinTest, ListsThePortsWineKnows)
{
    StartDevice({});
    ASSERT_EQ(RunFlash("--list-ports"), 0) << Describe();
    const auto vecLines = Output();
    const auto hasLine = [&](const std::string& strPrefix) {
        return std::any_of(vecLines.begin(), vecLines.end(),
                           [&](const std::string& strLine) { return strLine.rfind(strPrefix, 0) == 0; });
    };
    EXPECT_TRUE(hasLine("COM1: ")) << Describe();
    EXPECT_TRUE(hasLine("COM12: ")) << Describe();
    EXPECT_FALSE(hasLine("COM9")) << Describe();

    ASSERT_EQ(RunFlash("--list-ports --json"), 0) << Describe();
    const auto vecJson = Output();
    ASSERT_EQ(vecJson.size(), vecLines.size()) << "the same ports" << Describe();
    bool bCom12 = false;
    for (std::size_t i = 0; i < vecJson.size(); ++i) {
        const nlohmann::json json = nlohmann::json::parse(vecJson[i], nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << vecJson[i];
        EXPECT_EQ(json.value("schema", 0), 2) << vecJson[i];
        EXPECT_EQ(json.value("type", ""), "port") << vecJson[i];
        EXPECT_EQ(json.value("description", ""), vecLines[i]) << "the same text";
        if (json.value("name", "") == "COM12") {
            bCom12 = true;
            EXPECT_EQ(json.value("path", ""), "\\\\.\\COM12");
        }
    }
    EXPECT_TRUE(bCom12) << Describe();
}

TEST_F(FlashWinTest, NakStormExitsOne)
{
    StartDevice({"--never-ack"});
    ASSERT_EQ(RunFlash("fw.spb"), 1) << Describe();
    const auto vecLines = Output();
    ASSERT_FALSE(vecLines.empty()) << Describe();
    EXPECT_EQ(std::count(vecLines.begin(), vecLines.end(), "Sending packet...FAILED"), 3) << Describe();
    EXPECT_EQ(vecLines.back(), "XMODEM Download Failure") << Describe();
}

TEST_F(FlashWinTest, AbsentPortExitsTwo)
{
    StartDevice({});
    ASSERT_EQ(RunFlash("--port COM9 fw.spb"), 2) << Describe();
    EXPECT_NE(ReadBinaryFile(m_dir / "flash.err").find("Serial port was not properly intialized!"), std::string::npos)
        << Describe();
    Sleep(600);
    EXPECT_TRUE(m_sim.Lines().empty()) << "nothing reached the device\n" << Describe();
}

// Ctrl+C reaches the program through the console's control handler: the run is cancelled at the
// erase wait, the program exits 130 and the port is free for the next run.
TEST_F(FlashWinTest, CtrlCAtTheEraseWaitExits130)
{
    StartDevice({"--silent-from", "erase"});
    // The event goes to every process on a console: a console of our own, shared with the
    // program only, on which this test ignores it (from after the start: a child inherits that).
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    ASSERT_TRUE(StartFlash("fw.spb")) << GetLastError();
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE)) << GetLastError();
    ASSERT_TRUE(m_sim.WaitForLine("simdev: command 'erase_pfall e000'", 60s)) << Describe();
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    ASSERT_EQ(WaitFlash(30000), 130) << Describe();
    // The line the cancel cut short, then the outcome, on standard output as every outcome is.
    const auto vecLines = Output();
    ASSERT_GE(vecLines.size(), 3u) << Describe();
    const std::vector<std::string> vecEnd(vecLines.end() - 3, vecLines.end());
    const std::vector<std::string> vecExpected {"Waiting for command prompt...OK", "Erasing flash memory...", "Cancelled"};
    EXPECT_EQ(vecEnd, vecExpected) << "nothing settled after the cancel\n" << Describe();
    EXPECT_EQ(m_sim.CountLines("simdev: xmodem start"), 0) << "nothing after the cancel";

    StartDevice({});
    ASSERT_EQ(RunFlash("fw.spb"), 0) << "the port was not released\n" << Describe();
}

// --- stations and slots ----------------------------------------------------------------------------

// Two slots at once, each a child process on a device of its own: COM12 programs its board, COM13's
// never acknowledges a block and times out. Every line carries its slot; Ctrl+C reaches the parent,
// which stops both; one board failed, so the exit status is 1. The image's name has a blank in it:
// the children's command lines must keep it one argument. Both slots have the same time-out: long
// enough for COM12's run on a loaded machine, and shorter than COM13's three refused attempts (each
// waits out five reads of half a second after its NAK), so that it is the time-out that stops COM13.
TEST_F(FlashWinTest, TwoSlotsAtOnceOneFailing)
{
    CopyFileA((m_dir / "work" / "fw.spb").string().c_str(), (m_dir / "work" / "my fw.spb").string().c_str(), FALSE);
    StartDevice({});  // COM12 is the device behind COM1 too
    CSimRemote simB("com13");
    ASSERT_TRUE(simB.Start({"--never-ack", "--bootloader", "flash/expected-boot.sdb", "--idle-timeout", "300"}));
    ASSERT_TRUE(StartOnOwnConsole("--station --timeout 6 --port COM12 --port COM13 \"my fw.spb\"")) << GetLastError();
    ASSERT_TRUE(WaitForOutput("[COM12] board 1: OK in ", 120s)) << Describe();
    ASSERT_TRUE(WaitForOutput("[COM13] board 1: FAILED (timed-out) in ", 120s)) << Describe();
    ASSERT_TRUE(SendCtrlC()) << GetLastError();
    ASSERT_EQ(WaitFlash(30000), 1) << Describe();
    const auto vecLines = Output();
    ASSERT_FALSE(vecLines.empty());
    for (const std::string& strLine : vecLines)
        EXPECT_TRUE(strLine.rfind("[COM12] ", 0) == 0 || strLine.rfind("[COM13] ", 0) == 0) << strLine;
    const auto has = [&](const std::string& strLine) {
        return std::find(vecLines.begin(), vecLines.end(), strLine) != vecLines.end();
    };
    EXPECT_TRUE(has("[COM12] station: 1 board, 1 OK, 0 failed")) << Describe();
    EXPECT_TRUE(has("[COM13] station: 1 board, 0 OK, 1 failed")) << Describe();
    EXPECT_TRUE(has("[COM13] Timed out after 6 s")) << Describe();
    ASSERT_TRUE(m_sim.WaitForLine("simdev: run complete", 30s)) << Describe();
    EXPECT_EQ(simB.CountLines("simdev: poll answered"), 1) << "COM13's own device";
}

// A plug station on COM12, a port Wine has from its start: the board there is flashed at once, then
// the station waits for it to go away and never flashes it again while it stays. (Wine keeps a COM
// port's DOS device name, and the device, once made, whatever becomes of its dosdevices link, so
// a board leaving cannot be shown here; on Windows the driver removes the name with the adapter.)
TEST_F(FlashWinTest, PlugStationFlashesTheBoardOnceWhileItStays)
{
    StartDevice({"--runs", "0"});
    ASSERT_TRUE(StartOnOwnConsole("--station --port COM12 fw.spb")) << GetLastError();
    ASSERT_TRUE(WaitForOutput("board 1: OK in ", 120s)) << Describe();
    Sleep(2500);
    EXPECT_EQ(m_sim.CountLines("simdev: poll answered"), 1) << "flashed again\n" << Describe();
    EXPECT_EQ(CountOutput("waiting for a board on COM12"), 1) << Describe();
    ASSERT_TRUE(SendCtrlC()) << GetLastError();
    ASSERT_EQ(WaitFlash(30000), 0) << Describe();
    EXPECT_EQ(Output().back(), "station: 1 board, 1 OK, 0 failed") << Describe();
}

// An Enter station: the first board at once, the next after Enter on standard input, the end of
// the input ends the station.
TEST_F(FlashWinTest, EnterStationWaitsForTheOperator)
{
    StartDevice({"--runs", "0"});
    ASSERT_TRUE(StartFlash("--station=enter --port COM1 fw.spb", true)) << GetLastError();
    ASSERT_TRUE(WaitForOutput("board 1: OK in ", 120s)) << Describe();
    ASSERT_TRUE(WaitForOutput("press Enter for the next board", 30s)) << Describe();
    // A second board would be polled at once.
    Sleep(1500);
    EXPECT_EQ(m_sim.CountLines("simdev: poll answered"), 1) << "no second board before Enter\n" << Describe();
    ASSERT_TRUE(WriteStdin("\r\n")) << GetLastError();
    ASSERT_TRUE(WaitForOutput("board 2: OK in ", 120s)) << Describe();
    // The device reports the run's end just after its last answer, which the program may print first.
    EXPECT_TRUE(m_sim.WaitForLine("simdev: run complete", 30s, 2)) << Describe();
    WriteStdin("");
    ASSERT_EQ(WaitFlash(30000), 0) << Describe();
    EXPECT_EQ(Output().back(), "station: 2 boards, 2 OK, 0 failed") << Describe();
}

// The image's digest comes from CNG: the digest of "abc" (FIPS 180-2's example) lets the image
// through to the port (absent here), a digest one bit off refuses it.
TEST_F(FlashWinTest, Sha256PinsTheImage)
{
    WriteBinaryFile(m_dir / "work" / "abc.spb", "abc");
    ASSERT_EQ(RunFlash("--sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad --port COM9 abc.spb"), 2)
        << Describe();
    EXPECT_NE(ReadBinaryFile(m_dir / "flash.err").find("Serial port was not properly intialized!"), std::string::npos)
        << Describe();
    ASSERT_EQ(RunFlash("--sha256 BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AC --port COM9 abc.spb"), 2)
        << Describe();
    EXPECT_NE(ReadBinaryFile(m_dir / "flash.err").find("Firmware image does not match --sha256"), std::string::npos)
        << Describe();
}

// Each board appends one whole line to the log; a board stopped by --timeout exits 3.
TEST_F(FlashWinTest, LogRecordsEachBoardAndTimeoutExitsThree)
{
    StartDevice({});
    ASSERT_EQ(RunFlash("--json --log board.log --port COM1 fw.spb"), 0) << Describe();
    const auto vecOut = Output();
    ASSERT_FALSE(vecOut.empty()) << Describe();
    EXPECT_EQ(vecOut.back().rfind("{\"schema\":2,\"type\":\"result\",\"outcome\":\"programmed\",\"exit\":0,", 0), 0u)
        << Describe();

    StartDevice({"--never-ack"});
    ASSERT_EQ(RunFlash("--timeout 2 --log board.log --port COM1 fw.spb"), 3) << Describe();
    EXPECT_EQ(Output().back(), "Timed out after 2 s") << Describe();

    const auto vecLog = SplitLines(ReadBinaryFile(m_dir / "work" / "board.log"));
    ASSERT_EQ(vecLog.size(), 2u) << ReadBinaryFile(m_dir / "work" / "board.log");
    const char* const apszOutcome[] = {"\"outcome\":\"programmed\",\"exit\":0,", "\"outcome\":\"timed-out\",\"exit\":3,"};
    for (std::size_t i = 0; i < vecLog.size(); ++i) {
        EXPECT_EQ(vecLog[i].rfind(std::string("{\"schema\":2,") + apszOutcome[i], 0), 0u) << vecLog[i];
        EXPECT_NE(vecLog[i].find("\"port\":\"COM1\""), std::string::npos) << vecLog[i];
        EXPECT_NE(vecLog[i].find("\"bootloader_sha256\":\""), std::string::npos) << vecLog[i];
        EXPECT_EQ(vecLog[i].back(), '}') << "a whole line: " << vecLog[i];
    }
}

// The child's command line is split again by CommandLineToArgvW (and the C runtime alike): every
// argument must come back as it went in, blanks, quotes and backslashes included.
TEST(ChildSpawnWin32, QuotedArgumentsSplitBackTheSame)
{
    const std::vector<std::wstring> vecArgs {L"plain", L"", L"two words", L"tab\there", L"say \"hi\"",
                                             L"C:\\Program Files\\", L"back\\\\\"quote", L"trailing\\",
                                             L"--port=\\\\.\\COM12", L"\u00e9t\u00e9 fw.spb"};
    std::wstring strLine = QuoteArgument(L"C:\\tools\\tarnwick-flash.exe");
    for (const std::wstring& strArg : vecArgs)
        strLine += L" " + QuoteArgument(strArg);
    int nArgs = 0;
    wchar_t** ppszArgs = CommandLineToArgvW(strLine.c_str(), &nArgs);
    ASSERT_NE(ppszArgs, nullptr);
    std::vector<std::wstring> vecBack(ppszArgs + 1, ppszArgs + nArgs);
    LocalFree(ppszArgs);
    EXPECT_TRUE(vecBack == vecArgs) << "split into " << vecBack.size() << " arguments";
}

// --http: the station under Wine serves its status and metrics, and a client on the Linux side
// (wine_run.sh's) reaches the port the Windows program listens on.
TEST_F(FlashWinTest, StationServedOverHttpToLinux)
{
    StartDevice({"--runs", "0"});
    ASSERT_TRUE(StartFlash("--station=enter --http 127.0.0.1:0 --port COM1 fw.spb", true)) << GetLastError();
    const std::string strSaid = "tarnwick-flash: serving http://127.0.0.1:";
    std::string strErr;
    for (const auto deadline = std::chrono::steady_clock::now() + 60s; strErr.find(strSaid) == std::string::npos;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Describe();
        Sleep(50);
        strErr = ReadBinaryFile(m_dir / "flash.err");
    }
    const std::string strBase = "http://127.0.0.1:" + std::to_string(std::atoi(strErr.c_str() + strErr.find(strSaid) + strSaid.size()));
    ASSERT_TRUE(WaitForOutput("board 1: OK in ", 120s)) << Describe();

    const auto [nStatus, strStatus] = CSimRemote::HttpFromLinux("GET", strBase + "/api/v1/status");
    ASSERT_EQ(nStatus, 200) << strStatus;
    const nlohmann::ordered_json status = nlohmann::ordered_json::parse(strStatus, nullptr, false);
    ASSERT_TRUE(status.is_object()) << strStatus;
    EXPECT_EQ(status["type"], "station");
    ASSERT_EQ(status["slots"].size(), 1u) << strStatus;
    const nlohmann::ordered_json& slot = status["slots"][0];
    // The full path, as the record has it: the page's tooltip shows it.
    EXPECT_EQ(status["firmware"], slot["last"].value("firmware", "")) << strStatus;
    EXPECT_EQ(status.value("firmware", "").find(":\\"), 1u) << strStatus;
    EXPECT_EQ(status.value("firmware", "").rfind("\\work\\fw.spb"), status.value("firmware", "").size() - 12) << strStatus;
    EXPECT_EQ(slot["slot"], "COM1");
    EXPECT_EQ(slot["ok"], 1) << strStatus;
    EXPECT_EQ(slot["failed"], 0) << strStatus;
    EXPECT_EQ(slot["last"].value("outcome", ""), "programmed") << strStatus;
    const auto [nMetrics, strMetrics] = CSimRemote::HttpFromLinux("GET", strBase + "/metrics");
    EXPECT_EQ(nMetrics, 200);
    EXPECT_NE(strMetrics.find("tarnwick_boards_total{slot=\"COM1\",port=\"COM1\",outcome=\"programmed\"} 1\n"), std::string::npos)
        << strMetrics;
    EXPECT_EQ(CSimRemote::HttpFromLinux("POST", strBase + "/api/v1/status").first, 405);
    EXPECT_EQ(CSimRemote::HttpFromLinux("GET", strBase + "/nothing").first, 404);

    WriteStdin("");  // no more boards
    ASSERT_EQ(WaitFlash(30000), 0) << Describe();
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--exe=", 6) == 0)
            g_strExe = WindowsPath(argv[i] + 6);
    }
    return RUN_ALL_TESTS();
}
