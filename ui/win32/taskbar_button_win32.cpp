// Every COM call of the program: the taskbar's ITaskbarList3, on the UI thread's apartment.
#include "ui/win32/taskbar_button.h"

#include <shobjidl.h>

namespace {

class CComTaskbarButton : public CTaskbarButton {
public:
    CComTaskbarButton(HWND hWnd, ITaskbarList3* pList, bool bUninitialize)
        : m_hWnd(hWnd), m_pList(pList), m_bUninitialize(bUninitialize)
    {
    }
    ~CComTaskbarButton() override
    {
        m_pList->Release();
        if (m_bUninitialize)
            CoUninitialize();
    }
    CComTaskbarButton(const CComTaskbarButton&) = delete;
    CComTaskbarButton& operator=(const CComTaskbarButton&) = delete;

    // A failure here only means the button shows less: nothing the technician must know of.
    void SetLook(TaskbarLook eLook) override
    {
        TBPFLAG eFlag = TBPF_NOPROGRESS;
        if (eLook == TaskbarLook::Normal)
            eFlag = TBPF_NORMAL;
        else if (eLook == TaskbarLook::Error)
            eFlag = TBPF_ERROR;
        m_pList->SetProgressState(m_hWnd, eFlag);
    }
    void SetValue(unsigned long long ullDone, unsigned long long ullTotal) override
    {
        m_pList->SetProgressValue(m_hWnd, ullDone, ullTotal);
    }

private:
    HWND m_hWnd;
    ITaskbarList3* m_pList;
    bool m_bUninitialize;
};

}  // namespace

std::unique_ptr<CTaskbarButton> CreateTaskbarButton(HWND hWnd)
{
    // The dialog's thread is a single-threaded apartment (the file chooser needs one as well);
    // a thread already in another apartment keeps it.
    const HRESULT hrInit = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const bool bUninitialize = SUCCEEDED(hrInit);

    ITaskbarList3* pList = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                   reinterpret_cast<void**>(&pList)))) {
        if (SUCCEEDED(pList->HrInit()))
            return std::make_unique<CComTaskbarButton>(hWnd, pList, bUninitialize);
        pList->Release();
    }
    if (bUninitialize)
        CoUninitialize();
    return nullptr;
}
