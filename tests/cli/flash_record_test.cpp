// What tarnwick-flash reports of a board: the JSON result, the --log record shared by many
// processes, the pinned image (--sha256) and the time limit (--timeout), checked against the
// simulated device with Python's own JSON parser and SHA-256.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/support/flash_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// For each JSON line of a file: its "type" or, for a record, "record", then the fields asked for
// ("outcome|exit|..."), and whether "sha256" is the digest of the image file and "bytes" its size.
const char* const kDescribeLines =
    "import hashlib,json,sys\n"
    "data = open(sys.argv[2], \"rb\").read()\n"
    "digest = hashlib.sha256(data).hexdigest()\n"
    "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
    "    o = json.loads(line)\n"
    "    assert isinstance(o, dict) and o[\"schema\"] == 2, line\n"
    "    fields = [str(o.get(k)) for k in sys.argv[3].split(\",\")]\n"
    "    if \"sha256\" in o:\n"
    "        fields.append(\"hash-ok\" if o[\"sha256\"] == digest and o[\"bytes\"] == len(data) else \"hash-WRONG\")\n"
    "    print(o.get(\"type\", \"record\") + \"|\" + \"|\".join(fields))\n";

// Runs kDescribeLines with the JSON file, the image and the comma-separated field names as its
// three arguments, and returns one string per line of the file. For example, the fields
// "outcome,exit" on a programmed record give "record|programmed|0|hash-ok". A field the object
// lacks prints as "None".
std::vector<std::string> DescribeJson(const fs::path& file, const fs::path& image, const std::string& strFields)
{
    return PythonLines(kDescribeLines, {file.string(), image.string(), strFields});
}

// The digest comes from Python's hexdigest, so it is lower-case hex. It is empty only when the
// script printed nothing.
std::string Sha256Of(const fs::path& file)
{
    const auto vec = PythonLines("import hashlib,sys\nprint(hashlib.sha256(open(sys.argv[1], \"rb\").read()).hexdigest())",
                                 {file.string()});
    return vec.empty() ? std::string() : vec[0];
}

// --- The result object --------------------------------------------------------------------------

struct ResultCase {
    // The case's name becomes the test's name through PrintTo and the instantiation's name
    // generator, so each name must be unique and made only of letters, digits and underscores.
    const char* pszName;
    std::vector<std::string> vecDevice;  // the device's options
    int nExit;
    // The expected text is compared with the last line of flash.out only; any earlier --json lines
    // are left unchecked here.
    const char* pszResult;  // "result|outcome|exit|check|blocks|retries|naks" and the hash check
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const ResultCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashResult : public FlashTest, public testing::WithParamInterface<ResultCase> {};

TEST_P(FlashResult, ComesFromTheRunsFacts)
{
    StartDevice(GetParam().vecDevice);
    auto flash = Flash({"--json", "--port", Port(), "fw.spb"});
    ASSERT_EQ(flash->Wait(120s), GetParam().nExit) << Describe(*flash);
    // The hash check uses work/fw.spb, so "hash-ok" means the result's "sha256" and "bytes"
    // describe the image as it lies in the work directory.
    const auto vecLines = DescribeJson(m_dir / "flash.out", m_dir / "work" / "fw.spb", "outcome,exit,check,blocks,retries,naks");
    ASSERT_FALSE(vecLines.empty()) << Describe(*flash);
    // A run with --json may print lines before the result, so only the last one is compared.
    EXPECT_EQ(vecLines.back(), GetParam().pszResult) << Describe(*flash);
    EXPECT_EQ(std::count(vecLines.begin(), vecLines.end(), "<python failed>"), 0) << Describe(*flash);
    // Every phase the run went through has its duration.
    const auto vecPhases = PythonLines(
        "import json,sys\n"
        "o = json.loads(open(sys.argv[1]).read().splitlines()[-1])\n"
        "print(\",\".join(k for k, v in o[\"phases\"].items() if v >= 0))",
        {(m_dir / "flash.out").string()});
    // Exactly one line, the comma list; anything else means the script failed or the last line had
    // no "phases". Phases with a negative value are dropped, so every case, including the one that
    // exits 1, must report all seven in this order.
    ASSERT_EQ(vecPhases.size(), 1u);
    EXPECT_EQ(vecPhases[0], "poll,bootloader,prompt,erase,start_request,transfer,end");
}

// Each case is named by its pszName, e.g. "Flash/FlashResult.ComesFromTheRunsFacts/Crc16".
INSTANTIATE_TEST_SUITE_P(
    Flash, FlashResult,
    testing::Values(ResultCase {"Crc16", {}, 0, "result|programmed|0|crc16|3|0|0|hash-ok"},
                    ResultCase {"Checksum", {"--checksum"}, 0, "result|programmed|0|checksum|3|0|0|hash-ok"},
                    // The NAK uses up one of the block's six reads for an ACK; after the sixth it goes again.
                    ResultCase {"OneNakThenOk", {"--nak-first", "1"}, 0, "result|programmed|0|crc16|3|1|1|hash-ok"},
                    ResultCase {"EndNeverAcknowledged", {"--no-eot-ack"}, 1, "result|transfer-failed|1|crc16|3|0|0|hash-ok"}),
    [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.pszName); });

