#pragma once
// Resource symbols of the loader: dialogs, controls, icon, strings and the window-menu command.
// Plain #defines, so that a resource compiler can read this file as well.

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_LOADER_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_PROGRESS 1006
#define IDC_CANCEL_DL 1009
#define IDC_EXIT 1010
#define IDC_PROGRAM 1012
#define IDC_CHOOSE_FILE 1013
#define IDC_FIRMWARE_FILE 1014
#define IDC_STATUS 1019
#define IDC_COM_PORT 1021
#define IDC_PORT_LABEL 1022

// Command of the "About" entry in the window menu; the low four bits are reserved.
#define IDM_ABOUTBOX 0x0010

// The platform's own control IDs, where its headers do not bring them.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
