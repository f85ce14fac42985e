#pragma once
// The dialog templates: caption, size and controls of each dialog, positions and sizes in
// dialog units (a horizontal unit is a quarter of the dialog font's average character width,
// a vertical unit an eighth of its height), controls in creation and tab order.

#include <cstddef>
#include <iterator>

#include "res/resource.h"
#include "version.h"

enum class EDlgItemKind { PushButton, DefPushButton, ComboBox, ListBox, Edit, Static, Icon, Progress };

// Control styles that matter to how a control is built.
enum : unsigned {
    DIS_TABSTOP = 0x0001,     // reached with Tab
    DIS_GROUP = 0x0002,       // starts a group
    DIS_BORDER = 0x0004,
    DIS_VSCROLL = 0x0008,
    DIS_SORT = 0x0010,        // list of a combo box kept sorted
    DIS_DROPDOWN = 0x0020,    // combo box with an edit field
    DIS_NOSEL = 0x0040,       // list box whose lines cannot be selected
    DIS_NOPREFIX = 0x0080,    // '&' in a static text is shown as is
    DIS_AUTOHSCROLL = 0x0100, // edit field scrolls horizontally as the text grows
    DIS_SMOOTH = 0x0200,      // progress bar drawn as one bar
    DIS_NOTIFY = 0x0400,      // list box reports clicks to its dialog
    DIS_NOINTEGRALHEIGHT = 0x0800,  // list box keeps its height, not rounded to whole lines
};

// Dialog styles.
enum : unsigned {
    DLG_SYSMENU = 0x0001,      // caption with a window menu and close box
    DLG_MINIMIZEBOX = 0x0002,
    DLG_APPWINDOW = 0x0004,    // the window has a task-bar entry
    DLG_VISIBLE = 0x0008,
};

struct CDlgItemTemplate {
    int nId;
    EDlgItemKind eKind;
    const char* pszText;  // for an icon, null: the control shows the dialog's resource icon
    int x, y, cx, cy;
    unsigned nStyle;
};

// One initial entry of a control's list, added in order when the dialog is created.
struct CDlgInitItem {
    int nId;
    const char* pszText;
};

struct CDlgTemplate {
    unsigned nId;
    const char* pszCaption;
    int cx, cy;  // client area
    unsigned nStyle;
    const CDlgItemTemplate* pItems;
    std::size_t nItems;
    const CDlgInitItem* pInit;
    std::size_t nInit;
    unsigned nIconId;  // icon shown by EDlgItemKind::Icon controls
};

inline constexpr CDlgItemTemplate g_aLoaderDlgItems[] = {
    {IDC_CHOOSE_FILE, EDlgItemKind::PushButton, "Choose File", 158, 42, 52, 14, DIS_TABSTOP},
    {IDC_COM_PORT, EDlgItemKind::ComboBox, "", 212, 73, 50, 100,
     DIS_DROPDOWN | DIS_SORT | DIS_VSCROLL | DIS_GROUP | DIS_TABSTOP},
    {IDC_PROGRAM, EDlgItemKind::PushButton, "PROGRAM", 159, 107, 50, 14, DIS_TABSTOP},
    {IDC_CANCEL_DL, EDlgItemKind::PushButton, "CANCEL", 215, 107, 50, 14, DIS_TABSTOP},
    {IDC_EXIT, EDlgItemKind::PushButton, "Exit", 215, 140, 50, 14, DIS_TABSTOP},
    {IDC_PROGRESS, EDlgItemKind::Progress, "Progress1", 15, 140, 130, 14, DIS_BORDER | DIS_SMOOTH},
    {IDC_STATUS, EDlgItemKind::ListBox, "", 15, 20, 130, 100,
     DIS_BORDER | DIS_VSCROLL | DIS_NOSEL | DIS_NOINTEGRALHEIGHT | DIS_NOTIFY},
    {IDC_STATIC, EDlgItemKind::Static, "XMODEM Download Progress", 15, 130, 96, 8, DIS_GROUP},
    {IDC_STATIC, EDlgItemKind::Static, "Status", 15, 10, 21, 8, DIS_GROUP},
    {IDC_PORT_LABEL, EDlgItemKind::Static, "COM Port", 170, 75, 36, 8, DIS_GROUP},
    {IDC_STATIC, EDlgItemKind::Static, "Firmware File", 158, 16, 45, 10, DIS_GROUP},
    {IDC_FIRMWARE_FILE, EDlgItemKind::Edit, "", 158, 26, 106, 13, DIS_BORDER | DIS_TABSTOP | DIS_AUTOHSCROLL},
};

// The combo box's ports; the item index, not the text, names the port (0 = COM1).
inline constexpr CDlgInitItem g_aLoaderDlgInit[] = {
    {IDC_COM_PORT, "COM1"}, {IDC_COM_PORT, "COM2"}, {IDC_COM_PORT, "COM3"},
    {IDC_COM_PORT, "COM4"}, {IDC_COM_PORT, "COM5"}, {IDC_COM_PORT, "COM6"},
    {IDC_COM_PORT, "COM7"}, {IDC_COM_PORT, "COM8"}, {IDC_COM_PORT, "COM9"},
};

inline constexpr CDlgTemplate g_dlgLoader = {
    IDD_LOADER_DIALOG, "Tarnwick Version " TARNWICK_VERSION_SHORT, 282, 166,
    DLG_SYSMENU | DLG_MINIMIZEBOX | DLG_APPWINDOW | DLG_VISIBLE,
    g_aLoaderDlgItems, std::size(g_aLoaderDlgItems), g_aLoaderDlgInit, std::size(g_aLoaderDlgInit),
    IDR_MAINFRAME,
};

inline constexpr CDlgItemTemplate g_aAboutDlgItems[] = {
    {IDC_STATIC, EDlgItemKind::Icon, nullptr, 11, 17, 20, 20, 0},
    {IDC_STATIC, EDlgItemKind::Static, "Tarnwick Version " TARNWICK_VERSION_SHORT, 40, 10, 119, 8,
     DIS_NOPREFIX | DIS_GROUP},
    {IDC_STATIC, EDlgItemKind::Static, "(C) The Tarnwick Authors", 40, 25, 119, 8, DIS_GROUP},
    {IDOK, EDlgItemKind::DefPushButton, "OK", 178, 7, 50, 14, DIS_GROUP | DIS_TABSTOP},
};

inline constexpr CDlgTemplate g_dlgAbout = {
    IDD_ABOUTBOX, "About Tarnwick", 235, 55, DLG_SYSMENU,
    g_aAboutDlgItems, std::size(g_aAboutDlgItems), nullptr, 0,
    IDR_MAINFRAME,
};

inline constexpr const CDlgTemplate* g_apDlgTemplates[] = {&g_dlgAbout, &g_dlgLoader};

// The template of dialog nId, or null.
constexpr const CDlgTemplate* FindDlgTemplate(unsigned nId)
{
    for (const CDlgTemplate* pTemplate : g_apDlgTemplates) {
        if (pTemplate->nId == nId)
            return pTemplate;
    }
    return nullptr;
}
