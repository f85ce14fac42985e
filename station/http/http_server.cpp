/*
 * Serves the station's view over HTTP on a thread of its own. A single-threaded Asio io_context
 * accepts connections, and each CHttpSession reads request headers. It answers GET or HEAD for the
 * page, the status, the metrics or the event feed, and closes on error or time limit. Each time
 * the view calls the listener set in Start, at most one WakeFeeds is queued to the server's
 * thread, and it pumps every live feed with the events after its last id. The destructor unhooks
 * the listener, then closes the acceptor and stops the io_context on that thread before joining
 * it.
 */
#include "station/http/http_server.h"

#include <atomic>
#include <charconv>
#include <list>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "platform/stop_signals.h"
#include "station/http/http_socket.h"
#include "station/http/station_page.h"
#include "station/http/station_view.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kJsonType = "application/json";
// The content type of the Prometheus text exposition format, version 0.0.4.
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";

// The slots' child processes must not hold the station's port: a socket is never inherited.
template <class TSocket>
void KeepFromChildren(TSocket& socket)
{
    KeepSocketFromChildren(static_cast<std::uintptr_t>(socket.native_handle()));
}

// Only a whole decimal number up to 65535 is taken: "", "80x", "-1" and "70000" fail. "0" passes,
// and Start then binds a port the system picks, which Bound reports.
bool ParsePort(std::string_view sv, unsigned short& nPort)
{
    unsigned nValue = 0;
    const auto [pEnd, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), nValue);
    if (sv.empty() || ec != std::errc() || pEnd != sv.data() + sv.size() || nValue > 65535)
        return false;
    nPort = static_cast<unsigned short>(nValue);
    return true;
}

// A host name taken for the address it stands for, when that is this computer's loopback alone
// (a name of the network could say nothing of which interface is meant). The system's resolver
// (getaddrinfo, through Asio) reads it; IPv4 is preferred where the name has both loopbacks.
bool ResolveLoopbackName(const std::string& strText, const std::string& strName, unsigned short nPort,
                         CHttpEndpoint& endpoint, std::string& strError)
{
    const std::string strInstead = "give a numeric address, such as 127.0.0.1:" + std::to_string(nPort) +
                                   ", or 0.0.0.0:" + std::to_string(nPort) + " for every interface";
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    boost::system::error_code ec;
    // Not address_configured: a machine without a network has its loopback all the same.
    const auto results = resolver.resolve(strName, std::to_string(nPort), tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) {
        strError = "invalid --http address '" + strText + "' (" + strName + ": " +
                   (ec ? ec.message() : std::string("no address")) + "; " + strInstead + ")";
        return false;
    }
    std::optional<asio::ip::address> chosen;
    // Every address the name resolves to must be a loopback. One that is not refuses the name
    // altogether, so "localhost" passes but a name that also resolves to a network address does
    // not.
    for (const auto& entry : results) {
        const asio::ip::address address = entry.endpoint().address();
        if (!address.is_loopback()) {
            strError = "invalid --http address '" + strText + "' (" + strName + " is " + address.to_string() +
                       ", not this computer's loopback: " + strInstead + ")";
            return false;
        }
        if (!chosen || (chosen->is_v6() && address.is_v4()))
            chosen = address;
    }
    // chosen is set here, because the loop ran at least once over a non-empty result.
    endpoint.strAddress = chosen->to_string();
    endpoint.nPort = nPort;
    strError.clear();
    return true;
}

}  // namespace

