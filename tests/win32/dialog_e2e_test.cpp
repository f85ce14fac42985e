// The Windows program end to end: tarnwick.exe runs as its own process against the simulated
// device behind COM1, and this program drives it only through its dialog's controls, by the
// messages a user's clicks and typing would produce.
// Usage: dialog_e2e_test --exe=PATH (a Linux path is taken as Wine's Z: drive).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "resource.h"
#include "sim_remote.h"
#include "test_files.h"
#include "version.h"
#include "wine.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string g_strExe;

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

// A visible top-level window of the process with this caption.
struct CWindowSearch {
    DWORD dwProcessId;
    const char* pszCaption;
    HWND hFound;
};

BOOL CALLBACK MatchWindow(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<CWindowSearch*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hWnd, &dwPid);
    char szText[256] = {};
    GetWindowTextA(hWnd, szText, sizeof szText);
    if (dwPid == pSearch->dwProcessId && IsWindowVisible(hWnd) && std::strcmp(szText, pSearch->pszCaption) == 0) {
        pSearch->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

HWND FindProcessWindow(DWORD dwProcessId, const char* pszCaption)
{
    CWindowSearch search {dwProcessId, pszCaption, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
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

// A click, as the button would report it: posted, so that this program never waits on the
// dialog's handlers (a run's message box is modal and would hold a sent message).
void Click(HWND hButton)
{
    ASSERT_NE(hButton, nullptr);
    PostMessageA(hButton, BM_CLICK, 0, 0);
}

class DialogEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(g_strExe.empty()) << "name the program with --exe=PATH";
        ASSERT_FALSE(CSimRemote::ControlDir().empty()) << "run through tests/win32/wine_run.sh --sim --display";
        m_dir = CSimRemote::FilesDir() / "dialog";
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "work");
        m_strBoot = MakePattern(4096, 31);
        m_strFirmware = MakePattern(2 * 1024 + 700, 32);  // three blocks, the last one short
        WriteBinaryFile(m_dir / "work" / "kestrobin.sdb", m_strBoot);
        WriteBinaryFile(m_dir / "work" / "fw.spb", m_strFirmware);
        WriteBinaryFile(m_dir / "expected-boot.sdb", m_strBoot);
    }

    // A device with these options on COM1, then the program, up to its dialog.
    void Launch(std::vector<std::string> vecSimArgs)
    {
        vecSimArgs.insert(vecSimArgs.end(), {"--bootloader", "dialog/expected-boot.sdb", "--boot-out",
                                             "dialog/boot-received.sdb", "--out", "dialog/received.bin",
                                             "--idle-timeout", "300"});
        ASSERT_TRUE(m_sim.Start(vecSimArgs));

        // The program starts in the folder that holds both images, as after a file choice there.
        STARTUPINFOA si {};
        si.cb = sizeof si;
        std::string strCmd = "\"" + g_strExe + "\"";
        const std::string strWork = (m_dir / "work").string();
        ASSERT_TRUE(CreateProcessA(g_strExe.c_str(), strCmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   strWork.c_str(), &si, &m_pi))
            << g_strExe << ": error " << GetLastError();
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
        m_sim.Stop();
    }

    HWND Item(int nId) const { return GetDlgItem(m_hDlg, nId); }

    // The box of the program with this caption, and its text (the box's static text has ID 0xFFFF).
    HWND WaitForBox(const char* pszCaption, std::chrono::milliseconds timeout)
    {
        return WaitFor<HWND>([&] { return FindProcessWindow(m_pi.dwProcessId, pszCaption); }, timeout);
    }

    fs::path m_dir;
    std::string m_strBoot;
    std::string m_strFirmware;
    CSimRemote m_sim;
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
    EXPECT_EQ(ListLines(Item(IDC_STATUS)), (std::vector<std::string> {
                  "Initializing...OK", "Polling...OK", "Sending bootloader...OK", "Waiting for command prompt...OK",
                  "Erasing flash memory...OK", "Beginning XMODEM download...OK", "Sending packet 3",
                  "Programming complete"}));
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
    Click(Item(IDC_EXIT));
    EXPECT_EQ(WaitForSingleObject(m_pi.hProcess, 30000), WAIT_OBJECT_0) << "the program did not end";
    DWORD dwExit = 1;
    GetExitCodeProcess(m_pi.hProcess, &dwExit);
    EXPECT_EQ(dwExit, 0u);
}

TEST_F(DialogEndToEndTest, CancelAndCloseDuringARun)
{
    // The device falls silent at the prompt: the run waits there, resending, until stopped.
    Launch({"--silent-from", "prompt"});
    ASSERT_FALSE(HasFatalFailure());
    SendMessageA(Item(IDC_FIRMWARE_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("fw.spb"));
    Click(Item(IDC_PROGRAM));
    ASSERT_TRUE(m_sim.WaitForLine("simdev: command ''", 60s)) << "the run reached the prompt wait";
    EXPECT_EQ(ListLines(Item(IDC_STATUS)).back(), "Waiting for command prompt...");

    // Exit does nothing while the run is busy; the close box ends the run and the program.
    Click(Item(IDC_EXIT));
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

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    g_strExe = ExeArgument(argc, argv);
    return RUN_ALL_TESTS();
}
