// The Windows program end to end: tarnwick.exe runs as its own process against the simulated
// device behind COM1, and this program drives it only through its dialog's controls, by the
// messages a user's clicks and typing would produce.
// Usage: dialog_e2e_test --exe=PATH --exe-system-code-page=PATH (Linux paths are taken as Wine's Z:
// drive); the second program is tarnwick.exe left in the system code page.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/win32/device_run_test.h"
#include "res/dialog_templates.h"
#include "res/resource.h"
#include "tests/win32/sim_remote.h"
#include "tests/support/status_lines.h"
#include "tests/support/test_files.h"
#include "version.h"
#include "tests/win32/wine.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string g_strExe;
std::string g_strExeSystemCodePage;
std::string g_strExeTaskbarLog;

// Polls until fn() gives a value, or the time is up (then the empty value).
template <typename T>
T WaitFor(const std::function<T()>& fn, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (T value = fn())
            return value;
        if (std::chrono::steady_clock::now() > deadline)
            return T {};
        std::this_thread::sleep_for(50ms);
    }
}


// Texts are read in their wide form and narrowed (they are plain ASCII): Wine hands list-box and
// combo-box lines to another process's narrow-character call in wide characters.
std::string Narrow(const wchar_t* pszText)
{
    std::string strText;
    for (; *pszText; ++pszText)
        strText.push_back(static_cast<char>(*pszText));
    return strText;
}

std::string WindowText(HWND hWnd)
{
    wchar_t szText[1024] = {};
    SendMessageW(hWnd, WM_GETTEXT, std::size(szText), reinterpret_cast<LPARAM>(szText));
    return Narrow(szText);
}

// The lines of a list box (LB_GETTEXT) or the items of a combo box (CB_GETLBTEXT).
std::vector<std::string> Lines(HWND hWnd, UINT nCountMessage, UINT nTextMessage)
{
    std::vector<std::string> vecLines;
    const int nCount = static_cast<int>(SendMessageW(hWnd, nCountMessage, 0, 0));
    for (int i = 0; i < nCount; ++i) {
        wchar_t szLine[512] = {};
        SendMessageW(hWnd, nTextMessage, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(szLine));
        vecLines.push_back(Narrow(szLine));
    }
    return vecLines;
}

std::vector<std::string> ListLines(HWND hList)
{
    return Lines(hList, LB_GETCOUNT, LB_GETTEXT);
}

std::vector<std::string> ComboItems(HWND hCombo)
{
    return Lines(hCombo, CB_GETCOUNT, CB_GETLBTEXT);
}

// Texts of controls that may hold names outside ASCII, and of other programs' windows.
std::wstring WideText(HWND hWnd)
{
    wchar_t szText[2048] = {};
    SendMessageW(hWnd, WM_GETTEXT, std::size(szText), reinterpret_cast<LPARAM>(szText));
    return szText;
}

struct CChild {
    HWND hWnd;
    std::wstring strClass;
    std::wstring strText;
    bool bVisible;
};

BOOL CALLBACK AddChild(HWND hWnd, LPARAM lParam)
{
    wchar_t szClass[64] = {};
    GetClassNameW(hWnd, szClass, static_cast<int>(std::size(szClass)));
    reinterpret_cast<std::vector<CChild>*>(lParam)->push_back(
        {hWnd, szClass, WideText(hWnd), IsWindowVisible(hWnd) != FALSE});
    return TRUE;
}

std::vector<CChild> Children(HWND hParent)
{
    std::vector<CChild> vecChildren;
    EnumChildWindows(hParent, AddChild, reinterpret_cast<LPARAM>(&vecChildren));
    return vecChildren;
}

// A visible child whose text contains every one of these pieces; null when there is none.
HWND VisibleChildWith(HWND hParent, std::initializer_list<std::wstring> listPieces)
{
    for (const CChild& child : Children(hParent)) {
        bool bAll = child.bVisible;
        for (const std::wstring& strPiece : listPieces)
            bAll = bAll && child.strText.find(strPiece) != std::wstring::npos;
        if (bAll)
            return child.hWnd;
    }
    return nullptr;
}

// For a failure's message: every child, its class, visibility and text.
std::string Describe(HWND hParent)
{
    std::string strOut;
    for (const CChild& child : Children(hParent)) {
        const std::wstring strLine = L"\n  " + child.strClass + (child.bVisible ? L" '" : L" (hidden) '") + child.strText + L"'";
        strOut += fs::path(strLine).string();
    }
    return strOut;
}

// A click, as the button would report it: posted, so that this program never waits on the
// dialog's handlers (a run's message box is modal and would hold a sent message).
void Click(HWND hButton)
{
    ASSERT_NE(hButton, nullptr);
    PostMessageA(hButton, BM_CLICK, 0, 0);
}

