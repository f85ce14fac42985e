// The station's loop over a clock and ports of the test's own: the 500 ms debounce, a board never
// flashed twice without leaving, a stop in a wait, the image pin and the start failures that end
// a station, the image sent being the image checked, the record before the result; a board's run
// held to --timeout and the stop. Time is the fake clock's: no test sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>

#include <sys/stat.h>

#include "station/events/event_text.h"
#include "station/loop/board_run_rules.h"
#include "station/loop/slot_supervisor.h"
#include "station/loop/station_loop.h"
#include "station/serial/serial_numbers.h"
#include "tests/support/test_files.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Time moves only when the station sleeps (or a board is flashed); a stop (Ctrl+C unless told
// otherwise) comes at tStop.
class CFakeClock : public CStationClock {
public:
    Clock::time_point Now() override { return m_t; }
    void Sleep(std::chrono::milliseconds d) override { m_t += d; }
    int StopExit() override { return m_tStop && m_t >= *m_tStop ? m_nStopExit : 0; }
    std::string UtcText() override { return "2026-12-16T08:00:00.000Z"; }

    long long Ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(m_t - Clock::time_point {}).count(); }
    void StopAt(std::chrono::milliseconds t, int nExit = 130)
    {
        m_tStop = Clock::time_point {} + t;
        m_nStopExit = nExit;
    }

private:
    Clock::time_point m_t {};
    std::optional<Clock::time_point> m_tStop;
    int m_nStopExit = 130;
};

// What is plugged in from each moment on: "" nothing, "a" one board, "a\nb" two adapters alike.
struct CPlug {
    std::chrono::milliseconds t;
    std::string strState;
};

class CScriptedPorts : public CPortWatch {
public:
    CScriptedPorts(CFakeClock& clock, std::vector<CPlug> vecScript) : m_clock(clock), m_vecScript(std::move(vecScript)) {}
    std::string State() override
    {
        m_strLast.clear();
        for (const CPlug& plug : m_vecScript) {
            if (m_clock.Ms() >= plug.t.count())
                m_strLast = plug.strState;
        }
        return m_strLast;
    }
    bool Target(CBoardTarget& target, std::string& strText, std::string& strDetail) override
    {
        State();
        if (m_strLast.find('\n') != std::string::npos) {
            strText = "2 USB adapters with serial number '0001': which one is meant cannot be told";
            strDetail = "Serial ports present: ...";
            return false;
        }
        target = {"usb:0001", "/dev/" + m_strLast};
        return true;
    }

private:
    CFakeClock& m_clock;
    std::vector<CPlug> m_vecScript;
    std::string m_strLast;
};

class CRecordedEvents : public CStationEvents {
public:
    void OnEvent(const nlohmann::ordered_json& event) override { vecEvents.push_back(event); }
    std::vector<std::string> Types() const
    {
        std::vector<std::string> vecTypes;
        for (const auto& event : vecEvents)
            vecTypes.push_back(event.at("type").get<std::string>());
        return vecTypes;
    }
    // Every event as the terminal shows it, standard output and error alike.
    std::vector<std::string> Text() const
    {
        std::vector<std::string> vecLines;
        for (const auto& event : vecEvents)
            for (const CTextLine& line : EventText(event, false))
                vecLines.push_back(line.strText);
        return vecLines;
    }
    std::vector<nlohmann::ordered_json> vecEvents;
};

// The image a board's run was handed, as the run found it: its path, its bytes, and (Linux) the
// file's identity, access and links.
struct CHandedImage {
    std::string strPath;
    std::string strBytes;
    struct stat st {};
};

// True when the file at image.strPath is gone: on Linux its /proc/self/fd entry no longer there or
// another file's (the number may have been taken again), on Windows the file removed.
bool CopyGone(const CHandedImage& image)
{
#ifdef _WIN32
    return !std::filesystem::exists(image.strPath);
#else
    struct stat st {};
    return stat(image.strPath.c_str(), &st) != 0 || st.st_ino != image.st.st_ino || st.st_dev != image.st.st_dev;
#endif
}

// A station over the fake clock and ports; each board takes 3 s and ends as vecRuns says (the
// last outcome repeats), programmed when nothing is said. m_beforeRun is called as each run
// starts, before it opens its image; every image a run was handed must be gone when the station
// ends.
class StationLoop : public testing::Test {
protected:
    StationLoop() : m_dir("station-loop-")
    {
        WriteBinaryFile(m_dir.Path() / "fw.spb", "image");
        m_settings.strPort = "usb:0001";
        m_settings.strFirmware = (m_dir.Path() / "fw.spb").string();
        m_settings.strHost = "bench";
    }

    int Run(std::vector<CPlug> vecScript, StationWait eWait = StationWait::Plug)
    {
        m_settings.eWait = eWait;
        CScriptedPorts ports(m_clock, std::move(vecScript));
        CStationParts parts {m_clock, m_events, {}, {}, &ports, {}, m_pSerials, m_pValues};
        parts.flash = [this](const CBoardTarget& target, const std::string& strImage, CBoardResult& result) {
            m_vecCalls.push_back("flash " + target.strDevice);
            m_vecFlashedAt.push_back(m_clock.Ms());
            if (m_beforeRun)
                m_beforeRun();
            CHandedImage image;
            image.strPath = strImage;
            image.strBytes = ReadBinaryFile(strImage);
#ifndef _WIN32
            EXPECT_EQ(stat(strImage.c_str(), &image.st), 0) << strImage;
#endif
            m_vecImages.push_back(image);
            result.tStart = m_clock.Now();
            m_clock.Sleep(3s);
            result.tEnd = m_clock.Now();
            const std::size_t nRun = m_vecFlashedAt.size() - 1;
            if (!m_vecRuns.empty())
                m_vecRuns[std::min(nRun, m_vecRuns.size() - 1)](result);
            else
                Programmed(result);
        };
        if (m_bLog) {
            parts.record = [this](const nlohmann::ordered_json& record, std::string& strError) {
                m_vecCalls.push_back("record " + std::to_string(record.value("board", 0)));
                strError = "station.log: No space left on device";
                return !m_bLogFails;
            };
        }
        parts.enter = [this] {
            m_vecCalls.push_back("enter");
            if (m_nEnters == 0)
                return WaitEnd::EndOfInput;
            --m_nEnters;
            return WaitEnd::Done;
        };
        const int nExit = RunStation(m_settings, parts);
        for (const CHandedImage& image : m_vecImages)
            EXPECT_TRUE(CopyGone(image)) << image.strPath << ": the board's copy outlived its board";
        return nExit;
    }

