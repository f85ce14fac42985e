/*
 * Drives the loader dialog as a user would, from a 50 ms step timer. It finds the dialog, clicks
 * Choose, answers the file chooser, clicks Program, optionally clicks Cancel a set delay after a
 * given status line, and finally clicks Exit. Any modal other than the dialog is handled before
 * the stage runs: message boxes are reported, timed, captured and accepted, and anything else is
 * closed. During a run, a 10 ms precise tick timer tracks the longest event-loop stall, and run
 * time, CPU time and cancel-to-idle time are recorded.
 */
#include "tools/autopilot/autopilot.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include <cstdio>

#include <sys/resource.h>

#include "engine/download.h"
#include "ui/loader_dlg.h"
#include "res/resource.h"

namespace {
constexpr int kStepMs = 50;
constexpr int kTickMs = 10;

// User plus system CPU time of this process, in seconds.
double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QPushButton* Button(CLoaderDlg* pDlg, int nId) { return qobject_cast<QPushButton*>(pDlg->GetDlgItem(nId)); }
}  // namespace

CAutopilot::CAutopilot(const CAutopilotOptions& options) : m_options(options)
{
    m_clock.start();
    connect(&m_timerStep, &QTimer::timeout, this, &CAutopilot::Step);
    m_timerStep.start(kStepMs);
    connect(&m_timerTick, &QTimer::timeout, this, &CAutopilot::Tick);
    m_timerTick.setTimerType(Qt::PreciseTimer);
}

void CAutopilot::Report(const QString& strWhat)
{
    std::printf("autopilot: %s\n", qPrintable(strWhat));
    // Flushed so each line is out at once, even when stdout is not a terminal.
    std::fflush(stdout);
}

void CAutopilot::Tick()
{
    const qint64 nNow = m_clock.elapsed();
    if (m_nLastTickMs >= 0)
        m_dLongestStallMs = std::max(m_dLongestStallMs, static_cast<double>(nNow - m_nLastTickMs - kTickMs));
    m_nLastTickMs = nNow;
}

void CAutopilot::OnLine(const QString& strLine)
{
    if (!m_options.bQuiet)
        Report("line " + strLine);
    // Only the first matching line sets the time; later repeats do not move it.
    if (!m_options.strCancelAt.isEmpty() && strLine == m_options.strCancelAt && m_nCancelLineAtMs < 0)
        m_nCancelLineAtMs = m_clock.elapsed();
}

void CAutopilot::Step()
{
    QWidget* pModal = QApplication::activeModalWidget();
    if (pModal && qobject_cast<CLoaderDlg*>(pModal) == nullptr) {
        HandleModal(pModal);
        return;
    }
    switch (m_eStage) {
    case EStage::FindDialog:
        for (QWidget* pWidget : QApplication::topLevelWidgets()) {
            // When several are visible, the last one in the list is kept.
            if (auto* pDlg = qobject_cast<CLoaderDlg*>(pWidget); pDlg && pDlg->isVisible())
                m_pDlg = pDlg;
        }
        if (!m_pDlg)
            return;
        // Connected only once, since the stage moves on right after; each line added to the status
        // list then reaches OnLine.
        connect(m_pDlg->m_lbStatus->model(), &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int nFirst, int nLast) {
                    for (int i = nFirst; i <= nLast; ++i)
                        OnLine(m_pDlg->m_lbStatus->item(i)->text());
                });
        m_eStage = EStage::Choosing;
        Report("choose " + m_options.strFirmware);
        // The chooser is modal: clicking returns only once it has closed, so let the click
        // happen from the event loop while this timer goes on serving the chooser.
        QMetaObject::invokeMethod(Button(m_pDlg, IDC_CHOOSE_FILE), &QPushButton::click, Qt::QueuedConnection);
        return;
    case EStage::Choosing:
        return;  // HandleModal moves on once the chooser has been answered
    case EStage::Program:
        Report("field " + m_pDlg->m_edFirmware->text() + ", port " + m_pDlg->m_cbPort->currentText());
        m_eStage = EStage::Running;
        m_nProgramAtMs = m_clock.elapsed();
        m_dCpuAtProgram = CpuSeconds();
        m_timerTick.start(kTickMs);
        Button(m_pDlg, IDC_PROGRAM)->click();
        // The click runs the start synchronously, so a download that is not busy right after it
        // means the start failed.
        if (!IsDownloadBusy()) {  // the start failed; its box has been answered already
            m_eStage = EStage::Exiting;
        }
        return;
    case EStage::Running:
        // Cancels once the cancel line has been seen and nCancelDelayMs has passed since;
        // otherwise the run ends when the download is no longer busy.
        if (m_nCancelLineAtMs >= 0 && m_clock.elapsed() - m_nCancelLineAtMs >= m_options.nCancelDelayMs) {
            Report("cancel");
            m_nCancelPressedAtMs = m_clock.elapsed();
            Button(m_pDlg, IDC_CANCEL_DL)->click();
            m_bCancelled = true;
            m_eStage = EStage::Cancelling;
        } else if (!IsDownloadBusy()) {
            EndOfRun();
        }
        return;
    case EStage::Cancelling:
        if (!IsDownloadBusy()) {
            m_dCancelToIdleMs = static_cast<double>(m_clock.elapsed() - m_nCancelPressedAtMs);
            EndOfRun();
        }
        return;
    case EStage::Exiting:
        Report("exit");
        // Stopped first, so Exit is clicked only once.
        m_timerStep.stop();
        Button(m_pDlg, IDC_EXIT)->click();
        return;
    }
}

