// CSerialPort's platform layer (what serial_port_posix.cpp does with a real device) over
// g_FakeLine; the common part of the port (engine/serial_port.cpp) is the shipped one.
#include "tests/fuzz/fake_serial_port.h"

#include <cstring>

#include "engine/download.h"
#include "engine/serial_port.h"

CFakeLine g_FakeLine;

// Port numbers count from 0 and COM names from 1: nPort 2 is described as "COM3: fuzz".
std::string CSerialPort::DescribeDevice(int nPort) { return "COM" + std::to_string(nPort + 1) + ": fuzz"; }

std::string CSerialPort::DeviceFor(int /*nPort*/) { return "fuzz"; }

std::string CSerialPort::ModeStringName(const std::string& /*strDevice*/) { return {}; }

// Nothing is opened: only the device name and a handle value are stored.
bool CSerialPort::CreatePortHandle(const std::string& strDevice)
{
    m_strDevice = strDevice;
    m_hComm = 3;
    return true;
}

void CSerialPort::SetLowLatency() {}

void CSerialPort::RestoreLowLatency() {}

// Modes are only parsed into m_line; no line settings reach any device.
CSerialPort::ELineStep CSerialPort::SetLine(const char* pszMode)
{
    return ParseModeString(pszMode, &m_line) ? ELineStep::kSet : ELineStep::kNotUnderstood;
}

void CSerialPort::ClosePortHandle() { m_hComm = kInvalidSerialHandle; }

bool CSerialPort::SetTimeouts(std::uint32_t dwReadTotal, std::uint32_t /*dwWriteTotal*/)
{
    m_dwReadTotal = dwReadTotal;
    // Only the read total is kept, and the call reports success only on an open port.
    return m_bOpen != 0;
}

int CSerialPort::ReadByte()
{
    CFakeLine& line = g_FakeLine;
    ++line.nReads;
    if (!m_bOpen)
        return line.nLastRead = -1;
    if (line.nPos >= line.nSize) {
        // The first read past the end cancels the run; only the reads after that one count as
        // after the cancel.
        if (line.bCancelled)
            ++line.nReadsAfterCancel;
        line.bCancelled = true;
        CancelDownload();
        return line.nLastRead = -1;
    }
    const int nByte = line.pData[line.nPos++];
    if (nByte != 0xFF)
        return line.nLastRead = nByte;
    if (line.nPos < line.nSize && line.pData[line.nPos] == 0xFF) {
        ++line.nPos;
        return line.nLastRead = 0xFF;
    }
    if (line.nPos < line.nSize && line.pData[line.nPos] == 0xFE) {
        // The line hangs up here, as an unplugged adapter does.
        ++line.nPos;
        MarkLost("fuzz: line hung up");
    }
    // Also reached by 0xFF as the last byte, or by 0xFF before any other byte, which is left for
    // the next read.
    return line.nLastRead = -1;
}

int CSerialPort::Write(const unsigned char* pData, std::size_t nLen)
{
    // A closed port fails with 1; otherwise nothing is sent, the bytes are only counted and the
    // last one kept for the fuzzer's end-of-run check.
    if (!m_bOpen)
        return 1;
    if (nLen > 0)
        g_FakeLine.nLastWritten = pData[nLen - 1];
    g_FakeLine.nWritten += static_cast<long>(nLen);
    return 0;
}
