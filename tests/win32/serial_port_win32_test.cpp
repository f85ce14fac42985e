// The serial port on the Win32 communications interface, against the simulated device behind COM1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <windows.h>

#include "serial_port.h"
#include "wine_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCom1 = 0;
constexpr int kCom9 = 8;  // no such port where these tests run

// The port's own line settings, as the system reports them.
DCB CurrentDcb(const CSerialPort& port)
{
    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(GetCommState(port.m_hComm, &dcb));
    return dcb;
}

TEST(Win32ModeString, ReadByBuildCommDcb)
{
    // Our mode strings, read by the system's parser into the line settings they stand for.
    struct Case {
        int nPort;
        unsigned nFlags;
        int nBaud;
        DWORD dwBaud;
        BYTE byParity;
        BYTE byData;
        BYTE byStop;
    };
    const Case aCases[] = {
        {2, 2, BAUD_115200, 115200, NOPARITY, 8, ONESTOPBIT},
        {0, 0, 7, 9600, NOPARITY, 8, ONESTOPBIT},
        {0, 0x18, BAUD_115200, 115200, EVENPARITY, 8, ONESTOPBIT},
        {0, 0x08, BAUD_115200, 115200, ODDPARITY, 8, ONESTOPBIT},
        {0, 0x05, BAUD_115200, 115200, NOPARITY, 7, TWOSTOPBITS},
        {8, 0, BAUD_1200, 1200, NOPARITY, 8, ONESTOPBIT},
    };
    for (const auto& c : aCases) {
        char szMode[32];
        BuildModeString(szMode, c.nPort, c.nFlags, c.nBaud);
        DCB dcb {};
        ASSERT_TRUE(BuildCommDCBA(szMode, &dcb)) << szMode;
        EXPECT_EQ(dcb.BaudRate, c.dwBaud) << szMode;
        EXPECT_EQ(dcb.Parity, c.byParity) << szMode;
        EXPECT_EQ(dcb.ByteSize, c.byData) << szMode;
        EXPECT_EQ(dcb.StopBits, c.byStop) << szMode;
    }
}

TEST(Win32SerialPortOpen, InvalidIndexPrintsTextAndTouchesNothing)
{
    for (int nPort : {-1, 9, 100}) {
        CSerialPort port;
        testing::internal::CaptureStderr();
        EXPECT_EQ(port.Open(nPort, 2, BAUD_115200), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\rInvalid com port specified...\n\r") << nPort;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.m_hComm, SerialHandle {}) << "no handle was created";
    }
}

TEST(Win32SerialPortOpen, AbsentPortFailsAtCreateHandle)
{
    CSerialPort port;
    testing::internal::CaptureStderr();
    EXPECT_EQ(port.Open(kCom9, 2, BAUD_115200), 1);
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(strErr.rfind("\n\rUnable to create handle...\n\r", 0), 0u) << strErr;
    EXPECT_NE(port.LastErrorDetail().find("COM9"), std::string::npos) << port.LastErrorDetail();
    EXPECT_NE(port.LastErrorDetail().find("no such port"), std::string::npos) << port.LastErrorDetail();
    EXPECT_EQ(port.m_hComm, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(port.IsOpen());
    port.Close();  // nothing to close
    EXPECT_FALSE(port.IsOpen());
}

class Win32SerialPortTest : public WinEngineTest {};

TEST_F(Win32SerialPortTest, OpensCom1At115200EightNoneOne)
{
    ASSERT_TRUE(m_sim.Start({"--bootloader-size", "16", "--idle-timeout", "120"}));
    CSerialPort port;
    ASSERT_EQ(port.Open(kCom1, 2, BAUD_115200), 0);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.m_dcb.BaudRate, 115200u);
    const DCB dcb = CurrentDcb(port);
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);

    EXPECT_TRUE(port.SetTimeouts(500, 0));
    COMMTIMEOUTS timeouts {};
    ASSERT_TRUE(GetCommTimeouts(port.m_hComm, &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 500u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);

    port.Close();
    EXPECT_FALSE(port.IsOpen());
    port.Close();  // a second close does nothing
    EXPECT_FALSE(port.IsOpen());
    ASSERT_EQ(port.Open(kCom1, 2, BAUD_115200), 0) << "closing releases the port";
    port.Close();
}

TEST_F(Win32SerialPortTest, EveryByteValueCrossesTheLineUnchanged)
{
    // Two bytes wait in the port before it is opened: 0xFF must not read as "nothing arrived".
    std::string strBoot;
    for (int i = 0; i < 512; ++i)
        strBoot.push_back(static_cast<char>(i & 0xFF));
    WriteBinaryFile(m_dir / "boot.sdb", strBoot);
    ASSERT_TRUE(m_sim.Start({"--bootloader", SimPath("boot.sdb"), "--greeting", "\\xff\\x00", "--idle-timeout", "120"}));

    CSerialPort port;
    ASSERT_EQ(port.Open(kCom1, 2, BAUD_115200), 0);
    port.SetTimeouts(500, 0);
    EXPECT_EQ(port.ReadByte(), 255);
    EXPECT_EQ(port.ReadByte(), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.ReadByte(), -1) << "a silent line";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms) << "the read waits for its time-out";

    EXPECT_EQ(port.WriteString("!DL\n"), 0);
    EXPECT_EQ(port.ReadByte(), 'G');
    EXPECT_EQ(port.ReadByte(), '\n');

    // The bootloader upload: all 256 values, XON/XOFF and CR/LF among them, one write each.
    for (unsigned char by : strBoot)
        ASSERT_EQ(port.WriteByte(by), 0);
    EXPECT_TRUE(m_sim.WaitForLine("simdev: bootloader matches", 30s));
    std::string strPrompt;
    for (int nByte; strPrompt.size() < 16 && (nByte = port.ReadByte()) != -1;)
        strPrompt.push_back(static_cast<char>(nByte));
    EXPECT_EQ(strPrompt, "\r\nboot ready\r\n$ ") << "no line-ending translation on the way in";
    port.Close();
}