bool ParseHttpEndpoint(const std::string& strText, CHttpEndpoint& endpoint, std::string& strError)
{
    // The error is set first, so every early false return carries this message; success clears it.
    strError = "invalid --http address '" + strText + "' (PORT, ADDRESS:PORT or [IPV6-ADDRESS]:PORT)";
    // A port alone, such as "8080", leaves svPort as the whole text and binds 127.0.0.1.
    std::string strAddress = "127.0.0.1";
    std::string_view svPort = strText;
    bool bV6 = false;
    if (!strText.empty() && strText[0] == '[') {
        // For "[::1]:8080", "]:" is at 4, so the address is "::1" (from 1, three characters) and
        // the port is "8080".
        const std::size_t nClose = strText.find("]:");
        if (nClose == std::string::npos)
            return false;
        strAddress = strText.substr(1, nClose - 1);
        svPort = std::string_view(strText).substr(nClose + 2);
        bV6 = true;
    } else if (const std::size_t nColon = strText.find(':'); nColon != std::string::npos) {
        strAddress = strText.substr(0, nColon);
        svPort = std::string_view(strText).substr(nColon + 1);
    }
    unsigned short nPort = 0;
    if (!ParsePort(svPort, nPort))
        return false;
    boost::system::error_code ec;
    const asio::ip::address address = asio::ip::make_address(strAddress, ec);
    // Text outside brackets that is not a numeric address, and not empty, is tried as a loopback
    // host name. ":8080" leaves the address empty and is refused below.
    if (ec && !bV6 && !strAddress.empty())
        return ResolveLoopbackName(strText, strAddress, nPort, endpoint, strError);
    if (ec || address.is_v6() != bV6)
        return false;
    endpoint.strAddress = strAddress;
    endpoint.nPort = nPort;
    strError.clear();
    return true;
}

std::string EndpointText(const CHttpEndpoint& endpoint)
{
    // Any colon marks IPv6, which gets its brackets back: "::1" with port 80 gives "[::1]:80".
    const bool bV6 = endpoint.strAddress.find(':') != std::string::npos;
    return (bV6 ? "[" + endpoint.strAddress + "]" : endpoint.strAddress) + ":" + std::to_string(endpoint.nPort);
}

class CHttpSession;

// State shared by the sessions, the accept loop and the view's listener. The io_context's
// concurrency hint is 1, for the one thread Start creates to run it.
struct CHttpServer::CImpl {
    CImpl(CStationView& view, CHttpLimits limits) : view(view), limits(limits) {}

    void Accept();
    void WakeFeeds();

    CStationView& view;
    const CHttpLimits limits;
    // Used on the server's thread only (and by the handlers destroyed with the io_context).
    std::size_t nConnections = 0;
    // The feeds StartFeed registered, held weakly so a closed session is still freed; WakeFeeds
    // drops the expired entries.
    std::list<std::weak_ptr<CHttpSession>> listFeeds;
    // The listener sets this when it posts a wake, and the server's thread clears it before
    // WakeFeeds runs. A burst of view changes therefore queues one wake, and a change after the
    // clear queues another.
    std::atomic<bool> bWakePosted {false};
    // The address and port actually bound, which Start fills in for Bound.
    CHttpEndpoint bound;

    // Members are destroyed in reverse order, so nConnections and listFeeds, declared before ioc,
    // still exist when the io_context's remaining handlers are destroyed. Sessions freed then
    // still decrement the count.
    asio::io_context ioc {1};
    tcp::acceptor acceptor {ioc};
    asio::steady_timer acceptRetry {ioc};
    std::thread thread;
};

// One connection: requests read one after another (keep-alive), each answered whole; or, once it
// asked for /api/v1/events, the event feed until either side ends it.
class CHttpSession : public std::enable_shared_from_this<CHttpSession> {
public:
    // The read buffer may grow to twice the header limit. Each session counts itself in
    // nConnections for as long as it lives, and Accept checks that count against nMaxConnections.
    CHttpSession(CHttpServer::CImpl& server, tcp::socket socket)
        : m_server(server), m_stream(std::move(socket)), m_buffer(2 * server.limits.nHeaderLimit), m_timer(server.ioc)
    {
        ++m_server.nConnections;
    }
    ~CHttpSession() { --m_server.nConnections; }

    // Each request gets a fresh parser, because a Beast parser handles one message. The stream's
    // deadline bounds the whole header read.
    void Read()
    {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_server.limits.nHeaderLimit));
        m_stream.expires_after(m_server.limits.requestTime);
        // The handler's shared_ptr keeps the session alive while the read is pending; sessions are
        // owned only by such handlers.
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    // New events in the view (or a keep-alive due): queue them and write.
    void Pump()
    {
        if (m_bClosed)
            return;
        std::vector<CStationView::CEvent> vecEvents;
        if (!m_server.view.EventsAfter(m_nLastSent, vecEvents)) {
            // Behind the history: whatever it missed is gone; it starts again from the status.
            Close();
            return;
        }
        for (const CStationView::CEvent& event : vecEvents) {
            // Server-sent events framing: an id line, a data line and a blank line. A client that
            // reconnects sends the last id back as Last-Event-ID.
            m_strPending += "id: " + std::to_string(event.nId) + "\ndata: " + event.strData + "\n\n";
            m_nLastSent = event.nId;
        }
        // A client that reads too slowly lets unsent text pile up; past nFeedBacklogBytes it is
        // disconnected rather than buffered without limit.
        if (m_strPending.size() > m_server.limits.nFeedBacklogBytes) {
            Close();
            return;
        }
        WriteFeed();
    }

