#pragma once
// A stand-in for the main dialog: its list behaves like a list box (deleting an index with
// no line does nothing), and requests from the worker are queued and served on the thread
// that created it, the test's "UI" thread, only while the test pumps, as a message loop would.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loader_ui.h"

class CFakeUi : public CLoaderUi {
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

    std::string m_strFirmware;
    int m_nPort = 0;

    // Everything below is touched on the UI thread only.
    std::vector<std::string> m_vecLines;
    std::vector<Box> m_vecBoxes;
    int m_nRangeMin = 0;
    int m_nRangeMax = 0;
    int m_nPos = 0;
    std::vector<int> m_vecPositions;
    // Called on the UI thread after each line is added: tests act at an exact point of a run.
    std::function<void(const std::string&)> m_fnOnAdd;

protected:
    void RunOnUiThread(const std::function<void()>& fn) override;
    void ListAddString(const std::string& strText) override;
    void ListDeleteString(int nIndex) override;
    void ListResetContent() override { m_vecLines.clear(); }
    void ProgressSetRange(int nMin, int nMax) override;
    void ProgressSetPos(int nPos) override;
    void MessageBoxModal(const std::string& strText, const std::string& strCaption, unsigned nType,
                         const std::string& strDetail) override;

private:
    struct Request {
        const std::function<void()>* pfn;
        bool bDone;
    };
    const std::thread::id m_idUiThread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Request*> m_queue;
};
