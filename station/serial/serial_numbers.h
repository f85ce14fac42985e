#pragma once
// The numbers a line writes into its boards (--serial-number, --serial-at, --serial-format,
// --serial-state): handed out one per board, used up only by a programmed board, given back by
// any other, so that the next board gets it.
//
// With a state file (serial_state_file.h) the numbers are shared by every process that names it,
// and a number handed out is on the disk as handed out before Take returns: no two boards ever
// get one number, whatever the slots and stations sharing it, and a crash or a power cut never
// loses or repeats one (a number whose board was running when the machine died stays in the
// file's "handed_out" and is skipped: never used twice). Without a state file (a single run) the
// numbers live in this object alone: the first is START, or the list's first.
//
// Threads: one object per process, its calls on the station's main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "station/serial/serial_format.h"
#include "station/serial/serial_state.h"

struct CSerialSettings {
    CSerialFormat format;
    std::uint64_t nOffset = 0;  // where in the image the number goes
    std::uint64_t nStart = 0;   // the first number, when there is no list
    std::string strList;        // the list's file (one number a line); empty: START, START+1, ...
    std::string strState;       // the state file; empty: none, the numbers kept in this object
};

// A number handed out: its entry in the state (the number, or its position in the list) and the
// number itself.
struct CSerialTicket {
    std::uint64_t nEntry = 0;
    std::uint64_t nValue = 0;
};

class CSerialNumbers {
public:
    explicit CSerialNumbers(CSerialSettings settings) : m_settings(std::move(settings)) {}

    // Reads the list (every line a number the format holds, blank lines aside, none twice) and
    // the state file (begun with another START or kind of numbers, or unreadable: refused).
    // False with strError. Once, before the first board.
    bool Open(std::string& strError);

    const CSerialSettings& Settings() const { return m_settings; }

    // Hands out the next number, on the disk as handed out before it returns. False with strError
    // when the numbers ran out or the state cannot be read or written.
    bool Take(CSerialTicket& ticket, std::string& strError);

    // The board holding ticket has ended: bUsed (it was programmed) uses the number up; otherwise
    // it is given back, the next board's. False with strError when the state cannot be written:
    // the number then stays handed out, never to be handed out again.
    bool Settle(const CSerialTicket& ticket, bool bUsed, std::string& strError);

private:
    // Runs change (void(CSerialState&)) on the state: the file's, under its lock, or this
    // object's own.
    template <class TChange>
    bool Change(TChange change, std::string& strError);
    std::uint64_t LastEntry() const;

    CSerialSettings m_settings;
    std::vector<std::uint64_t> m_vecList;
    CSerialState m_state;  // without a state file
};

// Reads a list of numbers (one a line, blank lines skipped, '\r' before a line end ignored):
// each a decimal number format holds, none twice. False with strError ("path: line N: reason").
bool ReadSerialList(const std::string& strPath, const CSerialFormat& format, std::vector<std::uint64_t>& vecList,
                    std::string& strError);
