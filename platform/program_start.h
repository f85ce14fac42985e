#pragma once
// The frame a command-line program of ours starts in, the same for each: its arguments parsed, a
// line it refuses told as "PROGRAM: reason" with where the help is (exit status 2), --help and
// --version answered (0). What the program does with its options comes after, its own.
//
// Threads: the main thread, before any other is started.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// parse(vecArgs, options, strError) reads the arguments after the program's name into options,
// whose bHelp and bVersion say whether --help or --version was given; usage() is the --help text.
// The exit status to end with, or none when the program goes on with options.
template <class Options, class Parse, class Usage>
std::optional<int> StartProgram(const char* pszProgram, const char* pszVersion, int argc, char** argv,
                                Options& options, Parse parse, Usage usage)
{
    std::string strError;
    if (!parse(std::vector<std::string>(argv + 1, argv + argc), options, strError)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", pszProgram, strError.c_str(), pszProgram);
        return 2;
    }
    if (options.bHelp) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.bVersion) {
        std::printf("%s %s\n", pszProgram, pszVersion);
        return 0;
    }
    return std::nullopt;
}
