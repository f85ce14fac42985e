// Port selection and line configuration, common to every platform.
#include "engine/serial_port.h"

#include <cstdio>
#include <cstring>

namespace {

// The index into this table is the port number 0..8. The static_assert keeps its length equal to
// SERIAL_PORT_COUNT.
const char* const s_aszPortNames[] = {"COM1", "COM2", "COM3", "COM4", "COM5",
                                      "COM6", "COM7", "COM8", "COM9"};
static_assert(sizeof s_aszPortNames / sizeof s_aszPortNames[0] == SERIAL_PORT_COUNT);

bool IsValidPort(int nPort) { return nPort >= 0 && nPort < SERIAL_PORT_COUNT; }

// Each piece sits in a fixed 16-byte slot, as the mode string is assembled by appending.
const char s_aszBaudPieces[7][16] = {":1200,", ":2400,", ":4800,", ":9600,",
                                     ":19200,", ":38400,", ":115200,"};
constexpr int kDefaultBaud = BAUD_9600;

// strncat is bounded by the space left, so a long port name or piece is cut off at 31 characters
// and the terminator is kept.
void AppendPiece(char (&szMode)[32], const char* pszPiece)
{
    std::strncat(szMode, pszPiece, sizeof szMode - std::strlen(szMode) - 1);
}

}  // namespace

// nPort is used as an index without a check. Open validates it with IsValidPort before calling
// this.
void BuildModeString(char (&szMode)[32], int nPort, unsigned nFlags, int nBaud)
{
    BuildModeString(szMode, s_aszPortNames[nPort], nFlags, nBaud);
}

// Traced: "COM1", table index 3 and no flags build "COM1:9600,n,8,1". An index outside the table
// falls back to kDefaultBaud.
void BuildModeString(char (&szMode)[32], const char* pszPortName, unsigned nFlags, int nBaud)
{
    szMode[0] = '\0';
    AppendPiece(szMode, pszPortName);
    AppendPiece(szMode, s_aszBaudPieces[(nBaud >= 0 && nBaud <= BAUD_115200) ? nBaud : kDefaultBaud]);
    if (nFlags & SERIAL_PARITY)
        AppendPiece(szMode, (nFlags & SERIAL_EVEN) ? "E," : "O,");
    else
        AppendPiece(szMode, "n,");
    AppendPiece(szMode, (nFlags & SERIAL_7DATA) ? "7," : "8,");
    AppendPiece(szMode, (nFlags & SERIAL_2STOP) ? "2" : "1");
}

void CSerialPort::FailOpen(const char* pszText)
{
    std::fputs(pszText, stderr);
    if (!m_strErrorDetail.empty())
        std::fprintf(stderr, "%s\n", m_strErrorDetail.c_str());
}

// Returns 0 on success and 1 on any failure, after FailOpen has printed the reason.
int CSerialPort::Open(int nPort, unsigned nFlags, int nBaud)
{
    m_strErrorDetail.clear();
    if (!IsValidPort(nPort)) {
        FailOpen("\n\rInvalid com port specified...\n\r");
        return 1;
    }
    const std::string strDevice = DeviceFor(nPort);
    if (strDevice.empty()) {
        // The detail is set before FailOpen, so that it is printed under the message.
        m_strErrorDetail = DescribeDevice(nPort);  // says why COMn stands for nothing here
        FailOpen("\n\rUnable to create handle...\n\r");
        return 1;
    }
    char szMode[32];
    BuildModeString(szMode, nPort, nFlags, nBaud);
    return OpenNamed(strDevice, szMode);
}

int CSerialPort::OpenDevice(const std::string& strDevice, unsigned nFlags, int nBaud)
{
    m_strErrorDetail.clear();
    char szMode[32];
    BuildModeString(szMode, ModeStringName(strDevice).c_str(), nFlags, nBaud);
    return OpenNamed(strDevice, szMode);
}

int CSerialPort::OpenNamed(const std::string& strDevice, const char* pszMode)
{
    m_strDevice = strDevice;
    // Lost state from an earlier run is cleared before the new handle exists, so a stale loss is
    // not reported for this port.
    m_bLost.store(false);
    m_strLostDetail.clear();
    if (!CreatePortHandle(strDevice)) {
        FailOpen("\n\rUnable to create handle...\n\r");
        return 1;
    }
    // m_line is reset before SetLine, so a line setting from a previous open is not carried over.
    m_line = {};
    switch (SetLine(pszMode)) {
    case ELineStep::kSet:
        break;
    case ELineStep::kNotUnderstood:
        FailOpen("\n\rBuildCommDCB() failed...\n\r");
        // The handle is closed on either SetLine failure, so m_bOpen is never set for a
        // half-configured port.
        ClosePortHandle();
        return 1;
    case ELineStep::kRefused:
        FailOpen("\n\rSetCommState() failed...\n\r");
        ClosePortHandle();
        return 1;
    }
    m_bOpen = 1;
    return 0;
}

int CSerialPort::WriteByte(int nByte)
{
    const unsigned char byData = static_cast<unsigned char>(nByte);
    return Write(&byData, 1);
}

int CSerialPort::WriteString(const char* pszText)
{
    return Write(reinterpret_cast<const unsigned char*>(pszText), std::strlen(pszText));
}

void CSerialPort::MarkLost(const std::string& strReason)
{
    // Only the first loss is kept; later reasons are ignored.
    if (m_bLost.load())
        return;
    // The reason is written before the flag is set, so whoever sees the flag set finds the reason.
    m_strLostDetail = strReason + " (the adapter was unplugged or the line hung up)";
    m_bLost.store(true);
}

void CSerialPort::Close()
{
    // Calling Close twice, or on a port never opened, does nothing.
    if (!m_bOpen)
        return;
    ClosePortHandle();
    m_bOpen = 0;
}

std::string PortDevice(int nPort)
{
    return IsValidPort(nPort) ? CSerialPort::DeviceFor(nPort) : std::string();
}

// An index outside 0..8 is answered without touching the system.
std::string DescribePort(int nPort)
{
    return IsValidPort(nPort) ? CSerialPort::DescribeDevice(nPort) : "no port selected";
}
