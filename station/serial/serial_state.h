#pragma once
// What a line's numbers state file holds, and the two changes made to it: a number handed out to
// a board, and that board's end (the number used up, or given back). Plain data and functions:
// the file, its lock and its durable replacement are serial_state_file.h's.
//
// The file is one JSON object, for example
//   {"schema":1,"kind":"count","first":1000,"next":1003,"given_back":[1001],"handed_out":[1002]}
// "count": the entries are the numbers themselves, from "first" (START) up; "list": they are
// positions in the list of numbers (0: its first number). A number in "handed_out" belongs to a
// board still running, or to one whose machine died during its board: it is never handed out
// again (so a crash may skip a number, never repeat one), and the list says which were skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CSerialState {
    std::string strKind = "count";          // "count" or "list"
    std::uint64_t nFirst = 0;               // count: the START the file was begun with
    std::optional<std::uint64_t> next = 0;  // never handed out yet, from here up; none once 2^64-1 was
    std::vector<std::uint64_t> vecGivenBack;  // given back by failed boards, ascending: handed out first
    std::vector<std::uint64_t> vecHandedOut;  // with a board that has not ended (or never will)
};

// The state as the file's text: one line of JSON.
std::string SerialStateText(const CSerialState& state);

// The file's text back into state. False with strError for anything but an object this program
// writes (a file cut short, edited into nonsense, or of another kind of numbers).
bool ParseSerialState(const std::string& strText, CSerialState& state, std::string& strError);

// Hands out the next entry no greater than nLast: the smallest given back, else "next". Marks it
// handed out. False when there is none (the numbers ran out).
bool TakeSerialEntry(CSerialState& state, std::uint64_t nLast, std::uint64_t& nEntry);

// The board holding nEntry has ended: bUsed (programmed) uses the number up, otherwise it is
// given back, to be handed out first. An entry the state does not hold as handed out (the file
// was replaced meanwhile) is left alone.
void SettleSerialEntry(CSerialState& state, std::uint64_t nEntry, bool bUsed);
