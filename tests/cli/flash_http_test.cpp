// tarnwick-flash --station --http: the real station against simulated devices that come and go,
// seen from HTTP clients on this machine: the status and the event feed following the boards, the
// metrics (read by promtool where it is installed), and hostile or stalled clients that must not
// stop the station flashing nor the others being answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/support/flash_fixture.h"
#include "tests/support/http_client.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Fixture shared by every test here: StartStation sets m_nPort, and Status, WaitForState and
// Metrics all send their requests to that port, so StartStation must run first in each test.
class FlashHttpTest : public FlashTest {
protected:
    // The station with these arguments and --http 127.0.0.1:0; m_nPort: the port it says it serves on.
    std::unique_ptr<CChildProcess> StartStation(std::vector<std::string> vecArgs)
    {
        // Port 0 asks the system for any free loopback port. The port actually chosen is known
        // only from the station's stderr line, which the loop below waits for.
        vecArgs.insert(vecArgs.begin(), {"--http", "127.0.0.1:0"});
        auto station = Flash(vecArgs, "station");
        const std::string strSaid = "tarnwick-flash: serving http://127.0.0.1:";
        // Polls the station's stderr until the serving line appears. The wait ends early after 30
        // s, or when TryWait reports true; either way m_nPort stays 0, and each caller's
        // ASSERT_NE(m_nPort, 0) then fails with the station described.
        for (auto t = std::chrono::steady_clock::now(); station->Stderr().find(strSaid) == std::string::npos;) {
            if (std::chrono::steady_clock::now() - t > 30s || station->TryWait(50ms))
                return station;
        }
        const std::string strErr = station->Stderr();
        m_nPort = static_cast<unsigned short>(std::atoi(strErr.c_str() + strErr.find(strSaid) + strSaid.size()));
        return station;
    }

    // Fetches the status over a fresh request each call, so every read sees the station's current
    // state.
    Json Status()
    {
        const CHttpReply reply = HttpRequest(m_nPort, "GET", "/api/v1/status");
        EXPECT_EQ(reply.nStatus, 200);
        // Parsing with exceptions off turns a malformed body into a discarded value rather than a
        // throw. Any later field check then fails with a readable message instead of aborting the
        // test.
        return Json::parse(reply.strBody, nullptr, false);
    }

    // The slot of the status named strSlot (null when missing).
    Json SlotOf(const Json& status, const std::string& strSlot)
    {
        // A status without "slots" falls back to an empty array, so the loop does nothing and the
        // result is null.
        for (const Json& slot : status.value("slots", Json::array()))
            if (slot.value("slot", "") == strSlot)
                return slot;
        return nullptr;
    }

    // A board on the link, flashed (or failed) and still plugged in: it stays there, the station
    // showing its verdict, until the returned device is dropped.
    std::unique_ptr<CSimProcess> FlashBoardOn(CChildProcess& station, const fs::path& link, std::vector<std::string> vecArgs,
                                              int nBoard)
    {
        // The caller's device options come first, followed by --runs 0 and the link, so the
        // simulated board is created on the same path the station watches.
        vecArgs.insert(vecArgs.end(), {"--runs", "0", "--link", link.string()});
        auto board = StartExtraDevice(vecArgs);
        // The board number is the station's running count, so callers pass 1, 2, 3 in order. The
        // wait covers the whole flash because the station prints this prefix only with its
        // verdict, and the status is read right after.
        EXPECT_TRUE(station.WaitForOutput("board " + std::to_string(nBoard) + ": ", 60s)) << Describe(station);
        return board;
    }

