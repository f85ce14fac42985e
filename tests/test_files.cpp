/*
 * Provides the same seeded pattern and whole-file binary helpers as the support library, without
 * its scratch folders or test images.
 */
#include "tests/test_files.h"

#include <fstream>
#include <iterator>
#include <random>

std::string MakePattern(std::size_t nSize, unsigned nSeed)
{
    std::mt19937 rng(nSeed);
    std::string strData(nSize, '\0');
    for (auto& c : strData)
        c = static_cast<char>(rng() & 0xFF);
    return strData;
}

void WriteBinaryFile(const std::filesystem::path& path, const std::string& strData)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(strData.data(), static_cast<std::streamsize>(strData.size()));
}

std::string ReadBinaryFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // Binary mode translates no byte; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
