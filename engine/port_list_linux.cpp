// Linux: which device COMn stands for, and which adapter that is.
#include "engine/port_list.h"
#include "engine/serial_port.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {

bool IsDigits(const std::string& strText)
{
    return !strText.empty() &&
           std::all_of(strText.begin(), strText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::filesystem::path TtyClassDir(const CDeviceRoots& roots, const std::string& strName)
{
    return roots.m_pathSys / "class" / "tty" / strName;
}

// A /dev/ttyS node exists for every possible 8250 slot; only those with a UART behind them
// report a non-zero port type.
bool HasUart(const CDeviceRoots& roots, const std::string& strName)
{
    std::ifstream file(TtyClassDir(roots, strName) / "type");
    int nType = 0;
    return (file >> nType) && nType != 0;
}

// The kernel's name of a device given by any path to it (a udev symlink such as
// /dev/serial/by-id/... included): udev names tty nodes as the kernel does and only adds links.
std::string KernelName(const std::string& strDevice)
{
    std::error_code ec;
    const std::filesystem::path pathReal = std::filesystem::canonical(strDevice, ec);
    return (ec ? std::filesystem::path(strDevice) : pathReal).filename().string();
}

using CProperties = std::map<std::string, std::string>;

// udev's record of a character device, kept under its major:minor numbers: the properties (the
// lines "E:KEY=value") and the links it made under /dev (the lines "S:path"). Empty when udev
// keeps no record (no udev, as in most containers).
struct CUdevRecord {
    CProperties props;
    std::vector<std::string> vecLinks;
};

CUdevRecord ReadUdevRecord(const CDeviceRoots& roots, const std::string& strName)
{
    std::ifstream fileDev(TtyClassDir(roots, strName) / "dev");
    std::string strNumbers;
    if (!(fileDev >> strNumbers))
        return {};
    const auto nColon = strNumbers.find(':');
    if (nColon == std::string::npos || !IsDigits(strNumbers.substr(0, nColon)) ||
        !IsDigits(strNumbers.substr(nColon + 1)))
        return {};

    CUdevRecord record;
    std::ifstream fileData(roots.m_pathUdevData / ("c" + strNumbers));
    for (std::string strLine; std::getline(fileData, strLine);) {
        if (strLine.rfind("S:", 0) == 0) {
            record.vecLinks.push_back(strLine.substr(2));
            continue;
        }
        if (strLine.rfind("E:", 0) != 0)
            continue;
        const auto nEquals = strLine.find('=');
        if (nEquals != std::string::npos)
            record.props[strLine.substr(2, nEquals - 2)] = strLine.substr(nEquals + 1);
    }
    return record;
}

// A USB device's name in sysfs, "1-1.4.2": bus, a dash, the ports from the root hub down.
bool IsUsbDeviceName(const std::string& strName)
{
    const auto nDash = strName.find('-');
    if (nDash == 0 || nDash == std::string::npos || !IsDigits(strName.substr(0, nDash)))
        return false;
    const std::string strPorts = strName.substr(nDash + 1);
    return !strPorts.empty() && strPorts.front() != '.' && strPorts.back() != '.' &&
           strPorts.find("..") == std::string::npos &&
           std::all_of(strPorts.begin(), strPorts.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Whether an interface folder of a USB device holds a serial port: usb-serial drivers put the
// port's folder there (ttyUSB0), cdc-acm a tty/ folder.
bool InterfaceHasTty(const std::filesystem::path& pathInterface)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(pathInterface, ec)) {
        const std::string strName = entry.path().filename().string();
        if (strName == "tty" || strName.rfind("ttyUSB", 0) == 0)
            return true;
    }
    return false;
}

// Where the tty strName is plugged in: the USB device its interface belongs to ("1-1.4.2"), or,
// for an adapter with several ports, the interface itself ("1-1.4.2:1.1"). The kernel's tty class
// links each tty to its place in the device tree (.../1-1.4/1-1.4.2/1-1.4.2:1.0/ttyUSB0/tty/ttyUSB0).
// Empty for a port that is not on USB.
std::string UsbLocation(const CDeviceRoots& roots, const std::string& strName)
{
    std::error_code ec;
    const std::filesystem::path pathTty = std::filesystem::canonical(TtyClassDir(roots, strName), ec);
    if (ec)
        return {};
    for (std::filesystem::path path = pathTty; path.has_relative_path(); path = path.parent_path()) {
        const std::string strInterface = path.filename().string();
        const auto nColon = strInterface.find(':');
        if (nColon == std::string::npos || !IsUsbDeviceName(strInterface.substr(0, nColon)))
            continue;
        const std::filesystem::path pathDevice = path.parent_path();
        const std::string strDevice = pathDevice.filename().string();
        if (strDevice != strInterface.substr(0, nColon))
            return {};
        int nPorts = 0;
        for (const auto& entry : std::filesystem::directory_iterator(pathDevice, ec)) {
            const std::string strEntry = entry.path().filename().string();
            if (strEntry.rfind(strDevice + ":", 0) == 0 && InterfaceHasTty(entry.path()))
                ++nPorts;
        }
        return nPorts > 1 ? strInterface : strDevice;
    }
    return {};
}

// The byte two hex digits at p stand for, or -1.
int HexByte(const char* p)
{
    unsigned nByte = 0;
    const auto [pEnd, ec] = std::from_chars(p, p + 2, nByte, 16);
    return ec == std::errc() && pEnd == p + 2 ? static_cast<int>(nByte) : -1;
}

// udev writes the adapter's own strings with every byte outside a safe set as \xHH. Printable
// characters come back; control bytes and stray bytes of broken UTF-8 stay as written, so a
// device cannot break the line this ends up in. Padding at either end is dropped.
std::string DecodeUdevString(const std::string& strEncoded)
{
    std::string strText;
    for (std::size_t i = 0; i < strEncoded.size(); ++i) {
        if (strEncoded[i] == '\\' && i + 3 < strEncoded.size() && strEncoded[i + 1] == 'x') {
            const int nByte = HexByte(strEncoded.data() + i + 2);
            if (nByte >= 0x20 && nByte < 0x7F) {
                strText.push_back(static_cast<char>(nByte));
                i += 3;
                continue;
            }
        }
        strText.push_back(strEncoded[i]);
    }
    const auto nFirst = strText.find_first_not_of(' ');
    if (nFirst == std::string::npos)
        return {};
    return strText.substr(nFirst, strText.find_last_not_of(' ') - nFirst + 1);
}

std::string Property(const CProperties& props, const std::string& strKey)
{
    const auto it = props.find(strKey);
    return it == props.end() ? std::string() : it->second;
}

// The adapter's own name for its maker or product (ID_VENDOR / ID_MODEL). An adapter without
// that string gets its bare hexadecimal number from udev; then the name udev's hardware database
// gives the number is the better one, when there is such a name.
std::string AdapterName(const CProperties& props, const std::string& strKey)
{
    const std::string strOwn = DecodeUdevString(Property(props, strKey + "_ENC"));
    if (!strOwn.empty() && strOwn != Property(props, strKey + "_ID"))
        return strOwn;
    const std::string strKnown = Property(props, strKey + "_FROM_DATABASE");
    return strKnown.empty() ? strOwn : strKnown;
}

}  // namespace

CDeviceRoots SystemDeviceRoots()
{
    const char* pszRoot = std::getenv("TARNWICK_DEVICE_ROOT");
    if (pszRoot == nullptr || *pszRoot == '\0')
        return {};
    const std::filesystem::path pathRoot(pszRoot);
    return {pathRoot / "dev", pathRoot / "sys", pathRoot / "run" / "udev" / "data"};
}

std::string PortEnvName(int nPort) { return "TARNWICK_COM" + std::to_string(nPort + 1); }

std::vector<std::string> ListSerialDevices(const CDeviceRoots& roots)
{
    struct Found { int nFamily; long nNumber; std::string strName; };
    const char* const aszFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};
    std::vector<Found> vecFound;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(roots.m_pathDev, ec)) {
        const std::string strName = entry.path().filename().string();
        for (int nFamily = 0; nFamily < 3; ++nFamily) {
            const std::string strPrefix = aszFamilies[nFamily];
            if (strName.compare(0, strPrefix.size(), strPrefix) != 0)
                continue;
            const std::string strDigits = strName.substr(strPrefix.size());
            if (!IsDigits(strDigits))
                continue;
            if (nFamily == 0 && !HasUart(roots, strName))
                continue;
            vecFound.push_back({nFamily, std::atol(strDigits.c_str()), strName});
        }
    }
    std::sort(vecFound.begin(), vecFound.end(), [](const Found& a, const Found& b) {
        return a.nFamily != b.nFamily ? a.nFamily < b.nFamily : a.nNumber < b.nNumber;
    });
    std::vector<std::string> vecPaths;
    for (const auto& found : vecFound)
        vecPaths.push_back((roots.m_pathDev / found.strName).string());
    return vecPaths;
}

