// SHA-256 on Linux: OpenSSL's EVP digest.
#include "station/image/image_hash.h"

#include <openssl/evp.h>

bool Sha256Bytes(const std::vector<unsigned char>& vecData, CFileHash& hash, std::string& strError)
{
    unsigned char abyDigest[EVP_MAX_MD_SIZE];
    unsigned nDigest = 0;
    // One-shot digest of the whole buffer. For SHA-256, nDigest comes back as 32, so HexDigits
    // yields 64 characters.
    if (EVP_Digest(vecData.data(), vecData.size(), abyDigest, &nDigest, EVP_sha256(), nullptr) != 1) {
        strError = "SHA-256 failed (libcrypto)";
        return false;
    }
    hash.strSha256 = HexDigits(abyDigest, nDigest);
    hash.llBytes = static_cast<long long>(vecData.size());
    return true;
}