private:
    void OnHeader(beast::error_code ec)
    {
        // A header past header_limit, or past the buffer's maximum, gets 431 and the connection
        // closes.
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            Respond(http::status::request_header_fields_too_large, kTextType, "request header too large\n", false, false);
            return;
        }
        if (ec) {
            // A request that does not parse gets an answer; a client gone, cut off by the time
            // limit or failing on the socket gets none.
            const bool bMalformed = ec != http::error::end_of_stream &&
                                    &ec.category() == &http::make_error_code(http::error::bad_method).category();
            // Malformed means an error in Beast's HTTP error category other than end_of_stream.
            // Socket and timeout errors belong to other categories and close silently.
            if (bMalformed)
                Respond(http::status::bad_request, kTextType, "bad request\n", false, false);
            else
                Close();
            return;
        }
        const auto& request = m_parser->get();
        // A body is never read: the connection ends after the answer.
        const bool bKeepAlive = request.keep_alive() && m_parser->is_done();
        const bool bHead = request.method() == http::verb::head;
        // Any other method gets 405 with an Allow header, and the connection closes.
        if (request.method() != http::verb::get && !bHead) {
            Respond(http::status::method_not_allowed, kTextType, "only GET and HEAD\n", false, false);
            return;
        }
        std::string_view svTarget(request.target().data(), request.target().size());
        // The query is cut off before matching, so "/api/v1/status?x=1" finds the status.
        svTarget = svTarget.substr(0, svTarget.find('?'));
        // Only the page may be cached (bNoStore false); every other answer carries Cache-Control:
        // no-store.
        if (svTarget == "/")
            Respond(http::status::ok, "text/html; charset=utf-8",
                    std::string(reinterpret_cast<const char*>(g_stationPage), g_stationPage_size), bKeepAlive, bHead, false);
        else if (svTarget == "/api/v1/status")
            Respond(http::status::ok, kJsonType, m_server.view.StatusJson(), bKeepAlive, bHead);
        else if (svTarget == "/metrics")
            Respond(http::status::ok, kMetricsType, m_server.view.MetricsText(), bKeepAlive, bHead);
        else if (svTarget == "/api/v1/events")
            StartFeed(request, bHead);
        else
            Respond(http::status::not_found, kTextType, "not found\n", bKeepAlive, bHead);
    }

    void Respond(http::status eStatus, const char* pszType, std::string strBody, bool bKeepAlive, bool bHead,
                 bool bNoStore = true)
    {
        // 11 is HTTP/1.1. The completion handler captures the response and the serializer, which
        // keeps them alive until the write ends.
        auto response = std::make_shared<http::response<http::string_body>>(eStatus, 11);
        response->set(http::field::content_type, pszType);
        response->set("X-Content-Type-Options", "nosniff");
        if (bNoStore)
            response->set(http::field::cache_control, "no-store");
        if (eStatus == http::status::method_not_allowed)
            response->set(http::field::allow, "GET, HEAD");
        response->keep_alive(bKeepAlive);
        response->body() = std::move(strBody);
        response->prepare_payload();
        if (bHead)
            response->body().clear();  // the length stays that of the body a GET would get
        m_stream.expires_after(m_server.limits.writeTime);
        auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
        // With split set, async_write_header sends the header alone, so the emptied body is never
        // written.
        if (bHead)
            serializer->split(true);
        auto fnDone = [self = shared_from_this(), response, serializer, bKeepAlive](beast::error_code ec, std::size_t) {
            // After a keep-alive answer the same session reads the next request; an error or a
            // closing answer closes it instead.
            if (!ec && bKeepAlive)
                self->Read();
            else
                self->Close();
        };
        if (bHead)
            http::async_write_header(m_stream, *serializer, std::move(fnDone));
        else
            http::async_write(m_stream, *serializer, std::move(fnDone));
    }

    void StartFeed(const http::request<http::empty_body>& request, bool bHead)
    {
        // The feed's header is written by hand with Connection: close, since the stream has no
        // length and ends only with the connection.
        std::string strHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                              "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
        // HEAD gets the header alone: m_bClosing makes the write's handler close once it is sent.
        if (bHead) {
            m_strPending = std::move(strHead);
            m_bClosing = true;
            WriteFeed();
            return;
        }
        // "retry: 3000" asks the client to wait three seconds before reconnecting.
        m_strPending = std::move(strHead) + "retry: 3000\n\n";
        const auto it = request.find("Last-Event-ID");
        if (it == request.end()) {
            // A client without Last-Event-ID gets only events newer than the newest one now, none
            // of the history.
            m_nLastSent = m_server.view.LastId();
        } else {
            const std::string_view svId(it->value().data(), it->value().size());
            std::uint64_t nId = 0;
            const auto [pEnd, ec] = std::from_chars(svId.data(), svId.data() + svId.size(), nId);
            std::vector<CStationView::CEvent> vecIgnored;
            // The id must be digits with nothing after: "42" passes, while "42a" and "" do not and
            // lead to resync.
            const bool bValid = ec == std::errc() && pEnd == svId.data() + svId.size();
            // EventsAfter only checks here that the id is still in the history; the events it
            // finds are dropped, and Pump fetches them again.
            if (bValid && m_server.view.EventsAfter(nId, vecIgnored)) {
                m_nLastSent = nId;
            } else {
                // Missed more than the history holds (or ids of an earlier run): start from the status.
                m_nLastSent = m_server.view.LastId();
                m_strPending += "event: resync\ndata: {}\n\n";
            }
        }
        // Registered before the first Pump, so wakes from then on reach this feed.
        m_server.listFeeds.push_back(weak_from_this());
        KeepAlive();
        Pump();
    }

    void KeepAlive()
    {
        // The timer re-arms itself after each firing. Close's cancel ends the chain, because the
        // handler then sees an error or m_bClosed.
        m_timer.expires_after(m_server.limits.keepAlive);
        m_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->m_bClosed)
                return;
            // A line starting with a colon is an SSE comment, which the client ignores but which
            // keeps the connection busy. Pump sends it along with any new events.
            self->m_strPending += ": keep-alive\n\n";
            self->Pump();
            self->KeepAlive();
        });
    }

    void WriteFeed()
    {
        // At most one write is in flight. Text arriving meanwhile waits in m_strPending, and the
        // completion handler calls WriteFeed again to send it.
        if (m_bWriting || m_bClosed || m_strPending.empty())
            return;
        m_bWriting = true;
        // The swap hands the pending text to m_strWriting, which must stay unchanged until
        // async_write completes, since the buffer points into it.
        m_strWriting.swap(m_strPending);
        m_strPending.clear();
        m_stream.expires_after(m_server.limits.writeTime);
        asio::async_write(m_stream, asio::buffer(m_strWriting), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->m_bWriting = false;
            self->m_strWriting.clear();
            if (ec || self->m_bClosing) {
                self->Close();
                return;
            }
            self->WriteFeed();
        });
    }

    void Close()
    {
        // Close can be reached several times (a write error, a failed read, Pump). Only the first
        // call acts, and m_bClosed also stops Pump, WriteFeed and the keep-alive chain.
        if (m_bClosed)
            return;
        m_bClosed = true;
        m_timer.cancel();
        beast::error_code ec;
        // Shutdown errors are ignored. close() cancels the pending operations, and their handlers
        // then run with an error and drop their hold on the session.
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        m_stream.close();
    }

    CHttpServer::CImpl& m_server;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    asio::steady_timer m_timer;
    // The event feed.
    std::uint64_t m_nLastSent = 0;
    std::string m_strPending;
    std::string m_strWriting;
    bool m_bWriting = false;
    bool m_bClosing = false;
    bool m_bClosed = false;
};

