/*
 * Turns tarnwick-flash's argument list into a CFlashOptions using three tables. Flags take no
 * value; choice options take an optional value, given only after '='; text options take a value
 * after '=' or as the next argument. FindOption matches an argument against one table, either by
 * its bare name or as name=VALUE. ParseFlashOptions walks the arguments once, storing each option
 * through its table's function and collecting the rest as images, and only then checks how they
 * combine: printing modes, one image, distinct slots, station needs, serial options and
 * line-database options. The slot helpers split "NAME=PORT" values, OutboxPath and SlotOutboxPath
 * derive the outbox files, and FlashUsage assembles the help.
 */
#include "cli/flash_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <stdexcept>
#include <string_view>

#include "cli/flash_port_option.h"
#include "station/image/image_hash.h"
#include "engine/port_names.h"

namespace {

// A flag that takes no value. The nOutputMode bits of all the flags seen are ORed together, so
// that giving both printing modes can be caught after the loop.
struct CFlagOption {
    const char* pszName;
    void (*pfnSet)(CFlashOptions&);
    unsigned nOutputMode;  // a bit for each way of printing, which exclude each other
};

// An option that takes a value, either as the next argument or after '='. pfnSet stores the value,
// or fills in the error text and returns false.
struct CTextOption {
    const char* pszName;
    bool (*pfnSet)(const std::string&, CFlashOptions&, std::string&);
    bool bEmptyMeansOff = false;  // an empty value turns the option off instead of being refused
};

// --quiet and --json carry bits 1 and 2, so an OR of 3 means both were given; the other flags
// carry 0 and never count.
const CFlagOption s_aFlags[] = {
    {"--quiet", [](CFlashOptions& o) { o.eOutput = FlashOutput::Quiet; }, 1},
    {"--json", [](CFlashOptions& o) { o.eOutput = FlashOutput::Json; }, 2},
    {"--list-ports", [](CFlashOptions& o) { o.bListPorts = true; }, 0},
    {"--help", [](CFlashOptions& o) { o.bHelp = true; }, 0},
    {"--version", [](CFlashOptions& o) { o.bVersion = true; }, 0},
};

// An option whose value is optional and given only as "--name=VALUE"; alone it means pszDefault.
struct CChoiceOption {
    const char* pszName;
    const char* pszDefault;
    bool (*pfnSet)(const std::string&, CFlashOptions&, std::string&);
};

// Alone, --station means plug and --station=enter picks Enter mode; any other value is refused.
const CChoiceOption s_aChoices[] = {
    {"--station", "plug", [](const std::string& s, CFlashOptions& o, std::string& e) {
         if (s == "plug" || s == "enter") {
             o.eStation = s == "plug" ? StationMode::Plug : StationMode::Enter;
             return true;
         }
         e = "invalid station mode '" + s + "' (plug or enter)";
         return false;
     }},
};

bool ParseTimeout(const std::string& s, CFlashOptions& o, std::string& e)
{
    std::size_t nUsed = 0;
    double d = 0;
    try {
        // stod skips leading blanks and may stop before the end. It throws on text with no number
        // or a number out of range, and the catch turns that into a refusal by zeroing nUsed.
        d = std::stod(s, &nUsed);
    } catch (const std::exception&) {
        nUsed = 0;
    }
    // A day is beyond any board; past it the number is surely a typo.
    if (nUsed != s.size() || !(d > 0) || d > 86400) {
        // Reached for "5s" (1 of 2 characters used), for NaN (which fails !(d > 0)), for zero or
        // negative values, and for "inf" or anything above 86400.
        e = "invalid time-out '" + s + "' (seconds, more than 0 and at most 86400)";
        return false;
    }
    o.dTimeoutSeconds = d;
    return true;
}

bool ParseOffset(const std::string& s, std::uint64_t& nOffset, std::string& e)
{
    // Hex as a linker's map gives it (0x...), or decimal.
    const bool bHex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // Hex parsing starts after the 0x, so "0x1F" gives 31. A bare "0x" is not taken as hex; it is
    // read as decimal and stops at the 'x'.
    const char* pBegin = s.data() + (bHex ? 2 : 0);
    const char* pEnd = s.data() + s.size();
    const auto parsed = std::from_chars(pBegin, pEnd, nOffset, bHex ? 16 : 10);
    // Refused when nothing is left to parse, on a leading sign, when from_chars fails or overflows
    // 64 bits, or when characters are left over, as in "12k".
    if (pBegin == pEnd || *pBegin == '-' || *pBegin == '+' || parsed.ec != std::errc() || parsed.ptr != pEnd) {
        e = "invalid --serial-at '" + s + "' (the number's offset in the image: decimal, or hex as 0x...)";
        return false;
    }
    return true;
}

// The --serial-* options together, into o.serial.
bool CheckSerialOptions(CFlashOptions& o, std::string& e)
{
    // Serial numbering is on exactly when --serial-number was given; the other --serial-* options
    // only refine it.
    o.bSerial = !o.strSerialNumber.empty();
    if (!o.bSerial) {
        // Without --serial-number, any other --serial-* option is refused rather than ignored. The
        // error names the first one set, in this order.
        const std::pair<const char*, const std::string*> aOthers[] = {
            {"--serial-at", &o.strSerialAt}, {"--serial-format", &o.strSerialFormat}, {"--serial-state", &o.strSerialState}};
        for (const auto& [pszName, pstr] : aOthers) {
            if (!pstr->empty()) {
                e = std::string(pszName) + " needs --serial-number";
                return false;
            }
        }
        return true;
    }
    if (o.strSerialAt.empty()) {
        e = "--serial-number needs --serial-at OFFSET (where in the image the number goes)";
        return false;
    }
    // The offset is parsed before the format, and the format before the number, so
    // ParseSerialValue reads whatever format is in o.serial.format by then.
    if (!ParseOffset(o.strSerialAt, o.serial.nOffset, e))
        return false;
    if (!o.strSerialFormat.empty() && !ParseSerialFormat(o.strSerialFormat, o.serial.format, e))
        return false;
    // A leading '@' names a list file: "@numbers.txt" stores "numbers.txt", while "@" alone names
    // nothing and is refused.
    if (o.strSerialNumber[0] == '@') {
        o.serial.strList = o.strSerialNumber.substr(1);
        if (o.serial.strList.empty()) {
            e = "invalid --serial-number '@' (@FILE: a list of numbers, one a line)";
            return false;
        }
    } else if (!ParseSerialValue(o.strSerialNumber, o.serial.format, o.serial.nStart, e)) {
        // ParseSerialValue's own message is kept, with the option's name in front.
        e = "invalid --serial-number: " + e;
        return false;
    }
    // The state file is stored even outside a station, where it is optional.
    o.serial.strState = o.strSerialState;
    // Board after board, a number not kept on disk would be handed out again after a restart.
    if (o.eStation != StationMode::None && o.serial.strState.empty()) {
        e = "--serial-number in a station needs --serial-state FILE (where the numbers handed out are kept)";
        return false;
    }
    return true;
}

// The digest of a --sha256 value: the value itself, or of sha256sum's line ("DIGEST  NAME", "DIGEST
// *NAME", with a '\' in front when the name has escapes) the digest alone. Anything else is
// returned as it is, to be refused.
std::string Sha256OfLine(const std::string& s)
{
    // A leading backslash marks sha256sum's escaped name and is skipped before the digest.
    const std::size_t nStart = !s.empty() && s[0] == '\\' ? 1 : 0;
    const std::size_t nBlank = s.find_first_of(" \t", nStart);
    if (nBlank == std::string::npos)
        return s;
    // After the digest come blanks and an optional '*' for binary mode. For example, "DIGEST
    // fw.spb" and "DIGEST *fw.spb" both give "DIGEST".
    std::size_t nName = s.find_first_not_of(" \t", nBlank);
    if (nName != std::string::npos && s[nName] == '*')
        ++nName;
    if (nName >= s.size())
        return s;  // a digest and blanks, but no name: not what sha256sum prints
    // The digest is only what comes before the first blank; the caller checks whether it is 64 hex
    // digits.
    return s.substr(nStart, nBlank - nStart);
}

// A value kept as given (the --serial-* ones for CheckSerialOptions).
template <std::string CFlashOptions::*pMember>
bool KeepText(const std::string& s, CFlashOptions& o, std::string&)
{
    // One instance exists per member pointer, so each table entry stores straight into its own
    // field and never fails.
    o.*pMember = s;
    return true;
}

const CTextOption s_aTexts[] = {
    {"--port", [](const std::string& s, CFlashOptions& o, std::string& e) {
         // ParsePortName overwrites the single-port fields on each --port, so they end up
         // describing the last one. Every value is also kept in vecPorts, for slots.
         if (!ParsePortName(s, o, e))
             return false;
         o.vecPorts.push_back(s);
         return true;
     }},
    {"--sha256", [](const std::string& s, CFlashOptions& o, std::string& e) {
         // sha256sum run on several files prints one line for each; a value that spans lines is
         // refused before the digest is picked out.
         if (s.find('\n') != std::string::npos) {
             e = "invalid SHA-256: sha256sum's lines for more than one file (give one digest)";
             return false;
         }
         const std::string strDigest = Sha256OfLine(s);
         // Sha256OfLine returns unchanged anything it cannot split, so a malformed line fails here
         // with the whole value quoted.
         if (!IsSha256Text(strDigest)) {
             e = "invalid SHA-256 '" + s + "' (64 hex digits; of sha256sum's line keep only the digest)";
             return false;
         }
         o.strSha256 = strDigest;
         // The digest is stored in lower case, whatever case was given.
         for (char& c : o.strSha256)
             c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         return true;
     }},
    {"--log", [](const std::string& s, CFlashOptions& o, std::string&) {
         o.strLog = s;
         return true;
     }},
    {"--timeout", ParseTimeout},
    {"--bootloader", [](const std::string& s, CFlashOptions& o, std::string&) {
         o.strBootloader = s;
         return true;
     }},
    // Empty: not served, so that a settings file can leave it off (the systemd unit's HTTP=).
    {"--http",
     [](const std::string& s, CFlashOptions& o, std::string& e) {
         // A non-empty value must parse as an endpoint. An empty one, which this entry's flag
         // allows, leaves bHttp false and succeeds.
         o.bHttp = !s.empty() && ParseHttpEndpoint(s, o.http, e);
         return s.empty() || o.bHttp;
     },
     true},
    {"--serial-number", KeepText<&CFlashOptions::strSerialNumber>},
    {"--serial-at", KeepText<&CFlashOptions::strSerialAt>},
    {"--serial-format", KeepText<&CFlashOptions::strSerialFormat>},
    {"--serial-state", KeepText<&CFlashOptions::strSerialState>},
    {"--station-name", KeepText<&CFlashOptions::strStationName>},
    {"--work-order", KeepText<&CFlashOptions::strWorkOrder>},
    {"--operator", KeepText<&CFlashOptions::strOperator>},
    {"--line-db", KeepText<&CFlashOptions::strLineDb>},
    {"--outbox", KeepText<&CFlashOptions::strOutbox>},
    {"--pool", [](const std::string& s, CFlashOptions& o, std::string& e) {
         // Each pool name may appear once; a repeat is refused rather than overwriting the first.
         CPoolUse pool;
         if (!ParsePoolUse(s, pool, e))
             return false;
         for (const CPoolUse& other : o.vecPools) {
             if (other.strPool == pool.strPool) {
                 e = "pool '" + pool.strPool + "' given twice";
                 return false;
             }
         }
         o.vecPools.push_back(pool);
         return true;
     }},
};

// --line-db and --pool together.
bool CheckLineOptions(const CFlashOptions& o, std::string& e)
{
    // Without --line-db, both --pool and --outbox are refused. The connection string itself is
    // checked only later, by main's CheckConninfo.
    if (o.strLineDb.empty()) {
        if (!o.vecPools.empty()) {
            e = "--pool needs --line-db CONNINFO (the line's database that holds the pools)";
            return false;
        }
        if (!o.strOutbox.empty()) {
            e = "--outbox needs --line-db CONNINFO (the records in it wait for the line's database)";
            return false;
        }
        return true;
    }
#ifndef TARNWICK_LINE_DB
    // Builds without TARNWICK_LINE_DB refuse --line-db here, while parsing, instead of ignoring
    // it.
    e = "--line-db: a line database needs a Linux station (this tarnwick-flash is built without one; see "
        "docs/production-line.md)";
    return false;
#else
    return true;
#endif
}

// The option a name stands for: "--port" itself, or "--port=VALUE" (the value returned too).
template <class TOption, std::size_t N>
const TOption* FindOption(const TOption (&aOptions)[N], std::string_view svArg, std::string_view& svValue, bool& bHasValue)
{
    // The table is searched in order and the first match is returned; callers try flags, then
    // choices, then texts.
    for (const TOption& option : aOptions) {
        const std::string_view svName = option.pszName;
        if (svArg == svName) {
            bHasValue = false;
            return &option;
        }
        // A longer argument matches only with '=' right after the name. So "--portable" is not
        // "--port", "--port=COM3" yields "COM3", and "--port=" yields an empty value with
        // bHasValue true.
        if (svArg.size() > svName.size() && svArg.substr(0, svName.size()) == svName && svArg[svName.size()] == '=') {
            svValue = svArg.substr(svName.size() + 1);
            bHasValue = true;
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

void SplitSlotName(const std::string& strValue, std::string& strName, std::string& strPort)
{
    // A name is the text before the first '=', non-empty and made only of letters, digits, '-',
    // '_' and '.'. "left=COM3" gives "left" and "COM3", while "=COM3" and "a b=COM3" have no name,
    // so the whole value is the port.
    const auto nEquals = strValue.find('=');
    const bool bName = nEquals != std::string::npos && nEquals > 0 &&
                       std::all_of(strValue.begin(), strValue.begin() + static_cast<std::ptrdiff_t>(nEquals), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
                       });
    strName = bName ? strValue.substr(0, nEquals) : std::string();
    strPort = bName ? strValue.substr(nEquals + 1) : strValue;
}

std::string SlotLabel(const std::string& strValue)
{
    std::string strName;
    std::string strPort;
    SplitSlotName(strValue, strName, strPort);
    // The label is the slot's name when one is given, else its port: "left=COM3" is labelled
    // "left", and "COM3" is labelled "COM3".
    return strName.empty() ? strPort : strName;
}

bool ParsePortName(const std::string& strValue, CFlashOptions& options, std::string& strError)
{
    std::string strPort;
    SplitSlotName(strValue, options.strSlotName, strPort);
    // The query is cleared first, so a plain port given after an earlier usb: or at: one does not
    // keep the old query.
    options.query = {};
    // usb:SERIAL and at:LOCATION: an adapter looked for before the run, in any letter case.
    const struct {
        const char* pszPrefix;
        PortQueryKind eKind;
        const char* pszNeeds;
    } aQueries[] = {
        {"usb:", PortQueryKind::UsbSerial, "usb: needs the adapter's serial number"},
        {"at:", PortQueryKind::Location, "at: needs the place the adapter is plugged in"},
    };
    for (const auto& q : aQueries) {
        const std::size_t nLen = std::strlen(q.pszPrefix);
        // The match ignores case: the lower-case prefix is compared with the input lowered. So
        // "USB:A1" matches, strPort keeps the case as typed, and the query's value is "A1".
        if (strPort.size() < nLen ||
            !std::equal(q.pszPrefix, q.pszPrefix + nLen, strPort.begin(),
                        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            continue;
        // A prefix with nothing after it is refused.
        if (strPort.size() == nLen) {
            strError = "invalid port '" + strPort + "' (" + q.pszNeeds + ", as --list-ports shows it)";
            return false;
        }
        options.strPort = strPort;
        options.query = {q.eKind, strPort.substr(nLen)};
        options.strDevicePath.clear();
        // A queried port has no device path or port number until its adapter is found.
        options.nPort = 0;
        return true;
    }
    // Anything else is an ordinary system port, which ParseSystemPort handles.
    return ParseSystemPort(strPort, options, strError);
}

CFlashArgOption FlashArgOption(const std::string& strArg)
{
    // Not an option: a lone "-", or anything not starting with '-', gives the empty result.
    if (strArg.size() < 2 || strArg[0] != '-')
        return {};
    std::string_view svValue;
    bool bHasValue = false;
    if (const CFlagOption* pFlag = FindOption(s_aFlags, strArg, svValue, bHasValue))
        return {pFlag->pszName, false};
    if (const CChoiceOption* pChoice = FindOption(s_aChoices, strArg, svValue, bHasValue))
        return {pChoice->pszName, false};
    // The second member is true only for a text option written without '=', whose value is then
    // the following argument.
    if (const CTextOption* pText = FindOption(s_aTexts, strArg, svValue, bHasValue))
        return {pText->pszName, !bHasValue};
    return {};
}

bool ParseFlashOptions(const std::vector<std::string>& vecArgs, CFlashOptions& options, std::string& strError)
{
    std::vector<std::string> vecImages;
    bool bOptionsEnded = false;
    unsigned nOutputModes = 0;
    // A single pass over the arguments; i also moves on when a text option takes the next
    // argument.
    for (std::size_t i = 0; i < vecArgs.size(); ++i) {
        const std::string& strArg = vecArgs[i];
        // After "--", a lone "-" or any argument not starting with '-' is a firmware image.
        if (bOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
            vecImages.push_back(strArg);
            continue;
        }
        if (strArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        std::string_view svValue;
        bool bHasValue = false;
        if (const CFlagOption* pFlag = FindOption(s_aFlags, strArg, svValue, bHasValue)) {
            // A flag given a value, such as "--json=1", is refused rather than having the value
            // ignored.
            if (bHasValue) {
                strError = std::string("option '") + pFlag->pszName + "' takes no value";
                return false;
            }
            pFlag->pfnSet(options);
            nOutputModes |= pFlag->nOutputMode;
            continue;
        }
        if (const CChoiceOption* pChoice = FindOption(s_aChoices, strArg, svValue, bHasValue)) {
            // A choice option never takes the next argument: "--station enter" sets plug mode and
            // leaves "enter" as an image.
            if (!pChoice->pfnSet(bHasValue ? std::string(svValue) : pChoice->pszDefault, options, strError))
                return false;
            continue;
        }
        if (const CTextOption* pText = FindOption(s_aTexts, strArg, svValue, bHasValue)) {
            std::string strValue;
            if (bHasValue) {
                strValue = svValue;
            } else if (i + 1 < vecArgs.size()) {
                // The next argument is taken whatever it looks like, so "--log --json" logs to a
                // file named "--json".
                strValue = vecArgs[++i];
            } else {
                strError = std::string("option '") + pText->pszName + "' needs a value";
                return false;
            }
            // An empty value, whether "--log=" or an empty next argument, is refused unless the
            // option treats empty as off.
            if (strValue.empty() && !pText->bEmptyMeansOff) {
                strError = std::string("option '") + pText->pszName + "' needs a value";
                return false;
            }
            if (!pText->pfnSet(strValue, options, strError))
                return false;
            continue;
        }
        // Any other argument longer than one character that starts with '-' is an unknown option;
        // an image with such a name needs "--" before it.
        strError = "unknown option '" + strArg + "'";
        return false;
    }
    // Checked after the loop so that --quiet and --json fail in either order.
    if (nOutputModes == 3) {
        strError = "--quiet and --json exclude each other";
        return false;
    }
    // Help, version and the port list need no image and skip the checks below, so options such as
    // --serial-number are not validated then.
    if (options.bHelp || options.bVersion || options.bListPorts)
        return true;
    // Exactly one image is required; "a.spb b.spb" is refused as 2 images.
    if (vecImages.empty()) {
        strError = "no firmware image given";
        return false;
    }
    if (vecImages.size() > 1) {
        strError = "one firmware image at a time, not " + std::to_string(vecImages.size());
        return false;
    }
    options.strFirmware = vecImages[0];
    // Slots are told apart by their ports and by their labels.
    for (std::size_t i = 0; i < options.vecPorts.size() && options.eStation != StationMode::None; ++i) {
        // Each pair is compared once, and only in a station. "a=COM3" and "COM3" clash on their
        // port; "left=COM3" and "left=COM4" clash on their label; "COM3" and "COM3=COM4" also
        // clash on their label.
        std::string strName;
        std::string strPort;
        SplitSlotName(options.vecPorts[i], strName, strPort);
        for (std::size_t j = i + 1; j < options.vecPorts.size(); ++j) {
            std::string strOtherName;
            std::string strOtherPort;
            SplitSlotName(options.vecPorts[j], strOtherName, strOtherPort);
            if (strPort == strOtherPort) {
                strError = "port '" + strPort + "' given twice";
                return false;
            }
            if (SlotLabel(options.vecPorts[i]) == SlotLabel(options.vecPorts[j])) {
                strError = "slot name '" + SlotLabel(options.vecPorts[i]) + "' given twice";
                return false;
            }
        }
    }
    // Checked after all arguments are read, so --http may come before --station.
    if (options.bHttp && options.eStation == StationMode::None) {
        strError = "--http serves a station: it needs --station";
        return false;
    }
    if (options.eStation == StationMode::Enter && options.vecPorts.size() > 1) {
        strError = "--station=enter takes one port (one Enter key for one slot)";
        return false;
    }
    // Both checks run last because they read eStation and other options, which may appear anywhere
    // on the line.
    if (!CheckSerialOptions(options, strError) || !CheckLineOptions(options, strError))
        return false;
    // Outside a station only the last --port is kept. The single-port fields already describe it,
    // since each --port overwrote them.
    if (options.eStation == StationMode::None && options.vecPorts.size() > 1)
        options.vecPorts.erase(options.vecPorts.begin(), options.vecPorts.end() - 1);
    return true;
}

std::string OutboxPath(const CFlashOptions& options)
{
    // The order is --outbox, then beside --log, then the state directories; for example, --log
    // /var/log/flash.jsonl gives /var/log/flash.jsonl.outbox.
    if (!options.strOutbox.empty())
        return options.strOutbox;
    if (!options.strLog.empty())
        return options.strLog + ".outbox";
    const char* pszState = std::getenv("STATE_DIRECTORY");
    // An empty variable counts as unset, here and below.
    if (pszState && *pszState)
        return std::string(pszState) + "/outbox.jsonl";
    pszState = std::getenv("XDG_STATE_HOME");
    if (pszState && *pszState)
        return std::string(pszState) + "/tarnwick/outbox.jsonl";
    const char* pszHome = std::getenv("HOME");
    // Without HOME, the path is relative to the working directory.
    return std::string(pszHome && *pszHome ? pszHome : ".") + "/.local/state/tarnwick/outbox.jsonl";
}

std::string SlotOutboxPath(const std::string& strBase, const std::string& strLabel)
{
    std::string strName = strLabel;
    // Characters other than letters, digits, '-', '_' and '.' become '_'. So the label "bay 2/a"
    // on the base "out.jsonl" gives "out.jsonl.bay_2_a".
    for (char& c : strName)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    return strBase + "." + strName;
}

std::string FlashUsage()
{
    // The first literal is wrapped in std::string so that the later + with PortOptionHelp() and
    // the string literals concatenates. The port and list-ports help text come from their own
    // functions.
    return std::string("Usage: tarnwick-flash [--port PORT] [--bootloader FILE] [--quiet | --json] FIRMWARE\n"
           "       tarnwick-flash --station[=plug|enter] [--port PORT]... [--log FILE]\n"
           "                      [--http [ADDR:]PORT] FIRMWARE\n"
           "       tarnwick-flash ... --serial-number START|@FILE --serial-at OFFSET\n"
           "                      [--serial-format FORMAT] [--serial-state FILE] FIRMWARE\n"
           "       tarnwick-flash ... --line-db CONNINFO [--pool NAME@OFFSET]... [--outbox FILE]\n"
           "                      FIRMWARE\n"
           "Flashes the firmware image FIRMWARE (*.spb) into the device on a serial port: polls it,\n"
           "uploads the bootloader, erases the flash and sends the image with XMODEM-1K, printing\n"
           "each step as it is done.\n"
           "\n"
           "Options:\n") +
           PortOptionHelp() +
           "  --port NAME=PORT   the same, the slot called NAME in prefixes, JSON and records\n"
           "  --bootloader FILE  the bootloader image (default: kestrobin.sdb in the working\n"
           "                     directory, else beside FIRMWARE)\n"
           "  --sha256 HASH      refuse FIRMWARE unless its SHA-256 is HASH (exit status 2, nothing\n"
           "                     is sent); HASH may be sha256sum's line, \"$(sha256sum FIRMWARE)\"\n"
           "  --timeout SECONDS  cancel a board not finished after SECONDS (exit status 3)\n"
           "  --log FILE         append one JSON line per board to FILE, on disk before the result\n"
           "                     is reported; a log that cannot be written is refused at once\n"
           "  --station-name NAME\n"
           "                     the station's name in every record and on its page (default: the\n"
           "                     computer's name)\n"
           "  --work-order TEXT  the work order (production order) the boards are flashed for, in\n"
           "                     every record and on the station's page\n"
           "  --operator TEXT    who flashes them, in every record and on the station's page\n"
           "  --station[=plug]   board after board: wait for the port to appear, flash, wait for\n"
           "                     it to go away, and again, until Ctrl-C (usb:SERIAL and at:LOCATION\n"
           "                     are looked for at every board; two such ports at once fail that\n"
           "                     board); with several --port options, all ports at once, each\n"
           "                     line prefixed with its slot's name or port\n"
           "  --station=enter    board after board on a port that stays: press Enter for the next\n"
           "  --http [ADDR:]PORT with --station: serve the station read-only over HTTP: its page at\n"
           "                     /, /api/v1/status, /api/v1/events (live) and /metrics (Prometheus);\n"
           "                     ADDR is 127.0.0.1 unless given (0.0.0.0 or [::] for every\n"
           "                     interface, [ADDR]:PORT for IPv6, a name only for the loopback,\n"
           "                     such as localhost); PORT 0: the system picks one,\n"
           "                     said on standard error; empty (--http=): not served\n"
           "  --serial-number START\n"
           "                     write a number into each board's copy of FIRMWARE (the file is\n"
           "                     never changed): START, START+1, ... (decimal); or @FILE: the\n"
           "                     numbers of FILE, one a line, in its order. A number is used up\n"
           "                     only by a programmed board; a failed board gives it back and the\n"
           "                     next board gets it\n"
           "  --serial-at OFFSET where in the image the number goes (decimal, or hex as 0x...)\n"
           "  --serial-format FORMAT\n"
           "                     u32le (default), u32be, u64le, u64be, ascii:N (N decimal\n"
           "                     digits, zero-padded, N from 1 to 20), or mac (six bytes in network\n"
           "                     order, the numbers written AA:BB:CC:DD:EE:FF)\n"
           "  --serial-state FILE\n"
           "                     where the numbers handed out are kept (needed in a station):\n"
           "                     every slot and station naming FILE shares the numbers, none is\n"
           "                     handed out twice, a restart goes on where it stopped; each change\n"
           "                     is on the disk before the number is used. A number whose board\n"
           "                     was running when the machine died stays in FILE's handed_out and\n"
           "                     is skipped, never repeated. Without it one run uses START (or the\n"
           "                     list's first number)\n"
           "  --line-db CONNINFO the line's database (PostgreSQL; a libpq connection string or URI,\n"
           "                     such as service=line3, never with a password in it: that goes in\n"
           "                     ~/.pgpass or PGPASSFILE, or the service file): every board's record\n"
           "                     goes there too (through the outbox), and each board's values\n"
           "                     come from its pools, handed out before the first byte is sent and\n"
           "                     used up by a programmed board, given back by any other, in the\n"
           "                     record's transaction. A server not answering refuses a board that\n"
           "                     needs values, and the station tries it again\n"
           "  --pool NAME@OFFSET write a value of the line database's pool NAME at OFFSET (decimal,\n"
           "                     or hex as 0x...), in the pool's format; repeatable. A secret\n"
           "                     pool's value (a device key) is written as it is and shown by its\n"
           "                     SHA-256 alone\n"
           "  --outbox FILE      where the records wait, on the disk, until the line's database has\n"
           "                     them (sent in order, each once, when it answers again, and at the\n"
           "                     start); one process's own, locked (default: LOG.outbox beside --log,\n"
           "                     else outbox.jsonl in the state directory: $STATE_DIRECTORY, else\n"
           "                     $XDG_STATE_HOME/tarnwick, else ~/.local/state/tarnwick); a slot's is\n"
           "                     FILE.SLOT\n"
           "  --quiet            print only the result (and a station's verdicts)\n"
           "  --json             print one JSON object per line (status, note, progress, result;\n"
           "                     a station's wait, board and totals), each with \"schema\": 2\n"
           "  --list-ports       show every serial port present (name, device, maker, product,\n"
           "                     serial number, where it is plugged in), and exit; with --json one\n"
           "                     object per port\n" +
           ListPortsOptionHelp() +
           "  --help             show this help, and exit\n"
           "  --version          show the version, and exit\n"
           "\n"
           "JSON: every object has \"schema\": 2 (raised only by a change that breaks a reader)\n"
           "and a \"type\": status, note, progress, result, wait, board, totals, or line_db (with\n"
           "--line-db: up, and pools: each pool's values left). A status\n"
           "line names its phase (poll, bootloader, prompt, erase, start_request); a step's\n"
           "line as it starts has \"in_progress\": true. A note says which device a COM name\n"
           "stands for, or what to check when the device does not answer. The result has\n"
           "outcome (programmed, transfer-failed, start-failed, cancelled or timed-out), exit,\n"
           "text, detail (when there is one), bytes and sha256 of the image, check, blocks,\n"
           "blocks_sent, retries, timeouts, naks, seconds and phases (seconds in poll,\n"
           "bootloader, prompt, erase, start_request, transfer, end). A --log line has the same\n"
           "fields (no type) and time (UTC), host, version, board (in a station), slot (when\n"
           "named), port, device, adapter, firmware, bootloader_sha256, sent_sha256 (of the\n"
           "bytes sent, the board's number in them), serial (null, or value, text, bytes in\n"
           "hex, offset, format, and kept: whether the board used the number up), station_name,\n"
           "work_order and operator when given, with --line-db record_id (a UUID, the record's\n"
           "id in the line's database), and with --pool values, the same for each pool's\n"
           "value, with its pool (a secret pool's: pool, secret, sha256, offset, format and\n"
           "kept, never the value). For example\n"
           "(shortened):\n"
           "  {\"schema\":2,\"type\":\"result\",\"outcome\":\"programmed\",\"exit\":0,\"bytes\":2748,\n"
           "   \"sha256\":\"9f86d0...\",\"check\":\"crc16\",\"blocks\":3,\"retries\":0,\"naks\":0,\n"
           "   \"seconds\":1.9,\"phases\":{\"poll\":0.1,\"bootloader\":0.02,\"erase\":0.2}}\n"
           "\n"
           "Exit status:\n"
           "  0    the device was programmed (a station: every board was)\n"
           "  1    the transfer failed (a station: some board failed); or the board's --log\n"
           "       record could not be written\n"
           "  2    the run could not start (bad arguments, an image or bootloader missing or a\n"
           "       folder, an image that does not match --sha256, a log that cannot be written,\n"
           "       no such port, a port held by another program, no adapter or more than one\n"
           "       for usb:SERIAL or at:LOCATION; a serial number that does not fit the image or\n"
           "       its format, numbers run out, a list or --serial-state that cannot be read);\n"
           "       nothing is sent to the device\n"
           "  3    --timeout ran out; the board was cancelled\n"
           "  130  stopped by Ctrl-C (SIGINT); 143 stopped by SIGTERM (a station ends with 0 or 1)\n";
}