bool PinnedPortRecord(int nPort, CPortRecord& record)
{
    if (nPort < 0 || nPort >= SERIAL_PORT_COUNT)
        return false;
    const char* pszEnv = std::getenv(PortEnvName(nPort).c_str());
    if (!pszEnv || !*pszEnv)
        return false;
    record = {};
    record.strName = "COM" + std::to_string(nPort + 1);
    record.strPath = record.strDevice = pszEnv;
    record.strPinnedBy = PortEnvName(nPort);
    std::error_code ec;
    record.bPresent = std::filesystem::exists(record.strDevice, ec);
    return true;
}

std::string ResolveComPort(int nPort, const CDeviceRoots& roots)
{
    if (nPort < 0 || nPort >= SERIAL_PORT_COUNT)
        return {};
    if (const char* pszEnv = std::getenv(PortEnvName(nPort).c_str()); pszEnv && *pszEnv)
        return pszEnv;
    const auto vecDevices = ListSerialDevices(roots);
    return nPort < static_cast<int>(vecDevices.size()) ? vecDevices[nPort] : std::string();
}

CPortRecord ReadPortRecord(const std::string& strName, const std::string& strDevice, const CDeviceRoots& roots)
{
    CPortRecord record;
    record.strName = strName;
    record.strPath = strDevice;
    record.strDevice = strDevice;
    const std::string strKernelName = KernelName(strDevice);
    record.strLocation = UsbLocation(roots, strKernelName);
    const CUdevRecord udev = ReadUdevRecord(roots, strKernelName);
    for (const std::string& strLink : udev.vecLinks) {
        if (strLink.rfind("serial/by-path/", 0) == 0)
            record.strLocationLink = (roots.m_pathDev / strLink).string();
    }
    const CProperties& props = udev.props;
    if (Property(props, "ID_BUS") != "usb")
        return record;
    record.strMaker = AdapterName(props, "ID_VENDOR");
    record.strProduct = AdapterName(props, "ID_MODEL");
    record.strSerial = Property(props, "ID_SERIAL_SHORT");
    return record;
}

