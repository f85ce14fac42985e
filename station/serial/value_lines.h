#pragma once
// A file of values, one a line, as lists of numbers and secret pools are written: blank lines
// skipped, a '\r' before a line's end ignored, a refusal naming the file and the line. Plain
// function: any thread, nothing kept.

#include <cstddef>
#include <functional>
#include <string>

// Told each value line in the file's order with its line number (from 1); false (with strError,
// the reason alone) refuses the file.
using ValueLine = std::function<bool(const std::string& strLine, std::size_t nLine, std::string& strError)>;

// Reads strPath and tells onLine each value line. False with strError: the file not read, or
// "PATH: line N: reason" for the line refused.
bool ForEachValueLine(const std::string& strPath, const ValueLine& onLine, std::string& strError);