class DialogEndToEndTest : public DeviceRunTest {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(g_strExe.empty()) << "name the program with --exe=PATH";
        PrepareFiles("dialog", 31);
    }

    // A device with these options on COM1, then the program, up to its dialog. The program
    // starts in dirStart; by default the folder that holds both images, as after a file choice
    // there.
    void Launch(std::vector<std::string> vecSimArgs, const fs::path& dirStart = {},
                const std::string& strProgram = g_strExe)
    {
        vecSimArgs.insert(vecSimArgs.end(), {"--bootloader", "dialog/expected-boot.sdb", "--boot-out",
                                             "dialog/boot-received.sdb", "--out", "dialog/received.bin",
                                             "--idle-timeout", "300"});
        ASSERT_TRUE(m_sim.Start(vecSimArgs));

        // Wide, so that a folder named outside this program's code page is passed on intact.
        STARTUPINFOW si {};
        si.cb = sizeof si;
        const std::wstring strExe = fs::path(strProgram).wstring();
        std::wstring strCmd = L"\"" + strExe + L"\"";
        const fs::path dirWork = dirStart.empty() ? m_dir / "work" : dirStart;
        ASSERT_TRUE(CreateProcessW(strExe.c_str(), strCmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   dirWork.c_str(), &si, &m_pi))
            << strProgram << ": error " << GetLastError();
        m_hDlg = WaitFor<HWND>([&] { return FindProcessWindow(m_pi.dwProcessId, TARNWICK_CAPTION); }, 60s);
        ASSERT_NE(m_hDlg, nullptr) << "the main dialog did not show";
    }

    void TearDown() override
    {
        if (m_pi.hProcess) {
            if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_pi.hProcess, 99);
            CloseHandle(m_pi.hProcess);
            CloseHandle(m_pi.hThread);
        }
        DeviceRunTest::TearDown();
    }

    HWND Item(int nId) const { return GetDlgItem(m_hDlg, nId); }

    // The box of the program with this caption, and its text (the box's static text has ID 0xFFFF).
    HWND WaitForBox(const char* pszCaption, std::chrono::milliseconds timeout)
    {
        return WaitFor<HWND>([&] { return FindProcessWindow(m_pi.dwProcessId, pszCaption); }, timeout);
    }

    // Exit, pressed until it takes, and the program's exit status; -1 when it did not end. Exit
    // does nothing while a run is busy, and a run still lets go of the port for a moment after
    // its box is dismissed or CANCEL emptied the list, which the dialog does not show.
    long ExitProgram()
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        do {
            PostMessageA(Item(IDC_EXIT), BM_CLICK, 0, 0);
            if (WaitForSingleObject(m_pi.hProcess, 1000) == WAIT_OBJECT_0) {
                DWORD dwExit = 1;
                GetExitCodeProcess(m_pi.hProcess, &dwExit);
                return static_cast<long>(dwExit);
            }
        } while (std::chrono::steady_clock::now() < deadline);
        return -1;
    }

    PROCESS_INFORMATION m_pi {};
    HWND m_hDlg = nullptr;
};

