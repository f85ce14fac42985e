#pragma once
// The serial ports present, as tarnwick-flash shows them (--list-ports) and as --port usb:SERIAL
// or at:LOCATION finds an adapter among them. Works on records already read (engine/port_record.h), so that
// the same code runs over a fake device tree in the tests.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "engine/port_record.h"

// One JSON object (one line, no line break) for a port, with "schema": 2 and "type": "port":
// its name, path, device, friendly name, maker, product, serial number and place (location, and
// by_path on Linux, location_info on Windows) where known, and the description line --list-ports
// shows. A device a variable names that is not there is {"schema":2,"type":"missing"} with its
// name, path, variable and description.
std::string PortJson(const CPortRecord& record);

// Prints each port on a line of fp: its description, or with bJson its JSON object.
void PrintPortList(const std::vector<CPortRecord>& vecRecords, bool bJson, std::FILE* fp);

// Finds the adapter options.query names (usb:SERIAL, at:LOCATION) among the ports present and
// makes it the port to open (strPort, strDevicePath). No such adapter, or more than one: false,
// with the reason in strText and the ports present, one per line, in strDetail.
bool ResolveQueriedPort(const std::vector<CPortRecord>& vecRecords, CFlashOptions& options, std::string& strText,
                    std::string& strDetail);
