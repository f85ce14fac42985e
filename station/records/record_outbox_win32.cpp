// The outbox on Windows: none. A Windows station has no line database (--line-db is refused when
// the options are read), so nothing opens an outbox there; this says so if anything tries.
#include "station/records/record_outbox.h"

struct CRecordOutbox::CFile {};

void CRecordOutbox::CFileClose::operator()(CFile* pFile) const
{
    delete pFile;
}

CRecordOutbox::FilePtr outbox_file::OpenLocked(const std::string& strPath, std::string& strError)
{
    strError = strPath + ": no outbox on Windows (a line database needs a Linux station)";
    return nullptr;
}

bool outbox_file::ReadAll(CRecordOutbox::CFile&, std::string& strText, std::string&)
{
    strText.clear();
    return true;
}

bool outbox_file::Append(CRecordOutbox::CFile&, const std::string&, std::string& strError)
{
    strError = "no outbox on Windows";
    return false;
}

bool outbox_file::Truncate(CRecordOutbox::CFile&, std::size_t, std::string& strError)
{
    strError = "no outbox on Windows";
    return false;
}
