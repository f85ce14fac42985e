/*
 * Plays an XMODEM receiver on a descriptor following a ReceiverPlan. It sends optional junk and a
 * start byte, then collects 1024-byte frames, answering each with ACK or NAK, counting EOTs and
 * keeping stray bytes. A read that times out ends the transfer with what was received so far.
 */
#include "tests/support/scripted_receiver.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace {

// -1 on time-out or hang-up.
int ReadByteWithin(int fd, int nTimeoutMs)
{
    pollfd pfd {fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&pfd, 1, nTimeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !(pfd.revents & POLLIN))
            return -1;
        unsigned char by = 0;
        if (::read(fd, &by, 1) != 1)
            return -1;
        return by;
    }
}

void Send(int fd, const std::string& strData)
{
    if (!strData.empty())
        [[maybe_unused]] auto n = ::write(fd, strData.data(), strData.size());
}

}  // namespace

ReceivedTransfer ReceiveXmodem(int fd, const ReceiverPlan& plan)
{
    ReceivedTransfer result;
    Send(fd, plan.strJunk);
    if (plan.cStart)
        Send(fd, std::string(1, plan.cStart));
    // A start of 'C' means a two-byte check, anything else one byte. A frame is then STX, block,
    // complement, 1024 data bytes and the check: 1029 or 1028 bytes.
    const std::size_t nCheck = plan.cStart == 'C' ? 2 : 1;

    int nBlock = 1;
    int nCopy = 0;
    for (;;) {
        const int nByte = ReadByteWithin(fd, plan.nTimeoutMs);
        if (nByte < 0)
            return result;
        if (nByte == 0x04) {
            ++result.nEots;
            if (plan.bAckEot) {
                Send(fd, "\x06");
                return result;
            }
            continue;  // keep listening: a second EOT would show up here
        }
        if (nByte != 0x02) {
            result.strStray.push_back(static_cast<char>(nByte));
            continue;
        }
        std::string strFrame(1, '\x02');
        while (strFrame.size() < 3 + 1024 + nCheck) {
            const int n = ReadByteWithin(fd, plan.nTimeoutMs);
            if (n < 0)
                return result;
            strFrame.push_back(static_cast<char>(n));
        }
        result.vecFrames.push_back(strFrame);
        ++nCopy;
        // A negative nNakCopies NAKs every frame. Otherwise block nNakBlock is refused for its
        // first nNakCopies copies: block 2 with 1 NAKs its first copy and ACKs the retry.
        const bool bNak = plan.nNakCopies < 0 || (nBlock == plan.nNakBlock && nCopy <= plan.nNakCopies);
        Send(fd, bNak ? "\x15" : "\x06");
        if (!bNak) {
            ++nBlock;
            nCopy = 0;
        }
    }
}
