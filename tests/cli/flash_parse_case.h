#pragma once
// A line of tarnwick-flash's options as a table's case gives it: taken, or refused with a text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/flash_options.h"

// The options vecArgs give when pszError is null or empty (a refusal fails the test); none when
// the line is refused, once the refusal was checked to say pszError (taking it fails the test).
inline std::optional<CFlashOptions> ParseCaseLine(const std::vector<std::string>& vecArgs, const char* pszError)
{
    CFlashOptions options;
    std::string strError;
    const bool bTaken = ParseFlashOptions(vecArgs, options, strError);
    const std::string strLine = testing::PrintToString(vecArgs);
    if (pszError != nullptr && *pszError != '\0') {
        EXPECT_FALSE(bTaken) << strLine;
        EXPECT_NE(strError.find(pszError), std::string::npos) << strLine << ": " << strError;
        return std::nullopt;
    }
    EXPECT_TRUE(bTaken) << strLine << ": " << strError;
    if (!bTaken)
        return std::nullopt;
    return options;
}
