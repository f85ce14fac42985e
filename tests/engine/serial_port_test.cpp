// The serial port against a pseudo-terminal: real termios, real exclusive open, real time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/cpu_caps.h"
#include "tests/support/pty_pair.h"
#include "engine/serial_port.h"

namespace {

using namespace std::chrono_literals;

// Only CPU time used by the calling thread counts, so time spent asleep in a blocking read adds
// nothing; this is what tells a wait apart from a busy loop.
double ThreadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // If clock_gettime fails, the zero-initialised timespec yields 0.0 rather than garbage.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// pszDevice is the path put behind COM4, and pszReason is a substring that LastErrorDetail must
// contain.
struct OpenFailureCase {
    const char* pszName;
    const char* pszDevice;
    const char* pszReason;
};

// Without this overload, gtest would print the struct's raw bytes in failure messages; the case
// name is printed instead.
void PrintTo(const OpenFailureCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class SerialPortUnusableDevice : public testing::TestWithParam<OpenFailureCase> {};

TEST_P(SerialPortUnusableDevice, FailsAtCreateHandleWithReason)
{
    // Index 3 is COM4, so Open reads its device path from TARNWICK_COM4; the variable is reset
    // when env leaves scope.
    CScopedEnv env("TARNWICK_COM4", GetParam().pszDevice);
    CSerialPort port;
    testing::internal::CaptureStderr();
    EXPECT_EQ(port.Open(3, 2, BAUD_115200), 1);
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(strErr.rfind("\n\rUnable to create handle...\n\r", 0), 0u) << strErr;
    EXPECT_NE(strErr.find(GetParam().pszDevice), std::string::npos) << strErr;
    EXPECT_NE(port.LastErrorDetail().find(GetParam().pszReason), std::string::npos) << port.LastErrorDetail();
    EXPECT_FALSE(port.IsOpen());
}

// "/dev/null" opens fine but is not a terminal, so it fails with a different reason than a path
// that does not exist.
INSTANTIATE_TEST_SUITE_P(SerialPortOpen, SerialPortUnusableDevice,
                         testing::Values(OpenFailureCase {"Missing", "/nonexistent/tty", "no such device"},
                                         OpenFailureCase {"NotATty", "/dev/null", "not a serial device"}),
                         [](const testing::TestParamInfo<OpenFailureCase>& info) { return std::string(info.param.pszName); });

// Every bit in cflagSet must be set after Open, and every bit in cflagClear must be clear; a clear
// mask of 0 checks nothing.
struct LineCase {
    const char* pszName;
    unsigned nFlags;
    int nBaud;
    speed_t speed;
    tcflag_t cflagSet;
    tcflag_t cflagClear;
};

void PrintTo(const LineCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class SerialPortLine : public testing::TestWithParam<LineCase> {};

TEST_P(SerialPortLine, ConfiguredRaw)
{
    CPtyPair pty;
    CScopedEnv env("TARNWICK_COM2", pty.SlavePath());
    CSerialPort port;
    // Index 1 is COM2, which the scoped variable points at the pseudo-terminal's slave side.
    ASSERT_EQ(port.Open(1, GetParam().nFlags, GetParam().nBaud), 0);
    termios tio {};
    // On this platform m_hComm is a plain file descriptor, so termios calls can inspect what Open
    // configured.
    ASSERT_EQ(tcgetattr(port.m_hComm, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), GetParam().speed);
    // This is a masked comparison, so CS8 passes only when all of its size bits are set.
    EXPECT_EQ(tio.c_cflag & GetParam().cflagSet, GetParam().cflagSet);
    EXPECT_EQ(tio.c_cflag & GetParam().cflagClear, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw: no line editing, echo or signals";
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u) << "no software flow control or CR mapping";
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    port.Close();
}

// Baud value 7 is not one of the known constants, and the expected B9600 shows that Open falls
// back to 9600 instead of failing.
INSTANTIATE_TEST_SUITE_P(
    SerialPortOpen, SerialPortLine,
    testing::Values(LineCase {"EightNoneOneAt115200", 2, BAUD_115200, B115200, CS8, PARENB | CSTOPB | CRTSCTS},
                    LineCase {"UnknownBaudIs9600", 0, 7, B9600, CS8, PARENB | CSTOPB},
                    // A pseudo-terminal keeps 8 data bits and no parity whatever it is told; stop bits stick.
                    LineCase {"EvenParityTwoStopBits", SERIAL_PARITY | SERIAL_EVEN | SERIAL_2STOP, BAUD_19200, B19200,
                              CSTOPB, 0}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.pszName); });

TEST(SerialPortOpen, CloseIsIdempotent)
{
    CPtyPair pty;
    CScopedEnv env("TARNWICK_COM1", pty.SlavePath());
    CSerialPort port;
    port.Close();  // never opened
    ASSERT_EQ(port.Open(0, 2, BAUD_115200), 0);
    // The descriptor number is kept so the test can ask the kernel afterwards whether it is still
    // open.
    const int fd = port.m_hComm;
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    // F_GETFD on a closed descriptor returns -1; nothing opens a file in between, so the number
    // cannot have been reused.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor was closed";
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

// Every open asks the driver for low-latency mode. A pseudo-terminal has no such setting and
// refuses the request, as drivers without it do: the port must open, work, close and be free
// again as ever, with nothing on standard error.
TEST(SerialPortOpen, LowLatencyRefusalIsSilent)
{
    CPtyPair pty;
    CScopedEnv env("TARNWICK_COM1", pty.SlavePath());
    // A second round shows the refused request left nothing held, so the port opens again just as
    // the first time.
    for (int nRound = 0; nRound < 2; ++nRound) {
        CSerialPort port;
        testing::internal::CaptureStderr();
        const int nResult = port.Open(0, 2, BAUD_115200);
        // The port is used only when it opened, so the stderr capture is always ended before the
        // ASSERT that may return early.
        if (nResult == 0) {
            serial_struct serial {};
            EXPECT_NE(ioctl(port.m_hComm, TIOCGSERIAL, &serial), 0) << "the refusal this test is about";
            // The 500 ms read time-out keeps a missing byte from hanging the test.
            port.SetTimeouts(500, 0);
            EXPECT_EQ(port.WriteString("!DL\n"), 0);
            // Bytes written at the master side arrive at the port, and ReadByte returns them.
            pty.Write("G");
            EXPECT_EQ(port.ReadByte(), 'G');
            port.Close();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "round " << nRound;
        ASSERT_EQ(nResult, 0) << port.LastErrorDetail();
        EXPECT_FALSE(port.IsOpen());
        // The four bytes the port wrote are read at the master side, with 5 s allowed for them to
        // arrive.
        EXPECT_EQ(pty.Read(4, 5s), "!DL\n");
    }
}

// Members are built in declaration order: the pseudo-terminal first, then the variable naming its
// slave, then the port that SetUp opens through that name. Reordering them would open the port
// before the path exists.
class SerialPortIo : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_port.Open(0, 2, BAUD_115200), 0);
        m_port.SetTimeouts(500, 0);
    }
    void TearDown() override { m_port.Close(); }

    CPtyPair m_pty;
    CScopedEnv m_env {"TARNWICK_COM1", m_pty.SlavePath()};
    CSerialPort m_port;
};

TEST_F(SerialPortIo, ReadsEveryByteValueUnsigned)
{
    std::string strAll;
    for (int i = 0; i < 256; ++i)
        strAll.push_back(static_cast<char>(i));
    m_pty.Write(strAll);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(m_port.ReadByte(), i) << "0xFF must come back as 255, not -1";
}

TEST_F(SerialPortIo, SilentLineTimesOutAfterHalfASecond)
{
    const auto start = std::chrono::steady_clock::now();
    // -1 means nothing arrived within the time-out; the 490 ms bound leaves 10 ms of slack for
    // clock granularity.
    EXPECT_EQ(m_port.ReadByte(), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 490ms);
}

TEST_F(SerialPortIo, WritesArriveExactly)
{
    EXPECT_EQ(m_port.WriteString("!DL\n"), 0);
    // LF, CR, XON (0x11) and XOFF (0x13) must pass unchanged, which the raw line setup checked
    // above allows.
    for (int nByte : {0x00, 0x0A, 0x0D, 0x11, 0x13, 0xFF})
        EXPECT_EQ(m_port.WriteByte(nByte), 0);
    EXPECT_EQ(m_port.WriteByte(0x1234), 0) << "only the low 8 bits are sent";
    // The length is given explicitly because the literal contains a NUL byte, which would
    // otherwise end the string. 0x1234 arrives as 0x34.
    EXPECT_EQ(m_pty.Read(11, 5s), std::string("!DL\n\x00\x0A\x0D\x11\x13\xFF\x34", 11));
}

TEST_F(SerialPortIo, HangUpTimesOutWithoutSpinning)
{
    m_pty.HangUp();
    const auto start = std::chrono::steady_clock::now();
    const double dCpuStart = ThreadCpuSeconds();
    // Four failed reads at 500 ms each make 2000 ms; the 1900 ms bound leaves slack.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_port.ReadByte(), -1);
    const double dCpu = ThreadCpuSeconds() - dCpuStart;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms) << "each failed read costs the whole time-out";
    // The CPU-time limit is checked only when kCheckCpuCaps is set; the wall-clock bound always
    // applies.
    if (kCheckCpuCaps) {
        EXPECT_LT(dCpu, 0.5) << "a dead line must not busy-loop";
    }
    // WriteByte returns nonzero on failure, where a successful write returns 0.
    EXPECT_NE(m_port.WriteByte('x'), 0) << "writes to a dead line fail";
}

}  // namespace
