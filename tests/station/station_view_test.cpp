// The station's view: slots folded from their events, the metrics page (checked by Prometheus's own
// promtool where it is installed), the event history a reconnecting page replays, and the status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "station/http/station_view.h"
#include "tests/support/test_files.h"

namespace {

using Json = nlohmann::ordered_json;

// Parses an event literal and sets "schema" to 1 on it, so each case writes only the fields it
// varies; a literal that is not valid JSON throws from parse and fails the test.
Json Event(const char* pszText)
{
    Json event = Json::parse(pszText);
    event["schema"] = 1;
    return event;
}

// A finished board's event carrying the record that the slot keeps as "last", adapter included;
// the fold case of a board done expects both the record and its adapter copied into the slot
// object.
const char* const kRecord =
    R"({"type":"board","board":1,"outcome":"programmed","ok":1,"failed":0,"seconds":12.5,)"
    R"("record":{"outcome":"programmed","board":1,"port":"/dev/ttyUSB0","adapter":{"maker":"Acme","product":"Board","serial":"0001"}}})";

// One fold scenario: events fed in order to a fresh slot named "p", and the slot object expected
// after the last of them.
struct CFoldCase {
    const char* pszName;
    std::vector<const char*> vecEvents;
    const char* pszExpected;  // the slot object, without "slot", "port" (both "p")
};

// gtest prints a parameter through this, so a failing case is shown by its pszName and not as raw
// bytes.
void PrintTo(const CFoldCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class SlotFold : public testing::TestWithParam<CFoldCase> {};

TEST_P(SlotFold, GivesTheSlotObject)
{
    // No separate port is given, so the slot object carries "p" as both its slot and its port.
    CSlotState slot;
    slot.strSlot = "p";
    for (const char* pszEvent : GetParam().vecEvents)
        FoldSlotEvent(slot, Event(pszEvent));
    Json expected = Json::parse(GetParam().pszExpected);
    Json actual = SlotObject(slot);
    // Slot and port are checked here and then erased, because the expected objects leave them out.
    EXPECT_EQ(actual["slot"], "p");
    EXPECT_EQ(actual["port"], "p");
    actual.erase("slot");
    actual.erase("port");
    // Comparing dumps of ordered_json makes the key order SlotObject writes part of the check, not
    // just the values.
    EXPECT_EQ(actual.dump(), expected.dump());
}

// The cases trace the slot's rules: a first status moves it from waiting to flashing as board 1; a
// status without a phase keeps the previous one; progress sets phase "transfer"; a board event
// clears the phase and sets ok or failed; a wait after a finished board plus the next status gives
// board 2, fresh counters and the ok total kept; a result before any status still counts as board
// 1, failed; unknown, untyped or non-string types change nothing; a totals event sets ok and
// failed directly.
INSTANTIATE_TEST_SUITE_P(
    Events, SlotFold,
    testing::Values(
        CFoldCase {"nothing yet", {},
                   R"({"adapter":null,"state":"waiting","board":0,"phase":null,"block":0,"blocks":0,"percent":0,"ok":0,"failed":0,"last":null})"},
        CFoldCase {"a status line starts a board and names its phase",
                   {R"({"type":"wait","port":"p","mode":"plug"})", R"({"type":"status","text":"Polling","phase":"poll"})"},
                   R"({"adapter":null,"state":"flashing","board":1,"phase":"poll","block":0,"blocks":0,"percent":0,"ok":0,"failed":0,"last":null})"},
        CFoldCase {"a line without a phase keeps the one before",
                   {R"({"type":"status","text":"Erasing","phase":"erase"})", R"({"type":"status","text":"Erased"})"},
                   R"({"adapter":null,"state":"flashing","board":1,"phase":"erase","block":0,"blocks":0,"percent":0,"ok":0,"failed":0,"last":null})"},
        CFoldCase {"progress is the transfer",
                   {R"({"type":"status","text":"x"})", R"({"type":"progress","block":3,"blocks":8,"bytes":3072,"total":8000,"percent":38,"seconds":1.2})"},
                   R"({"adapter":null,"state":"flashing","board":1,"phase":"transfer","block":3,"blocks":8,"percent":38,"ok":0,"failed":0,"last":null})"},
        CFoldCase {"a board done keeps its record and adapter",
                   {R"({"type":"progress","block":8,"blocks":8,"percent":100})", R"({"type":"result","outcome":"programmed","retries":0,"naks":0,"seconds":12.4})",
                    kRecord},
                   R"({"adapter":{"maker":"Acme","product":"Board","serial":"0001"},"state":"ok","board":1,"phase":null,"block":8,"blocks":8,"percent":100,"ok":1,"failed":0,)"
                   R"("last":{"outcome":"programmed","board":1,"port":"/dev/ttyUSB0","adapter":{"maker":"Acme","product":"Board","serial":"0001"}}})"},
        CFoldCase {"a failed board, then the wait for the next",
                   {R"({"type":"status","text":"x","phase":"poll"})", R"({"type":"result","outcome":"timed-out"})",
                    R"({"type":"board","board":1,"outcome":"timed-out","ok":0,"failed":1})"},
                   R"({"adapter":null,"state":"failed","board":1,"phase":null,"block":0,"blocks":0,"percent":0,"ok":0,"failed":1,"last":null})"},
        CFoldCase {"the next board starts from nothing",
                   {R"({"type":"progress","block":8,"blocks":8,"percent":100})", R"({"type":"result","outcome":"programmed"})",
                    R"({"type":"board","board":1,"outcome":"programmed","ok":1,"failed":0})", R"({"type":"wait","port":"p"})",
                    R"({"type":"status","text":"Polling","phase":"poll"})"},
                   R"({"adapter":null,"state":"flashing","board":2,"phase":"poll","block":0,"blocks":0,"percent":0,"ok":1,"failed":0,"last":null})"},
        CFoldCase {"a board refused before any line is failed",
                   {R"({"type":"wait","port":"p"})", R"({"type":"result","outcome":"start-failed"})"},
                   R"({"adapter":null,"state":"failed","board":1,"phase":null,"block":0,"blocks":0,"percent":0,"ok":0,"failed":0,"last":null})"},
        CFoldCase {"events of other kinds or without a type change nothing",
                   {R"({"type":"hello"})", R"({"text":"no type"})", R"({"type":7})"},
                   R"({"adapter":null,"state":"waiting","board":0,"phase":null,"block":0,"blocks":0,"percent":0,"ok":0,"failed":0,"last":null})"},
        CFoldCase {"totals", {R"({"type":"totals","boards":5,"ok":3,"failed":2})"},
                   R"({"adapter":null,"state":"waiting","board":0,"phase":null,"block":0,"blocks":0,"percent":0,"ok":3,"failed":2,"last":null})"}));

// The sample lines of a metrics page that start with one of the prefixes.
std::vector<std::string> Samples(const std::string& strPage, const std::vector<std::string>& vecPrefixes)
{
    // Walks the page one line at a time, keeping every line that starts with one of the prefixes,
    // in page order.
    std::vector<std::string> vecOut;
    std::size_t nStart = 0;
    while (nStart < strPage.size()) {
        std::size_t nEnd = strPage.find('\n', nStart);
        // A last line without a line feed is still taken whole.
        if (nEnd == std::string::npos)
            nEnd = strPage.size();
        const std::string strLine = strPage.substr(nStart, nEnd - nStart);
        // A line that starts with two of the prefixes is added once for each of them.
        for (const std::string& strPrefix : vecPrefixes)
            if (strLine.rfind(strPrefix, 0) == 0)
                vecOut.push_back(strLine);
        // Stepping past the line feed; after a final line feed nStart equals the size and no empty
        // line is added.
        nStart = nEnd + 1;
    }
    return vecOut;
}

// Fixed station facts; the start is given both as text, which the status shows, and as seconds,
// which the start-time metric shows.
CStationFacts Facts()
{
    CStationFacts facts;
    facts.strHost = "line-3";
    facts.strVersion = "1.2.0.0";
    facts.strFirmware = "fw.spb";
    facts.strSha256 = std::string(64, 'a');
    facts.strStarted = "2026-12-16T12:00:00.000Z";
    facts.dStartedUnixSeconds = 1797422400;
    return facts;
}

// One metrics scenario: events to feed, the prefixes that pick sample lines from the page, and
// those lines expected in page order.
struct CMetricsCase {
    const char* pszName;
    std::vector<const char*> vecEvents;  // of slot "a" unless they name another
    std::vector<std::string> vecPrefixes;
    std::vector<std::string> vecExpected;
};

void PrintTo(const CMetricsCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class MetricsPage : public testing::TestWithParam<CMetricsCase> {};

TEST_P(MetricsPage, CountsTheEvents)
{
    // Two slots, so a case can show that slot "b", with no events, still has its series at zero.
    CStationView view(Facts(), {"a", "b"});
    for (const char* pszEvent : GetParam().vecEvents) {
        Json event = Event(pszEvent);
        // Events without a slot go to "a"; the outbox case names "b" for some of its events and
        // keeps it.
        if (!event.contains("slot"))
            event["slot"] = "a";
        view.OnEvent(event);
    }
    // The expected list is compared as a whole, so missing, extra or reordered lines all fail.
    EXPECT_EQ(Samples(view.MetricsText(), GetParam().vecPrefixes), GetParam().vecExpected);
}

// One programmed board: its result carries 2 retries, 1 NAK and 7.5 s, and its board event its own
// 8 s; two such boards give 4 retries and 2 NAKs.
const char* const kOkBoard[] = {R"({"type":"result","outcome":"programmed","retries":2,"naks":1,"seconds":7.5})",
                                R"({"type":"board","board":1,"outcome":"programmed","ok":1,"failed":0,"seconds":8})"};

// Worked numbers: all five outcomes appear, sorted, at 0 unless seen; the 8 s board lands in
// le="10" and above, the cancelled 4000 s board only in +Inf, sum 8 + 4000 = 4008, count 2;
// without its own seconds a board takes the result's 7.5; block 1 of 4 at 25 percent gives ratio
// 0.25; the last line_db says down, so up is 0, macs ends at 3999 and serials keeps 812 from the
// first event; outboxes add slot a's last 5 and slot b's 2 to give 7.
INSTANTIATE_TEST_SUITE_P(
    Events, MetricsPage,
    testing::Values(
        CMetricsCase {"boards per outcome, every usual outcome from zero",
                      {kOkBoard[0], kOkBoard[1], R"({"type":"result","outcome":"timed-out","retries":5,"naks":4})",
                       R"({"type":"board","board":2,"outcome":"timed-out","ok":1,"failed":1})"},
                      {"tarnwick_boards_total{slot=\"a\",port=\"a\""},
                      {"tarnwick_boards_total{slot=\"a\",port=\"a\",outcome=\"cancelled\"} 0",
                       "tarnwick_boards_total{slot=\"a\",port=\"a\",outcome=\"programmed\"} 1",
                       "tarnwick_boards_total{slot=\"a\",port=\"a\",outcome=\"start-failed\"} 0",
                       "tarnwick_boards_total{slot=\"a\",port=\"a\",outcome=\"timed-out\"} 1",
                       "tarnwick_boards_total{slot=\"a\",port=\"a\",outcome=\"transfer-failed\"} 0"}},
        CMetricsCase {"retries and NAKs add up over boards, per slot",
                      {kOkBoard[0], kOkBoard[1], kOkBoard[0], kOkBoard[1]},
                      {"tarnwick_xmodem_"},
                      {"tarnwick_xmodem_retries_total{slot=\"a\",port=\"a\"} 4", "tarnwick_xmodem_retries_total{slot=\"b\",port=\"b\"} 0",
                       "tarnwick_xmodem_naks_total{slot=\"a\",port=\"a\"} 2", "tarnwick_xmodem_naks_total{slot=\"b\",port=\"b\"} 0"}},
        CMetricsCase {"a board's own time goes into the histogram, cumulative",
                      {kOkBoard[0], kOkBoard[1], R"({"type":"board","board":2,"outcome":"cancelled","seconds":4000})"},
                      {"tarnwick_board_duration_seconds_bucket{slot=\"a\",port=\"a\",le=\"5\"}",
                       "tarnwick_board_duration_seconds_bucket{slot=\"a\",port=\"a\",le=\"10\"}",
                       "tarnwick_board_duration_seconds_bucket{slot=\"a\",port=\"a\",le=\"1800\"}",
                       "tarnwick_board_duration_seconds_bucket{slot=\"a\",port=\"a\",le=\"+Inf\"}",
                       "tarnwick_board_duration_seconds_sum{slot=\"a\",port=\"a\"}", "tarnwick_board_duration_seconds_count{slot=\"a\",port=\"a\"}"},
                      {"tarnwick_board_duration_seconds_bucket{slot=\"a\",port=\"a\",le=\"5\"} 0",
                       "tarnwick_board_duration_seconds_bucket{slot=\"a\",port=\"a\",le=\"10\"} 1",
                       "tarnwick_board_duration_seconds_bucket{slot=\"a\",port=\"a\",le=\"1800\"} 1",
                       "tarnwick_board_duration_seconds_bucket{slot=\"a\",port=\"a\",le=\"+Inf\"} 2",
                       "tarnwick_board_duration_seconds_sum{slot=\"a\",port=\"a\"} 4008",
                       "tarnwick_board_duration_seconds_count{slot=\"a\",port=\"a\"} 2"}},
        CMetricsCase {"a board without its own time takes its result's",
                      {kOkBoard[0], R"({"type":"board","board":1,"outcome":"programmed"})"},
                      {"tarnwick_board_duration_seconds_sum{slot=\"a\",port=\"a\"}"},
                      {"tarnwick_board_duration_seconds_sum{slot=\"a\",port=\"a\"} 7.5"}},
        CMetricsCase {"state and progress of a board under way",
                      {R"({"type":"progress","block":1,"blocks":4,"percent":25})"},
                      {"tarnwick_slot_state{slot=\"a\",port=\"a\"", "tarnwick_slot_progress_ratio"},
                      {"tarnwick_slot_state{slot=\"a\",port=\"a\",state=\"waiting\"} 0", "tarnwick_slot_state{slot=\"a\",port=\"a\",state=\"flashing\"} 1",
                       "tarnwick_slot_state{slot=\"a\",port=\"a\",state=\"ok\"} 0", "tarnwick_slot_state{slot=\"a\",port=\"a\",state=\"failed\"} 0",
                       "tarnwick_slot_progress_ratio{slot=\"a\",port=\"a\"} 0.25", "tarnwick_slot_progress_ratio{slot=\"b\",port=\"b\"} 0"}},
        CMetricsCase {"what the station is",
                      {},
                      {"tarnwick_station_"},
                      {"tarnwick_station_info{version=\"1.2.0.0\",host=\"line-3\",firmware_sha256=\"" + std::string(64, 'a') + "\"} 1",
                       "tarnwick_station_start_time_seconds 1797422400"}},
        CMetricsCase {"no line database: none of its metrics", {kOkBoard[0], kOkBoard[1]}, {"tarnwick_line_db", "tarnwick_pool", "tarnwick_outbox"}, {}},
        // The last word on the database counts; each pool keeps its last count, whichever event told it.
        CMetricsCase {"the line database's state and each pool's values left",
                      {R"({"type":"line_db","up":true,"pools":{"serials":812,"macs":4000}})",
                       R"({"type":"line_db","up":false,"pools":{}})", R"({"type":"line_db","up":false,"pools":{"macs":3999}})"},
                      {"tarnwick_line_db_up", "tarnwick_pool_remaining"},
                      {"tarnwick_line_db_up 0", "tarnwick_pool_remaining{pool=\"macs\"} 3999",
                       "tarnwick_pool_remaining{pool=\"serials\"} 812"}},
        // Each slot tells its own outbox; the station's gauge is every slot's last count together.
        CMetricsCase {"records waiting in the slots' outboxes, added up",
                      {R"({"type":"line_db","up":false,"pools":{},"outbox":3,"slot":"a"})",
                       R"({"type":"line_db","up":false,"pools":{},"outbox":2,"slot":"b"})",
                       R"({"type":"line_db","up":false,"pools":{},"outbox":5,"slot":"a"})"},
                      {"tarnwick_outbox_records"},
                      {"tarnwick_outbox_records 7"}}));

TEST(MetricsLabels, EscapeBackslashQuoteAndLineFeed)
{
    // A backslash becomes two, a quote becomes backslash-quote and a line feed becomes the two
    // characters backslash and n.
    EXPECT_EQ(EscapeLabelValue("C:\\x \"y\"\nz"), "C:\\\\x \\\"y\\\"\\nz");
}

// promtool's own reading of the page: the format and the naming rules Prometheus lints for. The
// slot names carry every character a label value must escape.
TEST(MetricsLabels, PromtoolFindsNothing)
{
    // std::system returns non-zero when the shell cannot run promtool, and the test is then
    // skipped rather than failed.
    if (std::system("promtool --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool is not installed (Debian's prometheus package): the page is not checked";
    // The second slot name holds a quote, a backslash and a line feed, so every label escape
    // appears on the page.
    CStationView view(Facts(), {"/dev/ttyUSB0", "quote\"back\\slash\nline"});
    // A line database event makes its metrics appear, so promtool checks them too.
    view.OnEvent(Event(R"({"type":"line_db","up":true,"pools":{"serials":812}})"));
    for (const char* pszEvent : kOkBoard) {
        Json event = Event(pszEvent);
        event["slot"] = "quote\"back\\slash\nline";
        view.OnEvent(event);
    }
    CScratchDir dir("station-metrics-");
    const std::filesystem::path page = dir.Path() / "metrics.txt";
    WriteBinaryFile(page, view.MetricsText());
    const std::filesystem::path out = dir.Path() / "promtool.out";
    // The page goes to promtool on standard input, and all its output goes to a file; the paths
    // are single-quoted for the shell.
    const std::string strCommand = "promtool check metrics < '" + page.string() + "' > '" + out.string() + "' 2>&1";
    const int nStatus = std::system(strCommand.c_str());
    // On failure both promtool's findings and the page itself are printed.
    EXPECT_EQ(nStatus, 0) << ReadBinaryFile(out) << "\n" << view.MetricsText();
    // Even with exit status 0, any warning promtool prints fails the test.
    EXPECT_EQ(ReadBinaryFile(out), "");
}

// The history a reconnecting page replays: ids from 1, the last four held.
struct CHistoryCase {
    // The last id the reconnecting page saw.
    std::uint64_t nAfter;
    // Whether the history still holds every event after nAfter.
    bool bHeld;
    // The ids expected back, oldest first.
    std::vector<std::uint64_t> vecIds;
};

void PrintTo(const CHistoryCase& c, std::ostream* pOut) { *pOut << "after " << c.nAfter; }

class EventHistory : public testing::TestWithParam<CHistoryCase> {};

TEST_P(EventHistory, ReplaysWhatItHolds)
{
    // A history of four events; seven are fed, so ids run 1 to 7 and only 4 to 7 are held.
    CStationView view(Facts(), {"a"}, 4);
    int nWakes = 0;
    // The listener is called once for each event, as the count of 7 checks.
    view.SetListener([&] { ++nWakes; });
    for (int i = 0; i < 7; ++i)
        view.OnEvent(Event(R"({"type":"status","text":"x"})"));
    EXPECT_EQ(nWakes, 7);
    EXPECT_EQ(view.LastId(), 7u);
    std::vector<CStationView::CEvent> vecEvents;
    // Worked cases: after 3 gives 4 to 7 and true; after 7 gives nothing and true; after 2 is
    // false because event 3 is gone; after 0 is false because event 1 is gone; after 8 is false
    // because it lies beyond the last id.
    EXPECT_EQ(view.EventsAfter(GetParam().nAfter, vecEvents), GetParam().bHeld);
    std::vector<std::uint64_t> vecIds;
    for (const CStationView::CEvent& event : vecEvents) {
        vecIds.push_back(event.nId);
        // The fed events have no slot, so the view's only slot is written into the stored data.
        EXPECT_EQ(Json::parse(event.strData)["slot"], "a") << "the only slot's name added";
    }
    EXPECT_EQ(vecIds, GetParam().vecIds);
}

INSTANTIATE_TEST_SUITE_P(Ids, EventHistory,
                         testing::Values(CHistoryCase {7, true, {}}, CHistoryCase {6, true, {7}},
                                         CHistoryCase {3, true, {4, 5, 6, 7}}, CHistoryCase {2, false, {}},
                                         CHistoryCase {0, false, {}}, CHistoryCase {8, false, {}}),
                         [](const testing::TestParamInfo<CHistoryCase>& info) {
                             // Gives test names such as After7; gtest requires names to be plain
                             // identifiers.
                             return "After" + std::to_string(info.param.nAfter);
                         });

TEST(StationStatus, HoldsTheFactsAndEverySlot)
{
    CStationView view(Facts(), {"/dev/ttyUSB0", "/dev/ttyUSB1"});
    view.OnEvent(Event(R"({"type":"progress","block":1,"blocks":2,"percent":50,"slot":"/dev/ttyUSB1"})"));
    const Json status = Json::parse(view.StatusJson());
    // The status has schema 2, while the events fed to the view have schema 1.
    EXPECT_EQ(status["schema"], 2);
    EXPECT_EQ(status["type"], "station");
    EXPECT_EQ(status["host"], "line-3");
    EXPECT_EQ(status["version"], "1.2.0.0");
    EXPECT_EQ(status["firmware"], "fw.spb");
    EXPECT_EQ(status["sha256"], std::string(64, 'a'));
    EXPECT_EQ(status["started"], "2026-12-16T12:00:00.000Z");
    // Slots appear in the order given to the constructor, and the one with progress is the second.
    ASSERT_EQ(status["slots"].size(), 2u);
    EXPECT_EQ(status["slots"][0]["slot"], "/dev/ttyUSB0");
    EXPECT_EQ(status["slots"][0]["state"], "waiting");
    EXPECT_EQ(status["slots"][1]["state"], "flashing");
    EXPECT_EQ(status["slots"][1]["percent"], 50);
}

// A named slot keeps its port: the status and every series of the metrics carry both.
TEST(StationStatus, NamedSlotKeepsItsPort)
{
    // The fourth argument gives each slot its port; the history size is passed as kHistory only to
    // reach it.
    CStationView view(Facts(), {"left", "/dev/ttyUSB1"}, CStationView::kHistory, {"./slotA", "/dev/ttyUSB1"});
    view.OnEvent(Event(R"({"type":"progress","block":1,"blocks":2,"percent":50,"slot":"left"})"));
    const Json status = Json::parse(view.StatusJson());
    ASSERT_EQ(status["slots"].size(), 2u);
    EXPECT_EQ(status["slots"][0]["slot"], "left");
    EXPECT_EQ(status["slots"][0]["port"], "./slotA");
    EXPECT_EQ(status["slots"][0]["percent"], 50);
    EXPECT_EQ(status["slots"][1]["port"], "/dev/ttyUSB1");
    const std::string strMetrics = view.MetricsText();
    std::istringstream lines(strMetrics);
    for (std::string strLine; std::getline(lines, strLine);) {
        // Every metrics line naming slot "left" must carry its port right after, as
        // slot="left",port="./slotA".
        if (strLine.rfind("tarnwick_", 0) == 0 && strLine.find("slot=\"left\"") != std::string::npos) {
            EXPECT_NE(strLine.find("slot=\"left\",port=\"./slotA\""), std::string::npos) << strLine;
        }
    }
    // The line feed in the search string makes 0.5 the whole sample value, so a longer number does
    // not match.
    EXPECT_NE(strMetrics.find("tarnwick_slot_progress_ratio{slot=\"left\",port=\"./slotA\"} 0.5\n"), std::string::npos)
        << strMetrics;
}

// Who and what for the station flashes: given, as the records have them; not given, null.
TEST(StationStatus, HoldsTheStationsNameWorkOrderAndOperator)
{
    CStationFacts facts = Facts();
    // The station name, work order and operator; the quotes in the operator check that the status
    // escapes them.
    facts.trace = {"fixture-2", "WO-4711", "M. \"Kai\" Keller"};
    const Json status = Json::parse(CStationView(facts, {"a"}).StatusJson());
    EXPECT_EQ(status["station_name"], "fixture-2");
    EXPECT_EQ(status["work_order"], "WO-4711");
    EXPECT_EQ(status["operator"], "M. \"Kai\" Keller");
    // Empty work order and operator come out as null, while the station name is kept as given.
    facts.trace = {"line-3", "", ""};
    const Json plain = Json::parse(CStationView(facts, {"a"}).StatusJson());
    EXPECT_EQ(plain["station_name"], "line-3");
    EXPECT_TRUE(plain["work_order"].is_null());
    EXPECT_TRUE(plain["operator"].is_null());
}

}  // namespace
