#pragma once
// The main dialog on Win32: the loader's only main window. It shows template IDD_LOADER_DIALOG,
// routes the buttons to CLoaderDlgCore and carries out the worker's status, progress and
// message-box requests on the UI thread, which a posted message wakes to serve them.

#include "ui/loader_dlg_core.h"
#include "ui/win32/port_tip_win32.h"
#include "ui/win32/taskbar_progress.h"
#include "ui/win32/wnd_framework.h"

class CLoaderDlg : public CDialog, public CLoaderDlgCore {
public:
    explicit CLoaderDlg(CWnd* pParent = nullptr);
    ~CLoaderDlg() override;

    std::string GetFirmwareFileText() override;
    int GetPortSelection() override;

    // Every way of ending the dialog comes here: an active run is stopped first.
    void EndDialog(int nResult) override;

    // m_nStatusLine comes with CLoaderUi.
    CComboBox m_cbPort;
    CListBox m_lbStatus;
    CEdit m_edFirmware;
    CProgressCtrl m_pcProgress;
    HICON m_hIcon = nullptr;

protected:
    void DoDataExchange() override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nId, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnExit();
    void OnProgram() { CLoaderDlgCore::OnProgram(); }
    void OnChooseFile() { CLoaderDlgCore::OnChooseFile(); }
    void OnCancelButton() { CLoaderDlgCore::OnCancelButton(); }
    LRESULT OnServeRequests(WPARAM wParam, LPARAM lParam);
    LRESULT OnNotifyFormat(WPARAM wParam, LPARAM lParam);
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnTaskbarButtonCreated(WPARAM wParam, LPARAM lParam);

    void WakeUiThread() override;
    void ListAddString(const std::string& strText) override;
    void ListDeleteString(int nIndex) override;
    void ListResetContent() override;
    void ProgressSetRange(int nMin, int nMax) override;
    void ProgressSetPos(int nPos) override;
    void MessageBoxModal(const std::string& strText, const std::string& strCaption, unsigned nType,
                         const std::string& strDetail) override;

    std::optional<std::string> ChooseFirmwareFile(const std::string& strDir) override;
    void SetFirmwareFileText(const std::string& strText) override;
    void ShowWaitCursor(bool bShow) override;

    DECLARE_MESSAGE_MAP()

private:
    void ShowRunBox(const std::string& strText, const std::string& strCaption, unsigned nType,
                    const std::string& strDetail);

    HCURSOR m_hOldCursor = nullptr;
    CPortTip m_tipPort;
    CTaskbarProgress m_taskbar;
};
