// Windows side of CSerialPort: the communications interface of Win32, one call per step.
#include <windows.h>

#include "engine/serial_port.h"
#include "engine/port_record.h"
#include "platform/win32_text.h"

#include <cstring>
#include <string>
#include <type_traits>

// The port's own types are the system's, spelt without <windows.h>.
static_assert(std::is_same_v<SerialHandle, HANDLE>);
static_assert(SERIAL_NOPARITY == NOPARITY && SERIAL_ODDPARITY == ODDPARITY && SERIAL_EVENPARITY == EVENPARITY &&
              SERIAL_MARKPARITY == MARKPARITY && SERIAL_SPACEPARITY == SPACEPARITY);
static_assert(SERIAL_ONESTOPBIT == ONESTOPBIT && SERIAL_ONE5STOPBITS == ONE5STOPBITS &&
              SERIAL_TWOSTOPBITS == TWOSTOPBITS);

namespace {

// The reasons reach the dialog, which shows its texts through the 8-bit calls: the process's code page.
std::string Reason(const char* pszName, DWORD dwError)
{
    std::string strText = std::string(pszName) + ": " + SystemMessage(dwError, CP_ACP);
    switch (dwError) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        strText += " (another program holds the port)";
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        strText += " (no such port on this computer)";
        break;
    default:
        break;
    }
    return strText;
}

}  // namespace

std::string CSerialPort::DescribeDevice(int nPort)
{
    // Adapters come and go: the records are read afresh each time.
    const std::string strName = "COM" + std::to_string(nPort + 1);
    for (const CPortRecord& record : ListPortRecords()) {
        if (record.strName == strName)
            return DescribePortRecord(record);
    }
    return AbsentPortText(strName);
}

std::string CSerialPort::DeviceFor(int nPort)
{
    return "COM" + std::to_string(nPort + 1);
}

std::string CSerialPort::ModeStringName(const std::string& strDevice)
{
    // BuildCommDCB takes "COM12:115200,n,8,1" and ignores the name, which must still look like a
    // device: the name without the "\\.\" that opens it.
    const std::string strPrefix = "\\\\.\\";
    return strDevice.rfind(strPrefix, 0) == 0 ? strDevice.substr(strPrefix.size()) : strDevice;
}

bool CSerialPort::CreatePortHandle(const std::string& strDevice)
{
    const char* pszName = strDevice.c_str();
    // No sharing: the port is ours alone while it is open.
    m_hComm = CreateFileA(pszName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (m_hComm == INVALID_HANDLE_VALUE) {
        m_strErrorDetail = Reason(pszName, GetLastError());
        return false;
    }
    return true;
}

CSerialPort::ELineStep CSerialPort::SetLine(const char* pszMode)
{
    // BuildCommDCB fills in what the mode string names; the rest of the DCB stays zero.
    DCB dcb {};
    if (!BuildCommDCBA(pszMode, &dcb)) {
        m_strErrorDetail = std::string("line settings '") + pszMode + "': " + SystemMessage(GetLastError(), CP_ACP);
        return ELineStep::kNotUnderstood;
    }
    m_line.BaudRate = dcb.BaudRate;
    m_line.ByteSize = dcb.ByteSize;
    m_line.Parity = dcb.Parity;
    m_line.StopBits = dcb.StopBits;
    if (!SetCommState(m_hComm, &dcb)) {
        m_strErrorDetail = "line settings refused: " + SystemMessage(GetLastError(), CP_ACP);
        return ELineStep::kRefused;
    }
    return ELineStep::kSet;
}

void CSerialPort::ClosePortHandle()
{
    CloseHandle(m_hComm);
    m_hComm = INVALID_HANDLE_VALUE;
}

bool CSerialPort::SetTimeouts(std::uint32_t dwReadTotal, std::uint32_t dwWriteTotal)
{
    m_dwReadTotal = dwReadTotal;
    if (!m_bOpen)
        return false;
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = dwReadTotal;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = dwWriteTotal;
    return SetCommTimeouts(m_hComm, &timeouts) != 0;
}

int CSerialPort::ReadByte()
{
    if (!m_bOpen)
        return -1;
    const ULONGLONG ullStart = GetTickCount64();
    unsigned char byData = 0;
    DWORD dwRead = 0;
    if (ReadFile(m_hComm, &byData, 1, &dwRead, nullptr)) {
        if (dwRead == 1)
            return byData;
        return -1;  // the time-out ran out
    }
    MarkLost(Reason(m_strDevice.c_str(), GetLastError()));
    // A dead port (unplugged adapter, hung-up line) fails at once; it still costs the whole
    // time-out so that the callers' resend loops keep their pace instead of spinning.
    const ULONGLONG ullSpent = GetTickCount64() - ullStart;
    if (ullSpent < m_dwReadTotal)
        Sleep(static_cast<DWORD>(m_dwReadTotal - ullSpent));
    return -1;
}

int CSerialPort::Write(const unsigned char* pData, std::size_t nLen)
{
    if (!m_bOpen)
        return 1;
    DWORD dwWritten = 0;
    // A write that times out returns TRUE with fewer bytes; FALSE means the port failed.
    if (WriteFile(m_hComm, pData, static_cast<DWORD>(nLen), &dwWritten, nullptr))
        return 0;
    MarkLost(Reason(m_strDevice.c_str(), GetLastError()));
    return 1;
}
