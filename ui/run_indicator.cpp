#include "ui/run_indicator.h"

#include <algorithm>
#include <utility>

void CRunIndicator::SetShow(ShowFn fnShow)
{
    m_fnShow = std::move(fnShow);
    if (m_fnShow)
        m_fnShow(m_view);
}

void CRunIndicator::Update(const CIndicatorView& view)
{
    if (view == m_view)
        return;
    m_view = view;
    if (m_fnShow)
        m_fnShow(m_view);
}

void CRunIndicator::RunStarting()
{
    m_bRunLive = true;
    m_bBoxShowing = false;
    // The bar still has the last run's range until the transfer sets this run's: not progress.
    m_nMin = m_nMax = 0;
    Update({});
}

void CRunIndicator::RunStopped()
{
    m_bRunLive = false;
    m_bBoxShowing = false;
    Update({});
}

void CRunIndicator::ProgressRange(int nMin, int nMax)
{
    if (!m_bRunLive)
        return;
    m_nMin = nMin;
    m_nMax = nMax;
}

void CRunIndicator::ProgressPos(int nPos)
{
    // A position the worker asked for before a CANCEL it had not yet seen comes after it, and
    // the emptying of the bar at PROGRAM comes before the transfer's range: neither is progress.
    if (!m_bRunLive || m_bBoxShowing || m_nMax <= m_nMin)
        return;
    const double dShare = static_cast<double>(nPos - m_nMin) / static_cast<double>(m_nMax - m_nMin);
    Update({IndicatorState::Progress, std::clamp(dShare, 0.0, 1.0), false});
}

void CRunIndicator::BoxShowing(RunOutcome eDecided)
{
    if (!m_bRunLive)
        return;
    m_bBoxShowing = true;
    CIndicatorView view = m_view;
    switch (eDecided) {
    case RunOutcome::Programmed:
        // The whole image is on the device, though the bar may stop a block short of its end.
        view.eState = IndicatorState::Progress;
        view.dProgress = 1.0;
        break;
    case RunOutcome::TransferFailed:
    case RunOutcome::StartFailed:
        // The whole bar in the error colour: a bar stopped at its start would show nothing.
        view.eState = IndicatorState::Error;
        view.dProgress = 1.0;
        break;
    case RunOutcome::Undecided:
    case RunOutcome::Cancelled:
        break;
    }
    view.bUrgent = !m_bWindowActive;
    Update(view);
}

void CRunIndicator::BoxDismissed()
{
    if (!m_bBoxShowing)
        return;
    // Every box of a run is its last word: the run is over once it is dismissed.
    m_bBoxShowing = false;
    m_bRunLive = false;
    Update({});
}

void CRunIndicator::WindowActive(bool bActive)
{
    m_bWindowActive = bActive;
    if (!m_bBoxShowing)
        return;
    CIndicatorView view = m_view;
    view.bUrgent = !bActive;
    Update(view);
}
