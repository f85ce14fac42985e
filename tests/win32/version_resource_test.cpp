// The version a shipped Windows file (tarnwick-flash.exe, the installer) carries in its version
// resource, read back as Windows' file properties read it: the project's version, the one the
// Debian packages carry, in the numbers and in the product's and the file's version texts.
// (tarnwick.exe's whole resource is checked by resource_test.)
// Usage: version_resource_test --file=PATH (a Linux path is taken as Wine's Z: drive).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "version.h"
#include "tests/win32/wine.h"

namespace {

std::string g_strFile;

// "1, 2, 1, 0" (how the programs' resources write it) and "1.2.1.0" (the installer's) as "1.2.1.0".
std::string Dotted(std::string strVersion)
{
    std::string strDotted;
    for (char c : strVersion) {
        if (c == ',')
            strDotted.push_back('.');
        else if (c != ' ')
            strDotted.push_back(c);
    }
    return strDotted;
}

class VersionResourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(g_strFile.empty()) << "name the file with --file=PATH";
        DWORD dwHandle = 0;
        const DWORD dwSize = GetFileVersionInfoSizeA(g_strFile.c_str(), &dwHandle);
        ASSERT_GT(dwSize, 0u) << g_strFile << " has no version resource (error " << GetLastError() << ")";
        m_vecInfo.resize(dwSize);
        ASSERT_TRUE(GetFileVersionInfoA(g_strFile.c_str(), 0, dwSize, m_vecInfo.data()));
    }

    std::vector<BYTE> m_vecInfo;
};

TEST_F(VersionResourceTest, NumbersAreTheProjectVersion)
{
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nLen = 0;
    ASSERT_TRUE(VerQueryValueA(m_vecInfo.data(), "\\", reinterpret_cast<void**>(&pFixed), &nLen));
    ASSERT_GE(nLen, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(pFixed->dwSignature, 0xFEEF04BDu);
    constexpr DWORD dwVersionMs = (TARNWICK_VERSION_MAJOR << 16) | TARNWICK_VERSION_MINOR;
    constexpr DWORD dwVersionLs = (TARNWICK_VERSION_PATCH << 16) | TARNWICK_VERSION_TWEAK;
    EXPECT_EQ(pFixed->dwFileVersionMS, dwVersionMs);
    EXPECT_EQ(pFixed->dwFileVersionLS, dwVersionLs);
    EXPECT_EQ(pFixed->dwProductVersionMS, dwVersionMs);
    EXPECT_EQ(pFixed->dwProductVersionLS, dwVersionLs);
}

TEST_F(VersionResourceTest, TextsAreTheProjectVersion)
{
    WORD* pTranslation = nullptr;
    UINT nLen = 0;
    ASSERT_TRUE(VerQueryValueA(m_vecInfo.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pTranslation),
                               &nLen));
    ASSERT_GE(nLen, 4u);
    char szBlock[16];
    std::snprintf(szBlock, sizeof szBlock, "%04x%04x", pTranslation[0], pTranslation[1]);
    for (const char* pszName : {"ProductName", "FileVersion", "ProductVersion"}) {
        char* pszValue = nullptr;
        const std::string strKey = std::string("\\StringFileInfo\\") + szBlock + "\\" + pszName;
        ASSERT_TRUE(VerQueryValueA(m_vecInfo.data(), strKey.c_str(), reinterpret_cast<void**>(&pszValue), &nLen))
            << strKey;
        if (std::string(pszName) == "ProductName")
            EXPECT_STREQ(pszValue, "Tarnwick");
        else
            EXPECT_EQ(Dotted(pszValue), TARNWICK_VERSION) << pszName;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    g_strFile = PathArgument(argc, argv, "--file=");
    return RUN_ALL_TESTS();
}
