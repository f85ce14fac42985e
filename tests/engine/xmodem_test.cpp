// The XMODEM-1K sender against a scripted receiver: the bytes on the wire, the status lines
// and the progress bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <thread>

#include "engine/download.h"
#include "engine/download_context.h"
#include "tests/support/engine_fixture.h"
#include "engine/xmodem.h"
#include "tests/support/scripted_receiver.h"

namespace {

using namespace std::chrono_literals;

// Bit by bit, as the protocol defines it, so the sender's table is checked independently.
std::uint16_t ReferenceCrc(const std::string& strData)
{
    // This is CRC-16 with polynomial 0x1021 and initial value 0, most significant bit first.
    std::uint16_t nCrc = 0;
    for (unsigned char by : strData) {
        // Each byte is folded into the top eight bits of the CRC before its eight shifts.
        nCrc ^= static_cast<std::uint16_t>(by << 8);
        for (int i = 0; i < 8; ++i)
            nCrc = static_cast<std::uint16_t>((nCrc & 0x8000) ? (nCrc << 1) ^ 0x1021 : nCrc << 1);
    }
    return nCrc;
}

TEST(Crc16, KnownValues)
{
    const std::string strCheck = "123456789";
    // 0x31C3 is the published check value of CRC-16/XMODEM for "123456789".
    EXPECT_EQ(Crc16Xmodem(reinterpret_cast<const unsigned char*>(strCheck.data()), strCheck.size()), 0x31C3);
    // A one-byte input reaches each table entry through a single lookup, so these 256 cases cover
    // every entry.
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned char by = static_cast<unsigned char>(i);
        ASSERT_EQ(Crc16Xmodem(&by, 1), ReferenceCrc(std::string(1, static_cast<char>(by))));
    }
    const std::string strBlock = MakePattern(1024, 7);
    EXPECT_EQ(Crc16Xmodem(reinterpret_cast<const unsigned char*>(strBlock.data()), strBlock.size()),
              ReferenceCrc(strBlock));
}

// A frame as the protocol lays it out, written out independently of the builder.
std::string ReferenceFrame(long lBlock, std::string strData, CheckMode eMode)
{
    // Short data is filled with 0x1A up to 1024 bytes, so every frame carries a full block, even
    // with no data at all.
    strData.resize(1024, '\x1A');
    // Only the low eight bits go on the wire: block 256 is sent as 0, block 257 as 1.
    const auto byNumber = static_cast<unsigned char>(lBlock & 0xFF);
    // The header is STX, the block number and its one's complement: block 1 gives 02 01 FE.
    std::string strFrame {'\x02', static_cast<char>(byNumber), static_cast<char>(0xFF - byNumber)};
    strFrame += strData;
    if (eMode == CheckMode::Crc16) {
        const std::uint16_t nCrc = ReferenceCrc(strData);
        // The CRC is sent high byte first, giving 3 + 1024 + 2 = 1029 bytes in CRC mode.
        strFrame += {static_cast<char>(nCrc >> 8), static_cast<char>(nCrc & 0xFF)};
    } else {
        unsigned nSum = 0;
        for (unsigned char by : strData)
            nSum += by;
        // The checksum is the byte sum modulo 256 in a single byte, giving 1028-byte frames.
        strFrame += static_cast<char>(nSum & 0xFF);
    }
    return strFrame;
}

struct FrameCase {
    const char* pszName;
    long lBlock;
    std::size_t nData;
    CheckMode eMode;
};

void PrintTo(const FrameCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class XmodemFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(XmodemFrame, IsTheProtocolsLayoutByteForByte)
{
    const FrameCase& c = GetParam();
    const std::string strData = MakePattern(c.nData, static_cast<int>(c.lBlock));
    unsigned char abyFrame[XMODEM_FRAME_MAX];
    // Any byte the builder does not write keeps 0xEE, so a short or overlong write would show up
    // in the comparison.
    std::fill(std::begin(abyFrame), std::end(abyFrame), 0xEE);  // what the builder leaves alone shows
    const std::size_t nLen = BuildXmodemFrame(abyFrame, c.lBlock, reinterpret_cast<const unsigned char*>(strData.data()),
                                              strData.size(), c.eMode);
    const std::string strExpected = ReferenceFrame(c.lBlock, strData, c.eMode);
    // The length depends only on the mode, because the data is always filled to 1024 bytes.
    ASSERT_EQ(nLen, strExpected.size());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(abyFrame), nLen) == strExpected) << "frame differs";
    // The same input builds the same frame: a resend puts the very same bytes on the line.
    unsigned char abyAgain[XMODEM_FRAME_MAX];
    BuildXmodemFrame(abyAgain, c.lBlock, reinterpret_cast<const unsigned char*>(strData.data()), strData.size(), c.eMode);
    EXPECT_TRUE(std::equal(abyFrame, abyFrame + nLen, abyAgain));
}

