// The resources of the built tarnwick.exe, read back from the file as Windows reads them: the two
// dialog templates, the port list's initial data, the string table, the icon and the version.
// Usage: resource_test --exe=PATH (a Linux path is taken as Wine's Z: drive).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "res/dialog_templates.h"
#include "res/resource.h"
#include "version.h"
#include "tests/win32/wine.h"

namespace {

// Set by main from --exe= before any test runs. SetUp asserts it is non-empty, and VersionResource
// and ApplicationManifest open the file again by this path rather than through the loaded module.
std::string g_strExe;

// Reads a little-endian template the way the dialog manager does.
class CTemplateReader {
public:
    // The reader does not own the bytes, so pData must outlive it. The position starts at zero and
    // only moves forward.
    CTemplateReader(const BYTE* pData, std::size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    // Copies sizeof(T) bytes at the current position with memcpy, so unaligned offsets are fine
    // and the little-endian host gives the value as stored. If too few bytes remain, it returns a
    // zero T, leaves the position alone and sets the overrun flag. Callers can therefore check
    // Overrun() once after a run of reads. Example: with nSize 6 and the position at 4,
    // Read<DWORD>() would need bytes 4 to 7, so it returns 0 and flags the overrun.
    template <typename T>
    T Read()
    {
        T value {};
        if (m_nPos + sizeof value > m_nSize) {
            m_bOverrun = true;
            return value;
        }
        std::memcpy(&value, m_pData + m_nPos, sizeof value);
        m_nPos += sizeof value;
        return value;
    }
    // A string or an ordinal: an ordinal reads as "#<number>".
    std::string ReadSzOrOrd()
    {
        // A first word of zero is an empty field, and 0xFFFF means a WORD ordinal follows. Any
        // other value is the first UTF-16 unit of a NUL-terminated string. Example: the bytes FF
        // FF 82 00 read as "#130".
        const WORD wFirst = Read<WORD>();
        if (wFirst == 0x0000)
            return {};
        if (wFirst == 0xFFFF)
            return "#" + std::to_string(Read<WORD>());
        // Each UTF-16 unit keeps only its low byte, which is enough to compare with the ASCII
        // texts in these tests. The loop ends at the terminating zero word, and an overrun also
        // yields zero and ends it.
        std::string strText(1, static_cast<char>(wFirst));
        for (WORD w; (w = Read<WORD>()) != 0 && !m_bOverrun;)
            strText.push_back(static_cast<char>(w));
        return strText;
    }
    // Rounds the position up to a multiple of four: 13 becomes 16, and 16 stays 16. Neither this
    // nor Skip checks the size; a position past the end makes the next Read report the overrun.
    void AlignDword() { m_nPos = (m_nPos + 3) & ~std::size_t {3}; }
    void Skip(std::size_t n) { m_nPos += n; }
    bool Overrun() const { return m_bOverrun; }

private:
    const BYTE* m_pData;
    std::size_t m_nSize;
    std::size_t m_nPos = 0;
    // Once a short read sets this flag, it stays set for the life of the reader.
    bool m_bOverrun = false;
};

// One control, either parsed from a template or built by CompiledItem. The defaulted == compares
// every field, so a single EXPECT_EQ checks a whole control, and operator<< prints it when the
// check fails.
struct CItem {
    int nId;
    std::string strClass;  // upper case, ordinals named
    std::string strText;   // an ordinal (the icon of a static control) reads as "#<number>"
    int x, y, cx, cy;
    DWORD dwStyle;
    DWORD dwExStyle;

