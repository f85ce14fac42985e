/*
 * Sends the firmware image to a waiting receiver with XMODEM-1K. WaitForStartRequest reads the
 * receiver's first byte to choose CRC-16 or checksum. XmodemSend then reads the file 1024 bytes at
 * a time, builds each frame once with BuildXmodemFrame, and sends it up to three times until
 * WaitForAck sees an ACK; after the last block it sends EOT. Along the way it records counters and
 * phase times in g_RunFacts and drives the dialog's progress bar and status lines. Every read
 * first checks IsRunning, so a stop ends the transfer with 1.
 */
#include "engine/xmodem.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <cstdio>

#include <sys/stat.h>

#include "engine/download_context.h"

namespace {

// WaitForAck reads at most this many bytes per sent frame, so a silent receiver costs six read
// time-outs before the frame counts as failed.
constexpr int kAckReads = 6;
// Each block goes out at most three times, the first send and two resends; the third failure ends
// the whole transfer.
constexpr int kAttemptsPerBlock = 3;

// Entry i is the 16-bit register after byte i has been shifted through eight bit steps of
// polynomial 0x1021, so CrcStep handles a whole byte with one lookup.
constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> aTable {};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned nCrc = i << 8;
        for (int nBit = 0; nBit < 8; ++nBit)
            nCrc = (nCrc & 0x8000) ? (nCrc << 1) ^ 0x1021 : nCrc << 1;
        aTable[i] = static_cast<std::uint16_t>(nCrc);
    }
    return aTable;
}

constexpr auto s_aCrcTable = MakeCrcTable();

std::uint16_t CrcStep(std::uint16_t nCrc, unsigned char byData)
{
    // The register's high byte XORed with the incoming byte picks the entry; shifting left by 8
    // and casting to 16 bits drops the high byte that has just been consumed.
    return static_cast<std::uint16_t>((nCrc << 8) ^ s_aCrcTable[((nCrc >> 8) ^ byData) & 0xFF]);
}

enum class Ack { Received, None, Stopped };

// Up to six reads for an ACK; any other byte, NAK included, just uses up a read.
Ack WaitForAck()
{
    for (int nRead = 0; nRead < kAckReads; ++nRead) {
        if (!IsRunning())
            return Ack::Stopped;
        // -1 means no byte arrived; IsLost separates a lost port, which stops the run, from a
        // plain time-out, which only uses up a read.
        const int nByte = g_SerialPort.ReadByte();
        if (nByte == XMODEM_ACK)
            return Ack::Received;
        if (nByte == -1 && g_SerialPort.IsLost())
            return Ack::Stopped;
        if (nByte == -1)
            ++g_RunFacts.nTimeouts;
        else if (nByte == XMODEM_NAK)
            ++g_RunFacts.nNaks;
    }
    return Ack::None;
}

// One frame on the line, a platform write per byte as everything the engine sends.
void SendFrame(const unsigned char* pFrame, std::size_t nLen)
{
    // llWireBytes counts every frame put on the line, resends and EOT included.
    for (std::size_t i = 0; i < nLen; ++i)
        g_SerialPort.WriteByte(pFrame[i]);
    g_RunFacts.llWireBytes += static_cast<long long>(nLen);
}

}  // namespace

std::uint16_t Crc16Xmodem(const unsigned char* pData, std::size_t nLen)
{
    std::uint16_t nCrc = 0;
    for (std::size_t i = 0; i < nLen; ++i)
        nCrc = CrcStep(nCrc, pData[i]);
    return nCrc;
}

std::size_t BuildXmodemFrame(unsigned char (&abyFrame)[XMODEM_FRAME_MAX], long lBlock, const unsigned char* pData,
                             std::size_t nData, CheckMode eMode)
{
    nData = std::min<std::size_t>(nData, XMODEM_BLOCK_SIZE);
    // The block number goes out modulo 256 with its complement: block 300 gives 44 and 211.
    // Numbering starts at 1 and wraps to 0 after 255.
    const unsigned char byNumber = static_cast<unsigned char>(lBlock & 0xFF);
    abyFrame[0] = XMODEM_STX;
    abyFrame[1] = byNumber;
    abyFrame[2] = static_cast<unsigned char>(0xFF - byNumber);
    unsigned char* pBlock = abyFrame + 3;
    std::copy(pData, pData + nData, pBlock);
    // A short last read is padded with SUB, and the check below always covers all 1024 bytes,
    // padding included.
    std::fill(pBlock + nData, pBlock + XMODEM_BLOCK_SIZE, XMODEM_SUB);
    if (eMode == CheckMode::Crc16) {
        const std::uint16_t nCrc = Crc16Xmodem(pBlock, XMODEM_BLOCK_SIZE);
        abyFrame[3 + XMODEM_BLOCK_SIZE] = static_cast<unsigned char>(nCrc >> 8);
        abyFrame[4 + XMODEM_BLOCK_SIZE] = static_cast<unsigned char>(nCrc & 0xFF);
        return 5 + XMODEM_BLOCK_SIZE;
    }
    abyFrame[3 + XMODEM_BLOCK_SIZE] =
        static_cast<unsigned char>(std::accumulate(pBlock, pBlock + XMODEM_BLOCK_SIZE, 0u) & 0xFF);
    return 4 + XMODEM_BLOCK_SIZE;
}