// --- One log, sixteen processes -------------------------------------------------------------------

TEST_F(FlashTest, LogSharedBySixteenProcessesHasSixteenWholeLines)
{
    constexpr int kBoards = 16;
    const fs::path log = m_dir / "station.log";
    std::vector<std::unique_ptr<CSimProcess>> vecDevices;
    std::vector<std::unique_ptr<CChildProcess>> vecFlash;
    std::vector<std::string> vecExpected;
    for (int i = 0; i < kBoards; ++i) {
        // Every fourth board never acknowledges a block and is stopped by its time limit.
        const bool bDead = i % 4 == 3;
        vecDevices.push_back(StartExtraDevice(bDead ? std::vector<std::string> {"--never-ack"} : std::vector<std::string> {}));
        std::vector<std::string> vecArgs {"--quiet", "--log", log.string(), "--port", vecDevices.back()->SlavePath()};
        if (bDead)
            vecArgs.insert(vecArgs.end(), {"--timeout", "3"});
        vecArgs.push_back("fw.spb");
        // Each run gets its own name, "flash0" to "flash15". All sixteen are started before any is
        // waited for, so they run at the same time and append to the one log together.
        vecFlash.push_back(Flash(vecArgs, "flash" + std::to_string(i)));
        // A record line reads port, outcome, exit and bootloader digest, then the image hash
        // check. Dead boards expect "timed-out" with exit 3, and the rest expect "programmed" with
        // exit 0.
        vecExpected.push_back("record|" + vecDevices.back()->SlavePath() + (bDead ? "|timed-out|3" : "|programmed|0") +
                              "|" + Sha256Of(m_dir / "expected-boot.sdb") + "|hash-ok");
    }
    for (int i = 0; i < kBoards; ++i)
        EXPECT_EQ(vecFlash[i]->Wait(180s), i % 4 == 3 ? 3 : 0) << Describe(*vecFlash[i]);

    const std::string strLog = ReadBinaryFile(log);
    // Sixteen newlines for sixteen runs. Because DescribeJson parses every line as one JSON
    // object, two records interleaved inside a line would also fail the check.
    EXPECT_EQ(std::count(strLog.begin(), strLog.end(), '\n'), kBoards) << strLog;
    auto vecRecords = DescribeJson(log, m_dir / "work" / "fw.spb", "port,outcome,exit,bootloader_sha256");
    // The processes finish in any order, so both lists are sorted before they are compared.
    std::sort(vecRecords.begin(), vecRecords.end());
    std::sort(vecExpected.begin(), vecExpected.end());
    EXPECT_EQ(vecRecords, vecExpected) << strLog;

    // The fields a line's quality system reads, on one record.
    const auto vecFields = PythonLines(
        "import json,sys\n"
        "o = json.loads(open(sys.argv[1]).readline())\n"
        "print(sorted(k for k in (\"time\",\"host\",\"version\",\"adapter\",\"firmware\") if k in o))\n"
        "print(o[\"time\"].endswith(\"Z\") and o[\"time\"][10] == \"T\", o[\"firmware\"] == sys.argv[2])",
        {log.string(), (m_dir / "work" / "fw.spb").string()});
    // The first line is Python's repr of a sorted list, hence the single quotes. The second line
    // checks that "time" has a "T" at index 10 and ends in "Z", and that "firmware" equals the
    // full path of work/fw.spb even though the command line named only fw.spb.
    EXPECT_EQ(vecFields, (std::vector<std::string> {"[\'adapter\', \'firmware\', \'host\', \'time\', \'version\']", "True True"}));
}

