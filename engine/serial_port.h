#pragma once
// The one RS-232 link to the device: opened by index (COM1..COM9) or by device name, configured
// from a mode string such as "COM3:115200,n,8,1", read and written one byte per call.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/port_names.h"

// A file that includes <windows.h> before this header has the names BAUD_1200 ... BAUD_115200 as
// the capability bits of COMMPROP, which nothing here uses; the names belong to the baud indexes
// below. (Such a file includes <windows.h> first: a later <windows.h> would take the names back.)
#undef BAUD_1200
#undef BAUD_2400
#undef BAUD_4800
#undef BAUD_9600
#undef BAUD_19200
#undef BAUD_38400
#undef BAUD_115200

// The line a mode string describes, the same on every platform; the values of Parity and StopBits
// are Win32's own (DCB's), so that the Windows layer hands them over unchanged.
struct SerialLineSettings {
    std::uint32_t BaudRate;
    unsigned char ByteSize;  // 5..8
    unsigned char Parity;    // SERIAL_NOPARITY, SERIAL_ODDPARITY, SERIAL_EVENPARITY, ...
    unsigned char StopBits;  // SERIAL_ONESTOPBIT, SERIAL_ONE5STOPBITS, SERIAL_TWOSTOPBITS
};
enum : unsigned char { SERIAL_NOPARITY = 0, SERIAL_ODDPARITY = 1, SERIAL_EVENPARITY = 2,
                       SERIAL_MARKPARITY = 3, SERIAL_SPACEPARITY = 4 };
enum : unsigned char { SERIAL_ONESTOPBIT = 0, SERIAL_ONE5STOPBITS = 1, SERIAL_TWOSTOPBITS = 2 };

// The system's handle of an open port: a HANDLE on Windows (<windows.h> spells it void*), a file
// descriptor elsewhere; kInvalidSerialHandle after a failed open (INVALID_HANDLE_VALUE, -1).
#ifdef _WIN32
using SerialHandle = void*;
inline const SerialHandle kInvalidSerialHandle = reinterpret_cast<SerialHandle>(static_cast<std::intptr_t>(-1));
#else
using SerialHandle = int;
inline const SerialHandle kInvalidSerialHandle = -1;
#endif

// Our stand-in for BuildCommDCBA where Win32 is absent: "[COMn:]baud,parity,data,stop". False on
// anything else.
bool ParseModeString(const char* pszMode, SerialLineSettings* pLine);

// Flag bits of CSerialPort::Open's nFlags.
enum : unsigned {
    SERIAL_7DATA = 0x01,
    SERIAL_2STOP = 0x04,
    SERIAL_PARITY = 0x08,
    SERIAL_EVEN = 0x10,
};

// Baud indexes of CSerialPort::Open's nBaud; any other value means 9600.
enum { BAUD_1200 = 0, BAUD_2400, BAUD_4800, BAUD_9600, BAUD_19200, BAUD_38400, BAUD_115200 };

// Assembles the mode string for a valid port index; the buffer is the 32 bytes Open uses.
void BuildModeString(char (&szMode)[32], int nPort, unsigned nFlags, int nBaud);
// The same after a port name of the caller's ("" for a device opened by name: ":115200,n,8,1").
void BuildModeString(char (&szMode)[32], const char* pszPortName, unsigned nFlags, int nBaud);


// The read time-out of every run, in ms: one ReadByte gives up after it. It is the engine's only
// clock: the longest a wait takes to notice CANCEL, the interval at which a prompt wait resends,
// and, six times over, how long an acknowledgement is awaited (3 s).
constexpr std::uint32_t READ_TIMEOUT_MS = 500;