TEST_F(DialogEndToEndTest, ProgramsTheDeviceThroughTheDialog)
{
    Launch({});
    ASSERT_FALSE(HasFatalFailure());
    // As started: COM1 of the nine ports is selected, the list and the field are empty.
    EXPECT_EQ(ComboItems(Item(IDC_COM_PORT)),
              (std::vector<std::string> {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}));
    EXPECT_EQ(SendMessageA(Item(IDC_COM_PORT), CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(ListLines(Item(IDC_STATUS)).empty());
    EXPECT_EQ(WindowText(Item(IDC_FIRMWARE_FILE)), "");

    // The user types the firmware file's name, picks COM1 and presses PROGRAM.
    SendMessageA(Item(IDC_FIRMWARE_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("fw.spb"));
    SendMessageA(Item(IDC_COM_PORT), CB_SETCURSEL, 0, 0);
    Click(Item(IDC_PROGRAM));

    HWND hBox = WaitForBox("Loader Status", 180s);
    if (!hBox) {
        HWND hError = FindProcessWindow(m_pi.dwProcessId, "Loader Error");
        FAIL() << "no success box; status list ends with '"
               << (ListLines(Item(IDC_STATUS)).empty() ? std::string() : ListLines(Item(IDC_STATUS)).back()) << "'"
               << (hError ? ", error box: " + WindowText(GetDlgItem(hError, 0xFFFF)) : std::string());
    }
    EXPECT_EQ(WindowText(GetDlgItem(hBox, 0xFFFF)), "Download Successful");
    EXPECT_FALSE(IsWindowEnabled(m_hDlg)) << "the box is modal to the dialog";
    EXPECT_EQ(ListLines(Item(IDC_STATUS)), SuccessLines(3));
    EXPECT_EQ(SendMessageA(Item(IDC_PROGRESS), PBM_GETRANGE, TRUE, 0), 1);
    EXPECT_EQ(SendMessageA(Item(IDC_PROGRESS), PBM_GETRANGE, FALSE, 0), 3);
    EXPECT_EQ(SendMessageA(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 3);

    // OK on the box: the run ends, the device has everything.
    PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitFor<bool>([&] { return !IsWindow(hBox) && IsWindowEnabled(m_hDlg); }, 30s));
    ASSERT_TRUE(m_sim.WaitForLine("simdev: run complete", 30s));
    EXPECT_EQ(m_sim.CountLines("simdev: bootloader matches"), 1);
    EXPECT_TRUE(ReadBinaryFile(m_dir / "boot-received.sdb") == m_strBoot) << "bootloader differs on the device";
    std::string strPadded = m_strFirmware;
    strPadded.resize(3 * 1024, '\x1A');
    EXPECT_TRUE(ReadBinaryFile(m_dir / "received.bin") == strPadded) << "firmware differs on the device";

    // The window menu's About entry shows the About box; its OK returns to the dialog.
    PostMessageA(m_hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND hAbout = WaitForBox("About Tarnwick", 30s);
    ASSERT_NE(hAbout, nullptr) << "no About box";
    Click(GetDlgItem(hAbout, IDOK));
    ASSERT_TRUE(WaitFor<bool>([&] { return !IsWindow(hAbout); }, 30s));

    // Exit ends the program.
    EXPECT_EQ(ExitProgram(), 0) << "the program did not end, or not with status 0";
}

// The tips of the process now showing: visible tooltip windows and their texts.
struct CTipSearch {
    DWORD dwProcessId;
    std::vector<std::wstring> vecTexts;
};

BOOL CALLBACK AddVisibleTip(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<CTipSearch*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hWnd, &dwPid);
    wchar_t szClass[64] = {};
    GetClassNameW(hWnd, szClass, static_cast<int>(std::size(szClass)));
    if (dwPid == pSearch->dwProcessId && IsWindowVisible(hWnd) && lstrcmpiW(szClass, TOOLTIPS_CLASSW) == 0)
        pSearch->vecTexts.push_back(WideText(hWnd));
    return TRUE;
}

// Rests the pointer on the middle of hWnd, as a user's mouse does (after a move from outside it,
// which is what starts a tip), and returns the text of the tip that shows then, once it is one
// that fits (a tip of the last rest may still be fading); the last one seen otherwise, empty when
// none showed.
std::wstring HoverTip(DWORD dwProcessId, HWND hWnd, const std::function<bool(const std::wstring&)>& fnFits)
{
    RECT rc {};
    GetWindowRect(hWnd, &rc);
    const auto moveTo = [](int x, int y) {
        INPUT input {};
        input.type = INPUT_MOUSE;
        input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
        input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &input, sizeof input);
    };
    moveTo(rc.left - 40 > 0 ? rc.left - 40 : rc.right + 40, rc.bottom + 60);
    std::this_thread::sleep_for(300ms);
    moveTo((rc.left + rc.right) / 2 - 4, (rc.top + rc.bottom) / 2);
    std::this_thread::sleep_for(50ms);
    moveTo((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    std::wstring strTip;
    WaitFor<bool>([&] {
        CTipSearch search {dwProcessId, {}};
        EnumWindows(AddVisibleTip, reinterpret_cast<LPARAM>(&search));
        for (const std::wstring& strText : search.vecTexts) {
            if (!strText.empty())
                strTip = strText;
        }
        return !strTip.empty() && fnFits(strTip);
    }, 10s);
    return strTip;
}

// Resting the pointer on the COM Port box names the chosen port as this computer has it: COM1,
// which Wine links to the device's pseudo-terminal, with what it leads to; COM9, which does not
// exist, as absent. Looked up each time the tip shows, so a new choice shows at once.
TEST_F(DialogEndToEndTest, PortTipNamesTheChosenPort)
{
    Launch({});
    ASSERT_FALSE(HasFatalFailure());
    HWND hCombo = Item(IDC_COM_PORT);
    SendMessageA(hCombo, CB_SETCURSEL, 0, 0);
    const std::wstring strCom1 = HoverTip(m_pi.dwProcessId, hCombo, [](const std::wstring& strTip) {
        return strTip.rfind(L"COM1: ", 0) == 0;
    });
    ASSERT_FALSE(strCom1.empty()) << "no tip showed over the COM Port box" << Describe(m_hDlg);
    EXPECT_EQ(strCom1.rfind(L"COM1: ", 0), 0u) << fs::path(strCom1).string();
    EXPECT_GT(strCom1.size(), std::wstring(L"COM1: ").size()) << "what COM1 is follows";
    EXPECT_EQ(strCom1.find(L"no such port"), std::wstring::npos) << fs::path(strCom1).string();

    SendMessageA(hCombo, CB_SETCURSEL, 8, 0);
    const std::wstring strCom9 = HoverTip(m_pi.dwProcessId, hCombo, [](const std::wstring& strTip) {
        return strTip.rfind(L"COM9: ", 0) == 0;
    });
    EXPECT_EQ(strCom9, L"COM9: no such port on this computer") << fs::path(strCom9).string();
}

// The taskbar announces the dialog's button, as Windows' does when the window shows: from then
// on the run's progress goes to the real taskbar object (whatever this system has of one), and
// the run goes exactly as without it.
TEST_F(DialogEndToEndTest, RunWithTheTaskbarButtonAnnounced)
{
    Launch({});
    ASSERT_FALSE(HasFatalFailure());
    const UINT nButtonCreated = RegisterWindowMessageA("TaskbarButtonCreated");
    ASSERT_NE(nButtonCreated, 0u);
    PostMessageA(m_hDlg, nButtonCreated, 0, 0);
    SendMessageA(Item(IDC_FIRMWARE_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("fw.spb"));
    Click(Item(IDC_PROGRAM));

    HWND hBox = WaitForBox("Loader Status", 180s);
    ASSERT_NE(hBox, nullptr) << "no success box" << (FindProcessWindow(m_pi.dwProcessId, "Loader Error") ? " (an error box)" : "");
    EXPECT_EQ(WindowText(GetDlgItem(hBox, 0xFFFF)), "Download Successful");
    EXPECT_EQ(ListLines(Item(IDC_STATUS)), SuccessLines(3));
    PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitFor<bool>([&] { return !IsWindow(hBox) && IsWindowEnabled(m_hDlg); }, 30s));
    ASSERT_TRUE(m_sim.WaitForLine("simdev: run complete", 30s));
    std::string strPadded = m_strFirmware;
    strPadded.resize(3 * 1024, '\x1A');
    EXPECT_TRUE(ReadBinaryFile(m_dir / "received.bin") == strPadded) << "firmware differs on the device";

    // Announced again (a restarted taskbar), then Exit: the program ends normally.
    PostMessageA(m_hDlg, nButtonCreated, 0, 0);
    EXPECT_EQ(ExitProgram(), 0) << "the program did not end, or not with status 0";
}

// What the taskbar button is told during a run, as the program with its calls logged shows it:
// the transfer's share as each block goes out (three blocks: the bar runs from 1 to 3), the
// failure while a failed run's box waits, nothing once the box is dismissed or the run cancelled.
struct CTaskbarCase {
    const char* pszName;
    std::vector<std::string> vecDeviceArgs;
    const char* pszBox;  // the run's box, or null: CANCEL while the first block waits
    std::vector<std::string> vecCalls;
};

void PrintTo(const CTaskbarCase& c, std::ostream* pos) { *pos << c.pszName; }

class TaskbarCallsTest : public DialogEndToEndTest, public testing::WithParamInterface<CTaskbarCase> {
protected:
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> vecLines;
        std::istringstream stream(ReadBinaryFile(m_dir / "taskbar.log"));
        for (std::string strLine; std::getline(stream, strLine);)
            vecLines.push_back(strLine);
        return vecLines;
    }
};

TEST_P(TaskbarCallsTest, RunOnTheTaskbarButton)
{
    const CTaskbarCase& c = GetParam();
    ASSERT_FALSE(g_strExeTaskbarLog.empty()) << "name that program with --exe-taskbar-log=PATH";
    ASSERT_TRUE(SetEnvironmentVariableW(L"TARNWICK_TASKBAR_LOG", (m_dir / "taskbar.log").wstring().c_str()));
    Launch(c.vecDeviceArgs, {}, g_strExeTaskbarLog);
    SetEnvironmentVariableW(L"TARNWICK_TASKBAR_LOG", nullptr);
    ASSERT_FALSE(HasFatalFailure());

    // Nothing reaches the button before the taskbar has announced it.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(LogLines().empty());
    PostMessageA(m_hDlg, RegisterWindowMessageA("TaskbarButtonCreated"), 0, 0);
    ASSERT_TRUE(WaitFor<bool>([&] { return LogLines().size() == 2; }, 30s)) << "the button was not made";

    SendMessageA(Item(IDC_FIRMWARE_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("fw.spb"));
    Click(Item(IDC_PROGRAM));
    if (c.pszBox) {
        HWND hBox = WaitForBox(std::string_view(c.pszBox) == "Download Successful" ? "Loader Status" : "Loader Error", 180s);
        ASSERT_NE(hBox, nullptr) << "no box";
        EXPECT_EQ(WindowText(GetDlgItem(hBox, 0xFFFF)), c.pszBox);
        PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ASSERT_TRUE(WaitFor<bool>([&] { return !IsWindow(hBox) && IsWindowEnabled(m_hDlg); }, 30s));
    } else {
        // CANCEL once the button shows the transfer's start. "Sending packet 1" on the list is no
        // sign of it: the run asks for the bar's position after that line.
        const auto showsStart = [&] {
            const std::vector<std::string> vecLines = LogLines();
            return std::find(vecLines.begin(), vecLines.end(), "value 0/10000") != vecLines.end();
        };
        ASSERT_TRUE(WaitFor<bool>(showsStart, 120s)) << "the button never showed the transfer";
        Click(Item(IDC_CANCEL_DL));
        ASSERT_TRUE(WaitFor<bool>([&] { return ListLines(Item(IDC_STATUS)).empty(); }, 30s));
    }

    // Every call the program made, read once it has ended: nothing came after the run's.
    ASSERT_EQ(ExitProgram(), 0) << "the program did not end, or not with status 0";
    EXPECT_EQ(LogLines(), c.vecCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TaskbarCallsTest,
    testing::Values(
        CTaskbarCase {"Programmed", {}, "Download Successful",
                      {"button", "look none", "look normal", "value 0/10000", "look normal", "value 5000/10000",
                       "look normal", "value 10000/10000", "look none"}},
        // The second block is refused three times: the transfer fails at it.
        CTaskbarCase {"TransferFailed", {"--nak-block", "2", "--nak-first", "3"}, "XMODEM Download Failure",
                      {"button", "look none", "look normal", "value 0/10000", "look normal", "value 5000/10000",
                       "look error", "value 10000/10000", "look none"}},
        CTaskbarCase {"Cancelled", {"--never-ack"}, nullptr,
                      {"button", "look none", "look normal", "value 0/10000", "look none"}}),
    [](const testing::TestParamInfo<CTaskbarCase>& info) { return info.param.pszName; });

TEST_F(DialogEndToEndTest, CancelAndCloseDuringARun)
{
    // The device falls silent at the prompt: the run waits there, resending, until stopped.
    Launch({"--silent-from", "prompt"});
    ASSERT_FALSE(HasFatalFailure());
    SendMessageA(Item(IDC_FIRMWARE_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("fw.spb"));
    Click(Item(IDC_PROGRAM));
    ASSERT_TRUE(m_sim.WaitForLine("simdev: command ''", 60s)) << "the run reached the prompt wait";
    // The device may see the resend before the dialog has shown the line it follows.
    EXPECT_TRUE(WaitFor<bool>(
        [&] {
            const std::vector<std::string> vecLines = ListLines(Item(IDC_STATUS));
            return !vecLines.empty() && vecLines.back() == "Waiting for command prompt...";
        },
        30s));

    // Exit does nothing while the run is busy; the close box ends the run and the program. Sent,
    // not posted, so that the button's handler has run before the program is looked at (no box
    // shows to hold it).
    ASSERT_NE(SendMessageTimeoutA(Item(IDC_EXIT), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 30000, nullptr), 0);
    ASSERT_TRUE(m_sim.WaitForLine("simdev: command ''", 30s, m_sim.CountLines("simdev: command ''") + 1));
    EXPECT_EQ(WaitForSingleObject(m_pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "Exit ended a busy run";

    // CANCEL empties the list at once and stops the run; PROGRAM then starts another (pressed
    // until it takes, since it does nothing while the stopped run is still letting go).
    Click(Item(IDC_CANCEL_DL));
    ASSERT_TRUE(WaitFor<bool>([&] { return ListLines(Item(IDC_STATUS)).empty(); }, 30s)) << "CANCEL empties the list";
    const std::vector<std::string> vecPolling = {"Initializing...OK", "Polling..."};
    ASSERT_TRUE(WaitFor<bool>(
        [&] {
            Click(Item(IDC_PROGRAM));
            return WaitFor<bool>([&] { return ListLines(Item(IDC_STATUS)) == vecPolling; }, 2s);
        },
        60s))
        << "a second run after CANCEL";

    // The close box while that run waits for the silent device: the run stops, the program ends.
    PostMessageA(m_hDlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(m_pi.hProcess, 30000), WAIT_OBJECT_0) << "the program did not end";
    DWORD dwExit = 1;
    GetExitCodeProcess(m_pi.hProcess, &dwExit);
    EXPECT_EQ(dwExit, 0u);
}


TEST_F(DialogEndToEndTest, PortFailureShowsTheSystemsReasonInTheDetails)
{
    // COM9 does not exist: the port cannot be opened, for a reason the system names.
    Launch({});
    ASSERT_FALSE(HasFatalFailure());
    SendMessageA(Item(IDC_FIRMWARE_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("fw.spb"));
    SendMessageA(Item(IDC_COM_PORT), CB_SETCURSEL, 8, 0);
    Click(Item(IDC_PROGRAM));

    HWND hBox = WaitForBox("Loader Error", 60s);
    ASSERT_NE(hBox, nullptr) << "no error box";
    EXPECT_FALSE(IsWindowEnabled(m_hDlg)) << "the box is modal to the dialog";
    // The box's text is the message alone; the reason stays out of sight until asked for.
    EXPECT_NE(VisibleChildWith(hBox, {L"Serial port was not properly intialized!"}), nullptr) << Describe(hBox);
    for (const CChild& child : Children(hBox)) {
        if (child.strText.find(L"intialized") != std::wstring::npos) {
            EXPECT_EQ(child.strText, L"Serial port was not properly intialized!");
        }
    }
    EXPECT_EQ(VisibleChildWith(hBox, {L"COM9: "}), nullptr) << "details shown before they were asked for" << Describe(hBox);

    // Show Details... brings up the system's reason with the hint.
    HWND hExpand = VisibleChildWith(hBox, {L"Show Details..."});
    ASSERT_NE(hExpand, nullptr) << "no details button" << Describe(hBox);
    Click(hExpand);
    EXPECT_TRUE(WaitFor<bool>([&] { return VisibleChildWith(hBox, {L"COM9: ", L"(no such port on this computer)"}); }, 30s))
        << "the reason is not among the details" << Describe(hBox);

    // Its single OK ends the failed start: the list is empty again.
    int nButtons = 0;
    for (const CChild& child : Children(hBox))
        nButtons += child.bVisible && child.strClass == L"Button" && child.strText == L"OK";
    EXPECT_EQ(nButtons, 1) << Describe(hBox);
    Click(VisibleChildWith(hBox, {L"OK"}));
    ASSERT_TRUE(WaitFor<bool>([&] { return !IsWindow(hBox) && IsWindowEnabled(m_hDlg); }, 30s));
    // Emptied once the box has returned, a moment after it is gone.
    EXPECT_TRUE(WaitFor<bool>([&] { return ListLines(Item(IDC_STATUS)).empty(); }, 30s))
        << "the list is not emptied";
}

// How the programs started from now on in this Wine prefix draw text (Wine reads both settings
// when a program starts): the screen's resolution in dots per inch, and a font that stands in
// for "MS Sans Serif" (none: Wine's own).
void SetDisplaySettings(DWORD dwDpi, const wchar_t* pszFontForMsSansSerif)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey,
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(hKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwDpi), sizeof dwDpi);
        RegCloseKey(hKey);
    }
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Replacements", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &hKey, nullptr) == ERROR_SUCCESS) {
        if (pszFontForMsSansSerif) {
            const DWORD cbFont = static_cast<DWORD>((wcslen(pszFontForMsSansSerif) + 1) * sizeof(wchar_t));
            RegSetValueExW(hKey, L"MS Sans Serif", 0, REG_SZ, reinterpret_cast<const BYTE*>(pszFontForMsSansSerif),
                           cbFont);
        } else {
            RegDeleteValueW(hKey, L"MS Sans Serif");
        }
        RegCloseKey(hKey);
    }
}

struct CTextSettings {
    const char* pszName;
    int nDpi;
    const wchar_t* pszFont;  // stands in for "MS Sans Serif"; null for Wine's own
    bool bSomeLabelTooWide;  // with this font, some label's text is wider than its template
};

class LabelWidthTest : public DialogEndToEndTest, public testing::WithParamInterface<CTextSettings> {
protected:
    void TearDown() override
    {
        DialogEndToEndTest::TearDown();
        SetDisplaySettings(96, nullptr);
    }
};

// A label whose text fits its template width in the font actually used keeps that width; one
// whose text is wider grows to show all of it.
TEST_P(LabelWidthTest, LabelsShowTheirWholeText)
{
    const CTextSettings& settings = GetParam();
    SetDisplaySettings(static_cast<DWORD>(settings.nDpi), settings.pszFont);
    Launch({});
    ASSERT_FALSE(HasFatalFailure());
    // The font the dialog manager makes of the template's "MS Sans Serif", 8 points, at this
    // resolution, and the dialog units it gives: a quarter of its average letter width across.
    HDC hDc = GetDC(nullptr);
    LOGFONTW lf {};
    lf.lfHeight = -MulDiv(8, settings.nDpi, 72);
    lf.lfCharSet = DEFAULT_CHARSET;
    wcscpy(lf.lfFaceName, settings.pszFont ? settings.pszFont : L"MS Sans Serif");
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(hDc, hFont);
    SIZE sizeLetters {};
    GetTextExtentPoint32W(hDc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &sizeLetters);
    const int nBaseX = (sizeLetters.cx / 26 + 1) / 2;

    int nGrown = 0;
    std::string strSeen;
    for (const CDlgItemTemplate& item : g_aLoaderDlgItems) {
        if (item.eKind != EDlgItemKind::Static)
            continue;
        const std::wstring strText = fs::path(item.pszText).wstring();
        HWND hLabel = VisibleChildWith(m_hDlg, {strText});
        ASSERT_NE(hLabel, nullptr) << item.pszText;
        RECT rc {};
        GetWindowRect(hLabel, &rc);
        SIZE sizeText {};
        GetTextExtentPoint32W(hDc, strText.c_str(), static_cast<int>(strText.size()), &sizeText);
        const int nTabled = MulDiv(item.cx, nBaseX, 4);
        strSeen += std::string("\n  '") + item.pszText + "': text " + std::to_string(sizeText.cx) + " px, template " +
                   std::to_string(nTabled) + " px, shown " + std::to_string(rc.right - rc.left) + " px";
        if (sizeText.cx <= nTabled) {
            EXPECT_EQ(rc.right - rc.left, nTabled) << item.pszText << ": fits, keeps its template width";
        } else {
            EXPECT_GE(rc.right - rc.left, sizeText.cx) << item.pszText << ": grows to its text";
            ++nGrown;
        }
    }
    SelectObject(hDc, hOld);
    DeleteObject(hFont);
    ReleaseDC(nullptr, hDc);
    EXPECT_EQ(nGrown > 0, settings.bSomeLabelTooWide) << strSeen;
}

// Wine's own stand-in for MS Sans Serif fits the layout at every resolution; a monospaced one
// (as a system without Wine's fonts may substitute) does not: "Status" and "Firmware File" would
// be cut.
INSTANTIATE_TEST_SUITE_P(TextSettings, LabelWidthTest,
                         testing::Values(CTextSettings {"WineFont96Dpi", 96, nullptr, false},
                                         CTextSettings {"WineFont144Dpi", 144, nullptr, false},
                                         CTextSettings {"WineFont192Dpi", 192, nullptr, false},
                                         CTextSettings {"MonospacedFont96Dpi", 96, L"DejaVu Sans Mono", true}),
                         [](const testing::TestParamInfo<CTextSettings>& info) { return info.param.pszName; });

// Saves the screen's pixels under hWnd's window as a 24-bit BMP file.
bool SaveWindowPixels(HWND hWnd, const fs::path& path)
{
    RECT rc {};
    GetWindowRect(hWnd, &rc);
    const int cx = rc.right - rc.left;
    const int cy = rc.bottom - rc.top;
    HDC hScreen = GetDC(nullptr);
    HDC hMem = CreateCompatibleDC(hScreen);
    BITMAPINFO bmi {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, cy, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* pBits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(hScreen, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    bool bDone = false;
    if (hBitmap) {
        HGDIOBJ hOld = SelectObject(hMem, hBitmap);
        bDone = BitBlt(hMem, 0, 0, cx, cy, hScreen, rc.left, rc.top, SRCCOPY) != FALSE;
        GdiFlush();
        SelectObject(hMem, hOld);
        const DWORD cbRow = (static_cast<DWORD>(cx) * 3 + 3) & ~3u;
        const DWORD cbBits = cbRow * static_cast<DWORD>(cy);
        BITMAPFILEHEADER bfh {0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + cbBits), 0, 0,
                              sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
        std::string strFile(reinterpret_cast<const char*>(&bfh), sizeof bfh);
        strFile.append(reinterpret_cast<const char*>(&bmi.bmiHeader), sizeof bmi.bmiHeader);
        strFile.append(static_cast<const char*>(pBits), cbBits);
        WriteBinaryFile(path, strFile);
        DeleteObject(hBitmap);
    }
    DeleteDC(hMem);
    ReleaseDC(nullptr, hScreen);
    return bDone;
}

class ResolutionTest : public DialogEndToEndTest, public testing::WithParamInterface<int> {
protected:
    void TearDown() override
    {
        DialogEndToEndTest::TearDown();
        SetDisplaySettings(96, nullptr);
    }
};

// At each screen resolution, after a run has filled the list and the bar: every control lies
// within the dialog, none covers another, and every button's and field's text has room. With
// TARNWICK_SCREENSHOT_DIR set, the dialog and its box are saved there as dialog-<dpi>.bmp and
// box-<dpi>.bmp, to be looked at.
TEST_P(ResolutionTest, ControlsApartAndTextsWhole)
{
    const int nDpi = GetParam();
    SetDisplaySettings(static_cast<DWORD>(nDpi), nullptr);
    Launch({});
    ASSERT_FALSE(HasFatalFailure());
    SendMessageA(Item(IDC_FIRMWARE_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("fw.spb"));
    Click(Item(IDC_PROGRAM));
    HWND hBox = WaitForBox("Loader Status", 180s);
    ASSERT_NE(hBox, nullptr) << "no success box";

    const char* pszShots = std::getenv("TARNWICK_SCREENSHOT_DIR");
    const std::string strDpi = std::to_string(nDpi);
    if (pszShots) {
        std::this_thread::sleep_for(500ms);  // painted
        EXPECT_TRUE(SaveWindowPixels(hBox, fs::path(pszShots) / ("box-" + strDpi + ".bmp")));
    }
    PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitFor<bool>([&] { return !IsWindow(hBox) && IsWindowEnabled(m_hDlg); }, 30s));
    if (pszShots) {
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(SaveWindowPixels(m_hDlg, fs::path(pszShots) / ("dialog-" + strDpi + ".bmp")));
    }

    RECT rcClient {};
    GetClientRect(m_hDlg, &rcClient);
    // The font the dialog manager makes of the template's "MS Sans Serif", 8 points, at this
    // resolution (a font handle of the program's own is no use in this process).
    HDC hDc = GetDC(m_hDlg);
    LOGFONTW lf {};
    lf.lfHeight = -MulDiv(8, nDpi, 72);
    lf.lfCharSet = DEFAULT_CHARSET;
    wcscpy(lf.lfFaceName, L"MS Sans Serif");
    HFONT hFont = CreateFontIndirectW(&lf);
    HGDIOBJ hOld = SelectObject(hDc, hFont);
    TEXTMETRICW tm {};
    GetTextMetricsW(hDc, &tm);
    std::vector<std::pair<std::string, RECT>> vecControls;
    for (const CDlgItemTemplate& item : g_aLoaderDlgItems) {
        HWND hItem = item.nId == IDC_STATIC ? VisibleChildWith(m_hDlg, {fs::path(item.pszText).wstring()}) : Item(item.nId);
        ASSERT_NE(hItem, nullptr) << item.pszText << " " << item.nId;
        RECT rc {};
        GetWindowRect(hItem, &rc);
        MapWindowPoints(nullptr, m_hDlg, reinterpret_cast<POINT*>(&rc), 2);
        const std::string strName = std::to_string(item.nId) + " '" + item.pszText + "'";
        EXPECT_TRUE(rc.left >= rcClient.left && rc.top >= rcClient.top && rc.right <= rcClient.right &&
                    rc.bottom <= rcClient.bottom)
            << strName << " leaves the dialog";
        for (const auto& [strOther, rcOther] : vecControls) {
            RECT rcBoth {};
            EXPECT_FALSE(IntersectRect(&rcBoth, &rc, &rcOther)) << strName << " overlaps " << strOther;
        }
        vecControls.emplace_back(strName, rc);

        // The text against the room inside the control.
        const std::wstring strText = WideText(hItem);
        SIZE sizeText {};
        GetTextExtentPoint32W(hDc, strText.c_str(), static_cast<int>(strText.size()), &sizeText);
        RECT rcInside {};
        GetClientRect(hItem, &rcInside);
        if (item.eKind == EDlgItemKind::PushButton || item.eKind == EDlgItemKind::Static) {
            EXPECT_LE(sizeText.cx, rcInside.right) << strName << ": text cut across";
        }
        if (item.eKind != EDlgItemKind::Progress && item.eKind != EDlgItemKind::ListBox) {
            EXPECT_LE(tm.tmHeight, rcInside.bottom) << strName << ": text cut down";
        }
    }
    SelectObject(hDc, hOld);
    DeleteObject(hFont);
    ReleaseDC(m_hDlg, hDc);
    // The list shows all eight lines of the run without scrolling.
    const LRESULT nItemHeight = SendMessageA(Item(IDC_STATUS), LB_GETITEMHEIGHT, 0, 0);
    RECT rcList {};
    GetClientRect(Item(IDC_STATUS), &rcList);
    EXPECT_LE(8 * nItemHeight, rcList.bottom) << "item height " << nItemHeight;
}

INSTANTIATE_TEST_SUITE_P(Dpi, ResolutionTest, testing::Values(96, 144, 192),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Dpi"; });

// Names outside ASCII on the whole way from the chooser to the device: the program starts in
// such a folder, the image lies in another, under such a name; the bootloader is found beside
// the image, or in the folder the program started in. In the process code page UTF-8 (as the
// manifest asks) any script will do; in the system code page (a Windows that ignores that part
// of the manifest), names of that code page.
struct CNamesCase {
    const char* pszName;
    bool bSystemCodePage;
    bool bBootBesideImage;
    const wchar_t* pszStartDir;
    const wchar_t* pszImageDir;
    const wchar_t* pszImage;
};

class NonAsciiNamesTest : public DialogEndToEndTest, public testing::WithParamInterface<CNamesCase> {};

TEST_P(NonAsciiNamesTest, ChooseAndProgram)
{
    const CNamesCase& names = GetParam();
    const fs::path dirStart = m_dir / names.pszStartDir;
    const fs::path dirImages = m_dir / names.pszImageDir;
    const std::wstring strImage = names.pszImage;
    fs::create_directories(dirStart);
    fs::create_directories(dirImages);
    WriteBinaryFile(dirImages / strImage, m_strFirmware);
    // Two different bootloaders, so that the device tells which one was sent.
    const std::string strBootStart = MakePattern(3000, 41);
    const std::string strBootImages = MakePattern(3500, 42);
    WriteBinaryFile(dirStart / "kestrobin.sdb", strBootStart);
    if (names.bBootBesideImage)
        WriteBinaryFile(dirImages / "kestrobin.sdb", strBootImages);
    const std::string& strExpectedBoot = names.bBootBesideImage ? strBootImages : strBootStart;
    WriteBinaryFile(m_dir / "expected-boot.sdb", strExpectedBoot);

    ASSERT_FALSE(g_strExeSystemCodePage.empty()) << "name that program with --exe-system-code-page=PATH";
    Launch({}, dirStart, names.bSystemCodePage ? g_strExeSystemCodePage : g_strExe);
    ASSERT_FALSE(HasFatalFailure());

    // Choose File opens in the folder the program started in: the image is named from there.
    Click(Item(IDC_CHOOSE_FILE));
    HWND hOpen = WaitForBox("Open", 60s);
    ASSERT_NE(hOpen, nullptr) << "no file chooser";
    HWND hName = GetDlgItem(hOpen, 0x47C);  // the file name box (cmb13), or the older edt1
    if (!hName)
        hName = GetDlgItem(hOpen, 0x480);
    ASSERT_NE(hName, nullptr) << Describe(hOpen);
    const std::wstring strTyped = L"..\\" + std::wstring(names.pszImageDir) + L"\\" + strImage;
    SendMessageW(hName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(strTyped.c_str()));
    PostMessageW(hOpen, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hOpen, IDOK)));
    ASSERT_TRUE(WaitFor<bool>([&] { return !IsWindow(hOpen); }, 30s)) << "the chooser did not take the name" << Describe(hOpen);
    EXPECT_EQ(WideText(Item(IDC_FIRMWARE_FILE)), strImage) << "the field holds the bare name";

    Click(Item(IDC_PROGRAM));
    HWND hBox = WaitForBox("Loader Status", 180s);
    if (!hBox) {
        HWND hError = FindProcessWindow(m_pi.dwProcessId, "Loader Error");
        FAIL() << "no success box" << (hError ? ", error box:" + Describe(hError) : std::string());
    }
    EXPECT_EQ(WindowText(GetDlgItem(hBox, 0xFFFF)), "Download Successful");
    PostMessageA(hBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(m_sim.WaitForLine("simdev: run complete", 30s));
    EXPECT_EQ(m_sim.CountLines("simdev: bootloader matches"), 1);
    EXPECT_TRUE(ReadBinaryFile(m_dir / "boot-received.sdb") == strExpectedBoot)
        << "the bootloader came from the wrong place";
    std::string strPadded = m_strFirmware;
    strPadded.resize(3 * 1024, '\x1A');
    EXPECT_TRUE(ReadBinaryFile(m_dir / "received.bin") == strPadded) << "firmware differs on the device";
}

INSTANTIATE_TEST_SUITE_P(
    Names, NonAsciiNamesTest,
    testing::Values(
        CNamesCase {"Utf8_BootloaderBesideImage", false, true, L"Jörg Ωμέγα", L"Prüfung 試験", L"Gerät-ß ñ.spb"},
        CNamesCase {"Utf8_BootloaderInStartFolder", false, false, L"Jörg Ωμέγα", L"Prüfung 試験", L"Gerät-ß ñ.spb"},
        CNamesCase {"SystemCodePage_BootloaderInStartFolder", true, false, L"Jörg", L"Prüfung", L"Gerät-ß ñ.spb"}),
    [](const testing::TestParamInfo<CNamesCase>& info) { return info.param.pszName; });

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    g_strExe = PathArgument(argc, argv, "--exe=");
    g_strExeSystemCodePage = PathArgument(argc, argv, "--exe-system-code-page=");
    g_strExeTaskbarLog = PathArgument(argc, argv, "--exe-taskbar-log=");
    return RUN_ALL_TESTS();
}
