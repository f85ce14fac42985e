// tarnwick-flash --serial-number against the simulated device: the bytes the device received hold
// the board's number at its offset in each format, the file on disk unchanged; a failed board's
// number goes to the next; the numbers go on across runs through the state file; two slots
// sharing a state file never get one number; and what is refused before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "tests/support/flash_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string FromHex(const std::string& strHex)
{
    std::string strBytes;
    for (std::size_t i = 0; i + 1 < strHex.size(); i += 2)
        strBytes += static_cast<char>(std::stoi(strHex.substr(i, 2), nullptr, 16));
    return strBytes;
}

// Each --log record as "outcome|serial value|serial bytes|kept", then whether "sha256" is the
// digest of the image file (argv 2) and "sent_sha256" that of the image with the record's bytes
// at its offset, both checked by Python's own hashlib.
std::vector<std::string> SerialRecords(const fs::path& log, const fs::path& image)
{
    return PythonLines(
        "import hashlib,json,sys\n"
        "data = open(sys.argv[2], \"rb\").read()\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "    o = json.loads(line)\n"
        "    s = o[\"serial\"]\n"
        "    if s is None:\n"
        "        print(o[\"outcome\"] + \"|null|\" + str(o[\"sent_sha256\"]))\n"
        "        continue\n"
        "    b = bytes.fromhex(s[\"bytes\"])\n"
        "    sent = data[:s[\"offset\"]] + b + data[s[\"offset\"] + len(b):]\n"
        "    ok = o[\"sha256\"] == hashlib.sha256(data).hexdigest() and o[\"sent_sha256\"] == hashlib.sha256(sent).hexdigest()\n"
        "    print(\"|\".join([o[\"outcome\"], s[\"value\"], s[\"text\"], s[\"bytes\"], s[\"format\"], str(s[\"kept\"]),\n"
        "                    \"hashes-ok\" if ok else \"hashes-WRONG\"]))",
        {log.string(), image.string()});
}

class FlashSerial : public FlashTest {
protected:
    // The firmware as the device should hold it: the image with strBytes at nOffset, padded to
    // whole blocks.
    std::string Expected(std::size_t nOffset, const std::string& strBytes) const
    {
        std::string strImage = m_strFirmware;
        strImage.replace(nOffset, strBytes.size(), strBytes);
        strImage.resize((strImage.size() + 1023) / 1024 * 1024, '\x1A');
        return strImage;
    }
    std::string Received() const { return ReadBinaryFile(m_dir / "received.bin"); }

    fs::path m_log = m_dir / "serial.log";
    fs::path m_state = m_dir / "serial.state";
};

// --- Each format, at its offset ----------------------------------------------------------------

struct CWrittenCase {
    const char* pszName;
    const char* pszFormat;
    const char* pszNumber;
    long lOffset;           // from the start; negative: from the image's end
    const char* pszBytes;   // hex, as the device must receive them
    const char* pszText;
};

