// SHA-256 on Linux: OpenSSL's EVP digest.
#include "station/image/image_hash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

bool ReadImageBytes(const std::string& strPath, std::vector<unsigned char>& vecData, std::string& strError)
{
    vecData.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(std::fopen(strPath.c_str(), "rb"), std::fclose);
    if (!fp) {
        strError = strPath + ": " + std::strerror(errno);
        return false;
    }
    unsigned char abyBuf[65536];
    std::size_t nRead = 0;
    while ((nRead = std::fread(abyBuf, 1, sizeof abyBuf, fp.get())) > 0)
        vecData.insert(vecData.end(), abyBuf, abyBuf + nRead);
    if (std::ferror(fp.get())) {
        // A folder opens on Linux, and fails here.
        strError = strPath + ": " + (errno == EISDIR ? std::string("is a folder") : std::strerror(errno));
        return false;
    }
    return true;
}

bool Sha256Bytes(const std::vector<unsigned char>& vecData, CFileHash& hash, std::string& strError)
{
    unsigned char abyDigest[EVP_MAX_MD_SIZE];
    unsigned nDigest = 0;
    if (EVP_Digest(vecData.data(), vecData.size(), abyDigest, &nDigest, EVP_sha256(), nullptr) != 1) {
        strError = "SHA-256 failed (libcrypto)";
        return false;
    }
    hash.strSha256 = HexDigits(abyDigest, nDigest);
    hash.llBytes = static_cast<long long>(vecData.size());
    return true;
}
