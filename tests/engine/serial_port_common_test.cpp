// The serial port's opening rules, on every platform: against the simulated device behind COM1.
#include <gtest/gtest.h>

#include <string>

#include "engine/serial_port.h"
#include "tests/support/test_device.h"

namespace {

// The parameter is the port index given to Open; this fixture has no simulated device, so the
// index must be turned away before any device is looked at.
class SerialPortInvalidIndex : public testing::TestWithParam<int> {};

TEST_P(SerialPortInvalidIndex, PrintsTextAndTouchesNothing)
{
    CSerialPort port;
    testing::internal::CaptureStderr();
    // Open reports failure as 1 and success as 0 throughout these tests.
    EXPECT_EQ(port.Open(GetParam(), 2, BAUD_115200), 1);
    // The comparison is exact, "\n\r" order included, so any change to the message text breaks
    // this test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\rInvalid com port specified...\n\r");
    EXPECT_FALSE(port.IsOpen());
    // A value-initialised handle shows Open returned before trying to create one; compare the
    // absent-device case, where the attempt was made and leaves kInvalidSerialHandle.
    EXPECT_EQ(port.m_hComm, SerialHandle {}) << "no handle was created";
}

INSTANTIATE_TEST_SUITE_P(SerialPortOpen, SerialPortInvalidIndex, testing::Values(-1, 9, 100),
                         [](const testing::TestParamInfo<int>& info) {
                             // Test names may only hold letters, digits and underscores, so -1
                             // becomes "Minus1" while 9 and 100 stay "9" and "100".
                             return info.param < 0 ? "Minus" + std::to_string(-info.param) : std::to_string(info.param);
                         });

// DeviceTest supplies m_dev, the simulated device together with the port index and name that have
// no device behind them.
class SerialPortOpenTest : public DeviceTest {};

TEST_F(SerialPortOpenTest, AbsentDeviceFailsAtCreateHandleWithItsName)
{
    CSerialPort port;
    testing::internal::CaptureStderr();
    EXPECT_EQ(port.Open(m_dev->m_nAbsentPort, 2, BAUD_115200), 1);
    const std::string strErr = testing::internal::GetCapturedStderr();
    // rfind at position 0 is a starts-with check: the fixed line comes first and the device's name
    // and reason follow it.
    EXPECT_EQ(strErr.rfind("\n\rUnable to create handle...\n\r", 0), 0u) << strErr;
    EXPECT_NE(strErr.find(m_dev->m_strAbsentPortName), std::string::npos) << "the reason follows: " << strErr;
    // LastErrorDetail keeps the reason after Open has returned, so callers can show it later.
    EXPECT_NE(port.LastErrorDetail().find(m_dev->m_strAbsentPortName), std::string::npos) << port.LastErrorDetail();
    EXPECT_NE(port.LastErrorDetail().find("no such"), std::string::npos) << port.LastErrorDetail();
    EXPECT_EQ(port.m_hComm, kInvalidSerialHandle);
    EXPECT_FALSE(port.IsOpen());
    // Close on a port whose handle was never created must neither fail nor change IsOpen.
    port.Close();  // nothing to close
    EXPECT_FALSE(port.IsOpen());
}

// The one line on a port that the dialog's tip and a port listing show: "COMn: " and the device
// COMn stands for, or why there is none.
TEST_F(SerialPortOpenTest, DescribesPortOnOneLine)
{
    EXPECT_EQ(DescribePort(-1), "no port selected");
    // Both an index below zero and one at SERIAL_PORT_COUNT fall outside the table and get the
    // same text.
    EXPECT_EQ(DescribePort(SERIAL_PORT_COUNT), "no port selected");
    const std::string strAbsent = DescribePort(m_dev->m_nAbsentPort);
    // The COM number is the index plus one: index 0 names COM1, so the absent index n starts
    // "COM(n+1): ".
    EXPECT_EQ(strAbsent.rfind("COM" + std::to_string(m_dev->m_nAbsentPort + 1) + ": ", 0), 0u) << strAbsent;
    EXPECT_NE(strAbsent.find(m_dev->m_strAbsentPortName), std::string::npos) << strAbsent;
    const std::string strCom1 = DescribePort(0);
    EXPECT_EQ(strCom1.rfind("COM1: ", 0), 0u) << strCom1;
    EXPECT_GT(strCom1.size(), std::string("COM1: ").size()) << "the device follows";
    // Both lines go into a single tip line, so neither may hold a CR or LF.
    for (const std::string& strLine : {strAbsent, strCom1})
        EXPECT_EQ(strLine.find_first_of("\r\n"), std::string::npos) << strLine;
}

TEST_F(SerialPortOpenTest, PortHeldByAnotherIsRefused)
{
    // Where a second opener is not refused, there is nothing to test, so the test is skipped
    // rather than failed.
    if (!m_dev->m_bExclusiveOpen)
        GTEST_SKIP() << "this system does not refuse a second opener of a serial port";
    // The simulated device must be running for COM1 to open at all.
    ASSERT_TRUE(m_dev->Start({"--bootloader-size", "16", "--idle-timeout", "120"}));
    CSerialPort first;
    CSerialPort second;
    ASSERT_EQ(first.Open(0, 2, BAUD_115200), 0);
    testing::internal::CaptureStderr();
    // The second object is refused while the first holds the port, and the message has the same
    // prefix as for a missing device.
    EXPECT_EQ(second.Open(0, 2, BAUD_115200), 1);
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(strErr.rfind("\n\rUnable to create handle...\n\r", 0), 0u) << strErr;
    EXPECT_NE(second.LastErrorDetail().find("another program holds the port"), std::string::npos);
    first.Close();
    // The same object that failed once may open again, so a failed Open leaves nothing behind that
    // blocks a retry.
    EXPECT_EQ(second.Open(0, 2, BAUD_115200), 0) << "closing releases the port";
    second.Close();
}

}  // namespace
