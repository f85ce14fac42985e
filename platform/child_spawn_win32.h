#pragma once
// Starting a child program on Windows, written once for the flasher's slots and the tests that run
// the flasher under Wine: its command line quoted as CommandLineToArgvW (and the C runtime) split
// it again, its standard streams, its folder and creation flags.
//
// Contract: SpawnChildWin32 may be called from any thread. It takes nothing over: the handles
// named stay the caller's, to close after the call; the process and thread handles it returns are
// the caller's to close. It does not wait for the child.

#include <string>
#include <vector>

#include <windows.h>

struct CChildSpawnWin32 {
    std::wstring strExe;                // the program's path (the command line's first word too)
    std::vector<std::wstring> vecArgs;  // the arguments, each quoted as needed
    std::wstring strArgLine;            // further arguments as one line, as written (quoted by the caller)
    std::wstring cwd;                   // empty: the parent's working folder
    // The standard streams (inheritable handles). With any of them set the child gets all three,
    // a null one as none.
    HANDLE ahStd[3] = {nullptr, nullptr, nullptr};
    // The child inherits the given streams and no other handle (not the parent's own output,
    // which a child outliving it would hold open); else every inheritable handle.
    bool bStreamsOnly = false;
    DWORD dwFlags = 0;                  // CreateProcess's: DETACHED_PROCESS, CREATE_SUSPENDED, ...
};

// Starts the child: true with pi filled, else false with GetLastError()'s code in dwError.
bool SpawnChildWin32(const CChildSpawnWin32& spawn, PROCESS_INFORMATION& pi, DWORD& dwError);

// One argument as CommandLineToArgvW (and the C runtime) will split it again: quoted when it is
// empty or holds a blank or a quote; backslashes doubled only where a quote follows them.
std::wstring QuoteArgument(const std::wstring& strArg);
