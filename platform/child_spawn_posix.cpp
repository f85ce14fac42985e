/*
 * Starts a child with posix_spawn once it has checked that the program can be run. It builds argv
 * from strExe and the arguments, and an environment from the parent's with mapEnv's names
 * replaced. File actions set up the three standard streams and the working folder, and attributes
 * clear the signal mask and can put SIGINT and SIGTERM back to their defaults. The caller's
 * descriptors are only duplicated into the child, never closed here.
 */
#include "platform/child_spawn.h"

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

// argv or envp: the strings kept alive by the caller, a null pointer at the end.
std::vector<char*> NullTerminated(std::vector<std::string>& vecText)
{
    std::vector<char*> vecPointers;
    for (std::string& str : vecText)
        vecPointers.push_back(str.data());
    vecPointers.push_back(nullptr);
    return vecPointers;
}

}  // namespace

pid_t SpawnChild(const CChildSpawn& spawn, std::string& strError)
{
    // A program that is not there is told here as well as by posix_spawn: under qemu-user the
    // child's failed exec does not come back to posix_spawn, and the child only exits with 127.
    if ((spawn.cwd.empty() || spawn.strExe.rfind('/', 0) == 0) && ::access(spawn.strExe.c_str(), X_OK) != 0) {
        strError = spawn.strExe + ": " + std::strerror(errno);
        return -1;
    }
    std::vector<std::string> vecArgText {spawn.strExe};
    vecArgText.insert(vecArgText.end(), spawn.vecArgs.begin(), spawn.vecArgs.end());
    std::vector<std::string> vecEnvText;
    for (char** pp = environ; *pp; ++pp) {
        const std::string strVar = *pp;
        // A name given in mapEnv is left out here and added with its new value below, so each name
        // appears once; the name is the text before the first '=', or the whole entry when it has
        // none.
        if (!spawn.mapEnv.count(strVar.substr(0, strVar.find('='))))
            vecEnvText.push_back(strVar);
    }
    for (const auto& [strKey, strValue] : spawn.mapEnv)
        vecEnvText.push_back(strKey + "=" + strValue);
    // The pointers point into vecArgText and vecEnvText, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> vecArgv = NullTerminated(vecArgText);
    std::vector<char*> vecEnv = NullTerminated(vecEnvText);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int nStream = 0; nStream < 3; ++nStream) {
        const int nFlags = nStream == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
        if (spawn.afd[nStream] >= 0)
            posix_spawn_file_actions_adddup2(&actions, spawn.afd[nStream], nStream);
        else if (!spawn.astrPath[nStream].empty())
            posix_spawn_file_actions_addopen(&actions, nStream, spawn.astrPath[nStream].c_str(), nFlags, 0644);
        else if (nStream == 0 && spawn.bNullStdin)
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (!spawn.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, spawn.cwd.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t setNone;
    sigemptyset(&setNone);
    // POSIX_SPAWN_SETSIGMASK with an empty set leaves the child with no blocked signal, even when
    // the calling thread blocks some.
    posix_spawnattr_setsigmask(&attr, &setNone);
    short nAttrFlags = POSIX_SPAWN_SETSIGMASK;
    if (spawn.bDefaultStopSignals) {
        sigset_t setStop;
        sigemptyset(&setStop);
        sigaddset(&setStop, SIGINT);
        sigaddset(&setStop, SIGTERM);
        posix_spawnattr_setsigdefault(&attr, &setStop);
        nAttrFlags |= POSIX_SPAWN_SETSIGDEF;
    }
    posix_spawnattr_setflags(&attr, nAttrFlags);

    pid_t pid = -1;
    // posix_spawn does not search PATH, so strExe must be a path. It returns the error number
    // instead of setting errno, hence strerror(nErr).
    const int nErr = ::posix_spawn(&pid, spawn.strExe.c_str(), &actions, &attr, vecArgv.data(), vecEnv.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (nErr != 0) {
        strError = spawn.strExe + ": " + std::strerror(nErr);
        return -1;
    }
    return pid;
}