void PrintTo(const CWrittenCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashSerialWritten : public FlashSerial, public testing::WithParamInterface<CWrittenCase> {};

TEST_P(FlashSerialWritten, DeviceReceivesTheNumberAtItsOffset)
{
    const CWrittenCase& c = GetParam();
    const std::size_t nOffset = c.lOffset >= 0 ? static_cast<std::size_t>(c.lOffset)
                                                : m_strFirmware.size() - static_cast<std::size_t>(-c.lOffset);
    StartDevice({});
    auto flash = Flash({"--serial-number", c.pszNumber, "--serial-at", std::to_string(nOffset), "--serial-format",
                        c.pszFormat, "--serial-state", m_state.string(), "--log", m_log.string(), "--port", Port(),
                        "fw.spb"});
    ASSERT_EQ(flash->Wait(120s), 0) << Describe(*flash);
    ASSERT_TRUE(m_sim->WaitForLine("simdev: run complete", 30s));
    const std::string strBytes = FromHex(c.pszBytes);
    EXPECT_TRUE(Received() == Expected(nOffset, strBytes)) << "the device holds the image with the number, nothing else changed";
    EXPECT_TRUE(ReadBinaryFile(m_dir / "work" / "fw.spb") == m_strFirmware) << "the file on disk never changes";
    EXPECT_EQ(SerialRecords(m_log, m_dir / "work" / "fw.spb"),
              (std::vector<std::string> {std::string("programmed|") + c.pszNumber + "|" + c.pszText + "|" + c.pszBytes + "|" +
                                         c.pszFormat + "|True|hashes-ok"}));
}

INSTANTIATE_TEST_SUITE_P(
    Flash, FlashSerialWritten,
    testing::Values(CWrittenCase {"U32LittleEndian", "u32le", "1234", 256, "d2040000", "1234"},
                    CWrittenCase {"U32BigEndianAtTheStart", "u32be", "16909060", 0, "01020304", "16909060"},
                    // Across the first block's end: the number is in the image, not in a block.
                    CWrittenCase {"U64LittleEndianAcrossBlocks", "u64le", "1311768467463790320", 1020, "f0debc9a78563412",
                                  "1311768467463790320"},
                    CWrittenCase {"U64BigEndianAtTheEnd", "u64be", "1311768467463790320", -8, "123456789abcdef0",
                                  "1311768467463790320"},
                    CWrittenCase {"AsciiZeroPadded", "ascii:8", "4711", 2000, "3030303034373131", "00004711"}),
    [](const testing::TestParamInfo<CWrittenCase>& info) { return std::string(info.param.pszName); });

// --- Used up, given back, and across runs -------------------------------------------------------

// Board after board, each a run of its own sharing the state file: a board the device refuses
// gives its number back to the next; a list's numbers in its order; and when they run out the
// next board is refused before anything is sent.
TEST_F(FlashSerial, FailedBoardGivesItsNumberToTheNextAndAListRunsOut)
{
    WriteBinaryFile(m_dir / "numbers.txt", "500\n77\n");
    const std::vector<std::string> vecArgs {"--serial-number", "@" + (m_dir / "numbers.txt").string(), "--serial-at", "100",
                                            "--serial-format", "ascii:4", "--serial-state", m_state.string(), "--log",
                                            m_log.string(), "fw.spb"};
    struct CBoard {
        std::vector<std::string> vecDevice;
        int nExit;
        const char* pszReceived;  // the number the device holds, "": none
    };
    // The second board NAKs the first block three times: the transfer fails.
    const std::vector<CBoard> vecBoards {{{}, 0, "0500"}, {{"--nak-first", "3"}, 1, ""}, {{}, 0, "0077"}, {{}, 2, ""}};
    for (std::size_t i = 0; i < vecBoards.size(); ++i) {
        SCOPED_TRACE("board " + std::to_string(i + 1));
        StartDevice(vecBoards[i].vecDevice);
        std::vector<std::string> vecRun = vecArgs;
        vecRun.insert(vecRun.begin(), {"--port", Port()});
        auto flash = Flash(vecRun);
        ASSERT_EQ(flash->Wait(120s), vecBoards[i].nExit) << Describe(*flash);
        if (*vecBoards[i].pszReceived) {
            ASSERT_TRUE(m_sim->WaitForLine("simdev: run complete", 30s));
            EXPECT_TRUE(Received() == Expected(100, vecBoards[i].pszReceived)) << Describe(*flash);
        }
        if (vecBoards[i].nExit == 2) {
            EXPECT_NE(flash->Stderr().find("No serial number for the board"), std::string::npos) << Describe(*flash);
            std::this_thread::sleep_for(600ms);
            EXPECT_TRUE(m_sim->Lines().empty()) << "nothing reached the device\n" << Describe(*flash);
        }
    }
    EXPECT_EQ(SerialRecords(m_log, m_dir / "work" / "fw.spb"),
              (std::vector<std::string> {"programmed|500|0500|30353030|ascii:4|True|hashes-ok",
                                         "transfer-failed|77|0077|30303737|ascii:4|False|hashes-ok",
                                         "programmed|77|0077|30303737|ascii:4|True|hashes-ok", "start-failed|null|None"}));
}

// --- Two slots, one state file ----------------------------------------------------------------------

TEST_F(FlashSerial, TwoSlotsSharingTheStateNeverGetOneNumber)
{
    const fs::path linkA = m_dir / "slot-a";
    const fs::path linkB = m_dir / "slot-b";
    auto station = Flash({"--station", "--log", m_log.string(), "--serial-number", "9000", "--serial-at", "64",
                          "--serial-state", m_state.string(), "--port", linkA.string(), "--port", linkB.string(), "fw.spb"},
                         "station");
    // Two boards on each slot, one after the other.
    for (int nRound = 1; nRound <= 2; ++nRound) {
        auto boardA = StartExtraDevice({"--link", linkA.string()});
        auto boardB = StartExtraDevice({"--link", linkB.string()});
        const std::string strVerdict = "board " + std::to_string(nRound) + ": OK";
        ASSERT_TRUE(station->WaitForOutput("[" + linkA.string() + "] " + strVerdict, 60s)) << Describe(*station);
        ASSERT_TRUE(station->WaitForOutput("[" + linkB.string() + "] " + strVerdict, 60s)) << Describe(*station);
        boardA.reset();  // unplugged
        boardB.reset();
        // Both slots saw their board go before the next is plugged in.
        for (auto t = std::chrono::steady_clock::now();
             CountOf(station->Stdout(), "[" + linkA.string() + "] waiting for a board") <= nRound ||
             CountOf(station->Stdout(), "[" + linkB.string() + "] waiting for a board") <= nRound;) {
            ASSERT_LT(std::chrono::steady_clock::now() - t, 30s) << Describe(*station);
            std::this_thread::sleep_for(50ms);
        }
    }
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10s), 0) << Describe(*station);
    auto vecRecords = SerialRecords(m_log, m_dir / "work" / "fw.spb");
    std::sort(vecRecords.begin(), vecRecords.end());
    EXPECT_EQ(vecRecords, (std::vector<std::string> {"programmed|9000|9000|28230000|u32le|True|hashes-ok",
                                                     "programmed|9001|9001|29230000|u32le|True|hashes-ok",
                                                     "programmed|9002|9002|2a230000|u32le|True|hashes-ok",
                                                     "programmed|9003|9003|2b230000|u32le|True|hashes-ok"}));
}

