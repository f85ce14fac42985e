/*
 * Reads the image whole, hashes it into m_hash and writes the bytes to a new copy through
 * WriteCopy, removing any earlier copy first.
 */
#include "station/image_copy.h"

CImageCopy::~CImageCopy()
{
    RemoveCopy();
}

bool CImageCopy::Make(const std::string& strImage, std::string& strError)
{
    RemoveCopy();
    std::vector<unsigned char> vecData;
    if (!ReadImageBytes(strImage, vecData, strError))
        return false;
    if (!Sha256Bytes(vecData, m_hash, strError)) {
        strError = strImage + ": " + strError;
        return false;
    }
    return WriteCopy(strImage, vecData, strError);
}
