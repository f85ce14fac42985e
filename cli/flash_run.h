#pragma once
// One run of tarnwick-flash: the dialog's run without a window. The main thread is the UI
// thread; its "list" keeps the lines as the dialog's list box does and tells each one once it
// is settled, so the output is what the dialog's list finally shows. How the run ended comes
// from the run's facts; a box's text is only passed on as the result's text.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "station/board/board_result.h"
#include "engine/loader_ui.h"
#include "run/download_run.h"
#include "station/events/station_events.h"
#include "station/loop/board_run_rules.h"

// The result's text when the bootloader image cannot be opened: "Cannot open 'FILE'", FILE the
// --bootloader given, else the dialog's "kestrobin.sdb".
std::string BootloaderFailureText(const CFlashOptions& options);

// Fixes the second place the bootloader image is looked for, once per process: the firmware
// image's folder.
void FixFlashBootloaderFolder(const CFlashOptions& options);

// Whether the bootloader image opens where a run looks for it (engine/download.h). False with the
// refusal in result, as the run reports it: a start failure of the bootloader, exit status 2.
bool CheckBootloader(const CFlashOptions& options, CBoardResult& result);

class CFlashRun : public CLoaderUi, private CBoardRunSteps {
public:
    // strImage: what the engine opens and sends, the board's copy of options' image (the
    // bootloader is still looked for beside options' image). clock: the run's time and stop.
    CFlashRun(const CFlashOptions& options, std::string strImage, CStationEvents& events, CStationClock& clock);

    // Runs the download to its end, held to the board's run rules (station/board_run_rules.h),
    // telling events its status lines and progress (not its result), and fills result's facts,
    // exit status (0 programmed, 1 the transfer failed, 2 it could not start, 3 --timeout ran
    // out, 130/143 stopped by a signal), text and times.
    void Run(CBoardResult& result);

    std::string GetFirmwareFileText() override { return m_strImage; }
    int GetPortSelection() override { return m_options.nPort; }
    std::string GetBootloaderFileText() override { return m_options.strBootloader; }
    std::string GetPortDeviceText() override { return m_options.strDevicePath; }

protected:
    void WakeUiThread() override {}  // the main loop waits on the request queue itself
    void ListAddString(const std::string& strText) override { m_vecLines.push_back({strText, std::nullopt}); }
    void ListAddStepString(const std::string& strText, RunPhase ePhase) override
    {
        m_vecLines.push_back({strText, ePhase});
    }
    void ListDeleteString(int nIndex) override;
    void ListResetContent() override;
    void ProgressSetRange(int nMin, int nMax) override;
    void ProgressSetPos(int nPos) override;
    void MessageBoxModal(const std::string& strText, const std::string& strCaption, unsigned nType,
                         const std::string& strDetail) override;

private:
    bool IsBusy() override;
    void Cancel() override;
    void Serve(std::chrono::milliseconds slice, bool bCancelled) override;

    // A line of the list, with the phase the engine said it is about when it is a step's line.
    struct CListLine {
        std::string strText;
        std::optional<RunPhase> ePhase;
    };

    int ImageBlocks() const;
    // Prints the lines before nEnd not printed yet.
    void PrintLines(std::size_t nEnd);
    // Tells a step's line in progress once, as it starts.
    void ShowLineInProgress();
    // Tells what to check once the polls have gone unanswered for a while on the clock.
    void HintWhenUnanswered();
    // Tells which device a COM name stands for.
    void NameTheDevice();

    const CFlashOptions& m_options;
    const std::string m_strImage;
    CStationEvents& m_events;
    CStationClock& m_clock;
    CDownloadRun m_run;
    std::vector<CListLine> m_vecLines;
    std::size_t m_nPrinted = 0;
    std::size_t m_nShownLine = static_cast<std::size_t>(-1);  // the line in progress told last
    std::string m_strShownLine;
    std::optional<RunPhase> m_eShownPhase;
    std::chrono::steady_clock::time_point m_tShown {};
    bool m_bHinted = false;
    std::string m_strBoxText;  // the last box's text, printed as the result's
    int m_nRangeMin = 0;
    int m_nRangeMax = 0;
    int m_nLastPos = 0;
    long long m_llImageSize = 0;
    std::optional<std::chrono::steady_clock::time_point> m_tFirstBlock;
};
