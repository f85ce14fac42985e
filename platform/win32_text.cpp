/*
 * Converts between UTF-8 or the process's code page and UTF-16 with the system's two-pass calls:
 * the first asks for the length, and the second fills a string of that size. SystemMessage fetches
 * the system's wide text for an error code, trims the blanks at its end and converts it.
 */
#include "platform/win32_text.h"

namespace {

std::wstring Widen(UINT nCodePage, std::string_view strText)
{
    // The calls refuse an empty input rather than return nothing.
    if (strText.empty())
        return {};
    const int nIn = static_cast<int>(strText.size());
    // The length is given explicitly, so an embedded NUL is converted like any character and no
    // terminator is added.
    const int nChars = MultiByteToWideChar(nCodePage, 0, strText.data(), nIn, nullptr, 0);
    // A result of zero means the call failed, and the result is then empty.
    if (nChars <= 0)
        return {};
    std::wstring strWide(static_cast<std::size_t>(nChars), L'\0');
    MultiByteToWideChar(nCodePage, 0, strText.data(), nIn, strWide.data(), nChars);
    return strWide;
}

std::string Narrow(UINT nCodePage, std::wstring_view strWide)
{
    if (strWide.empty())
        return {};
    const int nIn = static_cast<int>(strWide.size());
    const int nBytes = WideCharToMultiByte(nCodePage, 0, strWide.data(), nIn, nullptr, 0, nullptr, nullptr);
    if (nBytes <= 0)
        return {};
    std::string strText(static_cast<std::size_t>(nBytes), '\0');
    WideCharToMultiByte(nCodePage, 0, strWide.data(), nIn, strText.data(), nBytes, nullptr, nullptr);
    return strText;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view strUtf8) { return Widen(CP_UTF8, strUtf8); }

std::wstring WideFromAnsi(std::string_view strText) { return Widen(CP_ACP, strText); }

std::string Utf8FromWide(std::wstring_view strWide) { return Narrow(CP_UTF8, strWide); }

std::string SystemMessage(DWORD dwError, UINT nCodePage)
{
    // The wide call, converted here: the 8-bit one answers only in the process's code page.
    wchar_t* pszText = nullptr;
    const DWORD dwFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // pszText, hence the cast of &pszText. LocalFree releases it below.
    const DWORD nLen = FormatMessageW(dwFlags, nullptr, dwError, 0, reinterpret_cast<wchar_t*>(&pszText), 0, nullptr);
    const std::wstring_view strText = pszText != nullptr ? std::wstring_view(pszText, nLen) : std::wstring_view();
    // For "Access is denied.\r\n", nEnd lands on the period, which stays while the line break
    // goes. No text, or only blanks, gives npos and the "error N" fallback.
    const std::size_t nEnd = strText.find_last_not_of(L" \t\r\n");
    const std::string strMessage =
        nEnd == std::wstring_view::npos ? std::string() : Narrow(nCodePage, strText.substr(0, nEnd + 1));
    LocalFree(pszText);
    return strMessage.empty() ? "error " + std::to_string(dwError) : strMessage;
}
