// tarnwick-flash as its users run it: the real program as a child process against the simulated
// device on a pseudo-terminal, checked by its output, its exit status and what the device got.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/flash_fixture.h"
#include "tests/support/pty_pair.h"
#include "engine/serial_port.h"
#include "tools/sim_process.h"
#include "tests/support/status_lines.h"
#include "tests/support/test_files.h"
#include "version.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// --- Success, by each way of naming the port and each place of the bootloader -----------------

enum class PortBy { DevicePath, Com3, DefaultCom1 };
enum class BootAt { WorkDir, BesideImage, Option, WorkDirBeforeBesideImage };

struct SuccessCase {
    const char* pszName;
    PortBy ePort;
    BootAt eBoot;
};

void PrintTo(const SuccessCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashSuccess : public FlashTest, public testing::WithParamInterface<SuccessCase> {};

TEST_P(FlashSuccess, ProgramsTheDevice)
{
    StartDevice({});
    const std::string strDecoy = MakePattern(m_strBoot.size(), 99);  // the device would say "differs"
    std::vector<std::string> vecArgs;
    std::map<std::string, std::string> mapEnv;
    std::string strErr;  // a COM name is told which device it stands for
    switch (GetParam().ePort) {
    case PortBy::DevicePath: vecArgs = {"--port", Port()}; break;
    case PortBy::Com3:
        vecArgs = {"--port", "com3"};
        mapEnv = {{"TARNWICK_COM3", Port()}, {"TARNWICK_COM1", (m_dir / "not-this-one").string()}};
        strErr = "tarnwick-flash: COM3 is " + Port() + "\n";
        break;
    case PortBy::DefaultCom1:
        mapEnv = {{"TARNWICK_COM1", Port()}};
        strErr = "tarnwick-flash: COM1 is " + Port() + "\n";
        break;
    }
    std::string strImage = "fw.spb";
    switch (GetParam().eBoot) {
    case BootAt::WorkDir: break;
    case BootAt::BesideImage:
        fs::remove(m_dir / "work" / "kestrobin.sdb");
        WriteBinaryFile(m_dir / "images" / "kestrobin.sdb", m_strBoot);
        WriteBinaryFile(m_dir / "images" / "fw.spb", m_strFirmware);
        strImage = "../images/fw.spb";
        break;
    case BootAt::Option:
        WriteBinaryFile(m_dir / "work" / "kestrobin.sdb", strDecoy);
        WriteBinaryFile(m_dir / "images" / "kestrobin.sdb", strDecoy);
        WriteBinaryFile(m_dir / "boot.bin", m_strBoot);
        vecArgs.insert(vecArgs.end(), {"--bootloader", (m_dir / "boot.bin").string()});
        break;
    case BootAt::WorkDirBeforeBesideImage:
        WriteBinaryFile(m_dir / "images" / "kestrobin.sdb", strDecoy);
        WriteBinaryFile(m_dir / "images" / "fw.spb", m_strFirmware);
        strImage = (m_dir / "images" / "fw.spb").string();
        break;
    }
    vecArgs.push_back(strImage);
    ExpectSuccessfulRun(vecArgs, mapEnv, 1, strErr);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, FlashSuccess,
    testing::Values(SuccessCase {"ByDevicePath", PortBy::DevicePath, BootAt::WorkDir},
                    SuccessCase {"ByCom3", PortBy::Com3, BootAt::WorkDir},
                    SuccessCase {"ByDefaultCom1", PortBy::DefaultCom1, BootAt::WorkDir},
                    SuccessCase {"BootloaderBesideImage", PortBy::DevicePath, BootAt::BesideImage},
                    SuccessCase {"BootloaderByOption", PortBy::DevicePath, BootAt::Option},
                    SuccessCase {"WorkDirBootloaderFirst", PortBy::DevicePath, BootAt::WorkDirBeforeBesideImage}),
    [](const testing::TestParamInfo<SuccessCase>& info) { return std::string(info.param.pszName); });

// --- Start failures: exit 2, a clear message, nothing sent to the device ---------------------

struct StartFailureCase {
    const char* pszName;
    // The arguments, given the device's port and the test's folder; may arrange files.
    std::vector<std::string> (*pfnArrange)(const std::string& strPort, const fs::path& dir);
    std::vector<const char*> vecStderr;  // each appears in standard error
};

void PrintTo(const StartFailureCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashStartFailure : public FlashTest, public testing::WithParamInterface<StartFailureCase> {};

TEST_P(FlashStartFailure, ExitsTwoBeforeTalkingToTheDevice)
{
    StartDevice({});
    const auto vecArgs = GetParam().pfnArrange(Port(), m_dir);
    auto flash = Flash(vecArgs);
    ASSERT_EQ(flash->Wait(60s), 2) << Describe(*flash);
    const std::string strErr = flash->Stderr();
    for (const char* psz : GetParam().vecStderr)
        EXPECT_NE(strErr.find(psz), std::string::npos) << "missing '" << psz << "'\n" << Describe(*flash);
    EXPECT_EQ(flash->Stdout(), "") << "no status line, no result on standard output";
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(m_sim->Lines().empty()) << "nothing reached the device\n" << Describe(*flash);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, FlashStartFailure,
    testing::Values(
        StartFailureCase {"UnknownOption", [](const std::string& p, const fs::path&) -> std::vector<std::string> {
                              return {"--port", p, "--speed", "9600", "fw.spb"};
                          }, {"unknown option '--speed'"}},
        StartFailureCase {"NoImage", [](const std::string& p, const fs::path&) -> std::vector<std::string> {
                              return {"--port", p};
                          }, {"no firmware image"}},
        StartFailureCase {"TwoImages", [](const std::string& p, const fs::path&) -> std::vector<std::string> {
                              return {"--port", p, "fw.spb", "fw.spb"};
                          }, {"one firmware image at a time"}},
        StartFailureCase {"Com0", [](const std::string&, const fs::path&) -> std::vector<std::string> {
                              return {"--port", "COM0", "fw.spb"};
                          }, {"invalid port 'COM0'"}},
        StartFailureCase {"Com10", [](const std::string&, const fs::path&) -> std::vector<std::string> {
                              return {"--port=COM10", "fw.spb"};
                          }, {"invalid port 'COM10'"}},
        StartFailureCase {"PortWithoutValue", [](const std::string&, const fs::path&) -> std::vector<std::string> {
                              return {"fw.spb", "--port"};
                          }, {"'--port' needs a value"}},
        StartFailureCase {"QuietAndJson", [](const std::string& p, const fs::path&) -> std::vector<std::string> {
                              return {"--port", p, "--quiet", "--json", "fw.spb"};
                          }, {"exclude each other"}},
        StartFailureCase {"NoBootloaderAnywhere", [](const std::string& p, const fs::path& dir) -> std::vector<std::string> {
                              fs::remove(dir / "work" / "kestrobin.sdb");
                              return {"--port", p, "fw.spb"};
                          }, {"Cannot open 'kestrobin.sdb'", "No such file"}},
        StartFailureCase {"BootloaderOptionMissing", [](const std::string& p, const fs::path&) -> std::vector<std::string> {
                              return {"--port", p, "--bootloader", "missing.sdb", "fw.spb"};
                          }, {"Cannot open 'missing.sdb'", "missing.sdb: No such file"}},
        StartFailureCase {"BootloaderIsAFolder", [](const std::string& p, const fs::path& dir) -> std::vector<std::string> {
                              fs::remove(dir / "work" / "kestrobin.sdb");
                              fs::create_directory(dir / "work" / "kestrobin.sdb");
                              return {"--port", p, "fw.spb"};
                          }, {"Cannot open 'kestrobin.sdb'", "is a folder"}},
        StartFailureCase {"ImageMissing", [](const std::string& p, const fs::path&) -> std::vector<std::string> {
                              return {"--port", p, "nothing.spb"};
                          }, {"Cannot open firmware file", "nothing.spb: No such file"}},
        StartFailureCase {"ImageIsAFolder", [](const std::string& p, const fs::path& dir) -> std::vector<std::string> {
                              fs::create_directory(dir / "work" / "dir.spb");
                              return {"--port", p, "dir.spb"};
                          }, {"Cannot open firmware file", "dir.spb: is a folder"}},
        StartFailureCase {"NoSuchPort", [](const std::string&, const fs::path& dir) -> std::vector<std::string> {
                              return {"--port", (dir / "no-such-tty").string(), "fw.spb"};
                          }, {"Serial port was not properly intialized!", "no-such-tty: No such file"}},
        StartFailureCase {"PortIsNoSerialDevice", [](const std::string&, const fs::path& dir) -> std::vector<std::string> {
                              return {"--port", (dir / "work" / "fw.spb").string(), "fw.spb"};
                          }, {"Serial port was not properly intialized!", "not a serial device"}}),
    [](const testing::TestParamInfo<StartFailureCase>& info) { return std::string(info.param.pszName); });

TEST_F(FlashTest, PortHeldByAnotherProgramIsRefused)
{
    StartDevice({});
    CScopedEnv env("TARNWICK_COM2", Port());
    CSerialPort holder;
    ASSERT_EQ(holder.Open(1, 2, BAUD_115200), 0);
    auto flash = Flash({"--port", Port(), "fw.spb"});
    EXPECT_EQ(flash->Wait(60s), 2) << Describe(*flash);
    EXPECT_NE(flash->Stderr().find("another program holds the port"), std::string::npos) << Describe(*flash);
    holder.Close();
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(m_sim->Lines().empty()) << "nothing reached the device\n" << Describe(*flash);
}

// --- What a port held by another program says, for each way of holding it --------------------

enum class Holder { Tarnwick, FlockOnly, ExclusiveOnly };

struct HeldCase {
    const char* pszName;
    Holder eHolder;
    bool bAsUser;          // the run is a user's (in the port's group), not root's
    const char* pszReason; // what follows the port's path
};

void PrintTo(const HeldCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashHeldPort : public FlashTest, public testing::WithParamInterface<HeldCase> {};

constexpr const char* kBusy = "Device or resource busy (another program holds the port)";
constexpr const char* kLocked = "Resource temporarily unavailable (another program holds the port)";

TEST_P(FlashHeldPort, SaysWhatTheDocsQuote)
{
    const HeldCase& c = GetParam();
    const bool bRoot = ::geteuid() == 0;
    if (!c.bAsUser && !bRoot)
        GTEST_SKIP() << "a run as root needs the tests to run as root";
    const char* const pszSetpriv = "/usr/bin/setpriv";
    if (c.bAsUser && bRoot && !fs::exists(pszSetpriv))
        GTEST_SKIP() << "no setpriv to run as a user";
    StartDevice({});
    CSerialPort tarnwick;
    int fdHolder = -1;
    if (c.eHolder == Holder::Tarnwick) {
        ASSERT_EQ(tarnwick.OpenDevice(Port(), 2, BAUD_115200), 0);
    } else {
        fdHolder = ::open(Port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fdHolder, 0);
        if (c.eHolder == Holder::FlockOnly)
            ASSERT_EQ(::flock(fdHolder, LOCK_EX | LOCK_NB), 0);
        else
            ASSERT_EQ(::ioctl(fdHolder, TIOCEXCL), 0);
    }
    std::unique_ptr<CChildProcess> flash;
    if (c.bAsUser && bRoot) {
        // nobody, given the port and the images as a user in the port's group would have them.
        const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
        fs::permissions(Port(), rw);
        for (const fs::path& p : {m_dir, m_dir / "work"})
            fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        for (const char* pszFile : {"fw.spb", "kestrobin.sdb"})
            fs::permissions(m_dir / "work" / pszFile, fs::perms::others_read, fs::perm_options::add);
        // The program too, where nobody reaches it: the build folder may be in a home only its owner
        // enters (under qemu-user the emulator opens the program again, as the user).
        const fs::path program = m_dir / "tarnwick-flash";
        fs::copy_file(FLASH_PATH, program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        const std::vector<std::string> vecArgs {"--reuid=65534", "--regid=65534", "--clear-groups", program.string(),
                                                "--port",        Port(),          "fw.spb"};
        flash = std::make_unique<CChildProcess>(pszSetpriv, vecArgs, m_dir / "work", m_dir, "flash");
    } else {
        flash = Flash({"--port", Port(), "fw.spb"});
    }
    EXPECT_EQ(flash->Wait(60s), 2) << Describe(*flash);
    const std::string strMessage = Port() + ": " + c.pszReason;
    EXPECT_NE(flash->Stderr().find(strMessage + "\n"), std::string::npos) << Describe(*flash);
    if (fdHolder >= 0) {
        ::ioctl(fdHolder, TIOCNXCL);  // the flag outlives the descriptor on a tty the device keeps open
        ::close(fdHolder);
    }
    tarnwick.Close();
    // What the troubleshooting quotes is what the program says.
    for (const char* pszDoc : {"README.md", "docs/flasher.md"}) {
        EXPECT_NE(ReadBinaryFile(fs::path(TARNWICK_SOURCE_DIR) / pszDoc).find(c.pszReason), std::string::npos)
            << pszDoc << " quotes \"" << c.pszReason << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flash, FlashHeldPort,
    testing::Values(HeldCase {"TarnwickAsUser", Holder::Tarnwick, true, kBusy},
                    HeldCase {"TarnwickAsRoot", Holder::Tarnwick, false, kLocked},
                    HeldCase {"FlockAsUser", Holder::FlockOnly, true, kLocked},
                    HeldCase {"FlockAsRoot", Holder::FlockOnly, false, kLocked},
                    HeldCase {"ExclusiveAsUser", Holder::ExclusiveOnly, true, kBusy}),
    [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.pszName); });

// Two processes on one port: the second fails at once, the first is not disturbed.
TEST_F(FlashTest, SecondProcessOnTheSamePortExitsTwo)
{
    StartDevice({"--erase-ms", "3000"});
    auto first = Flash({"--port", Port(), "fw.spb"}, "first");
    ASSERT_TRUE(first->WaitForOutput("Polling...OK", 60s)) << Describe(*first);
    auto second = Flash({"--port", Port(), "fw.spb"}, "second");
    EXPECT_EQ(second->Wait(60s), 2) << Describe(*second);
    EXPECT_NE(second->Stderr().find("another program holds the port"), std::string::npos) << Describe(*second);
    EXPECT_EQ(second->Stdout(), "");
    ASSERT_EQ(first->Wait(120s), 0) << Describe(*first);
    EXPECT_EQ(SplitLines(first->Stdout()), FlashSuccessOutput(3));
    ExpectFirmwareArrived();
}

// Every port present, and the devices COM1..COM9 stand for named so; a name the environment pins
// to a device that does not exist is listed as such, never dropped; the same as JSON, one object
// per port, the pinned one of a type of its own (a reader opening every "port" is not misled).
TEST_F(FlashTest, ListPortsShowsThePortsPresent)
{
    StartDevice({});
    const std::map<std::string, std::string> mapEnv {{"TARNWICK_COM3", Port()}, {"TARNWICK_COM9", "/dev/tarnwick-none"}};
    auto flash = Flash({"--list-ports"}, "list", mapEnv);
    ASSERT_EQ(flash->Wait(60s), 0) << Describe(*flash);
    const auto vecLines = SplitLines(flash->Stdout());
    EXPECT_EQ(std::count(vecLines.begin(), vecLines.end(), "COM3: " + Port()), 1) << Describe(*flash);
    const std::string strMissing = "COM9: /dev/tarnwick-none (set by TARNWICK_COM9) \xE2\x80\x94 not present";
    EXPECT_EQ(std::count(vecLines.begin(), vecLines.end(), strMissing), 1) << Describe(*flash);
    for (const auto& strLine : vecLines) {
        if (strLine != strMissing) {
            EXPECT_EQ(strLine.find("tarnwick-none"), std::string::npos) << strLine;
        }
    }

    auto json = Flash({"--list-ports", "--json"}, "list-json", mapEnv);
    ASSERT_EQ(json->Wait(60s), 0) << Describe(*json);
    const auto vecJson = SplitLines(json->Stdout());
    ASSERT_EQ(vecJson.size(), vecLines.size()) << Describe(*json);
    int nMissing = 0;
    for (std::size_t i = 0; i < vecJson.size(); ++i) {
        const nlohmann::json object = nlohmann::json::parse(vecJson[i], nullptr, false);
        ASSERT_FALSE(object.is_discarded()) << vecJson[i];
        EXPECT_EQ(object.value("schema", 0), 2) << vecJson[i];
        EXPECT_EQ(object.value("description", ""), vecLines[i]) << "the same text";
        if (object.value("name", "") == "COM9") {
            ++nMissing;
            EXPECT_EQ(object.value("type", ""), "missing") << vecJson[i];
            EXPECT_EQ(object.value("path", ""), "/dev/tarnwick-none") << vecJson[i];
            EXPECT_EQ(object.value("variable", ""), "TARNWICK_COM9") << vecJson[i];
            continue;
        }
        EXPECT_EQ(object.value("type", ""), "port") << vecJson[i];
        if (object.value("name", "") == "COM3") {
            EXPECT_EQ(object.value("path", ""), Port());
            EXPECT_FALSE(object.contains("serial")) << "a pseudo-terminal has no adapter";
        }
    }
    EXPECT_EQ(nMissing, 1) << json->Stdout();
    EXPECT_TRUE(m_sim->Lines().empty()) << "listing opens no port";
}

// A run on a COM name pinned to a device that is not there says which variable points where, in
// text and in JSON.
TEST_F(FlashTest, RunOnAPinnedMissingPortNamesTheVariable)
{
    const std::map<std::string, std::string> mapEnv {{"TARNWICK_COM1", (m_dir / "missing").string()}};
    const std::string strPinned = "COM1: " + (m_dir / "missing").string() + " (set by TARNWICK_COM1): ";
    auto flash = Flash({"fw.spb"}, "flash", mapEnv);
    ASSERT_EQ(flash->Wait(60s), 2) << Describe(*flash);
    EXPECT_NE(flash->Stderr().find(strPinned), std::string::npos) << Describe(*flash);
    auto json = Flash({"--json", "fw.spb"}, "json", mapEnv);
    ASSERT_EQ(json->Wait(60s), 2) << Describe(*json);
    // The note naming COM1's device comes first; the result is the last object.
    const auto vecJson = SplitLines(json->Stdout());
    ASSERT_FALSE(vecJson.empty()) << Describe(*json);
    const nlohmann::json result = nlohmann::json::parse(vecJson.back(), nullptr, false);
    ASSERT_TRUE(result.is_object()) << Describe(*json);
    EXPECT_EQ(result.value("type", ""), "result") << Describe(*json);
    EXPECT_EQ(result.value("detail", "").rfind(strPinned, 0), 0u) << Describe(*json);
}

// usb:SERIAL that no adapter has: exit 2 before anything is sent, with the ports present.
TEST_F(FlashTest, UsbSerialWithoutAdapterExitsTwo)
{
    StartDevice({});
    auto flash = Flash({"--port", "usb:TARNWICK-NONE", "fw.spb"});
    ASSERT_EQ(flash->Wait(60s), 2) << Describe(*flash);
    EXPECT_EQ(flash->Stdout(), "");
    EXPECT_EQ(flash->Stderr().rfind("No USB adapter with serial number 'TARNWICK-NONE'\n", 0), 0u) << Describe(*flash);
    EXPECT_TRUE(flash->Stderr().find("Serial ports present:") != std::string::npos ||
                flash->Stderr().find("No serial port is present.") != std::string::npos)
        << Describe(*flash);

    auto json = Flash({"--json", "--port", "usb:TARNWICK-NONE", "fw.spb"}, "json");
    ASSERT_EQ(json->Wait(60s), 2) << Describe(*json);
    const nlohmann::json result = nlohmann::json::parse(json->Stdout(), nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << Describe(*json);
    EXPECT_EQ(result.value("type", ""), "result");
    EXPECT_EQ(result.value("exit", 0), 2);
    EXPECT_EQ(result.value("text", ""), "No USB adapter with serial number 'TARNWICK-NONE'");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(m_sim->Lines().empty()) << "nothing reached the device";
}

TEST_F(FlashTest, HelpAndVersion)
{
    auto help = Flash({"--help"}, "help");
    ASSERT_EQ(help->Wait(60s), 0);
    EXPECT_EQ(help->Stdout().rfind("Usage: tarnwick-flash [--port PORT] [--bootloader FILE] [--quiet | --json] FIRMWARE\n", 0), 0u)
        << help->Stdout();
    auto version = Flash({"--version"}, "version");
    ASSERT_EQ(version->Wait(60s), 0);
    EXPECT_EQ(version->Stdout(), "tarnwick-flash " TARNWICK_VERSION "\n");
}

// --- A failed transfer --------------------------------------------------------------------------

TEST_F(FlashTest, NakStormExitsOneWithTheRetryLines)
{
    StartDevice({"--never-ack"});
    auto flash = Flash({"--port", Port(), "fw.spb"});
    ASSERT_EQ(flash->Wait(120s), 1) << Describe(*flash);
    const std::vector<std::string> vecExpected {
        "Initializing...OK",         "Polling...OK",
        "Sending bootloader...OK",   "Waiting for command prompt...OK",
        "Erasing flash memory...OK", "Beginning XMODEM download...OK",
        "Sending packet...FAILED",   "Sending packet...FAILED",
        "Sending packet...FAILED",   "Retry limit exceeded, exiting...",
        "XMODEM Download Failure"};
    EXPECT_EQ(SplitLines(flash->Stdout()), vecExpected) << Describe(*flash);
    EXPECT_EQ(flash->Stderr(), "");
}

// The adapter pulled out while the run waits for the prompt: the flasher ends by itself with
// exit status 1 and says the port went away, with the reason.
TEST_F(FlashTest, UnpluggedPortExitsOne)
{
    StartDevice({"--silent-from", "prompt"});
    auto flash = Flash({"--port", Port(), "fw.spb"});
    ASSERT_TRUE(flash->WaitForOutput("Sending bootloader...OK", 60s)) << Describe(*flash);
    m_sim.reset();  // the device's side closes and its port's node goes away
    ASSERT_EQ(flash->Wait(30s), 1) << "ends by itself\n" << Describe(*flash);
    const auto vecLines = SplitLines(flash->Stdout());
    ASSERT_FALSE(vecLines.empty());
    EXPECT_EQ(vecLines.back(), "The serial port went away") << Describe(*flash);
    EXPECT_NE(flash->Stderr().find("unplugged"), std::string::npos) << "the reason on standard error\n" << Describe(*flash);
}

TEST_F(FlashTest, QuietPrintsOnlyTheResult)
{
    StartDevice({"--never-ack"});
    auto flash = Flash({"--quiet", "--port", Port(), "fw.spb"});
    ASSERT_EQ(flash->Wait(120s), 1) << Describe(*flash);
    EXPECT_EQ(flash->Stdout(), "XMODEM Download Failure\n");
}

// --- Stopped by a signal at a wait ----------------------------------------------------------------

struct SignalCase {
    const char* pszName;
    int nSignal;
    int nExit;
};

void PrintTo(const SignalCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashSignal : public FlashTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(FlashSignal, CancelsAndLetsThePortGo)
{
    // A long erase: the run waits for the prompt, resending a line end on each silence. The
    // device stays at its prompt, where the next run's poll starts it afresh.
    StartDevice({"--erase-ms", "2500", "--runs", "0"});
    auto flash = Flash({"--port", Port(), "fw.spb"});
    ASSERT_TRUE(flash->WaitForOutput("Waiting for command prompt...OK", 60s)) << Describe(*flash);
    ASSERT_TRUE(m_sim->WaitForLine("simdev: command 'erase_pfall e000'", 30s));
    flash->Signal(GetParam().nSignal);
    ASSERT_EQ(flash->Wait(30s), GetParam().nExit) << "ends by itself with the status\n" << Describe(*flash);
    const auto vecLines = SplitLines(flash->Stdout());
    EXPECT_EQ(std::count(vecLines.begin(), vecLines.end(), "Erasing flash memory...OK"), 0) << Describe(*flash);
    ASSERT_FALSE(vecLines.empty()) << Describe(*flash);
    EXPECT_EQ(vecLines.back(), "Cancelled") << Describe(*flash);
    EXPECT_EQ(m_sim->CountLines("simdev: xmodem start"), 0) << "nothing after the cancel";

    // The port is free and the device usable: a run right after succeeds on the same port.
    m_sim->WaitForLine("simdev: command ''", 10s);
    ExpectSuccessfulRun({"--port", Port(), "fw.spb"}, {}, 2);
}

INSTANTIATE_TEST_SUITE_P(Flash, FlashSignal,
                         testing::Values(SignalCase {"Sigint", SIGINT, 130}, SignalCase {"Sigterm", SIGTERM, 143}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.pszName); });

// --- Every way a started run ends follows one rule -------------------------------------------

// Against a device that never answers, a run ended by --timeout and one ended by Ctrl-C tell it
// the same way: every line the list holds, the one cut short included, then the outcome, once,
// all on standard output.
struct StopCase {
    const char* pszName;
    std::vector<std::string> vecArgs;
    int nSignal;  // 0: none, the time limit ends the run
    int nExit;
    const char* pszResult;
};

void PrintTo(const StopCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashStop : public FlashTest, public testing::WithParamInterface<StopCase> {};

TEST_P(FlashStop, OutcomeOnStandardOutputAfterTheLineCutShort)
{
    StartDevice({"--silent-from", "poll"});
    std::vector<std::string> vecArgs = GetParam().vecArgs;
    vecArgs.insert(vecArgs.end(), {"--port", Port(), "fw.spb"});
    auto flash = Flash(vecArgs);
    if (GetParam().nSignal != 0) {
        ASSERT_TRUE(m_sim->WaitForLine("simdev: poll ignored", 30s)) << Describe(*flash);
        flash->Signal(GetParam().nSignal);
    }
    ASSERT_EQ(flash->Wait(60s), GetParam().nExit) << Describe(*flash);
    const std::vector<std::string> vecExpected {"Initializing...OK", "Polling...", GetParam().pszResult};
    EXPECT_EQ(SplitLines(flash->Stdout()), vecExpected) << Describe(*flash);
    EXPECT_EQ(flash->Stderr(), "") << Describe(*flash);
}

INSTANTIATE_TEST_SUITE_P(Flash, FlashStop,
                         testing::Values(StopCase {"Timeout", {"--timeout", "1.5"}, 0, 3, "Timed out after 1.5 s"},
                                         StopCase {"Sigint", {}, SIGINT, 130, "Cancelled"},
                                         StopCase {"Sigterm", {}, SIGTERM, 143, "Cancelled"}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.pszName); });

// --- A run the device does not answer --------------------------------------------------------

// COM1 with a device that never answers: the run names the device COM1 stands for and keeps
// polling; Ctrl-C still ends it. (The hint of what to check, 5 s on, is the station's clock's:
// tests/cli/flash_run_test.cpp.)
TEST_F(FlashTest, UnansweredRunNamesTheDeviceAndKeepsPolling)
{
    StartDevice({"--silent-from", "poll"});
    auto flash = Flash({"fw.spb"}, "flash", {{"TARNWICK_COM1", Port()}});
    ASSERT_TRUE(m_sim->WaitForLine("simdev: poll ignored", 30s)) << Describe(*flash);
    EXPECT_EQ(flash->TryWait(0ms), std::nullopt) << "the wait goes on\n" << Describe(*flash);
    flash->Signal(SIGINT);
    ASSERT_EQ(flash->Wait(30s), 130) << Describe(*flash);
    const std::vector<std::string> vecErr {"tarnwick-flash: COM1 is " + Port()};
    EXPECT_EQ(SplitLines(flash->Stderr()), vecErr) << Describe(*flash);
    const std::vector<std::string> vecOut {"Initializing...OK", "Polling...", "Cancelled"};
    EXPECT_EQ(SplitLines(flash->Stdout()), vecOut) << Describe(*flash);
}

// With --json the step in progress is a status event as it starts, marked so.
TEST_F(FlashTest, JsonTellsTheStepAsItStarts)
{
    StartDevice({"--silent-from", "poll"});
    auto flash = Flash({"--json", "--port", Port(), "fw.spb"});
    ASSERT_TRUE(flash->WaitForOutput("{\"schema\":2,\"type\":\"status\",\"text\":\"Polling...\",\"phase\":\"poll\","
                                     "\"in_progress\":true}\n", 30s))
        << Describe(*flash);
    flash->Signal(SIGINT);
    ASSERT_EQ(flash->Wait(30s), 130) << Describe(*flash);
}

// --- JSON, read back by a real JSON parser ----------------------------------------------------

// Each line of strJson parsed by Python's json module and printed back as "type|text|exit" (or
// "progress|block/blocks|percent"); a line that is not one JSON object fails the script.
std::vector<std::string> ParseJsonLines(const fs::path& file)
{
    const std::string strCommand =
        "python3 -c 'import json,sys\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "    o = json.loads(line)\n"
        "    assert isinstance(o, dict)\n"
        "    if o.get(\"in_progress\"):\n"
        "        print(\"step|%s|\" % o[\"text\"])\n"
        "    elif o[\"type\"] == \"progress\":\n"
        "        print(\"progress|%d/%d|%d|%d/%d\" % (o[\"block\"], o[\"blocks\"], o[\"percent\"], o[\"bytes\"], o[\"total\"]))\n"
        "    else:\n"
        "        print(\"%s|%s|%s\" % (o[\"type\"], o[\"text\"], o.get(\"exit\", \"\")))\n"
        "' '" + file.string() + "'";
    std::vector<std::string> vecLines;
    FILE* fp = ::popen(strCommand.c_str(), "r");
    if (!fp)
        return vecLines;
    std::string strOut;
    char szBuf[512];
    while (std::fgets(szBuf, sizeof szBuf, fp))
        strOut += szBuf;
    if (::pclose(fp) != 0)
        vecLines.push_back("<not JSON>");
    for (const auto& strLine : SplitLines(strOut))
        vecLines.push_back(strLine);
    return vecLines;
}

TEST_F(FlashTest, JsonLinesParse)
{
    StartDevice({});
    auto flash = Flash({"--json", "--port", Port(), "fw.spb"});
    ASSERT_EQ(flash->Wait(120s), 0) << Describe(*flash);
    ExpectFirmwareArrived();
    const std::vector<std::string> vecExpected {
        "status|Initializing...OK|",
        "step|Polling...|",                   "status|Polling...OK|",
        "step|Sending bootloader...|",        "status|Sending bootloader...OK|",
        "step|Waiting for command prompt...|", "status|Waiting for command prompt...OK|",
        "step|Erasing flash memory...|",      "status|Erasing flash memory...OK|",
        "step|Beginning XMODEM download...|", "status|Beginning XMODEM download...OK|",
        "progress|1/3|0|0/2748",              "progress|2/3|37|1024/2748",
        "progress|3/3|74|2048/2748",          "status|Sending packet 3|",
        "status|Programming complete|",       "progress|3/3|100|2748/2748",
        "result|Download Successful|0"};
    EXPECT_EQ(ParseJsonLines(m_dir / "flash.out"), vecExpected) << Describe(*flash);
}

TEST_F(FlashTest, JsonStartFailureCarriesTheReason)
{
    StartDevice({});
    auto flash = Flash({"--json", "--port", (m_dir / "no\"such\\tty").string(), "fw.spb"});
    ASSERT_EQ(flash->Wait(60s), 2) << Describe(*flash);
    const auto vecLines = ParseJsonLines(m_dir / "flash.out");
    ASSERT_EQ(vecLines.size(), 1u) << Describe(*flash);
    EXPECT_EQ(vecLines[0], "result|Serial port was not properly intialized!|2");
    EXPECT_NE(flash->Stdout().find("no\\\"such\\\\tty: No such file"), std::string::npos) << Describe(*flash);
    // The documented fields, nothing of the text renderer's.
    const nlohmann::json object = nlohmann::json::parse(flash->Stdout(), nullptr, false);
    ASSERT_TRUE(object.is_object()) << Describe(*flash);
    std::vector<std::string> vecKeys;
    for (const auto& item : object.items())
        vecKeys.push_back(item.key());
    std::sort(vecKeys.begin(), vecKeys.end());
    const std::vector<std::string> vecDocumented {"blocks", "blocks_sent", "bytes",    "check",   "detail", "exit",
                                                  "naks",   "outcome",     "phases",   "retries", "schema", "seconds",
                                                  "sha256", "text",        "timeouts", "type"};
    EXPECT_EQ(vecKeys, vecDocumented) << Describe(*flash);
    EXPECT_EQ(object.value("schema", 0), 2) << Describe(*flash);
}

// The phases a run goes through have one set of names: a step's status line, the record's phases
// and the station's slot say the same.
TEST_F(FlashTest, JsonPhasesHaveOneVocabulary)
{
    StartDevice({});
    auto flash = Flash({"--json", "--port", Port(), "fw.spb"});
    ASSERT_EQ(flash->Wait(120s), 0) << Describe(*flash);
    std::vector<std::string> vecStatusPhases;
    std::vector<std::string> vecRecordPhases;
    for (const std::string& strLine : SplitLines(flash->Stdout())) {
        const nlohmann::ordered_json object = nlohmann::ordered_json::parse(strLine, nullptr, false);
        ASSERT_TRUE(object.is_object()) << strLine;
        if (object.value("type", "") == "status" && object.contains("phase") && !object.contains("in_progress"))
            vecStatusPhases.push_back(object.value("phase", ""));
        if (object.value("type", "") == "result") {
            for (const auto& item : object.at("phases").items())
                vecRecordPhases.push_back(item.key());
        }
    }
    const std::vector<std::string> vecSteps {"poll", "bootloader", "prompt", "erase", "start_request"};
    EXPECT_EQ(vecStatusPhases, vecSteps) << Describe(*flash);
    const std::vector<std::string> vecAll {"poll", "bootloader", "prompt", "erase", "start_request", "transfer", "end"};
    EXPECT_EQ(vecRecordPhases, vecAll) << Describe(*flash);
}

}  // namespace
