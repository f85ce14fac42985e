// The image's copy on Windows: a file of GetTempFileNameW in the user's temporary folder (under
// the user's profile, whose access list admits the user alone), deleted when the board ends.
// The engine opens it with fopen, which asks for no FILE_SHARE_DELETE: a copy opened with
// FILE_FLAG_DELETE_ON_CLOSE could not be opened again by it.
#include "station/image/image_copy.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace {

std::string CopyError(const std::string& strImage, const char* pszWhat)
{
    return strImage + ": cannot " + pszWhat + " its temporary copy: " + SystemMessage(GetLastError(), CP_UTF8);
}

}  // namespace

bool CImageCopy::WriteCopy(const std::string& strImage, const std::vector<unsigned char>& vecData,
                           std::string& strError)
{
    wchar_t szFolder[MAX_PATH + 1];
    wchar_t szPath[MAX_PATH + 1];
    const DWORD nFolder = GetTempPathW(MAX_PATH + 1, szFolder);
    if (nFolder == 0 || nFolder > MAX_PATH || GetTempFileNameW(szFolder, L"twk", 0, szPath) == 0) {
        strError = CopyError(strImage, "make");
        return false;
    }
    // The engine opens 8-bit paths as the process's code page reads them: a folder whose name
    // that code page cannot hold would be a copy the engine never finds. UTF-8 (the manifest's
    // code page) holds every name, and takes neither flags nor a default character.
    const bool bUtf8 = GetACP() == CP_UTF8;
    const DWORD dwFlags = bUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL bLossy = FALSE;
    const int nBytes = WideCharToMultiByte(CP_ACP, dwFlags, szPath, -1, nullptr, 0, nullptr, bUtf8 ? nullptr : &bLossy);
    std::string strPath(nBytes > 0 ? static_cast<std::size_t>(nBytes) : 0u, '\0');
    if (nBytes <= 0 || bLossy ||
        WideCharToMultiByte(CP_ACP, dwFlags, szPath, -1, strPath.data(), nBytes, nullptr, nullptr) != nBytes) {
        DeleteFileW(szPath);
        strError = strImage + ": cannot make its temporary copy: the temporary folder's name does not fit the code page";
        return false;
    }
    strPath.resize(static_cast<std::size_t>(nBytes) - 1);
    HANDLE hFile = CreateFileW(szPath, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        strError = CopyError(strImage, "write");
        DeleteFileW(szPath);
        return false;
    }
    DWORD nWritten = 0;
    const BOOL bWritten = vecData.empty() ||
                          (WriteFile(hFile, vecData.data(), static_cast<DWORD>(vecData.size()), &nWritten, nullptr) &&
                           nWritten == vecData.size());
    if (!bWritten)
        strError = CopyError(strImage, "write");
    CloseHandle(hFile);
    if (!bWritten) {
        DeleteFileW(szPath);
        return false;
    }
    m_strPath = strPath;
    return true;
}

void CImageCopy::RemoveCopy()
{
    if (!m_strPath.empty()) {
        DeleteFileW(WideFromAnsi(m_strPath).c_str());
        m_strPath.clear();
    }
}
