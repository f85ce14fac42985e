#pragma once
// SHA-256 of a file, from the system's own cryptography: OpenSSL's libcrypto on Linux
// (image_hash_openssl.cpp), CNG's BCryptHash on Windows (image_hash_win32.cpp). Reading the file
// is the same on both (image_hash.cpp).

#include <cstddef>
#include <string>
#include <vector>

struct CFileHash {
    std::string strSha256;  // 64 lower-case hex digits
    long long llBytes = 0;  // the bytes hashed: the file's size as read
};

// Reads the whole file strPath. False with strError ("path: reason") when it cannot be read.
bool Sha256File(const std::string& strPath, CFileHash& hash, std::string& strError);

// The whole file strPath into vecData (firmware images are small). False with strError ("path:
// reason") when it cannot be read, a folder included.
bool ReadImageBytes(const std::string& strPath, std::vector<unsigned char>& vecData, std::string& strError);

// The SHA-256 of vecData into hash (its size too). False with strError (the reason) when the
// system's cryptography fails.
bool Sha256Bytes(const std::vector<unsigned char>& vecData, CFileHash& hash, std::string& strError);

// The hex digits of a digest, lower case.
std::string HexDigits(const unsigned char* pDigest, std::size_t nBytes);

// True for 64 hex digits (either case): what --sha256 accepts.
bool IsSha256Text(const std::string& strText);