TEST_F(Win32SerialPortTest, PortHeldByAnotherIsRefused)
{
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine does not enforce CreateFileA's exclusive (no sharing) opening of serial ports";
    ASSERT_TRUE(m_sim.Start({"--bootloader-size", "16", "--idle-timeout", "120"}));
    CSerialPort first;
    CSerialPort second;
    ASSERT_EQ(first.Open(kCom1, 2, BAUD_115200), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.Open(kCom1, 2, BAUD_115200), 1);
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(strErr.rfind("\n\rUnable to create handle...\n\r", 0), 0u) << strErr;
    EXPECT_NE(second.LastErrorDetail().find("another program holds the port"), std::string::npos);
    first.Close();
    EXPECT_EQ(second.Open(kCom1, 2, BAUD_115200), 0) << "closing releases the port";
    second.Close();
}

TEST_F(Win32SerialPortTest, HungUpLineCostsTheTimeOutPerRead)
{
    // The device hangs up once it has acknowledged one block. The reads that follow fail at
    // once, and each must still take its time-out so that the callers' loops do not spin.
    ASSERT_TRUE(m_sim.Start({"--xmodem-only", "--hangup-after", "1", "--idle-timeout", "120"}));
    CSerialPort port;
    ASSERT_EQ(port.Open(kCom1, 2, BAUD_115200), 0);
    port.SetTimeouts(500, 0);
    // Block 1 of zeros: its CRC-16 is zero as well.
    std::string strBlock(1029, '\0');
    strBlock[0] = 0x02;
    strBlock[1] = 1;
    strBlock[2] = static_cast<char>(0xFE);
    for (unsigned char by : strBlock)
        port.WriteByte(by);
    ASSERT_TRUE(m_sim.WaitForLine("simdev: hangup", 30s));

    const auto start = std::chrono::steady_clock::now();
    int nEmpty = 0;
    while (std::chrono::steady_clock::now() - start < 2s)
        nEmpty += port.ReadByte() == -1;
    EXPECT_GE(nEmpty, 1);
    EXPECT_LE(nEmpty, 6) << "reads on a dead line must not return at once";
    port.Close();
}

}  // namespace
