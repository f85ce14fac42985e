/*
 * Speaks HTTP/1.1 to a local server over a blocking TCP socket. CHttpConnection connects in its
 * constructor and leaves the descriptor at -1 on failure, which makes every later send or read
 * fail. Reads append to one buffer that ReadUntil and ReadToClose inspect. ParseReply splits a
 * finished answer into status, lower-cased headers and body, and HttpRequest chains these for a
 * one-shot request.
 */
#include "tests/support/http_client.h"

#include <cctype>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CHttpConnection::CHttpConnection(unsigned short nPort)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection closes the socket and leaves m_fd at -1, so Connected() reports false.
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CHttpConnection::~CHttpConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CHttpConnection::Send(const std::string& strData)
{
    std::size_t nSent = 0;
    while (m_fd >= 0 && nSent < strData.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error here instead of a SIGPIPE that
        // would end the test process.
        const ssize_t n = ::send(m_fd, strData.data() + nSent, strData.size() - nSent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes sent also counts as failure, so the loop cannot spin.
        if (n <= 0)
            return false;
        nSent += static_cast<std::size_t>(n);
    }
    // Also false when the connection never opened, since the loop is then skipped.
    return m_fd >= 0;
}

bool CHttpConnection::ReadSome(std::chrono::milliseconds timeout)
{
    if (m_fd < 0 || m_bClosed)
        return false;
    pollfd pfd {m_fd, POLLIN, 0};
    // A time-out or poll error returns false without marking the connection closed, so a later
    // read may still succeed.
    const int nReady = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    if (nReady <= 0)
        return false;
    char szBuf[16384];
    const ssize_t n = ::recv(m_fd, szBuf, sizeof szBuf, 0);
    if (n <= 0) {
        m_bClosed = true;  // the end, or a reset: either way the server is done with it
        return false;
    }
    m_strReceived.append(szBuf, static_cast<std::size_t>(n));
    return true;
}

bool CHttpConnection::ReadUntil(const std::string& strText, std::chrono::milliseconds timeout, std::size_t nFrom)
{
    const auto tEnd = std::chrono::steady_clock::now() + timeout;
    // nFrom lets a caller search only past text it has already matched.
    while (m_strReceived.find(strText, nFrom) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now());
        // False once the deadline passes or the server closes with the text still missing.
        if (left.count() <= 0 || !ReadSome(left))
            return m_strReceived.find(strText, nFrom) != std::string::npos;
    }
    return true;
}

bool CHttpConnection::ReadToClose(std::chrono::milliseconds timeout)
{
    const auto tEnd = std::chrono::steady_clock::now() + timeout;
    while (!m_bClosed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The result is ignored because a time-out is caught by the deadline check above and a
        // close ends the loop through m_bClosed.
        ReadSome(left);
    }
    return true;
}

CHttpReply ParseReply(const std::string& strText)
{
    CHttpReply reply;
    const std::size_t nEnd = strText.find("\r\n\r\n");
    // Text that does not start with the HTTP/1.1 status line, or lacks the blank line ending the
    // header, gives the empty reply with status 0.
    if (strText.rfind("HTTP/1.1 ", 0) != 0 || nEnd == std::string::npos)
        return reply;
    // The three digits after "HTTP/1.1 ": "HTTP/1.1 404 Not Found" gives 404.
    reply.nStatus = std::atoi(strText.substr(9, 3).c_str());
    // Header lines start after the status line and each runs to its CRLF; the last one ends at
    // nEnd.
    std::size_t nLine = strText.find("\r\n") + 2;
    while (nLine < nEnd) {
        const std::size_t nLineEnd = strText.find("\r\n", nLine);
        const std::string strLine = strText.substr(nLine, nLineEnd - nLine);
        const std::size_t nColon = strLine.find(':');
        if (nColon != std::string::npos) {
            std::string strName = strLine.substr(0, nColon);
            for (char& c : strName)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t nValue = nColon + 1;
            // Only spaces after the colon are skipped, and trailing ones stay in the value.
            while (nValue < strLine.size() && strLine[nValue] == ' ')
                ++nValue;
            reply.headers[strName] = strLine.substr(nValue);
        }
        nLine = nLineEnd + 2;
    }
    // The body is everything after the blank line, regardless of Content-Length or chunked
    // encoding.
    reply.strBody = strText.substr(nEnd + 4);
    return reply;
}

CHttpReply HttpRequest(unsigned short nPort, const std::string& strMethod, const std::string& strPath,
                       const std::string& strExtraHeaders)
{
    CHttpConnection connection(nPort);
    // Connection: close makes the server end the connection after its answer, which is what
    // ReadToClose waits for.
    if (!connection.Send(strMethod + " " + strPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                         strExtraHeaders + "\r\n"))
        return {};
    // Even after a time-out, whatever arrived is still parsed.
    connection.ReadToClose(std::chrono::seconds(30));
    return ParseReply(connection.Received());
}