    static void Programmed(CBoardResult& result)
    {
        result.facts.eOutcome = RunOutcome::Programmed;
        result.nExit = kExitProgrammed;
        result.strText = "Download Successful";
    }
    static std::function<void(CBoardResult&)> StartFailed(StartFailure eFailure)
    {
        return [eFailure](CBoardResult& result) {
            result.facts.eOutcome = RunOutcome::StartFailed;
            result.facts.eStartFailure = eFailure;
            result.nExit = kExitNotStarted;
            result.strText = "Cannot open firmware file";
        };
    }

    CScratchDir m_dir;
    CStationSettings m_settings;
    CFakeClock m_clock;
    CRecordedEvents m_events;
    std::vector<std::function<void(CBoardResult&)>> m_vecRuns;
    std::vector<long long> m_vecFlashedAt;  // the clock's ms at each board's start
    std::function<void()> m_beforeRun;
    std::vector<CHandedImage> m_vecImages;  // what each run was handed
    std::vector<std::string> m_vecCalls;
    bool m_bLog = false;
    bool m_bLogFails = false;
    int m_nEnters = 0;
    CSerialNumbers* m_pSerials = nullptr;
    CBoardValues* m_pValues = nullptr;
};

// --- The debounce ----------------------------------------------------------------------------------

struct CDebounceCase {
    const char* pszName;
    std::vector<CPlug> vecScript;
    std::vector<long long> vecFlashedAt;  // ms
};

