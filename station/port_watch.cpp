/*
 * Tells the station whether its board's port is there and which device to flash. Without a USB
 * serial number it checks one fixed device path; with one, State lists the system's ports, keeps
 * that list, and Target picks from it the single port with that serial. Target therefore works
 * from the list that the last State call read. A serial matched by no port, or by several, refuses
 * the board with a text naming the count and a detail listing every port present.
 */
#include "station/port_watch.h"

#include <utility>

#include "station/station_waits.h"

CSystemPortWatch::CSystemPortWatch(CBoardTarget target, std::string strUsbSerial)
    : m_target(std::move(target)), m_strUsbSerial(std::move(strUsbSerial))
{
}

std::string CSystemPortWatch::State()
{
    if (m_strUsbSerial.empty())
        return PortPresent(m_target.strDevice) ? "present" : "";
    m_vecRecords = ListPortRecords();
    std::string strState;
    // The state is the matching ports' paths joined by line feeds, so a second adapter with the
    // same serial, or a port moving to another path, changes it; no match gives an empty state,
    // which means no board.
    for (const CPortRecord& record : FindPortsBySerial(m_vecRecords, m_strUsbSerial))
        strState += record.strPath + "\n";
    return strState;
}

bool CSystemPortWatch::Target(CBoardTarget& target, std::string& strText, std::string& strDetail)
{
    if (m_strUsbSerial.empty()) {
        target = m_target;
        return true;
    }
    // The fixed target's other fields are kept; a single match replaces only the port's name and
    // device path.
    target = m_target;
    return FindUsbPort(m_vecRecords, m_strUsbSerial, target, strText, strDetail);
}

bool FindUsbPort(const std::vector<CPortRecord>& vecRecords, const std::string& strSerial, CBoardTarget& target,
                 std::string& strText, std::string& strDetail)
{
    const std::vector<CPortRecord> vecFound = FindPortsBySerial(vecRecords, strSerial);
    if (vecFound.size() == 1) {
        target.strPort = vecFound[0].strName;
        target.strDevice = vecFound[0].strPath;
        return true;
    }
    // Two adapters sharing a serial number cannot be told apart: flashing either could be the
    // wrong board.
    strText = vecFound.empty() ? "No USB adapter with serial number '" + strSerial + "'"
                               : std::to_string(vecFound.size()) + " USB adapters with serial number '" + strSerial +
                                     "': which one is meant cannot be told";
    if (vecRecords.empty()) {
        strDetail = "No serial port is present.";
        return false;
    }
    strDetail = "Serial ports present:";
    for (const CPortRecord& record : vecRecords) {
        strDetail += "\n  " + DescribePortRecord(record);
        if (record.strSerial.empty())
            strDetail += " (no serial number)";
    }
    return false;
}
