#pragma once
// Drives the real program, its application object and main dialog, the way a technician
// would: Choose File, pick the image, PROGRAM, wait for the box, OK, Exit. It reports each
// status line as it appears and the box's text, and can leave a screenshot, press CANCEL at a
// given point, and measure what the benchmarks need (stalls of the UI thread, time to idle).

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class CLoaderDlg;

struct CAutopilotOptions {
    QString strFirmware;    // the image to pick in the chooser (full path)
    QString strScreenshot;  // PNG of the dialog with the result box, when given
    QString strCancelAt;    // press CANCEL once this status line has been up for nCancelDelayMs
    int nCancelDelayMs = 1500;
    bool bQuiet = false;    // no per-line output
};

class CAutopilot : public QObject {
public:
    explicit CAutopilot(const CAutopilotOptions& options);

    // What happened, for the exit code and the report.
    bool m_bSucceeded = false;
    bool m_bCancelled = false;
    std::optional<double> m_dCancelToIdleMs;
    double m_dLongestStallMs = 0;
    double m_dRunMs = 0;
    double m_dRunCpuSeconds = 0;  // the process's CPU time from PROGRAM to the end of the run

private:
    void Step();
    void OnLine(const QString& strLine);
    void HandleModal(QWidget* pModal);
    void TakeScreenshot(QWidget* pBox);
    void Tick();
    void Report(const QString& strWhat);
    void EndOfRun();

    CAutopilotOptions m_options;
    CLoaderDlg* m_pDlg = nullptr;
    enum class EStage { FindDialog, Choosing, Program, Running, Cancelling, Exiting } m_eStage = EStage::FindDialog;
    QTimer m_timerStep;
    QTimer m_timerTick;  // its lateness is how long the UI thread was held up
    QElapsedTimer m_clock;
    qint64 m_nLastTickMs = -1;
    qint64 m_nProgramAtMs = 0;
    qint64 m_nCancelLineAtMs = -1;
    qint64 m_nCancelPressedAtMs = 0;
    double m_dCpuAtProgram = 0;
};
