#pragma once
// A board's image, read once: its bytes hashed and written to a private temporary copy, whose
// path the engine is given in place of the file named. The bytes sent are then the bytes hashed
// (and held to --sha256), however the file named is replaced or rewritten meanwhile.
//
// The copy is readable by its user alone and goes when the object does, whatever the board's
// outcome. On Linux it never has a name (tmpfile(): gone with the process, a crash or a kill
// included) and is opened through /proc/self/fd (image_copy_posix.cpp); on Windows it is a file
// of GetTempFileNameW in the user's own temporary folder, deleted when the object goes
// (image_copy_win32.cpp).
//
// Threads: any, one object per board; the copy's path is for this process alone.

#include <cstdio>
#include <string>
#include <vector>

#include "station/image/image_hash.h"

class CImageCopy {
public:
    CImageCopy() = default;
    ~CImageCopy();
    CImageCopy(const CImageCopy&) = delete;
    CImageCopy& operator=(const CImageCopy&) = delete;

    // Reads strImage whole, hashes it and writes the copy. False with strError ("path: reason")
    // when the image cannot be read or the copy cannot be written.
    bool Make(const std::string& strImage, std::string& strError);

    // Make in two steps, for a board whose copy differs from the file (its serial number): Read
    // reads and hashes strImage; Bytes() may then be changed (not resized) before Write hashes
    // them again and writes the copy.
    bool Read(const std::string& strImage, std::string& strError);
    std::vector<unsigned char>& Bytes() { return m_vecData; }
    bool Write(std::string& strError);

    // What the engine opens: the copy, byte for byte what SentHash() is of.
    const std::string& Path() const { return m_strPath; }
    // The file's bytes as read (what --sha256 pins), and the copy's (what is sent).
    const CFileHash& Hash() const { return m_hash; }
    const CFileHash& SentHash() const { return m_sentHash; }

private:
    // The platform's part: vecData into a new private copy (m_strPath set), and its removal.
    bool WriteCopy(const std::string& strImage, const std::vector<unsigned char>& vecData, std::string& strError);
    void RemoveCopy();

    CFileHash m_hash;
    CFileHash m_sentHash;
    std::string m_strImage;
    std::vector<unsigned char> m_vecData;  // between Read and Write
    std::string m_strPath;
    std::FILE* m_fp = nullptr;  // Linux: the nameless copy, held open while the board runs
};
