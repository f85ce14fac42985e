// Linux/POSIX side of CSerialPort: maps COMn to a tty device and drives it with termios.
#include "engine/serial_port.h"
#include "engine/port_list.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string GroupHint(const std::string& strDevice)
{
    struct stat st {};
    if (::stat(strDevice.c_str(), &st) != 0)
        return {};
    const struct group* pGroup = ::getgrgid(st.st_gid);
    const std::string strGroup = pGroup ? pGroup->gr_name : std::to_string(st.st_gid);
    return " (the device belongs to group '" + strGroup + "': sudo usermod -aG " + strGroup +
           " $USER, then log in again)";
}

std::string Reason(const std::string& strDevice, int nErrno)
{
    std::string strText = strDevice + ": " + std::strerror(nErrno);
    switch (nErrno) {
    case EACCES:
    case EPERM:
        strText += GroupHint(strDevice);
        break;
    case EBUSY:
    case EWOULDBLOCK:
        strText += " (another program holds the port)";
        break;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        strText += " (no such device)";
        break;
    default:
        break;
    }
    return strText;
}

speed_t SpeedFor(std::uint32_t dwBaud)
{
    switch (dwBaud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

}  // namespace

std::string CSerialPort::DescribeDevice(int nPort)
{
    return DescribeComPort(nPort, SystemDeviceRoots());
}

std::string CSerialPort::ModeStringName(const std::string& /*strDevice*/)
{
    return {};  // the parser here takes the line settings alone
}

std::string CSerialPort::DeviceFor(int nPort)
{
    return ResolveComPort(nPort, SystemDeviceRoots());
}

bool CSerialPort::CreatePortHandle(const std::string& strDevice)
{
    m_hComm = kInvalidSerialHandle;
    m_strDevice = strDevice;
    const int fd = ::open(m_strDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_strErrorDetail = Reason(m_strDevice, errno);
        return false;
    }
    auto fail = [&](int nErrno, const char* pszWhy) {
        m_strErrorDetail = pszWhy ? m_strDevice + ": " + pszWhy : Reason(m_strDevice, nErrno);
        ::close(fd);
        return false;
    };
    if (!::isatty(fd))
        return fail(ENOTTY, "not a serial device");
    // Exclusive use: the advisory lock keeps out other well-behaved programs (and ourselves),
    // TIOCEXCL refuses later opens by anyone but root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno, nullptr);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail(errno, nullptr);
    // Non-blocking was only for the open itself (a modem line must not hold it up); writes block.
    const int nFlags = ::fcntl(fd, F_GETFL);
    if (nFlags < 0 || ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        const int nErrno = errno;
        ::ioctl(fd, TIOCNXCL);
        return fail(nErrno, nullptr);
    }
    m_hComm = fd;
    SetLowLatency();
    return true;
}

// USB serial adapters of the FTDI kind hold short input for their latency timer (16 ms by
// default), which delays every acknowledgement from the device; low-latency mode has the driver
// pass it on at once. Ports without the setting (pseudo-terminals, drivers without it, a user
// not allowed to change it) are used as they are, without a word.
void CSerialPort::SetLowLatency()
{
    serial_struct serial {};
    if (::ioctl(m_hComm, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    const int nFlags = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(m_hComm, TIOCSSERIAL, &serial) != 0)
        return;
    m_nSavedSerialFlags = nFlags;
    m_bLowLatencySet = true;
}

// The port goes back to the settings it had before we took it.
void CSerialPort::RestoreLowLatency()
{
    if (!m_bLowLatencySet)
        return;
    m_bLowLatencySet = false;
    serial_struct serial {};
    if (::ioctl(m_hComm, TIOCGSERIAL, &serial) != 0)
        return;  // the adapter is gone
    serial.flags = m_nSavedSerialFlags;
    ::ioctl(m_hComm, TIOCSSERIAL, &serial);
}

CSerialPort::ELineStep CSerialPort::SetLine(const char* pszMode)
{
    if (!ParseModeString(pszMode, &m_line)) {
        m_strErrorDetail = m_strDevice + ": line settings '" + pszMode + "' not understood";
        return ELineStep::kNotUnderstood;
    }
    termios tio {};
    if (::tcgetattr(m_hComm, &tio) != 0) {
        m_strErrorDetail = Reason(m_strDevice, errno);
        return ELineStep::kRefused;
    }
    const speed_t speed = SpeedFor(m_line.BaudRate);
    if (speed == B0) {
        m_strErrorDetail = m_strDevice + ": baud rate " + std::to_string(m_line.BaudRate) + " not supported";
        return ELineStep::kRefused;
    }
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    switch (m_line.ByteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    if (m_line.Parity == SERIAL_ODDPARITY || m_line.Parity == SERIAL_EVENPARITY) {
        tio.c_cflag |= PARENB;
        tio.c_iflag |= INPCK;
        if (m_line.Parity == SERIAL_ODDPARITY)
            tio.c_cflag |= PARODD;
    }
    if (m_line.StopBits == SERIAL_TWOSTOPBITS)
        tio.c_cflag |= CSTOPB;
    // Reads are paced by poll(); read() itself must never wait.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // Pseudo-terminals silently keep their own parity and data bits; that is not a failure.
    if (::tcsetattr(m_hComm, TCSANOW, &tio) != 0) {
        m_strErrorDetail = Reason(m_strDevice, errno);
        return ELineStep::kRefused;
    }
    return ELineStep::kSet;
}

void CSerialPort::ClosePortHandle()
{
    if (m_hComm < 0)
        return;
    RestoreLowLatency();
    ::ioctl(m_hComm, TIOCNXCL);  // the flag outlives our descriptor on a tty others keep open
    ::close(m_hComm);
    m_hComm = kInvalidSerialHandle;
}

bool CSerialPort::SetTimeouts(std::uint32_t dwReadTotal, std::uint32_t /*dwWriteTotal: writes never time out here*/)
{
    m_dwReadTotal = dwReadTotal;
    return m_bOpen != 0;
}

int CSerialPort::ReadByte()
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_dwReadTotal);
    // A dead line (hang-up, unplugged adapter) answers at once; it still costs the whole
    // time-out so the callers' resend loops keep their pace instead of spinning.
    auto giveUp = [&] {
        std::this_thread::sleep_until(deadline);
        return -1;
    };
    if (!m_bOpen)
        return -1;
    for (;;) {
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec ts {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd pfd {m_hComm, POLLIN, 0};
        const int nReady = ::ppoll(&pfd, 1, &ts, nullptr);
        if (nReady < 0) {
            if (errno == EINTR)
                continue;
            return giveUp();
        }
        if (nReady == 0)
            return -1;
        if (!(pfd.revents & POLLIN)) {
            // Only hang-up or error conditions are left: the line is gone.
            MarkLost(m_strDevice + ": line hung up");
            return giveUp();
        }
        unsigned char byData = 0;
        const ssize_t nRead = ::read(m_hComm, &byData, 1);
        if (nRead == 1)
            return byData;
        if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A tty reads end of file once it has been hung up.
        MarkLost(nRead == 0 ? m_strDevice + ": line hung up" : Reason(m_strDevice, errno));
        return giveUp();
    }
}

namespace {
// 0, or the errno of the write that failed.
int WriteAll(int fd, const unsigned char* pData, size_t nLen)
{
    while (nLen > 0) {
        const ssize_t nDone = ::write(fd, pData, nLen);
        if (nDone < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        pData += nDone;
        nLen -= static_cast<size_t>(nDone);
    }
    return 0;
}
}  // namespace

int CSerialPort::Write(const unsigned char* pData, std::size_t nLen)
{
    if (!m_bOpen)
        return 1;
    // Writes block until the system takes the bytes, so any failure means the line is gone.
    const int nErrno = WriteAll(m_hComm, pData, nLen);
    if (nErrno == 0)
        return 0;
    MarkLost(Reason(m_strDevice, nErrno));
    return 1;
}

