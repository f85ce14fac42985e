/*
 * Watches either one fixed device path or the set of ports a query matches. Without a query,
 * State() reports "present" while that path exists. With a query, State() lists the ports afresh,
 * saves the list in m_vecRecords and returns each matching path on its own line. Target() resolves
 * the board from that saved list through FindQueriedPort, so it judges the ports of the last
 * State() call and must follow one. Without a query, Target() hands back the fixed target
 * unchanged.
 */
#include "station/loop/port_watch.h"

#include <utility>

#include "station/loop/station_waits.h"

CSystemPortWatch::CSystemPortWatch(CBoardTarget target, CPortQuery query)
    : m_target(std::move(target)), m_query(std::move(query))
{
}

std::string CSystemPortWatch::State()
{
    if (m_query.Empty())
        return PortPresent(m_target.strDevice) ? "present" : "";
    // The list is kept so that Target() picks from the very ports whose paths made up this state,
    // not from a later look.
    m_vecRecords = ListPortRecords();
    std::string strState;
    for (const CPortRecord& record : FindPorts(m_vecRecords, m_query))
        strState += record.strPath + "\n";
    return strState;
}

bool CSystemPortWatch::Target(CBoardTarget& target, std::string& strText, std::string& strDetail)
{
    target = m_target;
    // Only strPort and strDevice are overwritten on a unique match. On failure, target keeps the
    // fixed values copied just above.
    return m_query.Empty() || FindQueriedPort(m_vecRecords, m_query, target, strText, strDetail);
}

bool FindQueriedPort(const std::vector<CPortRecord>& vecRecords, const CPortQuery& query, CBoardTarget& target,
                     std::string& strText, std::string& strDetail)
{
    const std::vector<CPortRecord> vecFound = FindPorts(vecRecords, query);
    if (vecFound.size() == 1) {
        target.strPort = vecFound[0].strName;
        target.strDevice = vecFound[0].strPath;
        return true;
    }
    // Two ports that answer the same query cannot be told apart: flashing either could be the
    // wrong board.
    const bool bSerial = query.eKind == PortQueryKind::UsbSerial;
    // For a usb query with value A1 and no match, strText reads: No USB adapter with serial number
    // 'A1'.
    const std::string strWhat = bSerial ? "with serial number '" + query.strValue + "'" : "at '" + query.strValue + "'";
    if (vecFound.empty())
        strText = (bSerial ? "No USB adapter " : "No serial port ") + strWhat;
    else
        strText = std::to_string(vecFound.size()) + (bSerial ? " USB adapters " : " serial ports ") + strWhat +
                  ": which one is meant cannot be told";
    if (vecRecords.empty()) {
        strDetail = "No serial port is present.";
        return false;
    }
    strDetail = "Serial ports present:";
    for (const CPortRecord& record : vecRecords) {
        strDetail += "\n  " + DescribePortRecord(record);
        if (bSerial && record.strSerial.empty())
            strDetail += " (no serial number)";
        if (!bSerial && record.strLocation.empty())
            strDetail += " (no location)";
    }
    return false;
}
