/*
 * Makes reproducible test data and per-test scratch folders: a seeded byte pattern, whole-file
 * binary reads and writes, and folders named after the running test, which WriteTestImages fills
 * with a typical run's images.
 */
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string TestFolderName()
{
    const auto* pInfo = testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test, current_test_info is null and the name is "no-test".
    std::string strName = pInfo ? std::string(pInfo->test_suite_name()) + "-" + pInfo->name() : "no-test";
    std::replace(strName.begin(), strName.end(), '/', '-');
    return strName;
}

CScratchDir::CScratchDir(const std::string& strPrefix, const std::filesystem::path& base)
{
    std::random_device random;
    // The random suffix keeps two runs of one test apart; anything already at the path is removed
    // first.
    m_path = base / (strPrefix + TestFolderName() + "-" + std::to_string(random()));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

CScratchDir::~CScratchDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

void WriteTestImages(const std::filesystem::path& dir, unsigned nSeed, std::string& strBoot, std::string& strFirmware)
{
    strBoot = MakePattern(4096, nSeed);
    // 2 * 1024 + 700 = 2748 bytes, which is two full 1024-byte blocks and a last block of 700.
    strFirmware = MakePattern(2 * 1024 + 700, nSeed + 1);
    std::filesystem::create_directories(dir);
    WriteBinaryFile(dir / "kestrobin.sdb", strBoot);
    WriteBinaryFile(dir / "fw.spb", strFirmware);
}
