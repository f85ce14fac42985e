// Slots on Linux: each child is this program again (/proc/self/exe), its standard output and
// error read through pipes, its standard input closed (--station=enter takes one port only).
#include "cli/flash_slots.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/flash_platform.h"
#include "station/board/board_result.h"
#include "platform/child_spawn.h"
#include "platform/line_splitter.h"

namespace {

struct CSlot {
    std::string strPort;   // --port's value as given, for the child
    std::string strLabel;  // its name, else the port: what its lines are prefixed with
    pid_t pid = -1;
    int afd[2] = {-1, -1};  // the child's standard output and error, read here
    CLineSplitter aLines[2];
    int nExit = -1;
};

bool StartSlot(const std::string& strSelf, const std::vector<std::string>& vecArgs, CSlot& slot, std::string& strError)
{
    int aOut[2] = {-1, -1};
    int aErr[2] = {-1, -1};
    if (::pipe2(aOut, O_CLOEXEC) != 0 || ::pipe2(aErr, O_CLOEXEC) != 0) {
        strError = std::string("pipe: ") + std::strerror(errno);
        for (int fd : {aOut[0], aOut[1], aErr[0], aErr[1]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    CChildSpawn spawn;
    spawn.strExe = strSelf;
    spawn.vecArgs = SlotArgs(vecArgs, slot.strPort);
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
void PassLines(CSlot& slot, int nStream, CStationEvents& events, bool bEnd)
{
    CLineSplitter& lines = slot.aLines[nStream];
    std::string strLine;
    const auto pass = [&] {
        if (nStream == 0)
            PassSlotOutput(slot.strLabel, strLine, events);
        else
            PassSlotError(slot.strLabel, strLine);
    };
    while (lines.Next(strLine))
        pass();
    if (bEnd && lines.Rest(strLine))
        pass();
}

}  // namespace

int RunSlots(const std::vector<std::string>& vecArgs, const CFlashOptions& options, CStationEvents& events)
{
    char szSelf[4096];
    const ssize_t nSelf = ::readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    if (nSelf <= 0) {
        std::fprintf(stderr, "tarnwick-flash: /proc/self/exe: %s\n", std::strerror(errno));
        return kExitNotStarted;
    }
    const std::string strSelf(szSelf, static_cast<std::size_t>(nSelf));

    std::vector<CSlot> vecSlots(options.vecPorts.size());
    for (std::size_t i = 0; i < vecSlots.size(); ++i) {
        vecSlots[i].strPort = options.vecPorts[i];
        vecSlots[i].strLabel = SlotLabel(options.vecPorts[i]);
        std::string strError;
        if (!StartSlot(strSelf, vecArgs, vecSlots[i], strError)) {
            std::fprintf(stderr, "[%s] tarnwick-flash: cannot start the slot: %s\n", vecSlots[i].strLabel.c_str(),
                         strError.c_str());
            vecSlots[i].nExit = kExitNotStarted;
        }
    }

    bool bStopSent = false;
    for (;;) {
        if (!bStopSent && PendingStopExit() != 0) {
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
        if (vecPoll.empty())
            break;
        const int nReady = ::poll(vecPoll.data(), vecPoll.size(), 100);
        if (nReady <= 0)
            continue;
        for (std::size_t k = 0; k < vecPoll.size(); ++k) {
            if (vecPoll[k].revents == 0)
                continue;
            CSlot& slot = vecSlots[vecWhich[k].first];
            const int n = vecWhich[k].second;
            char szBuf[4096];
            const ssize_t nRead = ::read(slot.afd[n], szBuf, sizeof szBuf);
            if (nRead > 0) {
                slot.aLines[n].Append(szBuf, static_cast<std::size_t>(nRead));
                PassLines(slot, n, events, false);
            } else if (nRead == 0 || (errno != EINTR && errno != EAGAIN)) {
                PassLines(slot, n, events, true);
                ::close(slot.afd[n]);
                slot.afd[n] = -1;
            }
        }
    }

    std::vector<int> vecExits;
    for (CSlot& slot : vecSlots) {
        if (slot.pid > 0) {
            int nStatus = 0;
            while (::waitpid(slot.pid, &nStatus, 0) < 0 && errno == EINTR) {
            }
            slot.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : kExitFailed;
        }
        vecExits.push_back(slot.nExit);
    }
    return SlotsExit(vecExits);
}
