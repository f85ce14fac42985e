#include "ui/loader_dlg.h"

#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "engine/port_names.h"
#include "res/resource.h"
#include "ui/about_dlg.h"
#include "ui/launcher_entry.h"
#include "ui/resources.h"

namespace {

QMessageBox::Icon IconOf(unsigned nType)
{
    switch (nType & 0xF0) {
    case 0x10:
        return QMessageBox::Critical;
    case 0x20:
        return QMessageBox::Question;
    case BOX_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case BOX_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

}  // namespace

CLoaderDlg::CLoaderDlg(QWidget* pParent)
    : CTemplateDlg(IDD_LOADER_DIALOG, pParent), m_pLauncher(std::make_unique<CLauncherEntry>(QStringLiteral(TARNWICK_DESKTOP_ID)))
{
    m_hIcon = LoadIconResource(IDR_MAINFRAME);
    m_indicator.SetShow([this](const CIndicatorView& view) { m_pLauncher->Show(view); });
    m_connFocus = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { m_indicator.WindowActive(IsActive()); });
}

CLoaderDlg::~CLoaderDlg()
{
    ReleaseRun();
    // The windows' destruction moves the focus: nothing of this object may be reached then.
    disconnect(m_connFocus);
    m_indicator.SetShow({});
}

bool CLoaderDlg::IsActive() const
{
    // The window with the keyboard focus, as the platform reported it with the signal: the
    // dialog, or one of its boxes (which stand on it).
    for (const QWindow* pWindow = QGuiApplication::focusWindow(); pWindow; pWindow = pWindow->transientParent()) {
        if (pWindow == windowHandle())
            return true;
    }
    return false;
}

void CLoaderDlg::DoDataExchange()
{
    DDX_Control(IDC_COM_PORT, m_cbPort);
    DDX_Control(IDC_STATUS, m_lbStatus);
    DDX_Control(IDC_FIRMWARE_FILE, m_edFirmware);
    DDX_Control(IDC_PROGRESS, m_pcProgress);
}

void CLoaderDlg::BindMessageMap()
{
    const auto button = [this](int nId) { return qobject_cast<QPushButton*>(GetDlgItem(nId)); };
    connect(button(IDC_EXIT), &QPushButton::clicked, this, [this] {
        if (OnExit())
            accept();
    });
    connect(button(IDC_PROGRAM), &QPushButton::clicked, this, [this] { OnProgram(); });
    connect(button(IDC_CHOOSE_FILE), &QPushButton::clicked, this, [this] { OnChooseFile(); });
    connect(button(IDC_CANCEL_DL), &QPushButton::clicked, this, [this] { OnCancelButton(); });

    connect(m_cbPort->lineEdit(), &QLineEdit::textEdited, this, &CLoaderDlg::OnPortTextEdited);
    connect(m_cbPort, &QComboBox::currentIndexChanged, this, &CLoaderDlg::UpdatePortToolTip);
    m_cbPort->installEventFilter(this);
}

bool CLoaderDlg::OnInitDialog()
{
    CTemplateDlg::OnInitDialog();

    QMenu* pSysMenu = GetSystemMenu();
    const QString strAboutMenu = LoadStringResource(IDS_ABOUTBOX);
    if (pSysMenu && !strAboutMenu.isEmpty()) {
        pSysMenu->addSeparator();
        pSysMenu->addAction(strAboutMenu)->setData(IDM_ABOUTBOX);
    }

    // One icon carries the large and the small picture.
    setWindowIcon(m_hIcon);

    m_nStatusLine = 0;
    m_cbPort->setCurrentIndex(0);
    UpdatePortToolTip();
    return true;
}

void CLoaderDlg::OnSysCommand(unsigned nId)
{
    if ((nId & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
    } else {
        CTemplateDlg::OnSysCommand(nId);
    }
}

void CLoaderDlg::done(int nResult)
{
    if (PrepareToEnd())
        CTemplateDlg::done(nResult);
}

void CLoaderDlg::ShowWaitCursor(bool bShow)
{
    if (bShow)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

std::string CLoaderDlg::GetFirmwareFileText()
{
    return QFile::encodeName(m_edFirmware->text()).toStdString();
}

int CLoaderDlg::GetPortSelection()
{
    return m_cbPort->currentIndex();
}

void CLoaderDlg::WakeUiThread()
{
    // Served whenever the UI thread next looks at its events, nested loops included (a box,
    // the file chooser), as a message sent across threads would be. Invoked by name, so that no
    // object of ours travels with the event: the requests themselves cross in the engine's
    // queue, under its lock, where the thread sanitizer can follow them.
    QMetaObject::invokeMethod(this, "OnWake", Qt::QueuedConnection);
}

void CLoaderDlg::ListAddString(const std::string& strText)
{
    m_lbStatus->addItem(QString::fromLocal8Bit(strText));
}

void CLoaderDlg::ListDeleteString(int nIndex)
{
    if (nIndex >= 0 && nIndex < m_lbStatus->count())
        delete m_lbStatus->takeItem(nIndex);
}

void CLoaderDlg::ListResetContent()
{
    m_lbStatus->clear();
}

void CLoaderDlg::ProgressSetRange(int nMin, int nMax)
{
    m_pcProgress->setRange(nMin, nMax);
    m_indicator.ProgressRange(nMin, nMax);
}

void CLoaderDlg::ProgressSetPos(int nPos)
{
    // QProgressBar ignores a value outside its range; a progress bar clamps it.
    m_pcProgress->setValue(std::clamp(nPos, m_pcProgress->minimum(), m_pcProgress->maximum()));
    m_indicator.ProgressPos(nPos);
}

void CLoaderDlg::MessageBoxModal(const std::string& strText, const std::string& strCaption, unsigned nType,
                                 const std::string& strDetail)
{
    QMessageBox box(IconOf(nType), QString::fromLocal8Bit(strCaption), QString::fromLocal8Bit(strText),
                    QMessageBox::Ok, this);
    box.setWindowModality(Qt::WindowModal);
    if (!strDetail.empty())
        box.setDetailedText(QString::fromLocal8Bit(strDetail));
    m_indicator.WindowActive(IsActive());
    m_indicator.BoxShowing(CDownloadRun::Decided());
    box.exec();
    m_indicator.BoxDismissed();
}

std::optional<std::string> CLoaderDlg::ChooseFirmwareFile(const std::string& strDir)
{
    QFileDialog dlgFile(this, tr("Open"), QFile::decodeName(strDir.c_str()),
                        QStringLiteral("VELK Firmware Files (*.spb)"));
    dlgFile.setOption(QFileDialog::DontUseNativeDialog);
    dlgFile.setAcceptMode(QFileDialog::AcceptOpen);
    dlgFile.setFileMode(QFileDialog::ExistingFile);
    if (dlgFile.exec() != QDialog::Accepted || dlgFile.selectedFiles().isEmpty())
        return std::nullopt;
    return QFile::encodeName(dlgFile.selectedFiles().constFirst()).toStdString();
}

void CLoaderDlg::SetFirmwareFileText(const std::string& strText)
{
    m_edFirmware->setText(QFile::decodeName(strText.c_str()));
}

void CLoaderDlg::ServeUiRequests()
{
    // User input waits meanwhile: nothing may start or end the dialog again. A box the
    // worker shows runs its own loop and takes its input as usual.
    QEventLoop loop;
    QTimer::singleShot(kServeSlice, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void CLoaderDlg::OnPortTextEdited(const QString& strText)
{
    // Only the selection is read when a run starts, so the selection follows what is typed:
    // a port's name (in any case) selects it, anything else selects nothing.
    const int nIndex = m_cbPort->findText(strText, Qt::MatchFixedString);
    if (nIndex == m_cbPort->currentIndex())
        return;
    QLineEdit* pEdit = m_cbPort->lineEdit();
    const int nCursor = pEdit->cursorPosition();
    m_cbPort->setCurrentIndex(nIndex);
    pEdit->setText(strText);
    pEdit->setCursorPosition(nCursor);
}

void CLoaderDlg::UpdatePortToolTip()
{
    // COMn has no fixed meaning here: say which device and adapter the selection stands for.
    QString strTip = QString::fromUtf8(DescribePort(m_cbPort->currentIndex()));
    // The adapter's names come from the adapter itself: they are shown, never read as markup.
    if (Qt::mightBeRichText(strTip))
        strTip = Qt::convertFromPlainText(strTip, Qt::WhiteSpaceNoWrap);
    m_cbPort->setToolTip(strTip);
}

bool CLoaderDlg::eventFilter(QObject* pObject, QEvent* pEvent)
{
    // Devices come and go: look again each time the tip is about to show.
    if (pObject == m_cbPort && pEvent->type() == QEvent::ToolTip)
        UpdatePortToolTip();
    return CTemplateDlg::eventFilter(pObject, pEvent);
}