// --- Refused before anything is sent ---------------------------------------------------------------

struct CRefusedCase {
    const char* pszName;
    std::vector<std::string> vecArgs;  // before the image; "@LIST": the test's list, "STATE": its state file
    const char* pszStateFile;          // the state file as found; nullptr: none
    const char* pszError;              // on standard output or error
    bool bRecorded;                    // a board refused (with --log record) rather than a bad line
};

void PrintTo(const CRefusedCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashSerialRefused : public FlashSerial, public testing::WithParamInterface<CRefusedCase> {};

TEST_P(FlashSerialRefused, ExitsTwoAndSendsNothing)
{
    const CRefusedCase& c = GetParam();
    WriteBinaryFile(m_dir / "numbers.txt", "1\n2\nthree\n");
    if (c.pszStateFile)
        WriteBinaryFile(m_state, c.pszStateFile);
    StartDevice({});
    std::vector<std::string> vecArgs {"--log", m_log.string(), "--port", Port()};
    for (std::string strArg : c.vecArgs) {
        if (strArg == "@LIST")
            strArg = "@" + (m_dir / "numbers.txt").string();
        else if (strArg == "STATE")
            strArg = m_state.string();
        vecArgs.push_back(strArg);
    }
    vecArgs.push_back("fw.spb");
    auto flash = Flash(vecArgs);
    ASSERT_EQ(flash->Wait(60s), 2) << Describe(*flash);
    EXPECT_NE((flash->Stdout() + flash->Stderr()).find(c.pszError), std::string::npos) << Describe(*flash);
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(m_sim->Lines().empty()) << "nothing reached the device\n" << Describe(*flash);
    if (c.bRecorded) {
        EXPECT_EQ(SerialRecords(m_log, m_dir / "work" / "fw.spb"), (std::vector<std::string> {"start-failed|null|None"}));
    } else {
        EXPECT_FALSE(fs::exists(m_log) && fs::file_size(m_log) > 0) << "refused before any board";
    }
    if (c.pszStateFile) {
        EXPECT_EQ(ReadBinaryFile(m_state), c.pszStateFile) << "the state is left as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flash, FlashSerialRefused,
    testing::Values(
        CRefusedCase {"OffsetPastTheEnd", {"--serial-number", "1", "--serial-at", "2746", "--serial-state", "STATE"}, nullptr,
                      "Serial number does not fit the image", true},
        CRefusedCase {"StartTooBigForU32", {"--serial-number", "4294967296", "--serial-at", "0"}, nullptr,
                      "serial number 4294967296 does not fit u32le (at most 4294967295)", false},
        CRefusedCase {"StartTooLongForAscii", {"--serial-number", "12345", "--serial-at", "0", "--serial-format", "ascii:4"},
                      nullptr, "does not fit ascii:4 (at most 9999)", false},
        CRefusedCase {"BadFormat", {"--serial-number", "1", "--serial-at", "0", "--serial-format", "u32"}, nullptr,
                      "invalid serial number format 'u32'", false},
        CRefusedCase {"AtWithoutNumber", {"--serial-at", "0"}, nullptr, "--serial-at needs --serial-number", false},
        CRefusedCase {"StationWithoutState", {"--station=enter", "--serial-number", "1", "--serial-at", "0"}, nullptr,
                      "needs --serial-state FILE", false},
        CRefusedCase {"BadLineInTheList", {"--serial-number", "@LIST", "--serial-at", "0"}, nullptr,
                      "numbers.txt: line 3: 'three' is not a decimal number", false},
        CRefusedCase {"CorruptState", {"--serial-number", "1", "--serial-at", "0", "--serial-state", "STATE"},
                      "{\"schema\":1,\"kind\":\"cou", "serial.state: not a serial number state this program wrote", false},
        CRefusedCase {"StateOfAnotherStart", {"--serial-number", "1", "--serial-at", "0", "--serial-state", "STATE"},
                      "{\"schema\":1,\"kind\":\"count\",\"first\":7,\"next\":8,\"given_back\":[],\"handed_out\":[]}\n",
                      "it was begun with START 7, not 1", false},
        CRefusedCase {"NumbersRunOut",
                      {"--serial-number", "4294967295", "--serial-at", "0", "--serial-state", "STATE"},
                      "{\"schema\":1,\"kind\":\"count\",\"first\":4294967295,\"next\":4294967296,\"given_back\":[],"
                      "\"handed_out\":[]}\n",
                      "every number up to 4294967295 (the most u32le holds) has been handed out", true}),
    [](const testing::TestParamInfo<CRefusedCase>& info) { return std::string(info.param.pszName); });

}  // namespace
