// The taskbar's button for the tests' variant of the program: every call is appended as a line to
// the file named by TARNWICK_TASKBAR_LOG, where the end-to-end test reads it. Linked into that
// program in place of the COM calls (taskbar_button_win32.cpp, which the linker then leaves in
// its library).
#include "ui/win32/taskbar_button.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Log(const std::string& strLine)
{
    const char* pszPath = std::getenv("TARNWICK_TASKBAR_LOG");
    if (!pszPath)
        return;
    if (std::FILE* pFile = std::fopen(pszPath, "ab")) {
        std::fprintf(pFile, "%s\n", strLine.c_str());
        std::fclose(pFile);
    }
}

class CLoggingButton : public CTaskbarButton {
public:
    void SetLook(TaskbarLook eLook) override
    {
        const char* apszLook[] = {"none", "normal", "error"};
        Log(std::string("look ") + apszLook[static_cast<int>(eLook)]);
    }
    void SetValue(unsigned long long ullDone, unsigned long long ullTotal) override
    {
        Log("value " + std::to_string(ullDone) + "/" + std::to_string(ullTotal));
    }
};

}  // namespace

std::unique_ptr<CTaskbarButton> CreateTaskbarButton(HWND /*hWnd*/)
{
    Log("button");
    return std::make_unique<CLoggingButton>();
}
