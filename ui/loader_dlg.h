#pragma once
// The main dialog on Qt Widgets: the loader's only main window. It shows the controls of
// template IDD_LOADER_DIALOG, routes the buttons to CLoaderDlgCore and carries out the
// worker's status, progress and message-box requests on the UI thread.

#include <QIcon>

#include <memory>

#include "ui/loader_dlg_core.h"
#include "ui/template_dlg.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;

class CLauncherEntry;

class CLoaderDlg : public CTemplateDlg, public CLoaderDlgCore {
    Q_OBJECT
public:
    explicit CLoaderDlg(QWidget* pParent = nullptr);
    ~CLoaderDlg() override;

    std::string GetFirmwareFileText() override;
    int GetPortSelection() override;

    // Every way of ending the dialog comes here: an active run is stopped first.
    void done(int nResult) override;

    // m_nStatusLine comes with CLoaderUi.
    QComboBox* m_cbPort = nullptr;
    QListWidget* m_lbStatus = nullptr;
    QLineEdit* m_edFirmware = nullptr;
    QProgressBar* m_pcProgress = nullptr;
    QIcon m_hIcon;

protected:
    void DoDataExchange() override;
    void BindMessageMap() override;
    bool OnInitDialog() override;
    void OnSysCommand(unsigned nId) override;
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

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
    void ServeUiRequests() override;
    void ShowWaitCursor(bool bShow) override;

private:
    std::unique_ptr<CLauncherEntry> m_pLauncher;
    QMetaObject::Connection m_connFocus;

    // The wake-up's target on the UI thread: serves the worker's waiting requests.
    Q_INVOKABLE void OnWake() { ServePendingRequests(); }
    void OnPortTextEdited(const QString& strText);
    // Whether the dialog or its box is the window the technician works in.
    bool IsActive() const;
    void UpdatePortToolTip();
};
