// SHA-256 on Windows: CNG's one-call BCryptHash.
#include "station/image/image_hash.h"

#include <windows.h>
#include <bcrypt.h>

bool Sha256Bytes(const std::vector<unsigned char>& vecData, CFileHash& hash, std::string& strError)
{
    // 32 bytes, the size of a SHA-256 digest; BCryptHash is asked to fill exactly this many.
    unsigned char abyDigest[32];
    BCRYPT_ALG_HANDLE hAlg = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&hAlg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    // An NTSTATUS below zero is a failure. A failed open leaves status negative for the check
    // below. After a successful open, the provider is closed whether the hash succeeded or not.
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
