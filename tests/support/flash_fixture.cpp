/*
 * Runs a Python script through the shell and collects its output lines. A failure marker is added
 * when the process cannot start or exits with a non-zero status.
 */
#include "tests/support/flash_fixture.h"

#include <cstdio>

std::vector<std::string> PythonLines(const std::string& strScript, const std::vector<std::string>& vecArgs)
{
    // The script and each argument go inside single quotes, so none may contain one.
    std::string strCommand = "python3 -c '" + strScript + "'";
    for (const std::string& strArg : vecArgs)
        strCommand += " '" + strArg + "'";
    std::vector<std::string> vecLines;
    FILE* fp = ::popen(strCommand.c_str(), "r");
    if (!fp)
        return {"<python failed>"};
    std::string strOut;
    char szBuf[1024];
    while (std::fgets(szBuf, sizeof szBuf, fp))
        strOut += szBuf;
    const bool bFailed = ::pclose(fp) != 0;
    vecLines = SplitLines(strOut);
    if (bFailed)
        vecLines.push_back("<python failed>");
    return vecLines;
}