void PrintTo(const CDebounceCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class StationDebounce : public StationLoop, public testing::WithParamInterface<CDebounceCase> {};

TEST_P(StationDebounce, CountsOnlyWhatStaysForHalfASecond)
{
    const CDebounceCase& c = GetParam();
    m_clock.StopAt(20s);
    EXPECT_EQ(Run(c.vecScript), kExitProgrammed);
    EXPECT_EQ(m_vecFlashedAt, c.vecFlashedAt);
    EXPECT_EQ(m_events.vecEvents.back(), TotalsEvent({static_cast<int>(c.vecFlashedAt.size()),
                                                      static_cast<int>(c.vecFlashedAt.size()), 0}));
}

// The station looks every 100 ms; a board that arrives at 1000 ms and stays is flashed at 1500 ms
// and takes 3 s.
INSTANTIATE_TEST_SUITE_P(
    FakeClock, StationDebounce,
    testing::Values(
        CDebounceCase {"NothingPlugged", {{0ms, ""}}, {}},
        CDebounceCase {"BounceShorterThanSettleIgnored", {{0ms, ""}, {1000ms, "a"}, {1400ms, ""}}, {}},
        CDebounceCase {"StablePresenceCounted", {{0ms, ""}, {1000ms, "a"}}, {1500}},
        CDebounceCase {"PresentFromTheStart", {{0ms, "a"}}, {500}},
        CDebounceCase {"BounceRestartsTheSettle", {{0ms, ""}, {1000ms, "a"}, {1200ms, ""}, {1300ms, "a"}}, {1800}},
        CDebounceCase {"AnotherBoardRestartsTheSettle", {{0ms, ""}, {1000ms, "a"}, {1300ms, "b"}}, {1800}},
        // Still there long after its run: never flashed again.
        CDebounceCase {"NeverTwiceWithoutLeaving", {{0ms, "a"}, {19000ms, "a"}}, {500}},
        // Gone for less than the settle while the next is pressed in: the same board, kept.
        CDebounceCase {"ShortAbsenceIsNoLeaving", {{0ms, ""}, {1000ms, "a"}, {5000ms, ""}, {5300ms, "a"}}, {1500}},
        // Present, bouncing, gone, back: two boards.
        CDebounceCase {"PlugSequence",
                       {{0ms, ""}, {1000ms, "a"}, {1100ms, ""}, {1200ms, "a"}, {6000ms, ""}, {6200ms, "a"}, {6300ms, ""},
                        {8000ms, "a"}},
                       {1700, 8500}}),
    [](const testing::TestParamInfo<CDebounceCase>& info) { return std::string(info.param.pszName); });

// --- Stops and ends --------------------------------------------------------------------------------

TEST_F(StationLoop, StopInAWaitEndsAtOnceWithTheTotals)
{
    for (const std::vector<CPlug>& vecScript : {std::vector<CPlug> {{0ms, ""}},              // waiting for a board
                                                std::vector<CPlug> {{0ms, "a"}}}) {         // waiting for it to leave
        m_events.vecEvents.clear();
        m_vecFlashedAt.clear();
        const long long llStop = m_clock.Ms() + 5250;
        m_clock.StopAt(std::chrono::milliseconds(llStop));
        EXPECT_EQ(Run(vecScript), kExitProgrammed);
        EXPECT_GE(m_clock.Ms(), llStop);
        EXPECT_LE(m_clock.Ms(), llStop + kPollSlice.count()) << "the wait looks for a stop at every slice";
        EXPECT_EQ(m_events.Types().back(), "totals");
    }
    EXPECT_EQ(m_events.Text(), (std::vector<std::string> {"waiting for a board on usb:0001", "Download Successful",
                                                          "board 1: OK in 3.0 s (1 OK, 0 failed)",
                                                          "station: 1 board, 1 OK, 0 failed"}));
}

struct CStartCase {
    const char* pszName;
    StartFailure eFailure;
    int nBoards;  // flashed before the stop at 20 s
    int nExit;
};

void PrintTo(const CStartCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class StationStartFailure : public StationLoop, public testing::WithParamInterface<CStartCase> {};

TEST_P(StationStartFailure, EndsTheStationOnlyWhenEveryBoardWouldFail)
{
    const CStartCase& c = GetParam();
    m_vecRuns = {StartFailed(c.eFailure)};
    m_clock.StopAt(20s);
    // A board at 1 s, another at 9 s.
    EXPECT_EQ(Run({{0ms, ""}, {1000ms, "a"}, {5000ms, ""}, {9000ms, "b"}}), c.nExit);
    EXPECT_EQ(static_cast<int>(m_vecFlashedAt.size()), c.nBoards);
    EXPECT_EQ(m_events.Types().back(), "totals");
    if (c.nExit == kExitNotStarted) {
        EXPECT_EQ(m_clock.Ms(), 4500) << "ended after the first board, not at the stop";
    }
}

INSTANTIATE_TEST_SUITE_P(FakeClock, StationStartFailure,
                         testing::Values(CStartCase {"Firmware", StartFailure::Firmware, 1, kExitNotStarted},
                                         CStartCase {"Bootloader", StartFailure::Bootloader, 1, kExitNotStarted},
                                         CStartCase {"PortGoesOn", StartFailure::Port, 2, kExitFailed}),
                         [](const testing::TestParamInfo<CStartCase>& info) { return std::string(info.param.pszName); });

struct CPinCase {
    const char* pszName;
    const char* pszImage;
    const char* pszText;
    const char* pszDetail;  // how it begins
    bool bPinned = true;
};

void PrintTo(const CPinCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class StationImagePin : public StationLoop, public testing::WithParamInterface<CPinCase> {};

TEST_P(StationImagePin, ImageNotPinnedIsNeverFlashedAndEndsTheStation)
{
    const CPinCase& c = GetParam();
    if (c.bPinned)
        m_settings.strSha256 = std::string(64, '0');
    m_settings.strFirmware = (m_dir.Path() / c.pszImage).string();
    m_clock.StopAt(20s);
    EXPECT_EQ(Run({{0ms, "a"}}), kExitNotStarted);
    EXPECT_TRUE(m_vecFlashedAt.empty()) << "refused before any port was opened";
    ASSERT_EQ(m_events.Types(), (std::vector<std::string> {"wait", "result", "board", "totals"}));
    const auto& result = m_events.vecEvents[1];
    EXPECT_EQ(result.at("text"), c.pszText);
    EXPECT_EQ(result.at("detail").get<std::string>().rfind(m_settings.strFirmware + c.pszDetail, 0), 0u) << result.dump();
    EXPECT_EQ(result.at("exit"), kExitNotStarted);
    EXPECT_EQ(m_clock.Ms(), 500) << "ended at the first board";
}

INSTANTIATE_TEST_SUITE_P(
    FakeClock, StationImagePin,
    testing::Values(CPinCase {"OtherImage", "fw.spb", "Firmware image does not match --sha256",
                              ": SHA-256 6105d6cc76af400325e94d588ce511be5bfdbb73b437dc51eca43917d7a43e3d, expected 000"},
                    CPinCase {"MissingImage", "missing.spb", "Cannot open firmware file", ": "},
                    // No bytes to send, pinned or not: refused as the run would, before any port.
                    CPinCase {"MissingImageUnpinned", "missing.spb", "Cannot open firmware file", ": ", false}),
    [](const testing::TestParamInfo<CPinCase>& info) { return std::string(info.param.pszName); });

// --- The image sent is the image checked --------------------------------------------------------

struct CReplaceCase {
    const char* pszName;
    std::function<void(const std::filesystem::path& image)> replace;
    const char* pszNextText;  // what the next board is told
};

void PrintTo(const CReplaceCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class StationImageReplaced : public StationLoop, public testing::WithParamInterface<CReplaceCase> {};

// The released image is replaced while the first board runs, after the pin was checked and before
// the run opens its image: that board gets the checked bytes and is recorded with their hash,
// never the new bytes under the old hash; the next board is refused.
TEST_P(StationImageReplaced, BoardGetsTheBytesCheckedAndTheNextIsRefused)
{
    const std::string strOld = "image";
    const std::string strOldHash = "6105d6cc76af400325e94d588ce511be5bfdbb73b437dc51eca43917d7a43e3d";
    m_settings.strSha256 = strOldHash;
    m_bLog = true;
    const std::filesystem::path image = m_settings.strFirmware;
    m_beforeRun = [&] {
        if (m_vecImages.empty())
            GetParam().replace(image);
    };
    m_clock.StopAt(20s);
    // A board at once, the next at 6 s.
    EXPECT_EQ(Run({{0ms, "a"}, {5000ms, ""}, {6000ms, "b"}}), kExitNotStarted);

    ASSERT_EQ(m_vecImages.size(), 1u) << "the replaced image was never run";
    EXPECT_NE(m_vecImages[0].strPath, m_settings.strFirmware) << "the run opens the board's own copy";
    EXPECT_EQ(m_vecImages[0].strBytes, strOld) << "the bytes checked, whole";
#ifndef _WIN32
    EXPECT_EQ(m_vecImages[0].st.st_mode & 0777, 0600u) << "readable by its user alone";
    EXPECT_EQ(m_vecImages[0].st.st_nlink, 0u) << "without a name: nothing left behind however the process ends";
#endif
    std::vector<nlohmann::ordered_json> vecRecords;
    for (const auto& event : m_events.vecEvents) {
        if (event.at("type") == "board")
            vecRecords.push_back(event.at("record"));
    }
    ASSERT_EQ(vecRecords.size(), 2u);
    EXPECT_EQ(vecRecords[0].at("outcome"), "programmed");
    EXPECT_EQ(vecRecords[0].at("sha256"), strOldHash);
    EXPECT_EQ(vecRecords[0].at("bytes"), static_cast<int>(strOld.size()));
    EXPECT_EQ(vecRecords[0].at("firmware"), std::filesystem::absolute(image).lexically_normal().string())
        << "the file the line named, not the copy";
    EXPECT_EQ(vecRecords[1].at("outcome"), "start-failed");
    EXPECT_EQ(vecRecords[1].at("text"), GetParam().pszNextText);
}

INSTANTIATE_TEST_SUITE_P(
    FakeClock, StationImageReplaced,
    testing::Values(
        // The same file written over: what an open file would have shown the run.
        CReplaceCase {"RewrittenInPlace",
                      [](const std::filesystem::path& image) { WriteBinaryFile(image, "other image, longer"); },
                      "Firmware image does not match --sha256"},
        CReplaceCase {"RenamedOver",
                      [](const std::filesystem::path& image) {
                          WriteBinaryFile(image.string() + ".new", "IMAGE");
                          std::filesystem::rename(image.string() + ".new", image);
                      },
                      "Firmware image does not match --sha256"},
        CReplaceCase {"Removed", [](const std::filesystem::path& image) { std::filesystem::remove(image); },
                      "Cannot open firmware file"}),
    [](const testing::TestParamInfo<CReplaceCase>& info) { return std::string(info.param.pszName); });

// --- A number for every board -------------------------------------------------------------------

// Five boards, the second failing, over a list of three numbers written as ascii:3 at offset 4:
// each run is handed the image with its board's number in it (the file itself never changes),
// the failed board's number goes to the next, and the station stops, before any port, when the
// numbers run out.
TEST_F(StationLoop, EachBoardGetsANumberAFailedOneGivesItBack)
{
    const std::string strImage = "HEAD....TAIL";
    WriteBinaryFile(m_settings.strFirmware, strImage);
    WriteBinaryFile(m_dir.Path() / "numbers.txt", "7\n12\n305\n");
    CSerialSettings how;
    std::string strError;
    ASSERT_TRUE(ParseSerialFormat("ascii:3", how.format, strError));
    how.nOffset = 4;
    how.strList = (m_dir.Path() / "numbers.txt").string();
    how.strState = (m_dir.Path() / "line.state").string();
    CSerialNumbers serials(how);
    ASSERT_TRUE(serials.Open(strError)) << strError;
    m_pSerials = &serials;
    m_vecRuns = {Programmed, [](CBoardResult& result) {
                     result.facts.eOutcome = RunOutcome::TransferFailed;
                     result.nExit = kExitFailed;
                     result.strText = "XMODEM Download Failure";
                 },
                 Programmed};
    m_clock.StopAt(60s);
    std::vector<CPlug> vecScript;
    for (int i = 0; i < 5; ++i)
        vecScript.insert(vecScript.end(), {{std::chrono::milliseconds(i * 5000), "a"}, {std::chrono::milliseconds(i * 5000 + 4000), ""}});
    EXPECT_EQ(Run(vecScript), kExitNotStarted) << "ended when the numbers ran out";

    std::vector<std::string> vecSent;
    for (const CHandedImage& image : m_vecImages)
        vecSent.push_back(image.strBytes);
    EXPECT_EQ(vecSent, (std::vector<std::string> {"HEAD007.TAIL", "HEAD012.TAIL", "HEAD012.TAIL", "HEAD305.TAIL"}));
    EXPECT_EQ(ReadBinaryFile(m_settings.strFirmware), strImage) << "the file on disk never changes";

    std::vector<std::string> vecRecords;
    for (const auto& event : m_events.vecEvents) {
        if (event.at("type") != "board")
            continue;
        const auto& record = event.at("record");
        const auto& serial = record.at("serial");
        vecRecords.push_back(record.at("outcome").get<std::string>() + " " + (serial.is_null() ? "null" : serial.dump()));
        if (!serial.is_null()) {
            EXPECT_NE(record.at("sent_sha256"), record.at("sha256")) << "the bytes sent differ by the number";
        }
    }
    const std::string strAt = R"(,"offset":4,"format":"ascii:3",)";
    EXPECT_EQ(vecRecords,
              (std::vector<std::string> {
                  R"(programmed {"value":"7","text":"007","bytes":"303037")" + strAt + R"("kept":true})",
                  R"(transfer-failed {"value":"12","text":"012","bytes":"303132")" + strAt + R"("kept":false})",
                  R"(programmed {"value":"12","text":"012","bytes":"303132")" + strAt + R"("kept":true})",
                  R"(programmed {"value":"305","text":"305","bytes":"333035")" + strAt + R"("kept":true})",
                  "start-failed null"}));
    const auto& refused = m_events.vecEvents[m_events.vecEvents.size() - 3];
    EXPECT_EQ(refused.at("text"), "No serial number for the board");
    EXPECT_EQ(refused.at("detail"), "every number of " + how.strList + " has been handed out");
    EXPECT_EQ(nlohmann::json::parse(ReadBinaryFile(how.strState)),
              nlohmann::json::parse(R"({"schema":1,"kind":"list","first":0,"next":3,"given_back":[],"handed_out":[]})"));
}

// A number that does not fit the image is found before one is handed out: the station stops
// at its first board and the state is untouched.
TEST_F(StationLoop, NumberPastTheImagesEndIsRefusedBeforeItIsHandedOut)
{
    WriteBinaryFile(m_settings.strFirmware, "0123456789");
    CSerialSettings how;
    how.nStart = 50;
    how.nOffset = 7;  // u32le: 4 bytes, 7..10, one past the end
    how.strState = (m_dir.Path() / "line.state").string();
    CSerialNumbers serials(how);
    std::string strError;
    ASSERT_TRUE(serials.Open(strError)) << strError;
    m_pSerials = &serials;
    m_clock.StopAt(20s);
    EXPECT_EQ(Run({{0ms, "a"}}), kExitNotStarted);
    EXPECT_TRUE(m_vecFlashedAt.empty());
    const auto& result = m_events.vecEvents[1];
    EXPECT_EQ(result.at("text"), "Serial number does not fit the image");
    EXPECT_EQ(result.at("detail"), m_settings.strFirmware + ": 4 bytes at offset 7 end past the image's 10 bytes");
    EXPECT_EQ(nlohmann::json::parse(ReadBinaryFile(how.strState))["next"], 50) << "no number handed out";
}

// A shared source of values whose answers are scripted, one per hand-out: a value, the server not
// answering, or the pool empty. It keeps what was settled.
class CScriptedValues : public CBoardValues {
public:
    explicit CScriptedValues(std::vector<ValuesFailure> vecAnswers) : m_vecAnswers(std::move(vecAnswers))
    {
        CPoolUse pool;
        pool.strPool = "macs";
        pool.nOffset = 2;
        std::string strError;
        EXPECT_TRUE(ParseSerialFormat("mac", pool.format, strError));
        m_vecPools.push_back(pool);
    }
    bool Ready(ValuesFailure&, std::string&) override { return true; }
    const std::vector<CPoolUse>& Pools() const override { return m_vecPools; }
    bool Take(const std::string&, std::vector<CBoardValue>& vecValues, ValuesFailure& eFailure,
              std::string& strError) override
    {
        eFailure = m_nTake < m_vecAnswers.size() ? m_vecAnswers[m_nTake] : ValuesFailure::Empty;
        ++m_nTake;
        if (eFailure != ValuesFailure::None) {
            strError = eFailure == ValuesFailure::NotAnswering ? "no answer within 5.00 s" : "pool macs has no value left";
            return false;
        }
        CBoardValue value;
        value.strPool = "macs";
        value.nOffset = 2;
        value.format = m_vecPools[0].format;
        value.nValue = 0x020000001000 + m_nValue++;
        vecValues = {value};
        return true;
    }
    void IdentifyRecord(nlohmann::ordered_json& record) override { record["record_id"] = std::to_string(++m_nRecord); }
    bool Record(const nlohmann::ordered_json& record, const std::vector<CBoardValue>& vecValues, bool bUsed,
                std::string&) override
    {
        for (const CBoardValue& value : vecValues)
            vecSettled.push_back(SerialText(value.format, value.nValue) + (bUsed ? " used" : " back"));
        vecRecorded.push_back(record.at("record_id").get<std::string>() + " " + record.at("text").get<std::string>());
        return true;
    }
    std::vector<std::string> vecSettled;
    std::vector<std::string> vecRecorded;  // each record sent to the line's database: its id and text

private:
    std::vector<ValuesFailure> m_vecAnswers;
    std::vector<CPoolUse> m_vecPools;
    std::size_t m_nTake = 0;
    std::uint64_t m_nValue = 0;
    int m_nRecord = 0;
};

// A board refused because the line's database did not answer stays in its fixture and is tried
// again once the station has paused, without being unplugged; nothing is flashed meanwhile. An
// empty pool stops the station, as numbers running out do.
TEST_F(StationLoop, DatabaseNotAnsweringRetriesTheSameBoardAndAnEmptyPoolStops)
{
    WriteBinaryFile(m_settings.strFirmware, "FW........");
    CScriptedValues values({ValuesFailure::NotAnswering, ValuesFailure::NotAnswering, ValuesFailure::None,
                            ValuesFailure::None});
    m_pValues = &values;
    m_bLog = true;
    m_vecRuns = {Programmed, [](CBoardResult& result) {
                     result.facts.eOutcome = RunOutcome::TransferFailed;
                     result.nExit = kExitFailed;
                     result.strText = "XMODEM Download Failure";
                 }};
    m_clock.StopAt(60s);
    // One board plugged in for 10 s, then another at 15 s, then a third at 25 s.
    EXPECT_EQ(Run({{0ms, "a"}, {10000ms, ""}, {15000ms, "a"}, {20000ms, ""}, {25000ms, "a"}}), kExitNotStarted);
    // Refused at 0.5 s and 2 s (the pause, then the half second the port must stay), then the
    // board is flashed where it is, at 3.5 s.
    EXPECT_EQ(m_vecFlashedAt, (std::vector<long long> {3500, 15500}));
    std::vector<std::string> vecSent;
    for (const CHandedImage& image : m_vecImages)
        vecSent.push_back(image.strBytes.substr(2, 6));
    EXPECT_EQ(vecSent, (std::vector<std::string> {std::string("\x02\x00\x00\x00\x10\x00", 6),
                                                  std::string("\x02\x00\x00\x00\x10\x01", 6)}));
    EXPECT_EQ(values.vecSettled, (std::vector<std::string> {"02:00:00:00:10:00 used", "02:00:00:00:10:01 back"}));
    std::vector<std::string> vecTexts;
    for (const auto& event : m_events.vecEvents)
        if (event.at("type") == "board")
            vecTexts.push_back(event.at("record").at("text").get<std::string>() + " " +
                               std::to_string(event.at("record").at("exit").get<int>()));
    EXPECT_EQ(vecTexts, (std::vector<std::string> {"line database not answering: no answer within 5.00 s 2",
                                                   "Download Successful 0", "XMODEM Download Failure 1",
                                                   "No value left in the pool 2"}));
    // The board waiting for the server is one refusal, recorded once in the --log and the database,
    // however often it was tried, and counted once; each record goes to the database with the id
    // it has in the log.
    std::vector<std::string> vecLogged;
    for (const std::string& strCall : m_vecCalls)
        if (strCall.rfind("record ", 0) == 0)
            vecLogged.push_back(strCall);
    EXPECT_EQ(vecLogged, (std::vector<std::string> {"record 1", "record 2", "record 3", "record 4"}));
    EXPECT_EQ(values.vecRecorded, (std::vector<std::string> {"1 line database not answering: no answer within 5.00 s",
                                                             "2 Download Successful", "3 XMODEM Download Failure",
                                                             "4 No value left in the pool"}));
}

TEST_F(StationLoop, TwoAdaptersAtOnceFailThatBoardUnflashed)
{
    m_clock.StopAt(20s);
    EXPECT_EQ(Run({{0ms, ""}, {1000ms, "a\nb"}, {5000ms, ""}, {8000ms, "a"}}), kExitFailed);
    EXPECT_EQ(m_vecFlashedAt, (std::vector<long long> {8500}));
    const std::vector<std::string> vecText = m_events.Text();
    ASSERT_GE(vecText.size(), 3u);
    EXPECT_EQ(vecText[1], "2 USB adapters with serial number '0001': which one is meant cannot be told");
    EXPECT_EQ(vecText[3], "board 1: FAILED (start-failed) in 0.0 s (0 OK, 1 failed)");
}

TEST_F(StationLoop, EnterModeFlashesOnceForEachEnter)
{
    m_nEnters = 2;
    EXPECT_EQ(Run({{0ms, "a"}}, StationWait::Enter), kExitProgrammed);
    EXPECT_EQ(m_vecCalls, (std::vector<std::string> {"flash /dev/a", "enter", "flash /dev/a", "enter", "flash /dev/a",
                                                     "enter"}));
    EXPECT_EQ(m_events.Text().back(), "station: 3 boards, 3 OK, 0 failed");
    EXPECT_EQ(m_events.vecEvents[2], WaitEvent("usb:0001", StationWait::Enter)) << "after the first board's verdict";
}

// --- The record --------------------------------------------------------------------------------------

TEST_F(StationLoop, RecordIsWrittenBeforeTheResultAndCarriedByTheBoard)
{
    m_bLog = true;
    m_clock.StopAt(10s);
    EXPECT_EQ(Run({{0ms, "a"}}), kExitProgrammed);
    EXPECT_EQ(m_vecCalls, (std::vector<std::string> {"flash /dev/a", "record 1"}));
    const auto& board = m_events.vecEvents.at(2);
    ASSERT_EQ(board.at("type"), "board");
    const auto& record = board.at("record");
    EXPECT_EQ(record.at("board"), 1);
    EXPECT_EQ(record.at("port"), "usb:0001");
    EXPECT_EQ(record.at("device"), "/dev/a");
    EXPECT_EQ(record.at("host"), "bench");
    EXPECT_EQ(record.at("time"), "2026-12-16T08:00:00.000Z");
    EXPECT_EQ(record.at("outcome"), "programmed");
    EXPECT_EQ(board.at("seconds"), 3.0);
}

TEST_F(StationLoop, UnwrittenRecordFailsAProgrammedBoard)
{
    m_bLog = true;
    m_bLogFails = true;
    m_clock.StopAt(10s);
    EXPECT_EQ(Run({{0ms, "a"}}), kExitFailed);
    EXPECT_EQ(m_events.Text(), (std::vector<std::string> {"waiting for a board on usb:0001", "Download Successful",
                                                          "record not written: station.log: No space left on device",
                                                          "board 1: FAILED (programmed) in 3.0 s (0 OK, 1 failed)",
                                                          "station: 1 board, 0 OK, 1 failed"}));
    EXPECT_EQ(m_events.vecEvents.at(2).at("record").at("exit"), kExitFailed);
}

// --- A board's run: the time limit and the stop ------------------------------------------------

// A download over the fake clock: each serve moves time on by its slice. Left alone it ends at
// its end time with its outcome (never, without one); asked to stop, it ends 100 ms later (a
// cancel is seen at the worker's next read) with the outcome a cancel gives.
class CScriptedRun : public CBoardRunSteps {
public:
    CScriptedRun(CFakeClock& clock, std::optional<std::chrono::milliseconds> tEnd, RunOutcome eOwn, RunOutcome eOnCancel)
        : m_clock(clock), m_tEnd(tEnd), m_eOwn(eOwn), m_eOnCancel(eOnCancel)
    {
    }
    bool IsBusy() override { return !m_eEnded; }
    void Cancel() override
    {
        ++nCancels;
        llCancelledAt = m_clock.Ms();
        m_bCancelled = true;
    }
    void Serve(std::chrono::milliseconds slice, bool bCancelled) override
    {
        EXPECT_EQ(bCancelled, m_bCancelled) << "the run is told that it was asked to stop";
        m_clock.Sleep(slice);
        if (m_bCancelled && m_clock.Ms() >= llCancelledAt + 100)
            m_eEnded = m_eOnCancel;
        else if (m_tEnd && m_clock.Ms() >= m_tEnd->count())
            m_eEnded = m_eOwn;
    }
    RunOutcome Outcome() const { return m_eEnded.value_or(RunOutcome::Undecided); }

    int nCancels = 0;
    long long llCancelledAt = -1;

private:
    CFakeClock& m_clock;
    std::optional<std::chrono::milliseconds> m_tEnd;
    RunOutcome m_eOwn;
    RunOutcome m_eOnCancel;
    bool m_bCancelled = false;
    std::optional<RunOutcome> m_eEnded;
};

struct CRunRuleCase {
    const char* pszName;
    std::optional<std::chrono::milliseconds> tEnd;  // when the run ends by itself; never without
    RunOutcome eOwn;                                // how it then ends
    RunOutcome eOnCancel;                           // how it ends when asked to stop
    double dTimeout;                                // --timeout, 0: none
    std::optional<std::chrono::milliseconds> tStop;
    int nStopExit;
    long long llCancelledAt;  // ms, -1: never cancelled
    int nExit;
    const char* pszText;
    bool bTimedOut;
    const char* pszOutcome;  // as the record says
};

void PrintTo(const CRunRuleCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class BoardRunRules : public testing::TestWithParam<CRunRuleCase> {};

// The run starts at 1 s on the fake clock; the rules look at the clock every 20 ms serve.
TEST_P(BoardRunRules, TimeLimitAndStopCancelTheRunOnce)
{
    const CRunRuleCase& c = GetParam();
    CFakeClock clock;
    clock.Sleep(1s);
    if (c.tStop)
        clock.StopAt(*c.tStop, c.nStopExit);
    CScriptedRun run(clock, c.tEnd, c.eOwn, c.eOnCancel);
    const CRunStop stop = ServeUntilEnded(clock, run, clock.Now(), c.dTimeout);
    EXPECT_LE(run.nCancels, 1);
    EXPECT_EQ(run.llCancelledAt, c.llCancelledAt);

    CBoardResult result;
    result.facts.eOutcome = run.Outcome();
    result.facts.strPortLost = "/dev/ttyUSB0: device gone";
    result.bTimedOut = true;  // what the rules say, not what was there before
    // The box the run showed last: success, or none (the failure's text is the rules' own).
    SettleBoardExit(stop, c.dTimeout, run.Outcome() == RunOutcome::Programmed ? "Download Successful" : "", result);
    EXPECT_EQ(result.nExit, c.nExit);
    EXPECT_EQ(result.strText, c.pszText);
    EXPECT_EQ(result.bTimedOut, c.bTimedOut);
    EXPECT_STREQ(OutcomeName(result), c.pszOutcome);
    EXPECT_EQ(result.strDetail, c.nExit == kExitFailed ? "/dev/ttyUSB0: device gone" : "");
}

const RunOutcome kProg = RunOutcome::Programmed;
const RunOutcome kCancel = RunOutcome::Cancelled;
const RunOutcome kFail = RunOutcome::TransferFailed;

INSTANTIATE_TEST_SUITE_P(
    FakeClock, BoardRunRules,
    testing::Values(
        CRunRuleCase {"NoLimitRunsToItsEnd", 60s, kProg, kCancel, 0, {}, 0, -1, kExitProgrammed, "Download Successful",
                      false, "programmed"},
        CRunRuleCase {"EndsWithinTheLimit", 3s, kProg, kCancel, 5, {}, 0, -1, kExitProgrammed, "Download Successful",
                      false, "programmed"},
        CRunRuleCase {"FailsWithinTheLimit", 3s, kFail, kCancel, 5, {}, 0, -1, kExitFailed, "XMODEM Download Failure",
                      false, "transfer-failed"},
        // 1 s + 2.5 s, on the first serve's edge at or past it.
        CRunRuleCase {"DeadBoardTimesOut", {}, kProg, kCancel, 2.5, {}, 0, 3500, kExitTimedOut, "Timed out after 2.5 s",
                      true, "timed-out"},
        CRunRuleCase {"CtrlCStops", {}, kProg, kCancel, 0, 2010ms, 130, 2020, 130, "Cancelled", false, "cancelled"},
        CRunRuleCase {"SigtermStops", {}, kProg, kCancel, 0, 2000ms, 143, 2000, 143, "Cancelled", false, "cancelled"},
        CRunRuleCase {"StopBeforeTheLimit", {}, kProg, kCancel, 5, 2000ms, 130, 2000, 130, "Cancelled", false,
                      "cancelled"},
        // The stop after the time-out changes nothing: the run was cancelled once, for its time.
        CRunRuleCase {"StopAfterTheTimeOut", {}, kProg, kCancel, 1, 2010ms, 130, 2000, kExitTimedOut,
                      "Timed out after 1 s", true, "timed-out"},
        // Decided before the stop took effect: a programmed device is never reported as cancelled.
        CRunRuleCase {"ProgrammedDespiteTheStop", {}, kProg, kProg, 0, 1500ms, 130, 1500, kExitProgrammed,
                      "Download Successful", false, "programmed"},
        CRunRuleCase {"ProgrammedDespiteTheTimeOut", {}, kProg, kProg, 0.5, {}, 0, 1500, kExitProgrammed,
                      "Download Successful", false, "programmed"},
        // A transfer the cancel broke off is a failed one, its reason kept.
        CRunRuleCase {"FailedAsTheTimeOutCame", {}, kProg, kFail, 0.5, {}, 0, 1500, kExitFailed,
                      "XMODEM Download Failure", false, "transfer-failed"}),
    [](const testing::TestParamInfo<CRunRuleCase>& info) { return std::string(info.param.pszName); });

// The rules over a station's board: the board that hangs is cancelled at its --timeout by the
// station's own clock, counted failed, and the station waits for the next board.
TEST_F(StationLoop, HangingBoardIsCancelledAtItsTimeLimitAndTheStationGoesOn)
{
    m_clock.StopAt(20s);
    std::vector<long long> vecCancelledAt;
    m_vecRuns = {[this, &vecCancelledAt](CBoardResult& result) {
        // Its 3 s of opening the port behind it, the run is started.
        CScriptedRun run(m_clock, {}, RunOutcome::Programmed, RunOutcome::Cancelled);
        const CRunStop stop = ServeUntilEnded(m_clock, run, result.tStart, 4);
        result.tEnd = m_clock.Now();
        result.facts.eOutcome = run.Outcome();
        SettleBoardExit(stop, 4, "", result);
        vecCancelledAt.push_back(run.llCancelledAt);
    }};
    EXPECT_EQ(Run({{0ms, "a"}, {8000ms, ""}}), kExitFailed);
    // The board at 500 ms, its 4 s up at 4500 ms.
    EXPECT_EQ(vecCancelledAt, (std::vector<long long> {4500}));
    EXPECT_EQ(m_events.Text(), (std::vector<std::string> {"waiting for a board on usb:0001", "Timed out after 4 s",
                                                          "board 1: FAILED (timed-out) in 4.1 s (0 OK, 1 failed)",
                                                          "waiting for a board on usb:0001",
                                                          "station: 1 board, 0 OK, 1 failed"}));
}

// The slot supervisor over real children (sh), its stop from the test's clock.
class SlotSupervisor : public testing::Test {
protected:
    // sh cannot trap a signal it was started with ignored: the children get SIGINT at its default,
    // whatever the test runner left it at.
    void SetUp() override
    {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ASSERT_EQ(sigaction(SIGINT, &dfl, &m_oldInt), 0);
    }
    void TearDown() override { sigaction(SIGINT, &m_oldInt, nullptr); }

    // Each slot "a", "b", ... runs sh -c with its script.
    int Supervise(const std::vector<std::string>& vecScripts, CStationClock& clock)
    {
        std::vector<CSlotChild> vecChildren;
        for (std::size_t i = 0; i < vecScripts.size(); ++i)
            vecChildren.push_back({std::string(1, static_cast<char>('a' + i)), {"-c", vecScripts[i]}});
        return SuperviseSlots(m_strProgram, vecChildren, clock, m_events,
                              [this](TextStream eStream, const std::string& strText) {
                                  (eStream == TextStream::Out ? m_strOut : m_strErr) += strText;
                              });
    }

    std::string m_strProgram = "/bin/sh";
    CRecordedEvents m_events;
    std::string m_strOut;
    std::string m_strErr;

private:
    struct sigaction m_oldInt {};
};

struct CSlotsExitCase {
    const char* pszName;
    std::vector<std::string> vecScripts;
    int nExit;
};

void PrintTo(const CSlotsExitCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class SlotSupervisorExit : public SlotSupervisor, public testing::WithParamInterface<CSlotsExitCase> {};

TEST_P(SlotSupervisorExit, StationExitFromTheSlots)
{
    CFakeClock clock;
    EXPECT_EQ(Supervise(GetParam().vecScripts, clock), GetParam().nExit);
}

INSTANTIATE_TEST_SUITE_P(
    RealChildren, SlotSupervisorExit,
    testing::Values(CSlotsExitCase {"EveryBoardProgrammed", {"exit 0", "exit 0"}, kExitProgrammed},
                    CSlotsExitCase {"OneSlotFailed", {"exit 0", "exit 1", "exit 0"}, kExitFailed},
                    CSlotsExitCase {"OneSlotTimedOut", {"exit 3", "exit 0"}, kExitFailed},
                    CSlotsExitCase {"OneSlotStopped", {"exit 130"}, kExitFailed},
                    CSlotsExitCase {"KilledBySignal", {"kill -KILL $$", "exit 0"}, kExitFailed},
                    // A slot that refused to start outweighs any failure.
                    CSlotsExitCase {"OneSlotNotStarted", {"exit 1", "exit 2", "exit 0"}, kExitNotStarted}),
    [](const testing::TestParamInfo<CSlotsExitCase>& info) { return std::string(info.param.pszName); });

TEST_F(SlotSupervisor, SlotThatCannotStartCountsAsNotStarted)
{
    m_strProgram = "/nonexistent/tarnwick-flash";
    CFakeClock clock;
    EXPECT_EQ(Supervise({"exit 0"}, clock), kExitNotStarted);
    EXPECT_EQ(m_strErr.rfind("[a] tarnwick-flash: cannot start the slot: /nonexistent/tarnwick-flash: ", 0), 0u) << m_strErr;
}

// The clock's stop reaches every slot, once each is running: each ends as on its own Ctrl+C, its
// last words passed on with its slot; lines that are not objects are printed with the slot.
TEST_F(SlotSupervisor, ClockStopReachesEverySlot)
{
    // Ready once its other lines are out: a stop that came between them would end the slot
    // before it wrote them. The loop ends by itself after some 30 s, a safety net should the stop
    // never come.
    const std::string strScript = R"sh(trap 'echo "{\"type\":\"stopped\"}"; exit 130' INT
echo not json; echo oops >&2; echo '{"type":"ready"}'
i=0; while [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done)sh";
    class CStopWhenReady : public CFakeClock {
    public:
        explicit CStopWhenReady(const CRecordedEvents& events) : m_events(events) {}
        int StopExit() override
        {
            int nReady = 0;
            for (const auto& event : m_events.vecEvents)
                nReady += event.at("type") == "ready";
            return nReady == 2 ? 130 : 0;
        }

    private:
        const CRecordedEvents& m_events;
    } clock(m_events);
    EXPECT_EQ(Supervise({strScript, strScript}, clock), kExitFailed);
    std::vector<std::string> vecStopped;
    for (const auto& event : m_events.vecEvents)
        if (event.at("type") == "stopped")
            vecStopped.push_back(event.at("slot").get<std::string>());
    std::sort(vecStopped.begin(), vecStopped.end());
    EXPECT_EQ(vecStopped, (std::vector<std::string> {"a", "b"}));
    EXPECT_NE(m_strOut.find("[a] not json\n"), std::string::npos) << m_strOut;
    EXPECT_NE(m_strOut.find("[b] not json\n"), std::string::npos) << m_strOut;
    EXPECT_NE(m_strErr.find("[a] oops\n"), std::string::npos) << m_strErr;
    EXPECT_NE(m_strErr.find("[b] oops\n"), std::string::npos) << m_strErr;
}

}  // namespace
