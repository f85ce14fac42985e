// CSerialPort's platform layer (what serial_port_posix.cpp does with a real device) over
// g_FakeLine; the common part of the port (engine/serial_port.cpp) is the shipped one.
#include "tests/fuzz/fake_serial_port.h"

#include <cstring>

#include "engine/download.h"
#include "engine/serial_port.h"

CFakeLine g_FakeLine;

std::string CSerialPort::DescribeDevice(int nPort) { return "COM" + std::to_string(nPort + 1) + ": fuzz"; }

std::string CSerialPort::DeviceFor(int /*nPort*/) { return "fuzz"; }

bool CSerialPort::CreatePortHandle(const std::string& strDevice)
{
    m_strDevice = strDevice;
    m_hComm = 3;
    return true;
}

void CSerialPort::SetLowLatency() {}

void CSerialPort::RestoreLowLatency() {}

bool CSerialPort::BuildLineSettings(const char* pszMode) { return ParseModeString(pszMode, &m_dcb); }

bool CSerialPort::ApplyLineSettings() { return true; }

void CSerialPort::ClosePortHandle() { m_hComm = kInvalidSerialHandle; }

BOOL CSerialPort::SetTimeouts(DWORD dwReadTotal, DWORD /*dwWriteTotal*/)
{
    m_dwReadTotal = dwReadTotal;
    return m_bOpen ? 1 : 0;
}

int CSerialPort::ReadByte()
{
    CFakeLine& line = g_FakeLine;
    ++line.nReads;
    if (!m_bOpen)
        return line.nLastRead = -1;
    if (line.nPos >= line.nSize) {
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
    return line.nLastRead = -1;
}

int CSerialPort::WriteByte(int nByte)
{
    if (!m_bOpen)
        return 1;
    g_FakeLine.nLastWritten = nByte & 0xFF;
    ++g_FakeLine.nWritten;
    return 0;
}

int CSerialPort::WriteString(const char* pszText)
{
    if (!m_bOpen)
        return 1;
    const std::size_t nLen = std::strlen(pszText);
    if (nLen > 0)
        g_FakeLine.nLastWritten = static_cast<unsigned char>(pszText[nLen - 1]);
    g_FakeLine.nWritten += static_cast<long>(nLen);
    return 0;
}
