// Windows: the COM ports present, from SetupAPI's Ports class and the DOS device names. Every
// system call of the port list is here; what the answers mean is setupapi_records.cpp's.
#include "engine/port_record.h"
#include "engine/setupapi_records.h"
#include "platform/win32_text.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <vector>

namespace {

// A text property of the device (SPDRP_FRIENDLYNAME, ...); empty when it has none.
std::string RegistryProperty(HDEVINFO hDevInfo, SP_DEVINFO_DATA& data, DWORD dwProperty)
{
    wchar_t szValue[512] = {};
    DWORD dwType = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(hDevInfo, &data, dwProperty, &dwType, reinterpret_cast<BYTE*>(szValue),
                                           sizeof szValue - sizeof(wchar_t), nullptr) ||
        dwType != REG_SZ)
        return {};
    return Utf8FromWide(szValue);
}

// "PortName" in the device's own registry key: the COM name its driver took.
std::string PortName(HDEVINFO hDevInfo, SP_DEVINFO_DATA& data)
{
    const HKEY hKey = SetupDiOpenDevRegKey(hDevInfo, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (hKey == INVALID_HANDLE_VALUE)
        return {};
    wchar_t szName[64] = {};
    DWORD dwType = 0;
    DWORD dwSize = sizeof szName - sizeof(wchar_t);
    const LONG lResult = RegQueryValueExW(hKey, L"PortName", nullptr, &dwType, reinterpret_cast<BYTE*>(szName), &dwSize);
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS && dwType == REG_SZ ? Utf8FromWide(szName) : std::string();
}

// A text property of a device node (CM_DRP_...): the first string of a list; empty when it has none.
std::string NodeProperty(DEVINST devInst, ULONG ulProperty)
{
    wchar_t szValue[1024] = {};
    ULONG ulType = 0;
    ULONG ulSize = sizeof szValue - 2 * sizeof(wchar_t);  // a list ends with two zeros
    if (CM_Get_DevNode_Registry_PropertyW(devInst, ulProperty, &ulType, szValue, &ulSize, 0) != CR_SUCCESS ||
        (ulType != REG_SZ && ulType != REG_MULTI_SZ))
        return {};
    return Utf8FromWide(szValue);
}

std::string InstanceId(DEVINST devInst)
{
    wchar_t szId[MAX_DEVICE_ID_LEN + 1] = {};
    return CM_Get_Device_IDW(devInst, szId, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS ? Utf8FromWide(szId) : std::string();
}

std::vector<CSetupApiPort> ReadSetupApiPorts()
{
    std::vector<CSetupApiPort> vecPorts;
    const HDEVINFO hDevInfo = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (hDevInfo == INVALID_HANDLE_VALUE)
        return vecPorts;
    SP_DEVINFO_DATA data {};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(hDevInfo, i, &data); ++i) {
        CSetupApiPort port;
        port.strPortName = PortName(hDevInfo, data);
        port.strFriendlyName = RegistryProperty(hDevInfo, data, SPDRP_FRIENDLYNAME);
        port.strDeviceDesc = RegistryProperty(hDevInfo, data, SPDRP_DEVICEDESC);
        port.strMfg = RegistryProperty(hDevInfo, data, SPDRP_MFG);
        port.strInstanceId = InstanceId(data.DevInst);
        port.strLocationPath = NodeProperty(data.DevInst, CM_DRP_LOCATION_PATHS);
        port.strLocationInfo = NodeProperty(data.DevInst, CM_DRP_LOCATION_INFORMATION);
        DEVINST devParent = 0;
        if (CM_Get_Parent(&devParent, data.DevInst, 0) == CR_SUCCESS) {
            port.strParentId = InstanceId(devParent);
            port.strParentLocationPath = NodeProperty(devParent, CM_DRP_LOCATION_PATHS);
            port.strParentLocationInfo = NodeProperty(devParent, CM_DRP_LOCATION_INFORMATION);
        }
        vecPorts.push_back(port);
    }
    SetupDiDestroyDeviceInfoList(hDevInfo);
    return vecPorts;
}

// Every COMn among the DOS device names, with its target.
std::vector<CDosDevice> ReadDosComDevices()
{
    std::vector<CDosDevice> vecDevices;
    std::vector<wchar_t> vecNames(64 * 1024);
    DWORD dwLen = 0;
    // The list of every DOS name grows with the drives and devices; a larger buffer once is enough.
    for (int nTry = 0; nTry < 4; ++nTry) {
        dwLen = QueryDosDeviceW(nullptr, vecNames.data(), static_cast<DWORD>(vecNames.size()));
        if (dwLen != 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        vecNames.resize(vecNames.size() * 4);
    }
    for (const wchar_t* pszName = vecNames.data(); dwLen != 0 && *pszName; pszName += wcslen(pszName) + 1) {
        const std::string strName = Utf8FromWide(pszName);
        if (ComPortNumber(strName) == 0)
            continue;
        wchar_t szTarget[1024] = {};
        const DWORD dwTarget = QueryDosDeviceW(pszName, szTarget, static_cast<DWORD>(std::size(szTarget)));
        vecDevices.push_back({strName, dwTarget ? Utf8FromWide(szTarget) : std::string()});
    }
    return vecDevices;
}

}  // namespace

std::vector<CPortRecord> ListPortRecords()
{
    return WindowsPortRecords(ReadSetupApiPorts(), ReadDosComDevices());
}

std::vector<CPortRecord> ListPortsForDisplay()
{
    return ListPortRecords();
}

CPortRecord PortRecordOf(const std::string& strDevice)
{
    CPortRecord record;
    for (const CPortRecord& present : ListPortRecords()) {
        if (present.strPath == strDevice || present.strName == strDevice)
            record = present;
    }
    return record;
}
