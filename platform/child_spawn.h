#pragma once
// Starting a child program on Linux, written once for the flasher's slots, the simulated device's
// client and the tests that run whole programs.
//
// Contract: SpawnChild may be called from any thread of a process that has threads (it uses
// posix_spawn, never a bare fork). It takes nothing over: the descriptors named in a CChildSpawn
// stay the caller's, to close after the call. It does not wait for the child.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

struct CChildSpawn {
    std::string strExe;                               // the program's path (argv[0] too)
    std::vector<std::string> vecArgs;                 // the arguments after argv[0]
    std::map<std::string, std::string> mapEnv;        // set or replaced in the parent's environment
    std::filesystem::path cwd;                        // empty: the parent's working folder
    // Each standard stream: a descriptor of the parent put in its place (>= 0), else a file opened
    // there (stdin read-only, stdout/stderr created or truncated), else the parent's own. The
    // empty path with bNullStdin: /dev/null.
    int afd[3] = {-1, -1, -1};
    std::string astrPath[3];
    bool bNullStdin = false;
    // The child starts with no signal blocked, whatever the calling thread blocks; with this,
    // SIGINT and SIGTERM at their defaults too, so that a test runner's ignored signals still stop it.
    bool bDefaultStopSignals = false;
};

// Starts the child; its pid, or -1 with strError "program: reason".
pid_t SpawnChild(const CChildSpawn& spawn, std::string& strError);
