/*
 * Converts a CSerialState to and from its one-line JSON text and makes the two changes on it:
 * taking the next entry and settling one. Both entry lists are kept ascending without repeats,
 * checked on parse and kept by Insert, so the smallest given-back entry is at the front where
 * TakeSerialEntry looks first.
 */
#include "station/serial/serial_state.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace {

constexpr int kStateSchema = 1;

// A missing key, a non-array or a non-unsigned element fails, and so does a repeat, found beside
// its twin after sorting, as in [5,3,5].
bool ReadEntries(const nlohmann::json& object, const char* pszKey, std::vector<std::uint64_t>& vecEntries)
{
    const auto it = object.find(pszKey);
    if (it == object.end() || !it->is_array())
        return false;
    vecEntries.clear();
    for (const auto& entry : *it) {
        if (!entry.is_number_unsigned())
            return false;
        vecEntries.push_back(entry.get<std::uint64_t>());
    }
    std::sort(vecEntries.begin(), vecEntries.end());
    return std::adjacent_find(vecEntries.begin(), vecEntries.end()) == vecEntries.end();
}

void Insert(std::vector<std::uint64_t>& vecEntries, std::uint64_t nEntry)
{
    // Inserting at lower_bound keeps the vector ascending; an entry already present is not added
    // again.
    const auto it = std::lower_bound(vecEntries.begin(), vecEntries.end(), nEntry);
    if (it == vecEntries.end() || *it != nEntry)
        vecEntries.insert(it, nEntry);
}

}  // namespace

std::string SerialStateText(const CSerialState& state)
{
    // ordered_json keeps the keys in the order set, and dump without indent gives the single line
    // the file holds.
    nlohmann::ordered_json object;
    object["schema"] = kStateSchema;
    object["kind"] = state.strKind;
    object["first"] = state.nFirst;
    object["next"] = state.next ? nlohmann::ordered_json(*state.next) : nlohmann::ordered_json(nullptr);
    object["given_back"] = state.vecGivenBack;
    object["handed_out"] = state.vecHandedOut;
    return object.dump() + "\n";
}

bool ParseSerialState(const std::string& strText, CSerialState& state, std::string& strError)
{
    // Without exceptions bad text parses to a discarded value, which is not an object; a missing
    // schema reads as 0; both fail below.
    const nlohmann::json object = nlohmann::json::parse(strText, nullptr, false);
    CSerialState parsed;
    bool bGood = object.is_object() && object.value("schema", 0) == kStateSchema;
    if (bGood) {
        const auto itKind = object.find("kind");
        const auto itFirst = object.find("first");
        const auto itNext = object.find("next");
        bGood = itKind != object.end() && itKind->is_string() && itFirst != object.end() &&
                itFirst->is_number_unsigned() && itNext != object.end() &&
                (itNext->is_number_unsigned() || itNext->is_null());
        if (bGood) {
            parsed.strKind = itKind->get<std::string>();
            parsed.nFirst = itFirst->get<std::uint64_t>();
            parsed.next = itNext->is_null() ? std::nullopt : std::optional<std::uint64_t>(itNext->get<std::uint64_t>());
            bGood = (parsed.strKind == "count" || parsed.strKind == "list") &&
                    ReadEntries(object, "given_back", parsed.vecGivenBack) &&
                    ReadEntries(object, "handed_out", parsed.vecHandedOut);
        }
    }
    if (!bGood) {
        strError = "not a serial number state this program wrote (corrupt, or edited?)";
        return false;
    }
    state = std::move(parsed);
    return true;
}

bool TakeSerialEntry(CSerialState& state, std::uint64_t nLast, std::uint64_t& nEntry)
{
    // Given-back entries go first: with given_back [1001] and next 1003, takes give 1001, then
    // 1003, 1004.
    if (!state.vecGivenBack.empty() && state.vecGivenBack.front() <= nLast) {
        nEntry = state.vecGivenBack.front();
        state.vecGivenBack.erase(state.vecGivenBack.begin());
    } else if (state.next && *state.next <= nLast) {
        nEntry = *state.next;
        // next becomes none after 2^64-1 rather than wrapping to 0 and repeating numbers.
        state.next = nEntry == std::numeric_limits<std::uint64_t>::max() ? std::nullopt
                                                                          : std::optional<std::uint64_t>(nEntry + 1);
    } else {
        return false;
    }
    Insert(state.vecHandedOut, nEntry);
    return true;
}

void SettleSerialEntry(CSerialState& state, std::uint64_t nEntry, bool bUsed)
{
    const auto it = std::find(state.vecHandedOut.begin(), state.vecHandedOut.end(), nEntry);
    // Not handed out by this state (the file was replaced meanwhile): giving it back could repeat it.
    if (it == state.vecHandedOut.end())
        return;
    state.vecHandedOut.erase(it);
    // A used entry is dropped for good; a given-back one is taken before next.
    if (!bUsed)
        Insert(state.vecGivenBack, nEntry);
}