void CHttpServer::CImpl::Accept()
{
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // The destructor's closing of the acceptor ends the accept loop here.
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors or memory, say: try again a little later rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](beast::error_code ecWait) {
                if (!ecWait)
                    Accept();
            });
            return;
        }
        // A connection over nMaxConnections is shut and closed at once with no answer, and
        // accepting goes on.
        if (nConnections >= limits.nMaxConnections) {
            beast::error_code ecIgnored;
            socket.shutdown(tcp::socket::shutdown_both, ecIgnored);
            socket.close(ecIgnored);
        } else {
            KeepFromChildren(socket);
            std::make_shared<CHttpSession>(*this, std::move(socket))->Read();
        }
        Accept();
    });
}

void CHttpServer::CImpl::WakeFeeds()
{
    // Each live feed gets a Pump; sessions that are gone are removed from the list as the walk
    // meets them.
    for (auto it = listFeeds.begin(); it != listFeeds.end();) {
        if (const std::shared_ptr<CHttpSession> session = it->lock()) {
            session->Pump();
            ++it;
        } else {
            it = listFeeds.erase(it);
        }
    }
}

CHttpServer::CHttpServer(CStationView& view, CHttpLimits limits) : m_pImpl(std::make_unique<CImpl>(view, limits)) {}