// --- A pinned image -------------------------------------------------------------------------------

enum class Pin { Same, SameUpperCase, OneDigitOff };

struct PinCase {
    const char* pszName;
    Pin ePin;
    int nExit;
};

void PrintTo(const PinCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashPinned : public FlashTest, public testing::WithParamInterface<PinCase> {};

TEST_P(FlashPinned, OnlyTheReleasedImageGoesOut)
{
    StartDevice({});
    std::string strHash = Sha256Of(m_dir / "work" / "fw.spb");
    // A SHA-256 hex digest is 64 characters; anything else means the script failed.
    ASSERT_EQ(strHash.size(), 64u);
    switch (GetParam().ePin) {
    case Pin::Same: break;
    // Upper-casing the digest must still be accepted, since the case expects exit 0.
    case Pin::SameUpperCase: std::transform(strHash.begin(), strHash.end(), strHash.begin(), ::toupper); break;
    // The digit is always changed: a '0' becomes '1' and any other character becomes '0', so the
    // pin differs from the real digest in exactly one place.
    case Pin::OneDigitOff: strHash[17] = strHash[17] == '0' ? '1' : '0'; break;
    }
    auto flash = Flash({"--sha256", strHash, "--log", (m_dir / "pin.log").string(), "--port", Port(), "fw.spb"});
    ASSERT_EQ(flash->Wait(120s), GetParam().nExit) << Describe(*flash);
    if (GetParam().nExit == 0) {
        ExpectFirmwareArrived();
        EXPECT_EQ(DescribeJson(m_dir / "pin.log", m_dir / "work" / "fw.spb", "outcome,exit"),
                  std::vector<std::string> {"record|programmed|0|hash-ok"});
        return;
    }
    // A mismatched pin is refused with exit 2, and the refusal appears on standard error only.
    EXPECT_NE(flash->Stderr().find("Firmware image does not match --sha256"), std::string::npos) << Describe(*flash);
    EXPECT_EQ(flash->Stdout(), "");
    // The pause gives any stray traffic time to reach the simulator before the test checks that it
    // saw nothing.
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(m_sim->Lines().empty()) << "nothing reached the device\n" << Describe(*flash);
    // The refusal is still logged, and "hash-ok" shows the record carries the digest of the image
    // on disk, not the mistyped pin.
    EXPECT_EQ(DescribeJson(m_dir / "pin.log", m_dir / "work" / "fw.spb", "outcome,exit"),
              std::vector<std::string> {"record|start-failed|2|hash-ok"});
}

INSTANTIATE_TEST_SUITE_P(Flash, FlashPinned,
                         testing::Values(PinCase {"Same", Pin::Same, 0}, PinCase {"SameUpperCase", Pin::SameUpperCase, 0},
                                         PinCase {"OneDigitOff", Pin::OneDigitOff, 2}),
                         [](const testing::TestParamInfo<PinCase>& info) { return std::string(info.param.pszName); });

// The image rewritten in place while the device erases, after the pin was checked: the device
// gets the bytes checked, and the record holds their hash.
TEST_F(FlashTest, ImageRewrittenDuringTheRunIsNotWhatIsSent)
{
    // Erasing takes 3 s on this device, which leaves time to rewrite the image once polling has
    // succeeded.
    StartDevice({"--erase-ms", "3000"});
    // The checked bytes are kept as released.spb, because work/fw.spb is overwritten below; the
    // pin is taken from this copy.
    WriteBinaryFile(m_dir / "released.spb", m_strFirmware);
    const std::string strHash = Sha256Of(m_dir / "released.spb");
    auto flash = Flash({"--sha256", strHash, "--log", (m_dir / "sent.log").string(), "--port", Port(), "fw.spb"});
    ASSERT_TRUE(flash->WaitForOutput("Polling...OK", 60s)) << Describe(*flash);
    // The replacement is 700 bytes longer than the firmware, so a record built from it would fail
    // on "bytes" as well as on the hash.
    WriteBinaryFile(m_dir / "work" / "fw.spb", MakePattern(m_strFirmware.size() + 700, 99));
    ASSERT_EQ(flash->Wait(120s), 0) << Describe(*flash);
    ExpectFirmwareArrived();
    // The record is checked against released.spb, so "hash-ok" means it describes the bytes that
    // were checked and sent, not the file as it now stands.
    EXPECT_EQ(DescribeJson(m_dir / "sent.log", m_dir / "released.spb", "outcome,exit"),
              std::vector<std::string> {"record|programmed|0|hash-ok"});
}

// --- A board refused before it starts -------------------------------------------------------------

// An adapter not found, by serial number or by place, named slot or not: exit 2, and a record.
TEST_F(FlashTest, AdapterNotFoundIsRecorded)
{
    const struct {
        const char* pszPort;
        const char* pszRecord;
    } aCases[] = {
        {"usb:NOSUCH", "record|None|usb:NOSUCH||start-failed|2|No USB adapter with serial number 'NOSUCH'|hash-ok"},
        {"left=at:9-9.9", "record|left|at:9-9.9||start-failed|2|No serial port at '9-9.9'|hash-ok"},
    };
    for (const auto& c : aCases) {
        const fs::path log = m_dir / "refused.log";
        // The same log serves both cases, so it is removed first and each check sees only its own
        // record. Removing a file that is absent does nothing.
        fs::remove(log);
        auto flash = Flash({"--port", c.pszPort, "--log", log.string(), "fw.spb"});
        ASSERT_EQ(flash->Wait(60s), 2) << Describe(*flash);
        EXPECT_EQ(DescribeJson(log, m_dir / "work" / "fw.spb", "slot,port,device,outcome,exit,text"),
                  std::vector<std::string> {c.pszRecord});
    }
}

// Who and what for: --station-name, --work-order and --operator in the record of a programmed
// board and of a refused one; without them the station is the host and the others are left out.
TEST_F(FlashTest, RecordSaysWhoAndWhatFor)
{
    // The space, slash and double quotes check that these values come back from the log's JSON
    // unchanged.
    const std::vector<std::string> vecTrace = {"--station-name", "line3 fixture-2", "--work-order", "WO-4711/\"B\"",
                                               "--operator", "Kai Keller"};
    const char* const kFields = "outcome,station_name,work_order,operator";
    StartDevice({});
    std::vector<std::string> vecArgs = {"--port", Port(), "--log", (m_dir / "traced.log").string()};
    vecArgs.insert(vecArgs.end(), vecTrace.begin(), vecTrace.end());
    vecArgs.push_back("fw.spb");
    auto flash = Flash(vecArgs);
    ASSERT_EQ(flash->Wait(120s), 0) << Describe(*flash);
    EXPECT_EQ(DescribeJson(m_dir / "traced.log", m_dir / "work" / "fw.spb", kFields),
              std::vector<std::string> {"record|programmed|line3 fixture-2|WO-4711/\"B\"|Kai Keller|hash-ok"});

    vecArgs = {"--port", "usb:NOSUCH", "--log", (m_dir / "refused.log").string()};
    vecArgs.insert(vecArgs.end(), vecTrace.begin(), vecTrace.end());
    vecArgs.push_back("fw.spb");
    // The second run names a port that does not exist, so it is refused with exit 2, yet its
    // record still carries all three values.
    auto refused = Flash(vecArgs, "refused");
    ASSERT_EQ(refused->Wait(60s), 2) << Describe(*refused);
    EXPECT_EQ(DescribeJson(m_dir / "refused.log", m_dir / "work" / "fw.spb", kFields),
              std::vector<std::string> {"record|start-failed|line3 fixture-2|WO-4711/\"B\"|Kai Keller|hash-ok"});

    auto plain = Flash({"--port", "usb:NOSUCH", "--log", (m_dir / "plain.log").string(), "fw.spb"}, "plain");
    ASSERT_EQ(plain->Wait(60s), 2) << Describe(*plain);
    // The file is read as a single JSON value, so the log must hold exactly one record. The
    // chained comparison requires station_name to equal host and host to be non-empty.
    EXPECT_EQ(PythonLines("import json,sys\n"
                          "o = json.loads(open(sys.argv[1]).read())\n"
                          "print(o[\"station_name\"] == o[\"host\"] != \"\", \"work_order\" in o, \"operator\" in o)",
                          {(m_dir / "plain.log").string()}),
              std::vector<std::string> {"True False False"});
}

// --- A board that never finishes ------------------------------------------------------------------

struct StuckCase {
    const char* pszName;
    std::vector<std::string> vecDevice;
};

void PrintTo(const StuckCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashStuck : public FlashTest, public testing::WithParamInterface<StuckCase> {};

TEST_P(FlashStuck, TimeLimitCancelsItWithStatusThree)
{
    StartDevice(GetParam().vecDevice);
    // The clock is read before the run starts, so the measured time cannot come out shorter than
    // the run itself.
    const auto tStart = std::chrono::steady_clock::now();
    auto flash = Flash({"--json", "--timeout", "2", "--port", Port(), "fw.spb"});
    ASSERT_EQ(flash->Wait(120s), 3) << Describe(*flash);
    // A two-second limit must not end the run early.
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, 2s);
    const auto vecLines = DescribeJson(m_dir / "flash.out", m_dir / "work" / "fw.spb", "outcome,exit,text");
    ASSERT_FALSE(vecLines.empty()) << Describe(*flash);
    // The first 31 characters cover "result|timed-out|3|" and the start of the message; the rest
    // of the text is not pinned.
    EXPECT_EQ(vecLines.back().substr(0, 31), "result|timed-out|3|Timed out af") << Describe(*flash);
    // The port was let go: the next run on it gets through.
    m_sim.reset();
    StartDevice({});
    ExpectSuccessfulRun({"--timeout", "60", "--port", Port(), "fw.spb"});
}

INSTANTIATE_TEST_SUITE_P(
    Flash, FlashStuck,
    testing::Values(StuckCase {"NeverAcknowledges", {"--never-ack"}},
                    StuckCase {"StrayByteBeforeEveryAnswer", {"--poll-junk"}},
                    StuckCase {"Dead", {"--silent-from", "poll"}}),
    [](const testing::TestParamInfo<StuckCase>& info) { return std::string(info.param.pszName); });

// --- A log that cannot be written -----------------------------------------------------------------

TEST_F(FlashTest, UnwritableLogRefusedBeforeFlashing)
{
    StartDevice({});
    fs::create_directory(m_dir / "a-folder");
    // Two ways to be unwritable: a file inside a folder that does not exist, and a path that is
    // itself a folder. Each is refused with exit 2, the path is named on standard error, and
    // nothing is printed on standard output.
    for (const fs::path& log : {m_dir / "no-folder" / "x.log", m_dir / "a-folder"}) {
        auto flash = Flash({"--log", log.string(), "--port", Port(), "fw.spb"});
        ASSERT_EQ(flash->Wait(60s), 2) << Describe(*flash);
        EXPECT_NE(flash->Stderr().find("cannot write the log: " + log.string()), std::string::npos) << Describe(*flash);
        EXPECT_EQ(flash->Stdout(), "");
    }
    // Several slots: refused before any slot starts.
    auto slots = Flash({"--station", "--log", (m_dir / "a-folder").string(), "--port", Port(), "--port",
                        (m_dir / "second-slot").string(), "fw.spb"}, "slots");
    ASSERT_EQ(slots->Wait(60s), 2) << Describe(*slots);
    EXPECT_NE(slots->Stderr().find("cannot write the log"), std::string::npos) << Describe(*slots);
    EXPECT_EQ(slots->Stdout(), "") << "no slot started";
    // As with the pin, the pause lets any traffic arrive before the test checks that the device
    // saw nothing.
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(m_sim->Lines().empty()) << "nothing reached the device";
}

}  // namespace
