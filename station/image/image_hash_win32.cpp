// SHA-256 on Windows: CNG's one-call BCryptHash.
#include "station/image/image_hash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <windows.h>
#include <bcrypt.h>

bool ReadImageBytes(const std::string& strPath, std::vector<unsigned char>& vecData, std::string& strError)
{
    vecData.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(std::fopen(strPath.c_str(), "rb"), std::fclose);
    if (!fp) {
        strError = strPath + ": " + (errno == EACCES ? std::string("cannot be read (a folder, or access denied)")
                                                     : std::strerror(errno));
        return false;
    }
    unsigned char abyBuf[65536];
    std::size_t nRead = 0;
    while ((nRead = std::fread(abyBuf, 1, sizeof abyBuf, fp.get())) > 0)
        vecData.insert(vecData.end(), abyBuf, abyBuf + nRead);
    if (std::ferror(fp.get())) {
        strError = strPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Sha256Bytes(const std::vector<unsigned char>& vecData, CFileHash& hash, std::string& strError)
{
    unsigned char abyDigest[32];
    BCRYPT_ALG_HANDLE hAlg = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&hAlg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status >= 0) {
        status = BCryptHash(hAlg, nullptr, 0, const_cast<PUCHAR>(vecData.data()), static_cast<ULONG>(vecData.size()),
                            abyDigest, sizeof abyDigest);
        BCryptCloseAlgorithmProvider(hAlg, 0);
    }
    if (status < 0) {
        strError = "SHA-256 failed (BCryptHash status " + std::to_string(static_cast<long>(status)) + ")";
        return false;
    }
    hash.strSha256 = HexDigits(abyDigest, sizeof abyDigest);
    hash.llBytes = static_cast<long long>(vecData.size());
    return true;
}