    bool operator==(const CItem&) const = default;
};

// Prints the styles in hex and then switches the stream back to decimal, so text streamed after
// the item in the same failure message is not printed in hex.
std::ostream& operator<<(std::ostream& os, const CItem& item)
{
    return os << "{" << item.nId << ", " << item.strClass << ", \"" << item.strText << "\", " << item.x << ", "
              << item.y << ", " << item.cx << ", " << item.cy << ", style 0x" << std::hex << item.dwStyle
              << ", ex 0x" << item.dwExStyle << std::dec << "}";
}

// Stays all defaults when the resource is missing or is not an extended template; bExtended tells
// the two cases apart.
struct CTemplate {
    bool bExtended = false;
    DWORD dwStyle = 0;
    DWORD dwExStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string strMenu, strClass, strCaption;
    int nPointSize = 0;
    std::string strFont;
    std::vector<CItem> vecItems;
};

// Turns the predefined class ordinals 0x80 to 0x85, which ReadSzOrOrd produces as "#128" to
// "#133", into their names. Named classes are upper-cased, so both forms compare against
// CompiledItem's upper-case names. Example: "#130" becomes "STATIC", and "msctls_progress32"
// becomes "MSCTLS_PROGRESS32".
std::string ClassName(std::string strClass)
{
    static const char* const aszOrdinals[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    for (int i = 0; i < 6; ++i) {
        if (strClass == "#" + std::to_string(0x80 + i))
            return aszOrdinals[i];
    }
    for (char& c : strClass)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return strClass;
}

class ResourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(g_strExe.empty()) << "name the program with --exe=PATH";
        // Loading as a data file maps the image for resource lookups only: the program's code is
        // not run and its imports are not resolved.
        m_hModule = LoadLibraryExA(g_strExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(m_hModule, nullptr) << g_strExe << ": error " << GetLastError();
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed its asserts, so the handle may still be null.
        if (m_hModule)
            FreeLibrary(m_hModule);
    }

    // Copies the bytes so the result stays valid after FreeLibrary. Returns an empty vector when
    // the resource is absent or cannot be locked, which callers test with empty() or a size check.
    std::vector<BYTE> Resource(LPCSTR pszType, int nId)
    {
        HRSRC hRes = FindResourceA(m_hModule, MAKEINTRESOURCEA(nId), pszType);
        if (!hRes)
            return {};
        HGLOBAL hData = LoadResource(m_hModule, hRes);
        const BYTE* pData = static_cast<const BYTE*>(LockResource(hData));
        return pData ? std::vector<BYTE>(pData, pData + SizeofResource(m_hModule, hRes)) : std::vector<BYTE> {};
    }

    // Parses an extended dialog template field by field, in the fixed order the format lays down.
    // The strings are variable length, so no field can be reached by a fixed offset. Data shorter
    // than 4 bytes, or a classic template, returns the default CTemplate, and callers assert
    // bExtended.
    CTemplate Dialog(int nId)
    {
        const std::vector<BYTE> vecData = Resource(RT_DIALOG, nId);
        CTemplate tpl;
        CTemplateReader rd(vecData.data(), vecData.size());
        if (vecData.size() < 4)
            return tpl;
        const WORD wVersion = rd.Read<WORD>();
        const WORD wSignature = rd.Read<WORD>();
        // An extended template begins with version 1 and signature 0xFFFF; a classic one begins
        // with its style DWORD instead.
        tpl.bExtended = wVersion == 1 && wSignature == 0xFFFF;
        if (!tpl.bExtended)
            return tpl;
        rd.Read<DWORD>();  // help ID
        tpl.dwExStyle = rd.Read<DWORD>();
        tpl.dwStyle = rd.Read<DWORD>();
        const WORD wItems = rd.Read<WORD>();
        tpl.x = rd.Read<short>();
        tpl.y = rd.Read<short>();
        tpl.cx = rd.Read<short>();
        tpl.cy = rd.Read<short>();
        tpl.strMenu = rd.ReadSzOrOrd();
        tpl.strClass = rd.ReadSzOrOrd();
        tpl.strCaption = rd.ReadSzOrOrd();
        // The font block is present only when one of these style bits is set; otherwise the first
        // item follows the caption directly.
        if (tpl.dwStyle & (DS_SETFONT | DS_SHELLFONT)) {
            tpl.nPointSize = rd.Read<WORD>();
            rd.Read<WORD>();  // weight
            rd.Read<BYTE>();  // italic
            rd.Read<BYTE>();  // character set
            tpl.strFont = rd.ReadSzOrOrd();
        }
        // Stops as soon as a read runs past the end, so a truncated resource does not produce
        // zero-filled items; the EXPECT below reports the truncation.
        for (WORD i = 0; i < wItems && !rd.Overrun(); ++i) {
            rd.AlignDword();
            CItem item {};
            rd.Read<DWORD>();  // help ID
            item.dwExStyle = rd.Read<DWORD>();
            item.dwStyle = rd.Read<DWORD>();
            item.x = rd.Read<short>();
            item.y = rd.Read<short>();
            item.cx = rd.Read<short>();
            item.cy = rd.Read<short>();
            // Extended templates store the control ID as a DWORD.
            item.nId = static_cast<int>(rd.Read<DWORD>());
            item.strClass = ClassName(rd.ReadSzOrOrd());
            item.strText = rd.ReadSzOrOrd();
            // The creation data is a WORD length followed by that many bytes, and none of it is
            // checked.
            rd.Skip(rd.Read<WORD>());  // creation data
            tpl.vecItems.push_back(item);
        }
        EXPECT_FALSE(rd.Overrun()) << "dialog " << nId << " is cut short";
        return tpl;
    }

    HMODULE m_hModule = nullptr;
};

// Every compiled control gets these base styles before the style bits for its kind.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The compiled form of a template's dialog: its window styles. Every dialog is a modal popup
// with a caption and the font the resource names.
DWORD DialogStyle(const CDlgTemplate& dlg)
{
    // Every dialog gets these styles whatever its flags say; only the three DLG_ bits below add to
    // them.
    DWORD dwStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    if (dlg.nStyle & DLG_SYSMENU)
        dwStyle |= WS_SYSMENU;
    if (dlg.nStyle & DLG_MINIMIZEBOX)
        dwStyle |= WS_MINIMIZEBOX;
    if (dlg.nStyle & DLG_VISIBLE)
        dwStyle |= WS_VISIBLE;
    return dwStyle;
}

// The compiled form of a template's control: the window class and styles its kind and style
// bits stand for on Win32.
CItem CompiledItem(const CDlgTemplate& dlg, const CDlgItemTemplate& item)
{
    // A null pszText is the icon control's case: the expected text is "#" plus the dialog's icon
    // ID, the same form ReadSzOrOrd gives an ordinal. The extended style is always 0.
    CItem compiled {item.nId, "", item.pszText ? item.pszText : "#" + std::to_string(dlg.nIconId),
                    item.x, item.y, item.cx, item.cy, kChild, 0};
    // Maps the style bits that mean the same thing for every kind of control, applied before the
    // switch.
    const struct {
        unsigned nBit;
        DWORD dwStyle;
    } aCommon[] = {{DIS_TABSTOP, WS_TABSTOP}, {DIS_GROUP, WS_GROUP}, {DIS_BORDER, WS_BORDER}, {DIS_VSCROLL, WS_VSCROLL}};
    for (const auto& bit : aCommon)
        compiled.dwStyle |= (item.nStyle & bit.nBit) ? bit.dwStyle : 0;
    // Returns dwStyle when the template sets nBit, and 0 otherwise, so the results can be ORed
    // together.
    const auto styleIf = [&](unsigned nBit, DWORD dwStyle) { return (item.nStyle & nBit) ? dwStyle : 0; };
    switch (item.eKind) {
    case EDlgItemKind::PushButton:
        compiled.strClass = "BUTTON";
        compiled.dwStyle |= BS_PUSHBUTTON;
        break;
    case EDlgItemKind::DefPushButton:
        compiled.strClass = "BUTTON";
        compiled.dwStyle |= BS_DEFPUSHBUTTON;
        break;
    case EDlgItemKind::ComboBox:
        compiled.strClass = "COMBOBOX";
        compiled.dwStyle |= styleIf(DIS_DROPDOWN, CBS_DROPDOWN) | styleIf(DIS_SORT, CBS_SORT);
        break;
    case EDlgItemKind::ListBox:
        compiled.strClass = "LISTBOX";
        compiled.dwStyle |= styleIf(DIS_NOSEL, LBS_NOSEL) | styleIf(DIS_NOINTEGRALHEIGHT, LBS_NOINTEGRALHEIGHT) |
                            styleIf(DIS_NOTIFY, LBS_NOTIFY);
        break;
    case EDlgItemKind::Edit:
        compiled.strClass = "EDIT";
        compiled.dwStyle |= ES_LEFT | styleIf(DIS_AUTOHSCROLL, ES_AUTOHSCROLL);
        break;
    case EDlgItemKind::Static:
        compiled.strClass = "STATIC";
        compiled.dwStyle |= SS_LEFT | styleIf(DIS_NOPREFIX, SS_NOPREFIX);
        break;
    case EDlgItemKind::Icon:
        compiled.strClass = "STATIC";
        compiled.dwStyle |= SS_ICON;
        break;
    case EDlgItemKind::Progress:
        // Written in upper case because ClassName upper-cases every named class read from the
        // resource.
        compiled.strClass = "MSCTLS_PROGRESS32";
        compiled.dwStyle |= styleIf(DIS_SMOOTH, PBS_SMOOTH);
        break;
    }
    return compiled;
}

// The dialogs the Qt front end builds from res/dialog_templates.h are the dialogs of tarnwick.rc.
class DialogResource : public ResourceTest, public testing::WithParamInterface<const CDlgTemplate*> {};

TEST_P(DialogResource, MatchesItsTemplate)
{
    const CDlgTemplate& dlg = *GetParam();
    const CTemplate tpl = Dialog(static_cast<int>(dlg.nId));
    ASSERT_TRUE(tpl.bExtended) << "an extended dialog template";
    EXPECT_EQ(tpl.strCaption, dlg.pszCaption);
    EXPECT_EQ(tpl.cx, dlg.cx);
    EXPECT_EQ(tpl.cy, dlg.cy);
    EXPECT_EQ(tpl.dwStyle, DialogStyle(dlg));
    // The only extended style a dialog may carry is WS_EX_APPWINDOW, and only when DLG_APPWINDOW
    // is set.
    EXPECT_EQ(tpl.dwExStyle, static_cast<DWORD>((dlg.nStyle & DLG_APPWINDOW) ? WS_EX_APPWINDOW : 0));
    EXPECT_EQ(tpl.strMenu, "");
    EXPECT_EQ(tpl.strClass, "");
    EXPECT_EQ(tpl.nPointSize, 8);
    EXPECT_EQ(tpl.strFont, "MS Sans Serif");
    // ASSERT rather than EXPECT, so the indexing in the loop below stays in range.
    ASSERT_EQ(tpl.vecItems.size(), dlg.nItems);
    // Controls are compared position by position, so a control that is right but out of place
    // fails as well.
    for (std::size_t i = 0; i < dlg.nItems; ++i)
        EXPECT_EQ(tpl.vecItems[i], CompiledItem(dlg, dlg.pItems[i])) << "control " << i << " in tab order";
}

// The name generator calls IDD_LOADER_DIALOG MainDialog and any other dialog AboutBox.
INSTANTIATE_TEST_SUITE_P(Resources, DialogResource, testing::Values(&g_dlgLoader, &g_dlgAbout),
                         [](const testing::TestParamInfo<const CDlgTemplate*>& info) {
                             return info.param->nId == IDD_LOADER_DIALOG ? std::string("MainDialog")
                                                                         : std::string("AboutBox");
                         });

TEST_F(ResourceTest, CaptionsCarryTheVersion)
{
    EXPECT_EQ(Dialog(IDD_LOADER_DIALOG).strCaption, TARNWICK_CAPTION);
    const CTemplate about = Dialog(IDD_ABOUTBOX);
    // Guards the index below; the About box's second control is its version line.
    ASSERT_GE(about.vecItems.size(), 2u);
    EXPECT_EQ(about.vecItems[1].strText, TARNWICK_CAPTION) << "the About box's version line";
}

TEST_F(ResourceTest, MainDialogHasNoOkCancelOrDefaultButton)
{
    // Masking with 0xF isolates the button-type field. BS_DEFPUSHBUTTON is a value in that field,
    // not a bit of its own, so a plain AND would also catch other types, such as an auto check
    // box.
    for (const CItem& item : Dialog(IDD_LOADER_DIALOG).vecItems)
        EXPECT_FALSE(item.nId == IDOK || item.nId == IDCANCEL ||
                     (item.strClass == "BUTTON" && (item.dwStyle & 0xF) == BS_DEFPUSHBUTTON))
            << "no OK or Cancel button and no default button: " << item;
}

TEST_F(ResourceTest, PortListInitialData)
{
    // Dialog-init data (type 240) of dialog 102: control, message (0x403, "add a string" to a combo
    // box), length with the NUL, text; packed, ended by a zero word.
    const std::vector<BYTE> vecData = Resource(MAKEINTRESOURCEA(240), IDD_LOADER_DIALOG);
    // An empty result means the resource is missing.
    ASSERT_FALSE(vecData.empty());
    CTemplateReader rd(vecData.data(), vecData.size());
    std::vector<std::string> vecTexts;
    std::vector<std::string> vecExpected;
    for (const CDlgInitItem& init : g_aLoaderDlgInit)
        vecExpected.push_back(init.pszText);
    // Reads one record per pass until the zero word. Asserting on an overrun stops the test if the
    // data ends without that word.
    for (;;) {
        const WORD wId = rd.Read<WORD>();
        ASSERT_FALSE(rd.Overrun());
        if (wId == 0)
            break;
        EXPECT_EQ(wId, IDC_COM_PORT);
        EXPECT_EQ(rd.Read<WORD>(), 0x403);
        // The length counts the NUL: "COM1" is stored with length 5.
        const DWORD dwLen = rd.Read<DWORD>();
        std::string strText;
        for (DWORD i = 0; i < dwLen; ++i)
            strText.push_back(static_cast<char>(rd.Read<BYTE>()));
        ASSERT_FALSE(rd.Overrun());
        ASSERT_FALSE(strText.empty());
        // The text must end in NUL; popping it leaves the bare text to compare with the texts in
        // g_aLoaderDlgInit.
        EXPECT_EQ(strText.back(), '\0');
        strText.pop_back();
        vecTexts.push_back(strText);
    }
    EXPECT_EQ(vecTexts, vecExpected) << "the port list of res/dialog_templates.h";
    EXPECT_EQ(vecTexts.size(), 9u) << "COM1 to COM9";
}

TEST_F(ResourceTest, AboutMenuString)
{
    char szText[256] = {};
    // LoadStringA returns the number of characters copied, not counting the NUL, and 0 when the
    // string is missing.
    EXPECT_GT(LoadStringA(m_hModule, IDS_ABOUTBOX, szText, sizeof szText), 0);
    EXPECT_STREQ(szText, "&About Tarnwick...");
}

TEST_F(ResourceTest, IconWithLargeAndSmallPictures)
{
    // The icon group names its pictures: width, height, colours, planes, bits per pixel, size, ID.
    const std::vector<BYTE> vecGroup = Resource(RT_GROUP_ICON, IDR_MAINFRAME);
    // The group header is three WORDs (reserved, type, count), which makes 6 bytes.
    ASSERT_GE(vecGroup.size(), 6u);
    CTemplateReader rd(vecGroup.data(), vecGroup.size());
    EXPECT_EQ(rd.Read<WORD>(), 0);
    EXPECT_EQ(rd.Read<WORD>(), 1) << "an icon";
    const WORD wCount = rd.Read<WORD>();
    struct Picture {
        int cx, cy, nColours, nBits;
        bool operator==(const Picture&) const = default;
    };
    std::vector<Picture> vecPictures;
    // Each entry takes 14 bytes. If wCount claims more entries than the data holds, the reads
    // return zeros and the overrun ASSERT after the loop fails.
    for (WORD i = 0; i < wCount; ++i) {
        Picture pic {};
        pic.cx = rd.Read<BYTE>();
        pic.cy = rd.Read<BYTE>();
        pic.nColours = rd.Read<BYTE>();
        // Reserved byte.
        rd.Read<BYTE>();
        rd.Read<WORD>();  // planes
        pic.nBits = rd.Read<WORD>();
        rd.Read<DWORD>();  // size
        const WORD wIconId = rd.Read<WORD>();
        // The picture itself: a bitmap of that size and depth (twice the height: colours and mask).
        const std::vector<BYTE> vecIcon = Resource(RT_ICON, wIconId);
        ASSERT_GE(vecIcon.size(), sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER bih;
        std::memcpy(&bih, vecIcon.data(), sizeof bih);
        EXPECT_EQ(bih.biWidth, pic.cx);
        EXPECT_EQ(bih.biHeight, 2 * pic.cy);
        EXPECT_EQ(bih.biBitCount, pic.nBits);
        vecPictures.push_back(pic);
    }
    ASSERT_FALSE(rd.Overrun());
    EXPECT_EQ(vecPictures.size(), 2u);
    // Searched with find, so the two pictures may appear in either order.
    EXPECT_NE(std::find(vecPictures.begin(), vecPictures.end(), Picture {32, 32, 16, 4}), vecPictures.end());
    EXPECT_NE(std::find(vecPictures.begin(), vecPictures.end(), Picture {16, 16, 16, 4}), vecPictures.end());

    // Asks for 16 by 16, so the system picks the best-fitting picture in the group; a null handle
    // means it could not build one.
    HICON hIcon = static_cast<HICON>(LoadImageA(m_hModule, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(hIcon, nullptr) << "the system can load the small picture";
    if (hIcon)
        DestroyIcon(hIcon);
}

TEST_F(ResourceTest, VersionResource)
{
    DWORD dwHandle = 0;
    // Returns 0 when the file has no version resource.
    const DWORD dwSize = GetFileVersionInfoSizeA(g_strExe.c_str(), &dwHandle);
    ASSERT_GT(dwSize, 0u);
    std::vector<BYTE> vecInfo(dwSize);
    ASSERT_TRUE(GetFileVersionInfoA(g_strExe.c_str(), 0, dwSize, vecInfo.data()));

    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nLen = 0;
    // The root path "\\" returns the VS_FIXEDFILEINFO block, and 0xFEEF04BD is the signature that
    // structure carries.
    ASSERT_TRUE(VerQueryValueA(vecInfo.data(), "\\", reinterpret_cast<void**>(&pFixed), &nLen));
    ASSERT_GE(nLen, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(pFixed->dwSignature, 0xFEEF04BDu);
    constexpr DWORD dwVersionMs = (TARNWICK_VERSION_MAJOR << 16) | TARNWICK_VERSION_MINOR;
    constexpr DWORD dwVersionLs = (TARNWICK_VERSION_PATCH << 16) | TARNWICK_VERSION_TWEAK;
    EXPECT_EQ(pFixed->dwFileVersionMS, dwVersionMs);
    EXPECT_EQ(pFixed->dwFileVersionLS, dwVersionLs);
    EXPECT_EQ(pFixed->dwProductVersionMS, dwVersionMs);
    EXPECT_EQ(pFixed->dwProductVersionLS, dwVersionLs);
    EXPECT_EQ(pFixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(pFixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* pTranslation = nullptr;
    ASSERT_TRUE(VerQueryValueA(vecInfo.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pTranslation),
                               &nLen));
    // nLen is in bytes, so 4 bytes hold one language WORD and one code-page WORD.
    ASSERT_GE(nLen, 4u);
    EXPECT_EQ(pTranslation[0], 0x0409) << "U.S. English";
    EXPECT_EQ(pTranslation[1], 1200) << "Unicode";

    for (const char* pszName : {"FileVersion", "ProductVersion"}) {
        char* pszValue = nullptr;
        // The block name is the language 0x0409 and the code page 1200 (0x04B0) written as hex,
        // matching the translation checked above.
        const std::string strKey = std::string("\\StringFileInfo\\040904b0\\") + pszName;
        ASSERT_TRUE(VerQueryValueA(vecInfo.data(), strKey.c_str(), reinterpret_cast<void**>(&pszValue), &nLen)) << pszName;
        EXPECT_STREQ(pszValue, TARNWICK_VERSION_COMMAS) << pszName;
    }
}

TEST_F(ResourceTest, ApplicationManifest)
{
    // Resource 1 of type 24 (RT_MANIFEST): what Windows reads when it starts the program.
    const std::vector<BYTE> vecData = Resource(MAKEINTRESOURCEA(24), 1);
    ASSERT_FALSE(vecData.empty()) << "no application manifest";
    // The manifest is checked as text, so every piece below must match its attribute order,
    // quoting and spacing exactly.
    const std::string strManifest(vecData.begin(), vecData.end());
    const auto has = [&](const std::string& strPiece) { return strManifest.find(strPiece) != std::string::npos; };
    // TARNWICK_VERSION is joined to the surrounding literals at compile time, so it must be a
    // string literal.
    EXPECT_TRUE(has("<assemblyIdentity type=\"win32\" name=\"Tarnwick.Loader\" version=\"" TARNWICK_VERSION "\""));
    // Common controls 6: themed controls and the task dialog.
    EXPECT_TRUE(has("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    EXPECT_TRUE(has("publicKeyToken=\"6595b64144ccf1df\""));
    // DPI awareness: per monitor where Windows has it, the whole system's otherwise.
    EXPECT_TRUE(has(">true/pm</dpiAware>"));
    EXPECT_TRUE(has(">PerMonitorV2, PerMonitor</dpiAwareness>"));
    // The process code page.
    EXPECT_TRUE(has(">UTF-8</activeCodePage>"));
    EXPECT_TRUE(has("level=\"asInvoker\""));
    // The supported versions of Windows: Vista, 7, 8, 8.1, 10 and 11.
    for (const char* pszId : {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                              "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                              "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_TRUE(has(std::string("<supportedOS Id=\"") + pszId + "\"/>")) << pszId;

    // Well-formed enough for Windows: an activation context can be made from it.
    ACTCTXA actctx {};
    actctx.cbSize = sizeof actctx;
    actctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    actctx.lpSource = g_strExe.c_str();
    actctx.lpResourceName = MAKEINTRESOURCEA(1);
    // The system parses the manifest in resource 1 of the file. Any error it finds there gives
    // INVALID_HANDLE_VALUE, and GetLastError tells which.
    HANDLE hActCtx = CreateActCtxA(&actctx);
    EXPECT_NE(hActCtx, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    if (hActCtx != INVALID_HANDLE_VALUE)
        ReleaseActCtx(hActCtx);
}

}  // namespace

int main(int argc, char** argv)
{
    // InitGoogleTest takes out the flags it recognises first, so --exe= is looked up among the
    // arguments that remain. g_strExe must be set before RUN_ALL_TESTS because every SetUp asserts
    // it.
    testing::InitGoogleTest(&argc, argv);
    g_strExe = PathArgument(argc, argv, "--exe=");
    return RUN_ALL_TESTS();
}