    // Until the status shows the slot in this state (the station acts on a board gone within a
    // second or so; the rest is room for a loaded machine).
    bool WaitForState(const std::string& strSlot, const std::string& strState)
    {
        // Each pass sends a new status request and compares the slot's state; the polling runs
        // every 50 ms for up to 30 s.
        for (auto t = std::chrono::steady_clock::now(); SlotOf(Status(), strSlot).value("state", "") != strState;) {
            if (std::chrono::steady_clock::now() - t > 30s)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    std::string Metrics()
    {
        const CHttpReply reply = HttpRequest(m_nPort, "GET", "/metrics");
        EXPECT_EQ(reply.nStatus, 200);
        // The header map is consulted with count first, so a missing Content-Type compares as ""
        // and is reported instead of throwing from at(). The expected value is the Prometheus text
        // exposition type.
        EXPECT_EQ(reply.headers.count("content-type") ? reply.headers.at("content-type") : "",
                  "text/plain; version=0.0.4; charset=utf-8");
        return reply.strBody;
    }

    // Stays 0 until StartStation finds the serving line; one fixture instance exists per test, so
    // no port carries over between tests.
    unsigned short m_nPort = 0;
};

// The ids of an event feed's events, in order.
std::vector<unsigned long> FeedIds(const std::string& strFeed)
{
    std::vector<unsigned long> vecIds;
    // Searches for "\nid: ", so an id at the very start of the text is missed. Callers prepend
    // "\n" where a body may begin with an id line. For example, "id: 7\n...\nid: 8\n" alone gives
    // only {8}.
    for (std::size_t n = strFeed.find("\nid: "); n != std::string::npos; n = strFeed.find("\nid: ", n + 1))
        vecIds.push_back(std::strtoul(strFeed.c_str() + n + 5, nullptr, 10));
    return vecIds;
}

// The events' objects of a feed, in order.
std::vector<Json> FeedEvents(const std::string& strFeed)
{
    std::vector<Json> vecEvents;
    for (std::size_t n = strFeed.find("\ndata: {"); n != std::string::npos; n = strFeed.find("\ndata: {", n + 1)) {
        // n + 7 skips the 7 characters of "\ndata: ", so the substring runs from the '{' to the
        // end of that line. A line that does not parse to an object becomes a placeholder type,
        // which makes the type checks fail visibly.
        const Json event = Json::parse(strFeed.substr(n + 7, strFeed.find('\n', n + 7) - n - 7), nullptr, false);
        vecEvents.push_back(event.is_object() ? event : Json {{"type", "<not an object>"}});
    }
    return vecEvents;
}

TEST_F(FlashHttpTest, StatusAndEventsFollowTheBoards)
{
    const fs::path link = m_dir / "slot-a";
    // Uses a single slot whose port is a link path; the simulated boards are later created on that
    // same path.
    auto station = StartStation({"--station", "--timeout", kBoardTimeout, "--port", link.string(), "fw.spb"});
    ASSERT_NE(m_nPort, 0) << Describe(*station);
    ASSERT_TRUE(station->WaitForOutput("waiting for a board on " + link.string(), 30s)) << Describe(*station);

    Json status = Status();
    EXPECT_EQ(status["schema"], 2);
    EXPECT_EQ(status["type"], "station");
    // The page's tooltip shows this: the full path, as the board's record has it.
    EXPECT_EQ(status["firmware"], (m_dir / "work" / "fw.spb").lexically_normal().string());
    // The digest is computed separately by Python's hashlib over the same file, so the station's
    // own hashing is checked against an outside result.
    EXPECT_EQ(PythonLines("import hashlib,sys\nprint(hashlib.sha256(open(sys.argv[1],\"rb\").read()).hexdigest())",
                          {(m_dir / "work/fw.spb").string()}),
              std::vector<std::string> {status.value("sha256", "")});
    EXPECT_FALSE(status.value("host", "").empty());
    EXPECT_FALSE(status.value("version", "").empty());
    EXPECT_EQ(status.value("started", "").size(), 24u) << status.dump();
    ASSERT_EQ(status["slots"].size(), 1u);
    Json slot = status["slots"][0];
    EXPECT_EQ(slot["slot"], link.string());
    EXPECT_EQ(slot["port"], link.string());
    EXPECT_EQ(slot["state"], "waiting");
    // Before any board has been flashed, the slot has no last record, and "last" is JSON null.
    EXPECT_EQ(slot["last"], nullptr);

    CHttpConnection feed(m_nPort);
    // A raw request keeps the connection open as an event stream. The stream's "retry:" field
    // shows the feed has started, so events from the coming board are not missed.
    ASSERT_TRUE(feed.Send("GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(feed.ReadUntil("retry:", 30s));

    // FlashBoardOn has already seen the verdict, so the status read on the next line shows board 1
    // finished instead of flashing.
    auto board = FlashBoardOn(*station, link, {}, 1);
    slot = SlotOf(Status(), link.string());
    EXPECT_EQ(slot["state"], "ok") << slot.dump();
    EXPECT_EQ(slot["board"], 1);
    EXPECT_EQ(slot["ok"], 1);
    EXPECT_EQ(slot["failed"], 0);
    EXPECT_EQ(slot["percent"], 100);
    EXPECT_EQ(slot["last"].value("outcome", ""), "programmed") << slot.dump();
    EXPECT_EQ(slot["last"].value("port", ""), link.string());
    EXPECT_EQ(slot["last"].value("firmware", ""), status["firmware"]);

    // The first read finds where the verdict event begins. The second read continues from that
    // offset to the blank line that ends an event, so the whole event, including its data line, is
    // present before parsing.
    ASSERT_TRUE(feed.ReadUntil("\"type\":\"board\"", 30s)) << feed.Received();
    ASSERT_TRUE(feed.ReadUntil("\n\n", 30s, feed.Received().find("\"type\":\"board\""))) << "the verdict's whole event";
    const std::vector<unsigned long> vecIds = FeedIds(feed.Received());
    ASSERT_FALSE(vecIds.empty());
    // Ids must be consecutive with no gaps, e.g. 4, 5, 6; a skipped or repeated event breaks this.
    for (std::size_t i = 1; i < vecIds.size(); ++i)
        EXPECT_EQ(vecIds[i], vecIds[i - 1] + 1) << feed.Received();
    std::vector<std::string> vecTypes;
    for (const Json& event : FeedEvents(feed.Received())) {
        EXPECT_EQ(event.value("slot", ""), link.string()) << event.dump();
        const std::string strType = event.value("type", "?");
        // Runs of the same type collapse to one entry. For example, status, status, progress,
        // progress, result, board becomes the four entries status, progress, result, board, which
        // is why the minimum is 4.
        if (vecTypes.empty() || vecTypes.back() != strType)
            vecTypes.push_back(strType);
    }
    // The board's lines, its blocks among them, then its result and verdict.
    ASSERT_GE(vecTypes.size(), 4u) << feed.Received();
    EXPECT_EQ(vecTypes.front(), "status");
    EXPECT_NE(std::find(vecTypes.begin(), vecTypes.end(), "progress"), vecTypes.end());
    // Only the last two collapsed types are compared, so any number of line and progress events
    // may come before the result and the verdict.
    EXPECT_EQ(std::vector<std::string>(vecTypes.end() - 2, vecTypes.end()), (std::vector<std::string> {"result", "board"}));

    // A board that fails: the status and the feed say so.
    board.reset();  // unplugged
    // The slot must be back to waiting before the next board, or the status read after board 2
    // could still show board 1's verdict.
    ASSERT_TRUE(WaitForState(link.string(), "waiting")) << Describe(*station);
    // A device started with --never-ack makes the station give up, and the verdict is timed-out.
    // The counters show ok staying 1 while failed rises to 1, so counts add up across boards in a
    // slot.
    board = FlashBoardOn(*station, link, {"--never-ack"}, 2);
    slot = SlotOf(Status(), link.string());
    EXPECT_EQ(slot["state"], "failed") << slot.dump();
    EXPECT_EQ(slot["board"], 2);
    EXPECT_EQ(slot["ok"], 1);
    EXPECT_EQ(slot["failed"], 1);
    EXPECT_EQ(slot["last"].value("outcome", ""), "timed-out");

    // A page reconnecting gets what it missed, or, with an id this run never gave, a resync.
    const unsigned long nLast = vecIds.back();
    // The reconnecting client gives the last id the first feed saw, which came at board 1's
    // verdict. It reads until board 2's verdict, whose record carries the running ok count of 1,
    // and then splits the reply into headers and body.
    const CHttpReply replay = [&] {
        CHttpConnection again(m_nPort);
        again.Send("GET /api/v1/events HTTP/1.1\r\nHost: x\r\nLast-Event-ID: " + std::to_string(nLast) + "\r\n\r\n");
        again.ReadUntil("\"outcome\":\"timed-out\",\"ok\":1", 30s);
        return ParseReply(again.Received());
    }();
    // The first replayed id must be exactly one past nLast: nothing missed and nothing repeated.
    // The "\n" is added because FeedIds only finds ids after a newline, and the body may begin
    // with one.
    EXPECT_EQ(FeedIds("\n" + replay.strBody).front(), nLast + 1) << replay.strBody;
    EXPECT_EQ(replay.strBody.find("event: resync"), std::string::npos);
    CHttpConnection stranger(m_nPort);
    // 999999 is an id this run never handed out, so the station answers with a resync event
    // carrying an empty object instead of replaying.
    ASSERT_TRUE(stranger.Send("GET /api/v1/events HTTP/1.1\r\nHost: x\r\nLast-Event-ID: 999999\r\n\r\n"));
    EXPECT_TRUE(stranger.ReadUntil("event: resync\ndata: {}\n\n", 30s)) << stranger.Received();

    station->Signal(SIGINT);
    // After SIGINT, the exit status is 1 here, where one board failed. The hostile-client test,
    // whose only board passes, expects 0.
    EXPECT_EQ(station->Wait(10s), 1) << Describe(*station);
}

TEST_F(FlashHttpTest, MetricsCountBoardsPerOutcome)
{
    const fs::path link = m_dir / "slot-a";
    auto station = StartStation({"--station", "--timeout", kBoardTimeout, "--port", link.string(), "fw.spb"});
    ASSERT_NE(m_nPort, 0) << Describe(*station);
    int nBoard = 0;
    // Three boards in order: a good one, one that never acknowledges, and another good one. This
    // gives programmed 2, timed-out 1, transfer-failed 0, and 3 timed boards.
    for (const std::vector<std::string>& vecBoard : {std::vector<std::string> {}, std::vector<std::string> {"--never-ack"},
                                                     std::vector<std::string> {}}) {
        ++nBoard;
        // Each round first waits for the station to report waiting, so every board is a new board
        // instead of a continuation of the last one.
        ASSERT_TRUE(station->WaitForOutput("waiting for a board", 30s)) << Describe(*station);
        // The device is dropped as soon as its verdict is out; WaitForState then confirms the
        // station noticed before the next board is started.
        FlashBoardOn(*station, link, vecBoard, nBoard).reset();  // unplugged at once
        ASSERT_TRUE(WaitForState(link.string(), "waiting")) << Describe(*station);
    }
    const std::string strMetrics = Metrics();
    // Labels are expected in this exact order, slot before port, because each sample is matched as
    // literal text.
    const std::string strSlot = "slot=\"" + link.string() + "\",port=\"" + link.string() + "\"";
    // Every sample ends in "\n", so a count of 2 cannot match "20". An outcome with no boards must
    // still appear, with the value 0.
    for (const std::string& strSample :
         {"tarnwick_boards_total{" + strSlot + ",outcome=\"programmed\"} 2\n",
          "tarnwick_boards_total{" + strSlot + ",outcome=\"timed-out\"} 1\n",
          "tarnwick_boards_total{" + strSlot + ",outcome=\"transfer-failed\"} 0\n",
          "tarnwick_board_duration_seconds_count{" + strSlot + "} 3\n",
          "tarnwick_slot_state{" + strSlot + ",state=\"waiting\"} 1\n",
          "tarnwick_slot_state{" + strSlot + ",state=\"flashing\"} 0\n"})
        EXPECT_NE(strMetrics.find(strSample), std::string::npos) << strSample << strMetrics;
    EXPECT_NE(strMetrics.find("tarnwick_station_info{version=\""), std::string::npos);

    // std::system returns nonzero when the version command cannot run. In that case the test skips
    // only after the text checks above have already run.
    if (std::system("promtool --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "promtool is not installed (Debian's prometheus package): the metrics were not checked by it";
    }
    WriteBinaryFile(m_dir / "metrics.txt", strMetrics);
    const std::string strCommand = "promtool check metrics < '" + (m_dir / "metrics.txt").string() + "' > '" +
                                   (m_dir / "promtool.out").string() + "' 2>&1";
    // A zero exit status alone is not enough: the next check also requires promtool to print
    // nothing, so lint warnings fail the test too.
    EXPECT_EQ(std::system(strCommand.c_str()), 0) << ReadBinaryFile(m_dir / "promtool.out");
    EXPECT_EQ(ReadBinaryFile(m_dir / "promtool.out"), "");
    station->Signal(SIGINT);
    EXPECT_EQ(station->Wait(10s), 1) << Describe(*station);
}

// Slot A has a name, which is its label on the page and in the metrics; slot B is known by its port.
TEST_F(FlashHttpTest, SlotsAreServedByTheParent)
{
    const fs::path linkA = m_dir / "slot-a";
    const fs::path linkB = m_dir / "slot-b";
    // --json makes the station print its records on stdout, which the waits below match. The first
    // --port names its slot "left", while the second has no name, so its port serves as its label.
    auto station = StartStation({"--station", "--json", "--timeout", kBoardTimeout, "--port", "left=" + linkA.string(),
                                 "--port", linkB.string(), "fw.spb"});
    ASSERT_NE(m_nPort, 0) << Describe(*station);
    Json status = Status();
    ASSERT_EQ(status["slots"].size(), 2u) << status.dump();
    EXPECT_EQ(status["slots"][0]["slot"], "left");
    EXPECT_EQ(status["slots"][0]["port"], linkA.string()) << "a named slot keeps its port";
    EXPECT_EQ(status["slots"][1]["slot"], linkB.string());
    EXPECT_EQ(status["slots"][1]["port"], linkB.string());
    // These devices get no --runs option, so each leaves after its run, and the slots may already
    // be back to waiting when the status is read.
    auto boardA = StartExtraDevice({"--link", linkA.string()});
    auto boardB = StartExtraDevice({"--never-ack", "--link", linkB.string()});
    // Each verdict's counts are per slot: left's programmed record shows ok 1, failed 0, and the
    // other slot's timed-out record shows ok 0, failed 1, even though both ran side by side.
    ASSERT_TRUE(station->WaitForOutput("\"outcome\":\"programmed\",\"ok\":1,\"failed\":0", 60s)) << Describe(*station);
    ASSERT_TRUE(station->WaitForOutput("\"outcome\":\"timed-out\",\"ok\":0,\"failed\":1", 60s)) << Describe(*station);
    // Each slot's own board (its state may have gone on to waiting: the devices leave after a run).
    status = Status();
    const Json slotA = SlotOf(status, "left");
    const Json slotB = SlotOf(status, linkB.string());
    EXPECT_EQ(slotA["ok"], 1) << status.dump();
    EXPECT_EQ(slotA["last"].value("outcome", ""), "programmed") << status.dump();
    EXPECT_EQ(slotA["last"].value("slot", ""), "left") << "the record names its slot: " << status.dump();
    // The port in a slot's last record must equal the port the status shows for that slot, not its
    // name.
    EXPECT_EQ(slotA["last"].value("port", ""), slotA.value("port", "")) << "the status's port is the record's";
    EXPECT_EQ(slotB["failed"], 1) << status.dump();
    EXPECT_EQ(slotB["last"].value("outcome", ""), "timed-out") << status.dump();
    const std::string strMetrics = Metrics();
    EXPECT_NE(strMetrics.find("tarnwick_boards_total{slot=\"left\",port=\"" + linkA.string() +
                              "\",outcome=\"programmed\"} 1\n"),
              std::string::npos) << strMetrics;
    EXPECT_NE(strMetrics.find("tarnwick_boards_total{slot=\"" + linkB.string() + "\",port=\"" + linkB.string() +
                              "\",outcome=\"timed-out\"} 1\n"),
              std::string::npos) << strMetrics;
    station->Signal(SIGINT);
    EXPECT_EQ(station->Wait(10s), 1) << Describe(*station);
    // With two slots and one HTTP server, no "cannot listen" message may appear in stderr at any
    // point in the run.
    EXPECT_EQ(station->Stderr().find("cannot listen"), std::string::npos) << "no child tried the parent's port";
}

TEST_F(FlashHttpTest, APortTakenEndsTheStationBeforeAnyBoard)
{
    // SOCK_CLOEXEC keeps this descriptor out of the station started below, so only this test holds
    // the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Binding to loopback with port left at 0 lets the system choose a free port; getsockname then
    // reads which one it chose.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket is listening on the port before the station starts, so the station's own attempt
    // to listen there fails.
    ASSERT_EQ(::listen(fd, 1), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength), 0);
    const std::string strWhere = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    StartDevice({});
    // A device is running, so if the station had started flashing, the device's log would show a
    // poll.
    auto station = Flash({"--station=enter", "--http", strWhere, "--port", Port(), "fw.spb"}, "station");
    // Exit status 2 is expected within 30 s. The socket is closed only afterwards, so the port
    // stays taken for the station's whole life.
    EXPECT_EQ(station->Wait(30s), 2) << Describe(*station);
    ::close(fd);
    // rfind with position 0 succeeds only when stderr begins with the message, i.e. a prefix
    // check. The system's reason text after the colon is not compared.
    EXPECT_EQ(station->Stderr().rfind("tarnwick-flash: cannot listen on " + strWhere + ": ", 0), 0u) << Describe(*station);
    EXPECT_EQ(station->Stdout(), "");
    // No poll was answered by the simulated device, which shows the station quit before touching
    // any board.
    EXPECT_EQ(m_sim->CountLines("simdev: poll answered"), 0) << "no board was touched";
}

// --- Hostile and stalled clients, while a board flashes --------------------------------------------

struct CHostileCase {
    // Used as the test's name suffix and by PrintTo, so it must be a valid test-name fragment.
    const char* pszName;
    // Does its worst on the station's port, before the board; pHeld keeps what it holds open.
    std::function<void(unsigned short, std::vector<std::unique_ptr<CHttpConnection>>&)> fnBefore;
    // What the station did to it, once the board is done.
    std::function<void(unsigned short, std::vector<std::unique_ptr<CHttpConnection>>&)> fnAfter;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes when a case fails.
void PrintTo(const CHostileCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class HostileClients : public FlashHttpTest, public testing::WithParamInterface<CHostileCase> {};

// Order of steps: the station waits first, then the hostile client acts, then an ordinary client
// must still be answered, then a board must flash, and only then is the hostile client's treatment
// checked.
TEST_P(HostileClients, NeitherStopTheStationNorTheOthers)
{
    const fs::path link = m_dir / "slot-a";
    auto station = StartStation({"--station", "--port", link.string(), "fw.spb"});
    ASSERT_NE(m_nPort, 0) << Describe(*station);
    ASSERT_TRUE(station->WaitForOutput("waiting for a board", 30s)) << Describe(*station);
    std::vector<std::unique_ptr<CHttpConnection>> vecHeld;
    // vecHeld lives for the whole test, so any connections fnBefore opens stay open while the
    // board flashes.
    GetParam().fnBefore(m_nPort, vecHeld);

    // Another client is answered: the page and the status, tried until the server has room.
    CHttpReply page;
    CHttpReply status;
    // A status of 0 counts as no answer, and that request is retried; while the station is busy
    // with held connections, an answer may take several tries. Each request gets 60 s in total.
    for (auto t = std::chrono::steady_clock::now(); page.nStatus == 0 || status.nStatus == 0;) {
        ASSERT_LT(std::chrono::steady_clock::now() - t, 60s) << "no answer";
        if (page.nStatus == 0)
            page = HttpRequest(m_nPort, "GET", "/");
        if (status.nStatus == 0)
            status = HttpRequest(m_nPort, "GET", "/api/v1/status");
    }
    EXPECT_EQ(page.nStatus, 200);
    // The page served at "/" must refer to the status endpoint, as shown by its body containing
    // the path.
    EXPECT_NE(page.strBody.find("/api/v1/status"), std::string::npos) << page.strBody;
    EXPECT_EQ(status.nStatus, 200);
    // The board still flashes.
    auto board = FlashBoardOn(*station, link, {}, 1);
    // The station printed an OK verdict for board 1 despite the hostile client.
    EXPECT_NE(station->Stdout().find("board 1: OK"), std::string::npos) << Describe(*station);
    EXPECT_EQ(SlotOf(Status(), link.string())["state"], "ok");
    GetParam().fnAfter(m_nPort, vecHeld);
    station->Signal(SIGINT);
    // Exit status 0 after SIGINT, since the only board here passed.
    EXPECT_EQ(station->Wait(10s), 0) << Describe(*station);
}

// Used as the missing half of a case that acts only before or only after the board.
void Nothing(unsigned short, std::vector<std::unique_ptr<CHttpConnection>>&) {}

// The method name is captured as a pointer to a string literal, which outlives the test. For every
// path, including the event feed, the station must answer 405 and list only GET and HEAD as
// allowed.
CHostileCase MethodCase(const char* pszName, const char* pszMethod)
{
    return {pszName, Nothing, [pszMethod](unsigned short nPort, std::vector<std::unique_ptr<CHttpConnection>>&) {
                for (const char* pszPath : {"/", "/api/v1/status", "/api/v1/events", "/metrics"}) {
                    // A Content-Length of 2 is sent to claim a body, so the 405 must come even for
                    // a request that announces content.
                    CHttpReply reply = HttpRequest(nPort, pszMethod, pszPath, "Content-Length: 2\r\n");
                    EXPECT_EQ(reply.nStatus, 405) << pszMethod << " " << pszPath;
                    EXPECT_EQ(reply.headers["allow"], "GET, HEAD");
                }
            }};
}

// The last argument builds each test name from pszName, e.g. HostileClients/Table.Post.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileClients,
    testing::Values(
        MethodCase("Post", "POST"), MethodCase("Put", "PUT"), MethodCase("Delete", "DELETE"),
        CHostileCase {"UnknownPath", Nothing,
                      [](unsigned short nPort, std::vector<std::unique_ptr<CHttpConnection>>&) {
                          // A trailing slash or an unknown version is a different path, and each
                          // gets 404.
                          for (const char* pszPath : {"/api/v2/status", "/station.html", "/api/v1/status/"})
                              EXPECT_EQ(HttpRequest(nPort, "GET", pszPath).nStatus, 404) << pszPath;
                      }},
        CHostileCase {"HeaderOverTheLimit", Nothing,
                      [](unsigned short nPort, std::vector<std::unique_ptr<CHttpConnection>>&) {
                          // A single 64 KiB Cookie header must get 431, Request Header Fields Too
                          // Large, while other clients are still served.
                          EXPECT_EQ(HttpRequest(nPort, "GET", "/", "Cookie: " + std::string(64 * 1024, 'c') + "\r\n").nStatus,
                                    431);
                      }},
        CHostileCase {"RequestNeverFinished",
                      [](unsigned short nPort, std::vector<std::unique_ptr<CHttpConnection>>& vecHeld) {
                          // The header block never ends, because the final blank line is not sent;
                          // the station has to give up on this connection by itself.
                          vecHeld.push_back(std::make_unique<CHttpConnection>(nPort));
                          vecHeld.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n");
                      },
                      [](unsigned short, std::vector<std::unique_ptr<CHttpConnection>>& vecHeld) {
                          // ReadToClose succeeding means the station closed the connection within
                          // 60 s, and no bytes were sent before that.
                          EXPECT_TRUE(vecHeld[0]->ReadToClose(60s)) << "cut off by the station";
                          EXPECT_EQ(vecHeld[0]->Received(), "");
                      }},
        CHostileCase {"HundredConnectionsHeldOpen",
                      [](unsigned short nPort, std::vector<std::unique_ptr<CHttpConnection>>& vecHeld) {
                          // A hundred idle connections are opened before the normal client's
                          // requests, which must still get through by the retry loop in the test.
                          for (int i = 0; i < 100; ++i) {
                              vecHeld.push_back(std::make_unique<CHttpConnection>(nPort));
                              ASSERT_TRUE(vecHeld.back()->Connected());
                          }
                      },
                      [](unsigned short, std::vector<std::unique_ptr<CHttpConnection>>& vecHeld) {
                          for (auto& pHeld : vecHeld) {
                              // Each held connection must be closed by the station with nothing
                              // written, so none of them keeps a slot forever.
                              EXPECT_TRUE(pHeld->ReadToClose(60s)) << "closed by the station";
                              EXPECT_EQ(pHeld->Received(), "");
                          }
                      }},
        CHostileCase {"FeedClientThatNeverReads",
                      [](unsigned short nPort, std::vector<std::unique_ptr<CHttpConnection>>& vecHeld) {
                          // This client asks for the feed and then never reads, so the station's
                          // writes to it can back up.
                          vecHeld.push_back(std::make_unique<CHttpConnection>(nPort));
                          vecHeld.back()->Send("GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n");
                          // A reader beside it, to see that the feed goes on for the others.
                          vecHeld.push_back(std::make_unique<CHttpConnection>(nPort));
                          vecHeld.back()->Send("GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n");
                          // The second client reads the feed's start, so it is subscribed before
                          // the board arrives.
                          ASSERT_TRUE(vecHeld.back()->ReadUntil("retry:", 30s));
                      },
                      [](unsigned short, std::vector<std::unique_ptr<CHttpConnection>>& vecHeld) {
                          // Index 1 is the reading client: it must receive the board's verdict
                          // event even though the client at index 0 never reads.
                          EXPECT_TRUE(vecHeld[1]->ReadUntil("\"type\":\"board\"", 30s)) << vecHeld[1]->Received();
                      }}),
    [](const testing::TestParamInfo<CHostileCase>& info) { return std::string(info.param.pszName); });

}  // namespace
