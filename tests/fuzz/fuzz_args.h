#pragma once
// A fuzzer's input as a command line: the arguments are the pieces between NUL bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> SplitArgs(const std::uint8_t* pData, std::size_t nSize)
{
    std::vector<std::string> vecArgs;
    std::string strArg;
    for (std::size_t i = 0; i < nSize; ++i) {
        if (pData[i] == 0) {
            vecArgs.push_back(strArg);
            strArg.clear();
        } else {
            strArg.push_back(static_cast<char>(pData[i]));
        }
    }
    if (!strArg.empty())
        vecArgs.push_back(strArg);
    return vecArgs;
}