INSTANTIATE_TEST_SUITE_P(
    Xmodem, XmodemFrame,
    testing::Values(FrameCase {"FirstBlockFullCrc", 1, 1024, CheckMode::Crc16},
                    FrameCase {"ShortBlockFilledCrc", 3, 700, CheckMode::Crc16},
                    FrameCase {"OneByteChecksum", 2, 1, CheckMode::Checksum},
                    FrameCase {"EmptyDataChecksum", 7, 0, CheckMode::Checksum},
                    FrameCase {"Block255", 255, 1024, CheckMode::Crc16},
                    FrameCase {"Block256WrapsToZero", 256, 1000, CheckMode::Checksum},
                    FrameCase {"Block257", 257, 1024, CheckMode::Crc16}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.pszName); });

// Each send test starts with COM1 open and two lines already shown; m_nStatusLine 1 makes the
// second line the in-progress one, and the sender appends "OK" to it. m_fnOnAdd records every
// added line in order.
class XmodemSendTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(g_SerialPort.Open(0, 2, BAUD_115200), 0);
        g_SerialPort.SetTimeouts(500, 0);
        m_ui.m_vecLines = {"Erasing flash memory...OK", "Beginning XMODEM download..."};
        m_ui.m_nStatusLine = 1;
        m_ui.m_vecPositions.clear();
        m_ui.m_fnOnAdd = [this](const std::string& strLine) { m_vecAdded.push_back(strLine); };
    }

    // XmodemSend reads the image through the global g_fpFirmware, so this must run before Send.
    void UseFirmware(const std::string& strData)
    {
        WriteBinaryFile(m_dir / "fw.spb", strData);
        g_fpFirmware = OpenImageFile((m_dir / "fw.spb").c_str());
        ASSERT_NE(g_fpFirmware, nullptr);
    }

    // Runs XmodemSend on a worker thread while this thread serves its status requests.
    int Send(const ReceiverPlan& plan, ReceivedTransfer& received)
    {
        // Three threads take part: the scripted receiver reads the pseudo-terminal's master side,
        // the worker sends, and this thread serves the worker's status requests. receiver.get
        // waits until the receiver is done.
        g_nLoaderState.store(LOADER_RUNNING);
        auto receiver = std::async(std::launch::async, [&] { return ReceiveXmodem(m_pty.Master(), plan); });
        std::atomic<int> nResult {-1};
        std::thread worker([&] { nResult = XmodemSend(); });
        m_ui.PumpUntil([&] { return nResult.load() != -1; }, 600s);
        worker.join();
        received = receiver.get();
        return nResult.load();
    }

    std::vector<std::string> m_vecAdded;
};

// cStart is the byte the receiver sends to start, 'C' asking for CRC mode; nRangeMax is the
// progress bar's expected upper bound.
struct TransferCase {
    const char* pszName;
    std::size_t nSize;
    char cStart;
    std::size_t nBlocks;
    int nRangeMax;
};

