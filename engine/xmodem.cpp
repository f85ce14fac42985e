#include "engine/xmodem.h"

#include <array>
#include <cstdio>

#include <sys/stat.h>

#include "engine/download_context.h"

namespace {

constexpr int kAckReads = 6;
constexpr int kAttemptsPerBlock = 3;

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
    return static_cast<std::uint16_t>((nCrc << 8) ^ s_aCrcTable[((nCrc >> 8) ^ byData) & 0xFF]);
}

bool IsRunning() { return g_nLoaderState.load() == LOADER_RUNNING; }

// Up to six reads for an ACK; any other byte, NAK included, just uses up a read.
// -1: the run stopped; 0: ACK; 1: none.
int WaitForAck()
{
    for (int nRead = 0; nRead < kAckReads; ++nRead) {
        if (!IsRunning())
            return -1;
        if (g_SerialPort.ReadByte() == XMODEM_ACK)
            return 0;
    }
    return 1;
}

}  // namespace

std::uint16_t Crc16Xmodem(const unsigned char* pData, std::size_t nLen)
{
    std::uint16_t nCrc = 0;
    for (std::size_t i = 0; i < nLen; ++i)
        nCrc = CrcStep(nCrc, pData[i]);
    return nCrc;
}

int XmodemSend()
{
    CLoaderUi& dlg = *g_pLoaderDlg;

    // The bar runs from 1 to the block count (plus one for an exact multiple of 1024).
    // The whole int is kept so that images beyond 64 MiB still show true progress.
    struct stat st {};
    const long long llSize = fstat(fileno(g_fpFirmware), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    dlg.SetProgressRange(1, static_cast<int>(llSize / XMODEM_BLOCK_SIZE + 1));

    if (!IsRunning())
        return 1;

    bool bCrc = false;
    for (;;) {
        if (!IsRunning())
            return 1;
        const int nByte = g_SerialPort.ReadByte();
        if (nByte == XMODEM_NAK || nByte == XMODEM_CRC_REQUEST) {
            bCrc = nByte == XMODEM_CRC_REQUEST;
            break;
        }
    }

    dlg.StatusAdvance();
    dlg.StatusAdd("Beginning XMODEM download...OK");
    dlg.StatusAdd("Sending packet...");

    unsigned char abyBlock[XMODEM_BLOCK_SIZE];
    long lBlock = 1;
    char szLine[128];
    for (;;) {
        const std::size_t nRead = std::fread(abyBlock, 1, sizeof abyBlock, g_fpFirmware);
        // A read error must not pass for the end of the image: the device would be
        // told the transfer is complete with part of its firmware missing.
        if (std::ferror(g_fpFirmware))
            return 1;
        if (nRead == 0)
            break;

        int nAttempts = 0;
        for (;;) {
            std::snprintf(szLine, sizeof szLine, "Sending packet %ld", lBlock);
            dlg.StatusRewrite(szLine);
            if (!IsRunning())
                return 1;
            dlg.SetProgressPos(static_cast<int>(lBlock));

            const unsigned char byNumber = static_cast<unsigned char>(lBlock & 0xFF);
            g_SerialPort.WriteByte(XMODEM_STX);
            g_SerialPort.WriteByte(byNumber);
            g_SerialPort.WriteByte(0xFF - byNumber);
            std::uint16_t nCrc = 0;
            unsigned char bySum = 0;
            for (std::size_t i = 0; i < sizeof abyBlock; ++i) {
                if (i >= nRead)
                    abyBlock[i] = XMODEM_SUB;
                g_SerialPort.WriteByte(abyBlock[i]);
                nCrc = CrcStep(nCrc, abyBlock[i]);
                bySum = static_cast<unsigned char>(bySum + abyBlock[i]);
            }
            if (bCrc) {
                g_SerialPort.WriteByte(nCrc >> 8);
                g_SerialPort.WriteByte(nCrc & 0xFF);
            } else {
                g_SerialPort.WriteByte(bySum);
            }

            const int nAck = WaitForAck();
            if (nAck < 0)
                return 1;
            if (nAck == 0)
                break;

            ++nAttempts;
            dlg.StatusAdvance();
            dlg.StatusAdd("Sending packet...FAILED");
            if (nAttempts >= kAttemptsPerBlock) {
                dlg.StatusAdd("Retry limit exceeded, exiting...");
                dlg.StatusNextLine();
                return 1;
            }
        }
        ++lBlock;
    }

    g_SerialPort.WriteByte(XMODEM_EOT);
    return WaitForAck() == 0 ? 0 : 1;
}
