/*
 * Code shared by both platforms: reading a whole image through the engine's OpenImageFile,
 * hex-formatting a digest, checking the text given to --sha256, and hashing a file by reading it
 * and handing its bytes to the platform's Sha256Bytes.
 */
#include "station/image/image_hash.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/download_context.h"

std::string HexDigits(const unsigned char* pDigest, std::size_t nBytes)
{
    static const char s_szHex[] = "0123456789abcdef";
    std::string strHex;
    strHex.reserve(nBytes * 2);
    for (std::size_t i = 0; i < nBytes; ++i) {
        // High nibble first: the byte 0xA7 gives "a7".
        strHex.push_back(s_szHex[pDigest[i] >> 4]);
        strHex.push_back(s_szHex[pDigest[i] & 0x0F]);
    }
    return strHex;
}

bool IsSha256Text(const std::string& strText)
{
    // Exactly 64 characters, the 32 bytes of a SHA-256 digest as hex; case is not checked here.
    if (strText.size() != 64)
        return false;
    for (const char c : strText) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool ReadImageBytes(const std::string& strPath, std::vector<unsigned char>& vecData, std::string& strError)
{
    vecData.clear();
    // Opened as the engine opens its images, so that a folder reads as one on every system.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(OpenImageFile(strPath.c_str(), &strError), std::fclose);
    if (!fp)
        return false;
    unsigned char abyBuf[65536];
    std::size_t nRead = 0;
    // Reads 64 KiB blocks until fread returns 0, which happens both at end of file and on error;
    // ferror below tells the two apart.
    while ((nRead = std::fread(abyBuf, 1, sizeof abyBuf, fp.get())) > 0)
        vecData.insert(vecData.end(), abyBuf, abyBuf + nRead);
    if (std::ferror(fp.get())) {
        strError = strPath + ": " + std::strerror(errno);
        return false;
    }
    // An empty file succeeds, with vecData left empty.
    return true;
}

bool Sha256File(const std::string& strPath, CFileHash& hash, std::string& strError)
{
    std::vector<unsigned char> vecData;
    if (!ReadImageBytes(strPath, vecData, strError))
        return false;
    if (!Sha256Bytes(vecData, hash, strError)) {
        strError = strPath + ": " + strError;
        return false;
    }
    return true;
}
