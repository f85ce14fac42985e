// SHA-256 on Linux: OpenSSL's EVP digest over the file, read in blocks.
#include "station/image_hash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

bool Sha256File(const std::string& strPath, CFileHash& hash, std::string& strError)
{
    // Opened with plain fopen, so errno gives the reason when the open fails.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(std::fopen(strPath.c_str(), "rb"), std::fclose);
    if (!fp) {
        strError = strPath + ": " + std::strerror(errno);
        return false;
    }
    // The unique_ptr frees the context on every return, including the early failures below.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        strError = strPath + ": SHA-256 is not available (libcrypto)";
        return false;
    }
    unsigned char abyBuf[65536];
    long long llBytes = 0;
    std::size_t nRead = 0;
    // The file is hashed in 64 KiB blocks as they are read, so it is never held whole. llBytes
    // adds up the blocks to give the size that is reported.
    while ((nRead = std::fread(abyBuf, 1, sizeof abyBuf, fp.get())) > 0) {
        EVP_DigestUpdate(ctx.get(), abyBuf, nRead);
        llBytes += static_cast<long long>(nRead);
    }
    if (std::ferror(fp.get())) {
        // A folder opens on Linux, and fails here.
        strError = strPath + ": " + (errno == EISDIR ? std::string("is a folder") : std::strerror(errno));
        return false;
    }
    unsigned char abyDigest[EVP_MAX_MD_SIZE];
    unsigned nDigest = 0;
    // For SHA-256, nDigest is 32, which gives 64 hex digits.
    if (EVP_DigestFinal_ex(ctx.get(), abyDigest, &nDigest) != 1) {
        strError = strPath + ": SHA-256 failed (libcrypto)";
        return false;
    }
    hash.strSha256 = HexDigits(abyDigest, nDigest);
    hash.llBytes = llBytes;
    return true;
}
