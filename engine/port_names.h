#pragma once
// COM1..COM9 on this machine: which device each one stands for, and what that device is. Free of
// platform headers, so that front ends can name ports without the serial port's own header.

#include <string>

// The number of ports: COM1..COM9, by index 0..8.
constexpr int SERIAL_PORT_COUNT = 9;

// The device COMn (index 0..8) stands for, the one mapping every front end and CSerialPort::Open
// use: "COM3" on Windows; on Linux TARNWICK_COMn when set, else the n-th serial device present.
// Empty when there is none, or for an index outside 0..8.
std::string PortDevice(int nPort);

// One line on what COMn (index 0..8) is on this machine, or why there is none, read afresh at each
// call (UTF-8): "COM1: /dev/ttyUSB0 — FTDI FT232R USB UART, serial A50285BI" on Linux,
// "COM4: USB Serial Port (COM4) — FTDI, serial A50285BI" or "COM4: no such port on this computer"
// on Windows (engine/port_record.h); "no port selected" for an index outside 0..8.
std::string DescribePort(int nPort);
