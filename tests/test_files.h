#pragma once
// Test data and files: a reproducible byte pattern, and whole-file binary reads and writes.

#include <cstddef>
#include <filesystem>
#include <string>

std::string MakePattern(std::size_t nSize, unsigned nSeed);
void WriteBinaryFile(const std::filesystem::path& path, const std::string& strData);
std::string ReadBinaryFile(const std::filesystem::path& path);
