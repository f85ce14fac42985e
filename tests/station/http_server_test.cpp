// The station's HTTP server on a view of its own, fed events by the test: what each path and method
// gets, the event feed with its ids, replay and resync, and the bounds that keep a hostile or stalled
// client from holding the server.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "station/http/http_server.h"
#include "station/http/station_view.h"
#include "tests/support/http_client.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class HttpServerTest : public testing::Test {
protected:
    void Start(CHttpLimits limits = {})
    {
        m_server = std::make_unique<CHttpServer>(m_view, limits);
        std::string strError;
        ASSERT_TRUE(m_server->Start(CHttpEndpoint {"127.0.0.1", 0}, strError)) << strError;
        m_nPort = m_server->Bound().nPort;
        ASSERT_NE(m_nPort, 0);
    }

    void Publish(const std::string& strText)
    {
        m_view.OnEvent(Json {{"schema", 1}, {"type", "status"}, {"text", strText}});
    }

    CStationView m_view {CStationFacts {"host", "1.2.0.0", "fw.spb", std::string(64, 'a'), "2026-12-16T12:00:00.000Z", 0},
                         {"/dev/ttyUSB0"}, 8};
    std::unique_ptr<CHttpServer> m_server;
    unsigned short m_nPort = 0;
};

struct CRouteCase {
    const char* pszMethod;
    const char* pszPath;
    int nStatus;
    const char* pszType;     // Content-Type; nullptr: not looked at
    bool bNoStore;
    const char* pszBodyPart; // nullptr: no body (HEAD)
};

void PrintTo(const CRouteCase& c, std::ostream* pOut) { *pOut << c.pszMethod << " " << c.pszPath; }

class HttpRoutes : public HttpServerTest, public testing::WithParamInterface<CRouteCase> {};