CheckMode WaitForStartRequest()
{
    // Loops until a start byte arrives or the run stops; any other byte or a time-out just leads
    // to the next read, so this relies on ReadByte returning after its time-out for IsRunning to
    // be checked again.
    for (;;) {
        if (!IsRunning())
            return CheckMode::Unknown;
        const int nByte = g_SerialPort.ReadByte();
        if (nByte == XMODEM_CRC_REQUEST)
            return CheckMode::Crc16;
        if (nByte == XMODEM_NAK)
            return CheckMode::Checksum;
    }
}

int XmodemSend()
{
    CLoaderUi& dlg = *g_pLoaderDlg;

    // The bar runs from 1 to the block count (plus one for an exact multiple of 1024).
    // The whole int is kept so that images beyond 64 MiB still show true progress.
    struct stat st {};
    // If fstat fails the size is 0 and the bar runs from 1 to 1. A 1500-byte image gives
    // 1500/1024+1 = 2 (blocks 1 and 2); a 2048-byte image gives 3, although only two blocks are
    // sent.
    const long long llSize = fstat(fileno(g_fpFirmware), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    g_RunFacts.llImageBytes = llSize;
    dlg.SetProgressRange(1, static_cast<int>(llSize / XMODEM_BLOCK_SIZE + 1));

    if (!IsRunning())
        return 1;

    const CheckMode eMode = WaitForStartRequest();
    if (eMode == CheckMode::Unknown)
        return 1;
    g_RunFacts.eCheckMode = eMode;
    g_RunFacts.Phase(RunPhase::StartRequest).tEnd = std::chrono::steady_clock::now();

    dlg.StatusAdvance();
    dlg.StatusAddStep("Beginning XMODEM download...OK", RunPhase::StartRequest);
    dlg.StatusAdd("Sending packet...");

    g_RunFacts.Phase(RunPhase::Transfer).tStart = std::chrono::steady_clock::now();
    unsigned char abyBlock[XMODEM_BLOCK_SIZE];
    unsigned char abyFrame[XMODEM_FRAME_MAX];
    long lBlock = 1;
    char szLine[128];
    for (;;) {
        // A zero-byte read with no error is the end of the image; an empty file therefore sends
        // only EOT.
        const std::size_t nRead = std::fread(abyBlock, 1, sizeof abyBlock, g_fpFirmware);
        // A read error must not pass for the end of the image: the device would be
        // told the transfer is complete with part of its firmware missing.
        if (std::ferror(g_fpFirmware))
            return 1;
        if (nRead == 0)
            break;
        // Built once: a resend puts the very same bytes on the line.
        const std::size_t nFrame = BuildXmodemFrame(abyFrame, lBlock, abyBlock, nRead, eMode);

        int nAttempts = 0;
        for (;;) {
            std::snprintf(szLine, sizeof szLine, "Sending packet %ld", lBlock);
            dlg.StatusRewrite(szLine);
            if (!IsRunning())
                return 1;
            dlg.SetProgressPos(static_cast<int>(lBlock));

            SendFrame(abyFrame, nFrame);
            // lBlocksSent counts every send, resends included; lBlocksAcked below counts each
            // block once.
            ++g_RunFacts.lBlocksSent;

            const Ack eAck = WaitForAck();
            if (eAck == Ack::Stopped)
                return 1;
            if (eAck == Ack::Received)
                break;

            ++nAttempts;
            dlg.StatusAdvance();
            dlg.StatusAdd("Sending packet...FAILED");
            if (nAttempts >= kAttemptsPerBlock) {
                dlg.StatusAdd("Retry limit exceeded, exiting...");
                dlg.StatusNextLine();
                return 1;
            }
            // Incremented only when another send follows, so it grows by at most two per block.
            ++g_RunFacts.nRetries;
        }
        ++g_RunFacts.lBlocksAcked;
        // The real bytes read are added, not the padded 1024, so the last block adds only its own
        // length.
        g_RunFacts.llBytesAcked += static_cast<long long>(nRead);
        ++lBlock;
    }
    g_RunFacts.Phase(RunPhase::Transfer).tEnd = std::chrono::steady_clock::now();

    g_RunFacts.Phase(RunPhase::End).tStart = std::chrono::steady_clock::now();
    const unsigned char byEot = XMODEM_EOT;
    // EOT is sent once and waits through a single WaitForAck; if no ACK comes it is not sent
    // again.
    SendFrame(&byEot, 1);
    if (WaitForAck() != Ack::Received)
        return 1;
    g_RunFacts.Phase(RunPhase::End).tEnd = std::chrono::steady_clock::now();
    return 0;
}
