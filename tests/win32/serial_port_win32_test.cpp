// The serial port on the Win32 communications interface, against the simulated device behind COM1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <windows.h>

#include "engine/serial_port.h"
#include "tests/support/test_device.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCom1 = 0;

// The port's own line settings, as the system reports them.
DCB CurrentDcb(const CSerialPort& port)
{
    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(GetCommState(port.m_hComm, &dcb));
    return dcb;
}

class Win32SerialPortTest : public DeviceTest {};

TEST_F(Win32SerialPortTest, OpensCom1At115200EightNoneOne)
{
    ASSERT_TRUE(m_dev->Start({"--bootloader-size", "16", "--idle-timeout", "120"}));
    CSerialPort port;
    ASSERT_EQ(port.Open(kCom1, 2, BAUD_115200), 0);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.m_line.BaudRate, 115200u);
    EXPECT_EQ(port.m_line.ByteSize, 8);
    EXPECT_EQ(port.m_line.Parity, SERIAL_NOPARITY);
    EXPECT_EQ(port.m_line.StopBits, SERIAL_ONESTOPBIT);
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
    ASSERT_TRUE(m_dev->Start({"--bootloader", m_dev->DeviceFile("boot.sdb"), "--greeting", "\\xff\\x00", "--idle-timeout", "120"}));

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
    EXPECT_TRUE(m_dev->WaitForLine("simdev: bootloader matches", 30s));
    std::string strPrompt;
    for (int nByte; strPrompt.size() < 16 && (nByte = port.ReadByte()) != -1;)
        strPrompt.push_back(static_cast<char>(nByte));
    EXPECT_EQ(strPrompt, "\r\nboot ready\r\n$ ") << "no line-ending translation on the way in";
    port.Close();
}

TEST_F(Win32SerialPortTest, HungUpLineCostsTheTimeOutPerRead)
{
    // The device hangs up once it has acknowledged one block. The reads that follow fail at
    // once, and each must still take its time-out so that the callers' loops do not spin.
    ASSERT_TRUE(m_dev->Start({"--xmodem-only", "--hangup-after", "1", "--idle-timeout", "120"}));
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
    ASSERT_TRUE(m_dev->WaitForLine("simdev: hangup", 30s));

    const auto start = std::chrono::steady_clock::now();
    int nEmpty = 0;
    while (std::chrono::steady_clock::now() - start < 2s)
        nEmpty += port.ReadByte() == -1;
    EXPECT_GE(nEmpty, 1);
    EXPECT_LE(nEmpty, 6) << "reads on a dead line must not return at once";
    port.Close();
}

}  // namespace
