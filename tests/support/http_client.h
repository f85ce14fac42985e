#pragma once
// A plain HTTP client over a TCP socket for the tests of the station's server: raw requests, hostile
// ones included, and the reading of an event feed as it comes.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

// One connection to 127.0.0.1:nPort.
class CHttpConnection {
public:
    explicit CHttpConnection(unsigned short nPort);
    ~CHttpConnection();
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // Sends all of strData; false when the connection would not take it.
    bool Send(const std::string& strData);
    // Reads until what was read holds strText at nFrom or later (true), or the server closed the
    // connection, or timeout passed (false).
    bool ReadUntil(const std::string& strText, std::chrono::milliseconds timeout, std::size_t nFrom = 0);
    // Reads until the server closes the connection (true) or timeout passes (false).
    bool ReadToClose(std::chrono::milliseconds timeout);
    const std::string& Received() const { return m_strReceived; }
    bool Closed() const { return m_bClosed; }

private:
    // One read of what is there, waiting up to timeout; false once closed or on time-out.
    bool ReadSome(std::chrono::milliseconds timeout);

    int m_fd = -1;
    std::string m_strReceived;
    bool m_bClosed = false;
};

struct CHttpReply {
    int nStatus = 0;                             // 0: no answer
    std::map<std::string, std::string> headers;  // names in lower case
    std::string strBody;
};

// Splits a whole answer (status line, header, body up to the end).
CHttpReply ParseReply(const std::string& strText);

// Sends a request of this method for this path (Connection: close) and reads the answer.
CHttpReply HttpRequest(unsigned short nPort, const std::string& strMethod, const std::string& strPath,
                       const std::string& strExtraHeaders = "");