void PrintTo(const TransferCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class XmodemTransfer : public XmodemSendTest, public testing::WithParamInterface<TransferCase> {};

TEST_P(XmodemTransfer, BlocksOnTheWire)
{
    const TransferCase& c = GetParam();
    const std::string strImage = MakePattern(c.nSize, static_cast<unsigned>(c.nSize));
    UseFirmware(strImage);
    ReceiverPlan plan;
    plan.cStart = c.cStart;
    ReceivedTransfer received;
    EXPECT_EQ(Send(plan, received), 0);

    // Only a 'C' start selects CRC; the NAK start (0x15) used by ChecksumMode selects the one-byte
    // checksum.
    const bool bCrc = c.cStart == 'C';
    ASSERT_EQ(received.vecFrames.size(), c.nBlocks);
    EXPECT_EQ(received.nEots, 1);
    EXPECT_EQ(received.strStray, "");
    for (std::size_t i = 0; i < c.nBlocks; ++i) {
        const std::string& strFrame = received.vecFrames[i];
        ASSERT_EQ(strFrame.size(), bCrc ? 1029u : 1028u);
        // Block numbers start at 1 and wrap after 255, so the i-th frame carries (i + 1) & 0xFF.
        EXPECT_EQ(static_cast<unsigned char>(strFrame[1]), (i + 1) & 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(strFrame[2]), 0xFF - ((i + 1) & 0xFF));
        std::string strExpected = strImage.substr(i * 1024, 1024);
        strExpected.resize(1024, '\x1A');
        const std::string strData = strFrame.substr(3, 1024);
        ASSERT_EQ(strData, strExpected) << "block " << i + 1;
        if (bCrc) {
            const std::uint16_t nCrc = ReferenceCrc(strData);
            EXPECT_EQ(static_cast<unsigned char>(strFrame[1027]), nCrc >> 8);
            EXPECT_EQ(static_cast<unsigned char>(strFrame[1028]), nCrc & 0xFF);
        } else {
            unsigned char bySum = 0;
            for (unsigned char by : strData)
                bySum = static_cast<unsigned char>(bySum + by);
            EXPECT_EQ(static_cast<unsigned char>(strFrame[1027]), bySum);
        }
    }
    // The 256th frame has number byte 0x00 and complement 0xFF, while its status line still counts
    // up as 256.
    if (c.nBlocks >= 256) {
        EXPECT_EQ(static_cast<unsigned char>(received.vecFrames[255][1]), 0x00);
        EXPECT_EQ(static_cast<unsigned char>(received.vecFrames[255][2]), 0xFF);
        EXPECT_NE(std::find(m_vecAdded.begin(), m_vecAdded.end(), "Sending packet 256"), m_vecAdded.end());
    }

    // An empty image sends no block, so the packet line keeps its numberless form.
    const std::string strLast = c.nBlocks ? "Sending packet " + std::to_string(c.nBlocks) : "Sending packet...";
    EXPECT_EQ(m_ui.m_vecLines,
              (std::vector<std::string> {"Erasing flash memory...OK", "Beginning XMODEM download...OK", strLast}));
    EXPECT_EQ(m_ui.m_nStatusLine, 2) << "the packet line stays the in-progress line";
    EXPECT_EQ(m_ui.m_nRangeMin, 1);
    // The expected values fit size / 1024 + 1: 0 → 1, 1024 → 2, 1025 → 2, 3000 → 3, 256 KiB → 257.
    EXPECT_EQ(m_ui.m_nRangeMax, c.nRangeMax);
    std::vector<int> vecExpectedPos;
    for (std::size_t i = 1; i <= c.nBlocks; ++i)
        vecExpectedPos.push_back(static_cast<int>(i));
    // The progress bar moves once per acknowledged block, through 1 to n.
    EXPECT_EQ(m_ui.m_vecPositions, vecExpectedPos);
}

INSTANTIATE_TEST_SUITE_P(XmodemSend, XmodemTransfer,
                         testing::Values(TransferCase {"Empty", 0, 'C', 0, 1},
                                         TransferCase {"ExactlyOneBlock", 1024, 'C', 1, 2},
                                         TransferCase {"OneByteIntoTheSecondBlock", 1025, 'C', 2, 2},
                                         TransferCase {"ChecksumMode", 3000, '\x15', 3, 3},
                                         TransferCase {"CrcMode", 3000, 'C', 3, 3},
                                         TransferCase {"BlockNumberWraps", 256 * 1024, 'C', 256, 257}),
                         [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.pszName); });

TEST_F(XmodemSendTest, JunkBeforeTheStartRequestIsSkipped)
{
    const std::string strImage = MakePattern(2048, 3);
    UseFirmware(strImage);
    ReceiverPlan plan;
    // Everything before the receiver's start request must be ignored, however much it looks like
    // protocol traffic; the 'C' that follows the junk still decides the mode.
    plan.strJunk = std::string("dlbinpf+b\r\n\x06\x04\x02\x18\xFF", 16);
    ReceivedTransfer received;
    EXPECT_EQ(Send(plan, received), 0);
    ASSERT_EQ(received.vecFrames.size(), 2u);
    EXPECT_EQ(received.vecFrames[0].size(), 1029u) << "the 'C' after the junk chose CRC mode";
    EXPECT_EQ(received.vecFrames[0].substr(3, 1024), strImage.substr(0, 1024));
}

TEST_F(XmodemSendTest, NakStormExhaustsThreeAttempts)
{
    UseFirmware(MakePattern(5000, 1));
    ReceiverPlan plan;
    // -1 makes the receiver refuse every frame; its 5 s time-out keeps it listening until after
    // the sender has given up.
    plan.nNakCopies = -1;
    plan.nTimeoutMs = 5000;
    ReceivedTransfer received;
    EXPECT_EQ(Send(plan, received), 1);
    ASSERT_EQ(received.vecFrames.size(), 3u) << "one block, sent three times";
    EXPECT_EQ(received.vecFrames[1], received.vecFrames[0]);
    EXPECT_EQ(received.vecFrames[2], received.vecFrames[0]);
    EXPECT_EQ(received.nEots, 0);
    EXPECT_EQ(m_ui.m_vecLines, (std::vector<std::string> {"Erasing flash memory...OK", "Beginning XMODEM download...OK",
                                                          "Sending packet...FAILED", "Sending packet...FAILED",
                                                          "Sending packet...FAILED", "Retry limit exceeded, exiting..."}));
    // Six lines are shown, and the status index ends at 6, past the last of them.
    EXPECT_EQ(m_ui.m_nStatusLine, 6);
}

