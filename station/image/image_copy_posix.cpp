// The image's copy on Linux: a file without a name in the system's temporary folder (tmpfile():
// O_TMPFILE, or created and unlinked at once), opened again by the engine through
// /proc/self/fd/N. Nothing is left behind however the process ends.
#include "station/image/image_copy.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

bool CImageCopy::WriteCopy(const std::string& strImage, const std::vector<unsigned char>& vecData,
                           std::string& strError)
{
    std::FILE* fp = std::tmpfile();
    if (!fp) {
        strError = strImage + ": cannot make its temporary copy: " + std::strerror(errno);
        return false;
    }
    // tmpfile() makes it 0600 in glibc; said here so that no other C library makes it otherwise.
    if (fchmod(fileno(fp), S_IRUSR | S_IWUSR) != 0 ||
        std::fwrite(vecData.data(), 1, vecData.size(), fp) != vecData.size() || std::fflush(fp) != 0) {
        strError = strImage + ": cannot write its temporary copy: " + std::strerror(errno);
        std::fclose(fp);
        return false;
    }
    m_fp = fp;
    m_strPath = "/proc/self/fd/" + std::to_string(fileno(fp));
    return true;
}

void CImageCopy::RemoveCopy()
{
    if (m_fp) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
    m_strPath.clear();
}
