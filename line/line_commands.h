#pragma once
// tarnwick-line's commands against the line's database: each one statement or one transaction,
// every outside value a parameter. Output to fpOut, reasons to fpErr ("tarnwick-line: ...").
//
// Threads: the main thread.

#include <cstdio>

#include "line/line_options.h"
#include "linedb/line_db.h"

// Runs options' command; its exit status (0 done, 1 refused, 2 not started).
int RunLineCommand(const CLineOptions& options, CLineDb& db, std::FILE* fpOut, std::FILE* fpErr);