// The port's contract, the same on every platform:
// - Open(nPort, nFlags, nBaud): 0 on success, 1 on failure. Opens the device COMn stands for
//   (PortDevice, nPort 0..8) for this object alone (a port another program holds is refused), and
//   configures the line from the mode string. Each failure prints one of four fixed texts on
//   standard error, followed by the system's reason; the reason is also kept for
//   LastErrorDetail(). A failed Open leaves the object closed.
// - OpenDevice(strDevice, nFlags, nBaud): the same for a device named by the caller (on Windows
//   "\\.\COMn", the name that opens every COM port, COM10 and above included).
// - SetTimeouts(dwReadTotal, dwWriteTotal): the time one ReadByte may wait in all, in ms. Writes
//   never time out on Linux (dwWriteTotal is ignored there). False on a port that is not open (the
//   read time-out is still kept) or whose system refused them.
// - ReadByte(): the next byte, 0..255, as soon as one is there; -1 when none came within the read
//   time-out, and -1 as well on a line that is gone (an unplugged adapter, a hang-up): a dead line
//   still takes the whole time-out, so that callers polling in a loop keep their pace.
// - WriteByte / WriteString: 0 once the system has taken every byte (a write cut short by a
//   signal is finished), 1 on failure. One system call per WriteByte.
// - IsLost(): true once a read or write showed the line gone for good (the adapter unplugged, the
//   line hung up): such a handle never recovers, even when the adapter comes back, so a run must
//   end instead of waiting on it. LostDetail() says how ("device: reason (hint)"). Opening clears it.
// - Close(): closes an open port; nothing otherwise, so it may be called any number of times.
// Threads: an object is used by one thread at a time, and not locked: the thread that opens it
// hands it on (StartDownload opens the run's port on the UI thread, the worker then alone reads,
// writes and closes it while the run is busy: engine/download_context.h). IsLost() may be asked
// from any thread at any time; LostDetail() and LastErrorDetail() by the holder, or by anyone once
// the run is no longer busy. The public m_line, m_hComm and m_bOpen are the line as the platform
// layer and the tests see it: the holder's alone, like everything else here.
class CSerialPort {
public:
    int Open(int nPort, unsigned nFlags, int nBaud);
    int OpenDevice(const std::string& strDevice, unsigned nFlags, int nBaud);
    bool SetTimeouts(std::uint32_t dwReadTotal, std::uint32_t dwWriteTotal);
    int ReadByte();
    int WriteByte(int nByte);
    int WriteString(const char* pszText);
    void Close();

    bool IsOpen() const { return m_bOpen != 0; }
    bool IsLost() const { return m_bLost.load(); }
    const std::string& LostDetail() const { return m_strLostDetail; }
    // The operating system's reason for the last failed Open, with a hint where one helps.
    const std::string& LastErrorDetail() const { return m_strErrorDetail; }


    SerialLineSettings m_line{};
    SerialHandle m_hComm{};
    unsigned char m_bOpen = 0;

private:
    friend std::string PortDevice(int nPort);
    friend std::string DescribePort(int nPort);

    // Platform layer (serial_port_posix.cpp / serial_port_win32.cpp).
    static std::string DescribeDevice(int nPort);  // nPort is valid
    static std::string DeviceFor(int nPort);       // nPort is valid
    // The port name a mode string carries for a device opened by name ("" where none is wanted).
    static std::string ModeStringName(const std::string& strDevice);
    int OpenNamed(const std::string& strDevice, const char* pszMode);
    bool CreatePortHandle(const std::string& strDevice);
    // Sets the open port's line from a mode string and keeps it in m_line; on failure says which
    // step failed (the system's reason in m_strErrorDetail).
    enum class ELineStep { kSet, kNotUnderstood, kRefused };
    ELineStep SetLine(const char* pszMode);
    void ClosePortHandle();
    void FailOpen(const char* pszText);
    // Every byte of pData, or 1 (and the line marked lost) on failure.
    int Write(const unsigned char* pData, std::size_t nLen);
    // The first failure that showed the line gone; later ones keep its reason.
    void MarkLost(const std::string& strReason);

    std::string m_strErrorDetail;
    std::string m_strDevice;  // as opened
    // Written on the worker; also read by the UI thread once the run is no longer busy.
    std::atomic<bool> m_bLost {false};
    std::string m_strLostDetail;
    std::uint32_t m_dwReadTotal = 0;
#ifndef _WIN32
    void SetLowLatency();
    void RestoreLowLatency();

    int m_nSavedSerialFlags = 0;  // the driver's flags before low-latency mode was set
    bool m_bLowLatencySet = false;
#endif
};
