/*
 * Hands a worker's UI calls over to the test's thread and records what the loader shows.
 * RunOnUiThread queues a pointer to a Request on its own stack and blocks until PumpUntil, run on
 * the UI thread, pops it, calls the function outside the lock and sets bDone under the lock. The
 * list, progress and message-box overrides keep their effect in public fields for the tests to
 * inspect.
 */
#include "fake_ui.h"

#include <algorithm>

void CFakeUi::RunOnUiThread(const std::function<void()>& fn)
{
    // On the UI thread itself the function runs at once, since queuing it would wait for a pump
    // that only this same thread could do.
    if (std::this_thread::get_id() == m_idUiThread) {
        fn();
        return;
    }
    Request request {&fn, false};
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&request);
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return request.bDone; });
}

bool CFakeUi::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        Request* pRequest = nullptr;
        {
            std::unique_lock lock(m_mutex);
            // Waiting at most 20 ms at a time rechecks pred() even when nothing is queued.
            if (!m_cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
                                 [&] { return !m_queue.empty(); })) {
                if (std::chrono::steady_clock::now() >= deadline)
                    return pred();
                continue;  // nothing queued: look at pred() again, it may watch other state
            }
            pRequest = m_queue.front();
            m_queue.pop_front();
        }
        (*pRequest->pfn)();
        std::lock_guard lock(m_mutex);
        pRequest->bDone = true;
        m_cv.notify_all();
    }
    return true;
}

bool CFakeUi::HasLine(const std::string& strLine) const
{
    return std::find(m_vecLines.begin(), m_vecLines.end(), strLine) != m_vecLines.end();
}

void CFakeUi::ListAddString(const std::string& strText)
{
    m_vecLines.push_back(strText);
    if (m_fnOnAdd)
        m_fnOnAdd(strText);
}

void CFakeUi::ListDeleteString(int nIndex)
{
    if (nIndex >= 0 && nIndex < static_cast<int>(m_vecLines.size()))
        m_vecLines.erase(m_vecLines.begin() + nIndex);
}

void CFakeUi::ProgressSetRange(int nMin, int nMax)
{
    m_nRangeMin = nMin;
    m_nRangeMax = nMax;
}

void CFakeUi::ProgressSetPos(int nPos)
{
    m_nPos = nPos;
    m_vecPositions.push_back(nPos);
}

void CFakeUi::MessageBoxModal(const std::string& strText, const std::string& strCaption, unsigned nType,
                              const std::string& strDetail)
{
    m_vecBoxes.push_back({strText, strCaption, nType, strDetail});
}
