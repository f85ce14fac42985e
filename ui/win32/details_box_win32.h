#pragma once
// A message box with an expandable details area: the task dialog of common controls 6, with
// the box's caption, icon, text and single OK, and the details behind "Show Details...".

#include <windows.h>

#include <string>

// Shows the box modally over hOwner; false (nothing shown) where the system has no task dialog,
// so that the caller can fall back to a plain message box. The texts are in the process's code
// page, as every other string of the program.
bool ShowDetailsBox(HWND hOwner, const std::string& strText, const std::string& strCaption, unsigned nType,
                    const std::string& strDetail);
