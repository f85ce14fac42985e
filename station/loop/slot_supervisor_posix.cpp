// Slots on Linux: each child's standard output and error read through pipes, polled on the
// caller's thread; its standard input /dev/null (--station=enter takes one port only).
#include "station/loop/slot_supervisor.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_spawn.h"
#include "platform/line_splitter.h"
#include "station/board/board_result.h"

namespace {

// When the start fails, pid and both descriptors stay -1 and nExit is set to kExitNotStarted.
// aLines holds each stream's unfinished line between reads.
struct CSlot {
    std::string strLabel;
    pid_t pid = -1;
    int afd[2] = {-1, -1};  // the child's standard output and error, read here
    CLineSplitter aLines[2];
    int nExit = -1;
};

bool StartSlot(const std::string& strProgram, const CSlotChild& child, CSlot& slot, std::string& strError)
{
    int aOut[2] = {-1, -1};
    int aErr[2] = {-1, -1};
    // O_CLOEXEC keeps this slot's pipe ends out of children started later. If the second pipe
    // fails, the first one's ends are closed below, and -1 entries are skipped.
    if (::pipe2(aOut, O_CLOEXEC) != 0 || ::pipe2(aErr, O_CLOEXEC) != 0) {
        strError = std::string("pipe: ") + std::strerror(errno);
        for (int fd : {aOut[0], aOut[1], aErr[0], aErr[1]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    CChildSpawn spawn;
    spawn.strExe = strProgram;
    spawn.vecArgs = child.vecArgs;
    spawn.bNullStdin = true;
    spawn.afd[STDOUT_FILENO] = aOut[1];
    spawn.afd[STDERR_FILENO] = aErr[1];
    slot.pid = SpawnChild(spawn, strError);
    ::close(aOut[1]);
    ::close(aErr[1]);
    if (slot.pid < 0) {
        ::close(aOut[0]);
        ::close(aErr[0]);
        return false;
    }
    slot.afd[0] = aOut[0];
    slot.afd[1] = aErr[0];
    return true;
}

// Passes on the whole lines read so far (bEnd: and the rest, the pipe having closed): standard
// output's objects to the sinks, standard error's lines as they are.
void PassLines(CSlot& slot, int nStream, CStationEvents& events, const SlotPrint& print, bool bEnd)
{
    CLineSplitter& lines = slot.aLines[nStream];
    std::string strLine;
    const auto pass = [&] {
        if (nStream == 0)
            PassSlotOutput(slot.strLabel, strLine, events, print);
        else
            PassSlotError(slot.strLabel, strLine, print);
    };
    while (lines.Next(strLine))
        pass();
    if (bEnd && lines.Rest(strLine))
        pass();
}

}  // namespace

int SuperviseSlots(const std::string& strProgram, const std::vector<CSlotChild>& vecChildren, CStationClock& clock,
                   CStationEvents& events, const SlotPrint& print)
{
    std::vector<CSlot> vecSlots(vecChildren.size());
    for (std::size_t i = 0; i < vecSlots.size(); ++i) {
        vecSlots[i].strLabel = vecChildren[i].strLabel;
        std::string strError;
        if (!StartSlot(strProgram, vecChildren[i], vecSlots[i], strError)) {
            print(TextStream::Err, "[" + vecSlots[i].strLabel + "] tarnwick-flash: cannot start the slot: " + strError + "\n");
            // With no pid and no descriptors, this slot is never polled, signalled or waited for.
            vecSlots[i].nExit = kExitNotStarted;
        }
    }

    bool bStopSent = false;
    for (;;) {
        // StopExit is asked on each pass, at most about 100 ms apart because of the poll time-out.
        // The stop is sent once only.
        if (!bStopSent && clock.StopExit() != 0) {
            // Ctrl+C at a terminal reaches the children by itself; a signal sent to us alone
            // is passed on.
            for (const CSlot& slot : vecSlots)
                if (slot.pid > 0)
                    ::kill(slot.pid, SIGINT);
            bStopSent = true;
        }
        std::vector<pollfd> vecPoll;
        std::vector<std::pair<std::size_t, int>> vecWhich;
        for (std::size_t i = 0; i < vecSlots.size(); ++i) {
            for (int n = 0; n < 2; ++n) {
                if (vecSlots[i].afd[n] >= 0) {
                    vecPoll.push_back({vecSlots[i].afd[n], POLLIN, 0});
                    vecWhich.emplace_back(i, n);
                }
            }
        }
        // The loop ends when every pipe has closed, not when the processes exit, so output written
        // just before exit is still read.
        if (vecPoll.empty())
            break;
        const int nReady = ::poll(vecPoll.data(), vecPoll.size(), 100);
        // On a time-out or an interrupted poll, the loop goes round again so the clock is looked
        // at.
        if (nReady <= 0)
            continue;
        // vecWhich maps each poll entry back to its slot and stream, 0 for output and 1 for error.
        for (std::size_t k = 0; k < vecPoll.size(); ++k) {
            if (vecPoll[k].revents == 0)
                continue;
            CSlot& slot = vecSlots[vecWhich[k].first];
            const int n = vecWhich[k].second;
            char szBuf[4096];
            // Each ready descriptor gets one read per pass. A hang-up with data left still reads
            // it, and end-of-file arrives as a zero-byte read.
            const ssize_t nRead = ::read(slot.afd[n], szBuf, sizeof szBuf);
            if (nRead > 0) {
                slot.aLines[n].Append(szBuf, static_cast<std::size_t>(nRead));
                PassLines(slot, n, events, print, false);
            } else if (nRead == 0 || (errno != EINTR && errno != EAGAIN)) {
                PassLines(slot, n, events, print, true);
                ::close(slot.afd[n]);
                slot.afd[n] = -1;
            }
        }
    }

    std::vector<int> vecExits;
    for (CSlot& slot : vecSlots) {
        if (slot.pid > 0) {
            int nStatus = 0;
            // This is reached only after both pipes have closed. It blocks until the child ends
            // and retries on EINTR.
            while (::waitpid(slot.pid, &nStatus, 0) < 0 && errno == EINTR) {
            }
            // A child ended by a signal, such as an unhandled SIGINT, counts as kExitFailed.
            slot.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : kExitFailed;
        }
        // Slots that never started add kExitNotStarted, which SlotsExit then returns.
        vecExits.push_back(slot.nExit);
    }
    return SlotsExit(vecExits);
}