TEST_F(XmodemSendTest, BlockFailingTwiceThenAcknowledged)
{
    // Block 2 of 3 is refused twice; its short last block keeps its fill on the resends.
    const std::string strImage = MakePattern(2500, 9);
    UseFirmware(strImage);
    ReceiverPlan plan;
    // Block 2 is refused twice and then accepted, so frames arrive as 1, 2, 2, 2, 3, which makes
    // five.
    plan.nNakBlock = 2;
    plan.nNakCopies = 2;
    ReceivedTransfer received;
    EXPECT_EQ(Send(plan, received), 0);
    ASSERT_EQ(received.vecFrames.size(), 5u);
    EXPECT_EQ(received.vecFrames[1], received.vecFrames[2]);
    EXPECT_EQ(received.vecFrames[1], received.vecFrames[3]);
    // The fifth frame carries block number 3, so the resends did not advance the block count.
    EXPECT_EQ(static_cast<unsigned char>(received.vecFrames[4][1]), 3);
    EXPECT_EQ(received.nEots, 1);
    EXPECT_EQ(m_ui.m_vecLines,
              (std::vector<std::string> {"Erasing flash memory...OK", "Beginning XMODEM download...OK",
                                         "Sending packet...FAILED", "Sending packet...FAILED", "Sending packet 3"}));
}

TEST_F(XmodemSendTest, UnacknowledgedEotFailsWithoutRepeating)
{
    UseFirmware(MakePattern(100, 4));
    ReceiverPlan plan;
    plan.bAckEot = false;
    plan.nTimeoutMs = 5000;  // longer than the sender's six reads
    ReceivedTransfer received;
    EXPECT_EQ(Send(plan, received), 1);
    EXPECT_EQ(received.vecFrames.size(), 1u);
    EXPECT_EQ(received.nEots, 1);
    // The last line is still the one for block 1, so the failed EOT step shows nothing.
    EXPECT_EQ(m_ui.m_vecLines.back(), "Sending packet 1") << "no line for the EOT step";
}

TEST_F(XmodemSendTest, UnreadableImageFailsInsteadOfEndingTheTransfer)
{
    // fopen() accepts a directory here and the first read fails: that is no end of file.
    g_fpFirmware = std::fopen(m_dir.c_str(), "rb");
    ASSERT_NE(g_fpFirmware, nullptr);
    ReceiverPlan plan;
    plan.nTimeoutMs = 3000;
    ReceivedTransfer received;
    EXPECT_EQ(Send(plan, received), 1);
    EXPECT_EQ(received.nEots, 0) << "a truncated image must never be reported complete";
    // The failure comes before any frame is built, so the receiver sees nothing at all.
    EXPECT_TRUE(received.vecFrames.empty());
}

TEST_F(XmodemSendTest, CancelWhileWaitingForTheStartRequest)
{
    UseFirmware(MakePattern(3000, 5));
    g_nLoaderState.store(LOADER_RUNNING);
    std::atomic<int> nResult {-1};
    std::thread worker([&] { nResult = XmodemSend(); });
    // The receiver never asks: the wait has no limit of its own.
    EXPECT_FALSE(m_ui.PumpUntil([&] { return nResult.load() != -1; }, 1500ms));
    CancelDownload();
    EXPECT_TRUE(m_ui.PumpUntil([&] { return nResult.load() != -1; }, 30s));
    worker.join();
    // A cancel makes XmodemSend return 1, and no status line is added for it.
    EXPECT_EQ(nResult.load(), 1);
    EXPECT_EQ(m_ui.m_vecLines, (std::vector<std::string> {"Erasing flash memory...OK", "Beginning XMODEM download..."}));
    // ReadUntilQuiet returns whatever the sender wrote to the master side, which must be nothing.
    EXPECT_EQ(m_pty.ReadUntilQuiet(300ms), "") << "nothing is sent while waiting";
}

TEST_F(XmodemSendTest, CancelBetweenBlocks)
{
    UseFirmware(MakePattern(4096, 6));
    // The callback runs on this thread while it pumps, as the status line for block 2 is added.
    // The cancel is seen before that block's frame goes out.
    m_ui.m_fnOnAdd = [](const std::string& strLine) {
        if (strLine == "Sending packet 2")
            CancelDownload();
    };
    ReceiverPlan plan;
    plan.nTimeoutMs = 3000;
    ReceivedTransfer received;
    EXPECT_EQ(Send(plan, received), 1);
    EXPECT_EQ(received.vecFrames.size(), 1u) << "block 2 is not sent after the cancel";
    EXPECT_EQ(received.nEots, 0);
}

}  // namespace