TEST_P(HttpRoutes, AnswerAsTheyShould)
{
    Start();
    const CRouteCase& c = GetParam();
    CHttpReply reply = HttpRequest(m_nPort, c.pszMethod, c.pszPath, "Content-Length: 0\r\n");
    EXPECT_EQ(reply.nStatus, c.nStatus);
    if (c.pszType) {
        EXPECT_EQ(reply.headers["content-type"], c.pszType);
    }
    if (c.bNoStore) {
        EXPECT_EQ(reply.headers["cache-control"], "no-store");
    }
    if (c.nStatus == 405) {
        EXPECT_EQ(reply.headers["allow"], "GET, HEAD");
    }
    if (c.pszBodyPart) {
        EXPECT_NE(reply.strBody.find(c.pszBodyPart), std::string::npos) << reply.strBody;
    } else {
        EXPECT_EQ(reply.strBody, "");
        EXPECT_NE(reply.headers["content-length"], "0") << "HEAD says how long the body of a GET is";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpRoutes,
    testing::Values(CRouteCase {"GET", "/", 200, "text/html; charset=utf-8", false, "<html"},
                    CRouteCase {"GET", "/api/v1/status", 200, "application/json", true, "\"type\":\"station\""},
                    CRouteCase {"GET", "/api/v1/status?x=1", 200, "application/json", true, "\"slots\""},
                    CRouteCase {"HEAD", "/api/v1/status", 200, "application/json", true, nullptr},
                    CRouteCase {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", true, "tarnwick_station_info"},
                    CRouteCase {"HEAD", "/", 200, "text/html; charset=utf-8", false, nullptr},
                    CRouteCase {"POST", "/api/v1/status", 405, nullptr, true, ""},
                    CRouteCase {"PUT", "/", 405, nullptr, true, ""},
                    CRouteCase {"DELETE", "/metrics", 405, nullptr, true, ""},
                    CRouteCase {"OPTIONS", "/", 405, nullptr, true, ""},
                    CRouteCase {"GET", "/api/v1/nothing", 404, nullptr, true, "not found"},
                    CRouteCase {"GET", "/../etc/passwd", 404, nullptr, true, "not found"}));

TEST_F(HttpServerTest, RefusesAHeaderOverTheLimit)
{
    Start();
    const CHttpReply reply =
        HttpRequest(m_nPort, "GET", "/api/v1/status", "X-Filler: " + std::string(16 * 1024, 'x') + "\r\n");
    EXPECT_EQ(reply.nStatus, 431);
}

TEST_F(HttpServerTest, AnswersAMalformedRequest400)
{
    Start();
    CHttpConnection connection(m_nPort);
    ASSERT_TRUE(connection.Send("GET / HTTP/1.1\r\nHost without a colon\r\n\r\n"));
    ASSERT_TRUE(connection.ReadToClose(30s));
    EXPECT_EQ(ParseReply(connection.Received()).nStatus, 400) << connection.Received();
}

TEST_F(HttpServerTest, CutsOffARequestNeverFinished)
{
    CHttpLimits limits;
    limits.requestTime = 300ms;
    Start(limits);
    CHttpConnection silent(m_nPort);
    CHttpConnection endless(m_nPort);
    ASSERT_TRUE(endless.Send("GET / HTTP/1.1\r\nX-A: 1\r\n"));
    EXPECT_TRUE(silent.ReadToClose(30s));
    // A header sent a line at a time, never ended, is cut off all the same.
    for (int i = 0; i < 200 && !endless.Closed(); ++i) {
        endless.Send("X-B: 2\r\n");
        endless.ReadToClose(50ms);
    }
    EXPECT_TRUE(endless.ReadToClose(30s));
    EXPECT_EQ(silent.Received(), "");
}

TEST_F(HttpServerTest, ClosesConnectionsOverTheLimitAtOnce)
{
    CHttpLimits limits;
    limits.nMaxConnections = 4;
    limits.requestTime = 120s;  // the held ones stay: only the limit closes the extra one
    Start(limits);
    std::vector<std::unique_ptr<CHttpConnection>> vecHeld;
    for (int i = 0; i < 4; ++i)
        vecHeld.push_back(std::make_unique<CHttpConnection>(m_nPort));
    // The server takes connections in the order they came: the fifth finds the four.
    CHttpConnection extra(m_nPort);
    EXPECT_TRUE(extra.ReadToClose(30s));
    EXPECT_EQ(extra.Received(), "");
    // A held one is still served; once it is gone, a new one is taken.
    ASSERT_TRUE(vecHeld[0]->Send("GET /api/v1/status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(vecHeld[0]->ReadToClose(30s));
    EXPECT_EQ(ParseReply(vecHeld[0]->Received()).nStatus, 200);
    vecHeld[0].reset();
    CHttpReply reply;
    for (int i = 0; i < 100 && reply.nStatus == 0; ++i)  // until the server has seen the end of the one closed
        reply = HttpRequest(m_nPort, "GET", "/api/v1/status");
    EXPECT_EQ(reply.nStatus, 200);
}

TEST_F(HttpServerTest, KeepsAConnectionForTheNextRequest)
{
    Start();
    CHttpConnection connection(m_nPort);
    ASSERT_TRUE(connection.Send("GET /api/v1/status HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(connection.ReadUntil("\"slots\"", 30s));
    ASSERT_TRUE(connection.Send("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(connection.ReadToClose(30s));
    EXPECT_NE(connection.Received().find("tarnwick_station_info"), std::string::npos);
}

// The feed from the moment of connecting, ids counting on from the view's.
TEST_F(HttpServerTest, FeedsEventsWithIncreasingIds)
{
    CHttpLimits limits;
    limits.keepAlive = 100ms;
    Start(limits);
    Publish("before");
    CHttpConnection feed(m_nPort);
    ASSERT_TRUE(feed.Send("GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(feed.ReadUntil("retry:", 30s)) << feed.Received();
    const CHttpReply head = ParseReply(feed.Received());
    EXPECT_EQ(head.nStatus, 200);
    EXPECT_EQ(head.headers.at("content-type"), "text/event-stream");
    EXPECT_EQ(head.headers.at("cache-control"), "no-store");
    Publish("one");
    Publish("two");
    ASSERT_TRUE(feed.ReadUntil("id: 3\n", 30s)) << feed.Received();
    ASSERT_TRUE(feed.ReadUntil("\n\n", 30s));
    EXPECT_EQ(feed.Received().find("before"), std::string::npos) << "only what came after connecting";
    const std::size_t nOne = feed.Received().find("id: 2\ndata: {\"schema\":1,\"type\":\"status\",\"text\":\"one\",\"slot\":\"/dev/ttyUSB0\"}\n\n");
    EXPECT_NE(nOne, std::string::npos) << feed.Received();
    EXPECT_LT(nOne, feed.Received().find("id: 3\n"));
    // A quiet feed still says now and then that it lives.
    EXPECT_TRUE(feed.ReadUntil(": keep-alive\n\n", 30s));
}

struct CReplayCase {
    const char* pszName;
    const char* pszLastId;
    bool bResync;
    std::vector<int> vecIds;  // replayed
};

void PrintTo(const CReplayCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FeedReplay : public HttpServerTest, public testing::WithParamInterface<CReplayCase> {};

// Ten events published, the last eight held: a reconnecting page gets what it missed, or is told
// to fetch the status again.
TEST_P(FeedReplay, SendsWhatWasMissedOrResync)
{
    Start();
    for (int i = 1; i <= 10; ++i)
        Publish("event " + std::to_string(i));
    CHttpConnection feed(m_nPort);
    ASSERT_TRUE(feed.Send(std::string("GET /api/v1/events HTTP/1.1\r\nHost: x\r\nLast-Event-ID: ") + GetParam().pszLastId +
                          "\r\n\r\n"));
    // The feed has begun (what it replays or its resync written with its head) before the next event.
    ASSERT_TRUE(feed.ReadUntil("retry:", 30s)) << feed.Received();
    Publish("event 11");
    ASSERT_TRUE(feed.ReadUntil("id: 11\n", 30s)) << feed.Received();
    ASSERT_TRUE(feed.ReadUntil("\"event 11\"", 30s)) << feed.Received();
    const std::string& strFeed = feed.Received();
    EXPECT_EQ(strFeed.find("event: resync\ndata: {}\n\n") != std::string::npos, GetParam().bResync) << strFeed;
    std::vector<int> vecIds;
    for (std::size_t n = strFeed.find("\nid: "); n != std::string::npos; n = strFeed.find("\nid: ", n + 1))
        vecIds.push_back(std::atoi(strFeed.c_str() + n + 5));
    std::vector<int> vecExpected = GetParam().vecIds;
    vecExpected.push_back(11);
    EXPECT_EQ(vecIds, vecExpected) << strFeed;
}

INSTANTIATE_TEST_SUITE_P(LastEventId, FeedReplay,
                         testing::Values(CReplayCase {"MissedNothing", "10", false, {}},
                                         CReplayCase {"MissedThree", "7", false, {8, 9, 10}},
                                         CReplayCase {"MissedAllHeld", "2", false, {3, 4, 5, 6, 7, 8, 9, 10}},
                                         CReplayCase {"MissedOneNoLongerHeld", "1", true, {}},
                                         CReplayCase {"MissedEverything", "0", true, {}},
                                         CReplayCase {"IdOfAnEarlierRun", "99", true, {}},
                                         CReplayCase {"NotANumber", "x", true, {}}),
                         [](const testing::TestParamInfo<CReplayCase>& info) { return std::string(info.param.pszName); });

// A feed client that never reads is dropped once its backlog is full; the others go on, and so
// does the publisher.
TEST_F(HttpServerTest, DropsAFeedClientThatNeverReads)
{
    Start();
    CHttpConnection stalled(m_nPort);
    ASSERT_TRUE(stalled.Send("GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(stalled.ReadUntil("retry:", 30s));  // its feed has begun; from here on it reads nothing
    CHttpConnection reader(m_nPort);
    ASSERT_TRUE(reader.Send("GET /api/v1/events HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(reader.ReadUntil("retry:", 30s));
    const std::string strBig(16 * 1024, 'x');
    int nPublished = 0;
    // Far more than the socket buffers and the backlog hold, paced by the reader so that it keeps up.
    while (nPublished < 1000) {
        Publish(strBig);
        ++nPublished;
        ASSERT_TRUE(reader.ReadUntil("id: " + std::to_string(nPublished) + "\n", 30s)) << "the reader fell behind";
    }
    EXPECT_TRUE(stalled.ReadToClose(60s)) << "the stalled client was dropped";
    EXPECT_EQ(stalled.Received().find("id: " + std::to_string(nPublished) + "\n"), std::string::npos);
    EXPECT_FALSE(reader.Closed());
    EXPECT_EQ(HttpRequest(m_nPort, "GET", "/api/v1/status").nStatus, 200);
}

}  // namespace
