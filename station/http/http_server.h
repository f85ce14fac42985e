#pragma once
// The station's read-only HTTP server (--http): the page at /, the status at /api/v1/status, the
// live events at /api/v1/events (Server-Sent Events) and the metrics at /metrics, all from a
// CStationView. Only GET and HEAD; anything else is 405, any other path 404.
//
// Threads: one thread of its own runs every connection; the station's thread only publishes into
// the view, which wakes this thread without waiting for it. A slow or hostile client never holds
// up the station or the other clients:
//   - at most nMaxConnections at once; one more is closed as soon as it is accepted;
//   - a request's header larger than nHeaderLimit is answered 431 and the connection closed;
//   - a request not read whole within requestTime (nothing sent, or an endless header) is cut off;
//   - a response or event not taken by the client within writeTime drops the client;
//   - an event-feed client whose unsent events pass nFeedBacklogBytes, or who fell behind the
//     view's history, is dropped (it reconnects and resynchronises from the status).
// Ownership: the server refers to the view, which must outlive it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

class CStationView;

struct CHttpEndpoint {
    std::string strAddress = "127.0.0.1";  // an IPv4 or IPv6 address, as written
    unsigned short nPort = 0;              // 0: the system picks one
};

// "PORT" (on 127.0.0.1), "ADDR:PORT" (IPv4), "[ADDR]:PORT" (IPv6), or "NAME:PORT" for a host name
// that stands for this computer's loopback alone ("localhost"), taken as the address it resolves
// to (IPv4 first). False with strError on anything else, saying why and which address to give. A
// name is resolved by the system (its hosts file, or DNS: this may block while that answers).
bool ParseHttpEndpoint(const std::string& strText, CHttpEndpoint& endpoint, std::string& strError);
// "127.0.0.1:8080", "[::1]:8080".
std::string EndpointText(const CHttpEndpoint& endpoint);

struct CHttpLimits {
    std::size_t nMaxConnections = 64;
    std::size_t nHeaderLimit = 8 * 1024;
    std::chrono::milliseconds requestTime {5000};
    std::chrono::milliseconds writeTime {30000};
    // A comment line on the event feed this often, so that proxies keep the connection and the
    // page notices a station that has gone.
    std::chrono::milliseconds keepAlive {15000};
    std::size_t nFeedBacklogBytes = 256 * 1024;
};

class CHttpServer {
public:
    explicit CHttpServer(CStationView& view, CHttpLimits limits = {});
    // Stops the server: every connection is closed and its thread ended.
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Listens on endpoint and starts serving. False with strError (the system's reason) when it
    // cannot listen there. Called once.
    bool Start(const CHttpEndpoint& endpoint, std::string& strError);
    // Where it listens, the port the system picked included.
    CHttpEndpoint Bound() const;

private:
    friend class CHttpSession;
    struct CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