CHttpServer::~CHttpServer()
{
    // The listener is cleared first, so the view stops posting wakes to an io_context that is
    // about to stop.
    m_pImpl->view.SetListener({});
    if (m_pImpl->thread.joinable()) {
        // The acceptor is closed and the io_context stopped on the server's thread, which keeps
        // the acceptor used from one thread; join then waits for run() to return.
        asio::post(m_pImpl->ioc, [this] {
            beast::error_code ec;
            m_pImpl->acceptor.close(ec);
            m_pImpl->ioc.stop();
        });
        m_pImpl->thread.join();
    }
}

bool CHttpServer::Start(const CHttpEndpoint& endpoint, std::string& strError)
{
    boost::system::error_code ec;
    // An address that does not parse leaves ec set, and every step below is skipped down to the
    // error.
    const asio::ip::address address = asio::ip::make_address(endpoint.strAddress, ec);
    tcp::acceptor& acceptor = m_pImpl->acceptor;
    const tcp::endpoint where(address, endpoint.nPort);
    if (!ec)
        acceptor.open(where.protocol(), ec);
    if (!ec)
        KeepFromChildren(acceptor);
    // A restarted station gets its port back while the last run's connections linger in TIME_WAIT.
    if (!ec && ReuseListeningAddress())
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(where, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    // On any failure strError gets the system's message and the acceptor is closed. No listener is
    // set and no thread is started, so the destructor has nothing to join.
    if (ec) {
        strError = ec.message();
        beast::error_code ecIgnored;
        acceptor.close(ecIgnored);
        return false;
    }
    // Read back after bind, so a request for port 0 reports the port the system picked.
    const tcp::endpoint local = acceptor.local_endpoint(ec);
    m_pImpl->bound.strAddress = local.address().to_string();
    m_pImpl->bound.nPort = local.port();
    // The listener captures the CImpl pointer; the destructor clears the listener before CImpl is
    // freed.
    CImpl* pImpl = m_pImpl.get();
    m_pImpl->view.SetListener([pImpl] {
        // exchange(true) returns the old flag, so only a call that finds it false posts. Many
        // calls before the server's thread runs give a single WakeFeeds.
        if (!pImpl->bWakePosted.exchange(true))
            asio::post(pImpl->ioc, [pImpl] {
                // Cleared before WakeFeeds, so an event arriving while it runs posts another wake
                // instead of being missed.
                pImpl->bWakePosted = false;
                pImpl->WakeFeeds();
            });
    });
    // The first accept is queued before the thread starts, so run() has work and does not return
    // at once.
    m_pImpl->Accept();
    {
        // The stop signals go to the station's threads, which act on them; this one never takes them.
        CStopSignalsHeld held;
        m_pImpl->thread = std::thread([pImpl] { pImpl->ioc.run(); });
    }
    return true;
}

CHttpEndpoint CHttpServer::Bound() const
{
    return m_pImpl->bound;
}
