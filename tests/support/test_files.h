#pragma once
// Test data and files: a reproducible byte pattern, whole-file binary reads and writes, a scratch
// folder per test, and the images of a typical run.

#include <cstddef>
#include <filesystem>
#include <string>

std::string MakePattern(std::size_t nSize, unsigned nSeed);
void WriteBinaryFile(const std::filesystem::path& path, const std::string& strData);
std::string ReadBinaryFile(const std::filesystem::path& path);

// The running test's full name as one folder name: "Suite-Name", a parameterised test's slashes
// flattened (a slash would nest folders that nobody removes).
std::string TestFolderName();

// A folder of the running test's own: base/<prefix><test name>-<random>, made afresh, and removed
// with everything in it when the object goes.
class CScratchDir {
public:
    explicit CScratchDir(const std::string& strPrefix,
                         const std::filesystem::path& base = std::filesystem::temp_directory_path());
    ~CScratchDir();
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The images of a typical run, written into dir as "kestrobin.sdb" and "fw.spb" and returned in
// strBoot and strFirmware: a 4 KiB bootloader and a firmware of three blocks, the last one short.
// nSeed tells one test's images from another's (the firmware uses nSeed + 1).
void WriteTestImages(const std::filesystem::path& dir, unsigned nSeed, std::string& strBoot, std::string& strFirmware);
