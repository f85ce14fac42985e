#pragma once
// Per-board values a station takes from somewhere shared (the line's database, --line-db):
// one value from each pool named with --pool NAME@OFFSET, written into the board's copy of the
// image at the pool's offset in the pool's format. Handed out before the first byte is sent,
// settled with the board's record once the board has ended: used by a programmed board, given
// back by any other. Every board's record goes there, with pools or without.
//
// Threads: the station's main thread, one board at a time.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/serial/serial_format.h"

// A --pool NAME@OFFSET; the format is the pool's own, known once the station has checked it.
struct CPoolUse {
    std::string strPool;
    std::uint64_t nOffset = 0;
    CSerialFormat format;
    bool bSecret = false;  // its values are secrets (device keys): only their SHA-256 is ever shown
};

// One value handed out for a board.
struct CBoardValue {
    std::string strPool;
    std::uint64_t nOffset = 0;
    CSerialFormat format;
    std::uint64_t nValue = 0;  // a secret pool's: the value's index
    std::string strToken;      // what it is settled with; the holder's alone
    bool bSecret = false;
    // A secret pool's value, format.nWidth bytes, written into the board's copy alone: never into
    // a record, an event or a message.
    std::vector<unsigned char> vecSecret;
    std::string strSecretSha256;  // its SHA-256, lower-case hex: what is shown of it
};

enum class ValuesFailure {
    None,
    NotAnswering,  // passing: the board is refused, the station waits and tries again
    Empty,         // a pool has no value left: every next board would be refused the same way
    Refused,       // the server refused (a pool gone, rights taken away): the same
};

class CBoardValues {
public:
    virtual ~CBoardValues() = default;
    // Makes sure the pools are known (their formats read from the server, once): false with
    // eFailure and strError when they are not. Before Pools() is read for a board.
    virtual bool Ready(ValuesFailure& eFailure, std::string& strError) = 0;
    // The pools, in the order given, with their formats.
    virtual const std::vector<CPoolUse>& Pools() const = 0;
    // One value of every pool for the board in strSlot, all or none, on the server as handed out
    // before it returns. False with eFailure and strError.
    virtual bool Take(const std::string& strSlot, std::vector<CBoardValue>& vecValues, ValuesFailure& eFailure,
                      std::string& strError) = 0;
    // The board's record is built: its "record_id" (a new UUID) added, before it is written
    // anywhere, so that the record is the same in the --log and in the database.
    virtual void IdentifyRecord(nlohmann::ordered_json& record) = 0;
    // The board has ended and its record is in the --log: the record, and the settle of the
    // values it held (vecValues, none for a board refused before its hand-out; bUsed: programmed,
    // so used up, else given back), go to the server in one transaction. Kept on the disk first
    // (the outbox) and sent in order when the server answers, before the next hand-out at the
    // latest: false with strError only when it could not be kept.
    virtual bool Record(const nlohmann::ordered_json& record, const std::vector<CBoardValue>& vecValues, bool bUsed,
                        std::string& strError) = 0;
};

// A --pool value, "NAME@OFFSET" (the offset decimal, or hex as 0x...), into pool. False with
// strError.
bool ParsePoolUse(const std::string& strText, CPoolUse& pool, std::string& strError);
