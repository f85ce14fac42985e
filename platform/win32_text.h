#pragma once
// Windows only: text between the system's wide (UTF-16) calls and our 8-bit strings, and the
// system's text for an error code. Plain functions of their arguments: any thread, nothing kept.
//
// The conversions go by length, not up to a NUL (one inside is converted like any character),
// and never fail: an invalid UTF-8 sequence, or a surrogate without its partner in UTF-16, comes
// out as U+FFFD, as the system converts it, so that a bad byte in a name shows where it stood
// instead of cutting the name short. Empty in, empty out.

#include <windows.h>

#include <string>
#include <string_view>

std::wstring WideFromUtf8(std::string_view strUtf8);
std::string Utf8FromWide(std::wstring_view strWide);

// From the process's code page (CP_ACP), for the 8-bit strings the program takes and shows as the
// system gives them (paths, the dialog's texts).
std::wstring WideFromAnsi(std::string_view strText);

// What the system says for dwError (GetLastError), in the user's language, in nCodePage: CP_UTF8
// for what goes into JSON, logs and the console (tarnwick-flash), CP_ACP for texts the dialog
// shows through the 8-bit calls, as the rest of its strings are (UTF-8 only where the manifest's
// code page is honoured). The line break and blanks it ends with are taken off; its closing period
// stays, since a caller may add a hint in parentheses: "COM9: File not found. (no such port on
// this computer)". A code the system has no text for reads "error N" (N in decimal).
std::string SystemMessage(DWORD dwError, UINT nCodePage);