std::vector<CPortRecord> ListPortRecords(const CDeviceRoots& roots)
{
    std::vector<CPortRecord> vecRecords;
    for (const std::string& strDevice : ListSerialDevices(roots))
        vecRecords.push_back(ReadPortRecord(strDevice, strDevice, roots));
    return vecRecords;
}

std::vector<CPortRecord> ListPortsForDisplay(const CDeviceRoots& roots)
{
    std::vector<CPortRecord> vecRecords;
    std::vector<std::string> vecNamed;
    for (int nPort = 0; nPort < SERIAL_PORT_COUNT; ++nPort) {
        CPortRecord pinned;
        if (PinnedPortRecord(nPort, pinned) && !pinned.bPresent) {
            vecRecords.push_back(pinned);
            continue;
        }
        const std::string strDevice = ResolveComPort(nPort, roots);
        std::error_code ec;
        if (strDevice.empty() || !std::filesystem::exists(strDevice, ec))
            continue;
        CPortRecord record = ReadPortRecord("COM" + std::to_string(nPort + 1), strDevice, roots);
        record.strPinnedBy = pinned.strPinnedBy;
        vecRecords.push_back(record);
        vecNamed.push_back(strDevice);
    }
    for (const std::string& strDevice : ListSerialDevices(roots)) {
        if (std::find(vecNamed.begin(), vecNamed.end(), strDevice) == vecNamed.end())
            vecRecords.push_back(ReadPortRecord(strDevice, strDevice, roots));
    }
    return vecRecords;
}

std::string DescribeComPort(int nPort, const CDeviceRoots& roots)
{
    if (nPort < 0 || nPort >= SERIAL_PORT_COUNT)
        return "no port selected";
    const std::string strCom = "COM" + std::to_string(nPort + 1);
    const std::string strDevice = ResolveComPort(nPort, roots);
    if (strDevice.empty())
        return strCom + ": no serial device found (set " + PortEnvName(nPort) + "=/dev/... to name one)";
    return DescribePortRecord(ReadPortRecord(strCom, strDevice, roots));
}

std::vector<CPortRecord> ListPortRecords()
{
    return ListPortRecords(SystemDeviceRoots());
}

std::vector<CPortRecord> ListPortsForDisplay()
{
    return ListPortsForDisplay(SystemDeviceRoots());
}

CPortRecord PortRecordOf(const std::string& strDevice)
{
    return ReadPortRecord(strDevice, strDevice, SystemDeviceRoots());
}
