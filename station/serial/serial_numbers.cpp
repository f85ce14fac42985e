/*
 * Hands out serial numbers one per board and takes them back when the board ends, keeping the
 * state in this object or in a shared state file. Open reads the list and the state; then every
 * Take and Settle goes through Change, which runs one step either on m_state or, under the file's
 * lock, on the state parsed from the file and writes the result back. An entry is the number
 * itself when counting from START, or its position in m_vecList when there is a list.
 */
#include "station/serial/serial_numbers.h"

#include <map>

#include "station/serial/serial_state_file.h"
#include "station/serial/value_lines.h"

bool ReadSerialList(const std::string& strPath, const CSerialFormat& format, std::vector<std::uint64_t>& vecList,
                    std::string& strError)
{
    std::map<std::uint64_t, std::size_t> mapLines;
    vecList.clear();
    return ForEachValueLine(
        strPath,
        [&](const std::string& strLine, std::size_t nLine, std::string& strWhy) {
            std::uint64_t nValue = 0;
            if (!ParseSerialValue(strLine, format, nValue, strWhy))
                return false;
            const auto inserted = mapLines.emplace(nValue, nLine);
            if (!inserted.second) {
                strWhy = strLine + " is on line " + std::to_string(inserted.first->second) +
                         " too (a number is handed out once)";
                return false;
            }
            vecList.push_back(nValue);
            return true;
        },
        strError);
}

template <class TChange>
bool CSerialNumbers::Change(TChange change, std::string& strError)
{
    const bool bList = !m_settings.strList.empty();
    // A state begun for other numbers would hand out what its entries meant there.
    auto check = [this, bList](const CSerialState& state, std::string& strWhy) {
        if (state.strKind != (bList ? "list" : "count")) {
            strWhy = std::string("it holds the state of ") + (bList ? "numbers from a START" : "a list of numbers") +
                     ", not of " + (bList ? "a list" : "numbers from a START") + " (use another state file)";
            return false;
        }
        // With another START a count file's next could hand out numbers below the START asked for.
        if (!bList && state.nFirst != m_settings.nStart) {
            strWhy = "it was begun with START " + std::to_string(state.nFirst) + ", not " +
                     std::to_string(m_settings.nStart) + " (use another state file)";
            return false;
        }
        return true;
    };
    // Without a state file nothing is checked or written.
    if (m_settings.strState.empty()) {
        change(m_state);
        return true;
    }
    const StateChange fileChange = [&](std::string& strText, bool bExists, std::string& strWhy) {
        CSerialState state;
        // An empty file is not a new state: only this program makes the file, never empty.
        if (!bExists) {
            // A fresh state like Open's, so the first Change writes the file with nothing handed
            // out.
            state.strKind = bList ? "list" : "count";
            state.nFirst = bList ? 0 : m_settings.nStart;
            state.next = state.nFirst;
        } else if (!ParseSerialState(strText, state, strWhy) || !check(state, strWhy)) {
            strWhy = m_settings.strState + ": " + strWhy;
            return false;
        }
        change(state);
        // UpdateStateFile leaves the file alone when this text comes out unchanged.
        strText = SerialStateText(state);
        return true;
    };
    return UpdateStateFile(m_settings.strState, fileChange, strError);
}

std::uint64_t CSerialNumbers::LastEntry() const
{
    if (m_settings.strList.empty())
        return SerialMax(m_settings.format);
    // Three list numbers give last entry 2; a count runs to the format's largest value.
    return m_vecList.empty() ? 0 : m_vecList.size() - 1;
}

bool CSerialNumbers::Open(std::string& strError)
{
    if (!m_settings.strList.empty() && !ReadSerialList(m_settings.strList, m_settings.format, m_vecList, strError))
        return false;
    const bool bList = !m_settings.strList.empty();
    m_state.strKind = bList ? "list" : "count";
    m_state.nFirst = bList ? 0 : m_settings.nStart;
    m_state.next = m_state.nFirst;
    // Reads (and, when there is none yet, begins) the state file: a bad one is found before any
    // board.
    return Change([](CSerialState&) {}, strError);
}

bool CSerialNumbers::Take(CSerialTicket& ticket, std::string& strError)
{
    const bool bList = !m_settings.strList.empty();
    bool bTaken = false;
    std::uint64_t nEntry = 0;
    const std::uint64_t nLast = LastEntry();
    // An empty list makes LastEntry 0, which would still let entry 0 out, so the take is skipped.
    const bool bEmptyList = bList && m_vecList.empty();
    // bTaken is set inside the change, so the entry is recorded as handed out before Take returns.
    if (!Change([&](CSerialState& state) { bTaken = !bEmptyList && TakeSerialEntry(state, nLast, nEntry); }, strError))
        return false;
    if (!bTaken) {
        strError = bList ? "every number of " + m_settings.strList + " has been handed out"
                         : "every number up to " + std::to_string(SerialMax(m_settings.format)) + " (the most " +
                               m_settings.format.strName + " holds) has been handed out";
        return false;
    }
    ticket.nEntry = nEntry;
    ticket.nValue = bList ? m_vecList[nEntry] : nEntry;
    return true;
}

bool CSerialNumbers::Settle(const CSerialTicket& ticket, bool bUsed, std::string& strError)
{
    return Change(
        [&](CSerialState& state) { SettleSerialEntry(state, ticket.nEntry, bUsed); },
        strError);
}