void CAutopilot::EndOfRun()
{
    // A run that ended in a box was timed when the box came up.
    if (m_dRunMs == 0) {
        m_dRunMs = static_cast<double>(m_clock.elapsed() - m_nProgramAtMs);
        m_dRunCpuSeconds = CpuSeconds() - m_dCpuAtProgram;
    }
    m_timerTick.stop();
    m_eStage = EStage::Exiting;
}

void CAutopilot::HandleModal(QWidget* pModal)
{
    // A chooser is answered only during Choosing; at any other stage it is left open.
    if (auto* pChooser = qobject_cast<QFileDialog*>(pModal)) {
        // As a person would: type the name, press Open.
        if (m_eStage != EStage::Choosing)
            return;
        pChooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(m_options.strFirmware);
        pChooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        m_eStage = EStage::Program;
        return;
    }
    if (auto* pBox = qobject_cast<QMessageBox*>(pModal)) {
        Report("box " + pBox->windowTitle() + ": " + pBox->text());
        // Each box overwrites the result, so the last box seen decides success.
        m_bSucceeded = pBox->windowTitle() == "Loader Status" && pBox->text() == "Download Successful";
        // Timing at the box keeps the time the box stays open out of the run time; EndOfRun then
        // leaves it alone.
        if (m_eStage == EStage::Running && m_dRunMs == 0) {
            m_dRunMs = static_cast<double>(m_clock.elapsed() - m_nProgramAtMs);
            m_dRunCpuSeconds = CpuSeconds() - m_dCpuAtProgram;
        }
        TakeScreenshot(pBox);
        pBox->button(QMessageBox::Ok)->click();
        return;
    }
    Report("closing unexpected window " + pModal->windowTitle());
    pModal->close();
}

void CAutopilot::TakeScreenshot(QWidget* pBox)
{
    if (m_options.strScreenshot.isEmpty())
        return;
    // Both windows drawn by Qt itself, so this works on any platform plugin, offscreen too.
    QImage image = m_pDlg->grab().toImage();
    QPainter painter(&image);
    const QPixmap box = pBox->grab();
    // Placed in the painter's units, which on a scaled screen are not the images' pixels.
    const QSizeF sizeFree = image.deviceIndependentSize() - box.deviceIndependentSize();
    painter.drawPixmap(QPointF(sizeFree.width() / 2, sizeFree.height() / 2), box);
    painter.end();
    if (image.save(m_options.strScreenshot))
        Report("screenshot " + m_options.strScreenshot);
}
