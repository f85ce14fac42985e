/*
 * Records what the shipped dialog logic shows (lines, progress and message boxes) in plain
 * vectors. It serves the worker's requests in short waits until a test's condition holds.
 */
#include "tests/support/fake_ui.h"

#include <algorithm>

bool CFakeUi::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    while (!pred()) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        // Rounded up so that a remainder under a millisecond still waits 1 ms rather than zero:
        // 0.4 ms left becomes 1 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        // A short wait at a time: pred() may watch other state than the requests.
        ServeNextRequest(std::min(left, std::chrono::milliseconds(20)));
    }
    return true;
}

bool CFakeUi::HasLine(const std::string& strLine) const
{
    return std::find(m_vecLines.begin(), m_vecLines.end(), strLine) != m_vecLines.end();
}

void CFakeUi::AddLine(const std::string& strText, std::optional<RunPhase> ePhase)
{
    // m_vecLines mirrors the list box and loses deleted lines, while m_vecAdded keeps every
    // addition with its phase, so a run's history survives deletions.
    m_vecLines.push_back(strText);
    m_vecAdded.emplace_back(strText, ePhase);
    // Runs after the line is stored, so the callback already sees it through HasLine.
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
