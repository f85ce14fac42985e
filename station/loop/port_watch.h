#pragma once
// What a plug station watches to see a board arrive and leave: the port it was given, or for
// usb:SERIAL the adapters with that serial number (at:LOCATION: plugged in there), looked up
// afresh at every look.
//
// Threads: the station's main thread.

#include <string>
#include <vector>

#include "engine/port_record.h"
#include "station/board/board_record.h"

class CPortWatch {
public:
    virtual ~CPortWatch() = default;
    // What is there now as a text, empty while there is no board; any change of the text is a
    // change of boards.
    virtual std::string State() = 0;
    // The board seen at the last State(), as its run opens it. False, with why in strText and the
    // ports present in strDetail, when it cannot be told which one is meant.
    virtual bool Target(CBoardTarget& target, std::string& strText, std::string& strDetail) = 0;
};

// The system's ports. Without a query: the device path (a device node, a link to one, or COMn's
// mapping) is there or not, and the board's target is always {strPort, strDevice}. With one: the
// ports it finds, exactly one of which is the target.
class CSystemPortWatch : public CPortWatch {
public:
    CSystemPortWatch(CBoardTarget target, CPortQuery query);
    std::string State() override;
    bool Target(CBoardTarget& target, std::string& strText, std::string& strDetail) override;

private:
    CBoardTarget m_target;
    CPortQuery m_query;
    std::vector<CPortRecord> m_vecRecords;  // the ports present at the last look (with a query)
};

// The one port the query finds among vecRecords, as a target (its name and path). None, or more
// than one: false, with the reason in strText and the ports present, one per line with their
// serial numbers and places, in strDetail.
bool FindQueriedPort(const std::vector<CPortRecord>& vecRecords, const CPortQuery& query, CBoardTarget& target,
                     std::string& strText, std::string& strDetail);
