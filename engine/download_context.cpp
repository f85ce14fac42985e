/*
 * Defines the run's shared globals with their idle starting values, the worker's go-on test, and
 * the helpers that open and close image files so that a failed open says why.
 */
#include "engine/download_context.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

std::atomic<int> g_nLoaderState {LOADER_IDLE};
CLoaderUi* g_pLoaderDlg = nullptr;
CSerialPort g_SerialPort;
FILE* g_fpBootloader = nullptr;
FILE* g_fpFirmware = nullptr;
char g_szBootloaderPath[1024] = {};
unsigned char g_bBootloaderPathSet = 0;
CRunFacts g_RunFacts;

bool IsRunning() { return g_nLoaderState.load() == LOADER_RUNNING && !g_SerialPort.IsLost(); }

FILE* OpenImageFile(const char* pszPath, std::string* pstrReason)
{
    struct stat st {};
    FILE* fp = std::fopen(pszPath, "rb");
    if (!fp) {
        // Saved first because stat() may overwrite errno before strerror reads it and before it is
        // restored for the caller.
        const int nErrno = errno;
        // Windows refuses to open a folder as "Permission denied", which would send the user
        // looking at access rights.
        const bool bFolder = stat(pszPath, &st) == 0 && S_ISDIR(st.st_mode);
        if (pstrReason)
            *pstrReason = std::string(pszPath) + ": " + (bFolder ? "is a folder" : std::strerror(nErrno));
        errno = nErrno;
        return nullptr;
    }
    // A directory can open successfully, so the open stream is checked as well and refused with
    // EISDIR.
    if (fstat(fileno(fp), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(fp);
        if (pstrReason)
            *pstrReason = std::string(pszPath) + ": is a folder";
        errno = EISDIR;
        return nullptr;
    }
    return fp;
}

void CloseImageFile(FILE*& fp)
{
    if (fp) {
        std::fclose(fp);
        fp = nullptr;
    }
}
