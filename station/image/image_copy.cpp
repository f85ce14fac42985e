/*
 * Reads and hashes a board's image, then hashes the bytes again and passes them to the platform's
 * WriteCopy, dropping them from memory afterwards. Make is Read followed by Write.
 */
#include "station/image/image_copy.h"

CImageCopy::~CImageCopy()
{
    RemoveCopy();
}

bool CImageCopy::Make(const std::string& strImage, std::string& strError)
{
    return Read(strImage, strError) && Write(strError);
}

bool CImageCopy::Read(const std::string& strImage, std::string& strError)
{
    // Any earlier copy is removed first, so one object can serve board after board.
    RemoveCopy();
    m_strImage = strImage;
    if (!ReadImageBytes(strImage, m_vecData, strError))
        return false;
    if (!Sha256Bytes(m_vecData, m_hash, strError)) {
        strError = strImage + ": " + strError;
        return false;
    }
    return true;
}

bool CImageCopy::Write(std::string& strError)
{
    // Hashed again because Bytes() may have been changed since Read.
    if (!Sha256Bytes(m_vecData, m_sentHash, strError)) {
        strError = m_strImage + ": " + strError;
        return false;
    }
    const bool bWritten = WriteCopy(m_strImage, m_vecData, strError);
    // The copy holds them now; a board's image need not be held twice.
    std::vector<unsigned char>().swap(m_vecData);
    return bWritten;
}
