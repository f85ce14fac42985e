#pragma once
// A stand-in for the main dialog with the shipped button handlers (CLoaderDlgCore) and no window
// toolkit: its list behaves like a list box (deleting an index with no line does nothing), and
// the worker's requests are served on the thread that created it, the test's "UI" thread, only
// while the test pumps, as a message loop would.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/loader_dlg_core.h"

class CFakeUi : public CLoaderDlgCore {
public:
    struct Box {
        std::string strText;
        std::string strCaption;
        unsigned nType;
        std::string strDetail;
    };

    std::string GetFirmwareFileText() override { return m_strFirmware; }
    int GetPortSelection() override { return m_nPort; }

    // Serves the worker's requests until pred() holds (checked after each one) or the time is up.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
    bool HasLine(const std::string& strLine) const;
    // What the last run did and how it ended; once it is no longer busy.
    const CRunFacts& RunFacts() { return m_run.Finish(); }

    // The Firmware File field and the COM Port selection.
    std::string m_strFirmware;
    int m_nPort = 0;
    // What the file chooser returns: a full path, or nothing for Cancel.
    std::optional<std::string> m_optChosen;

    // Everything below is touched on the UI thread only.
    std::vector<std::string> m_vecLines;
    // Every line added, in order, with the phase the engine named for it (a step's line only).
    std::vector<std::pair<std::string, std::optional<RunPhase>>> m_vecAdded;
    std::vector<Box> m_vecBoxes;
    int m_nRangeMin = 0;
    int m_nRangeMax = 0;
    int m_nPos = 0;
    std::vector<int> m_vecPositions;
    // Called on the UI thread after each line is added: tests act at an exact point of a run.
    std::function<void(const std::string&)> m_fnOnAdd;

protected:
    void WakeUiThread() override {}  // the test's pump is the only event loop
    void ListAddString(const std::string& strText) override { AddLine(strText, std::nullopt); }
    void ListAddStepString(const std::string& strText, RunPhase ePhase) override { AddLine(strText, ePhase); }
    void ListDeleteString(int nIndex) override;
    void ListResetContent() override { m_vecLines.clear(); }
    void ProgressSetRange(int nMin, int nMax) override;
    void ProgressSetPos(int nPos) override;
    void MessageBoxModal(const std::string& strText, const std::string& strCaption, unsigned nType,
                         const std::string& strDetail) override;
    std::optional<std::string> ChooseFirmwareFile(const std::string& /*strDir*/) override { return m_optChosen; }
    void SetFirmwareFileText(const std::string& strText) override { m_strFirmware = strText; }

private:
    void AddLine(const std::string& strText, std::optional<RunPhase> ePhase);
};
