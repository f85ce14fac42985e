// The status list's rules: the in-progress line is always the last one, a finished step is
// replaced in place, and the index arithmetic happens on the UI thread with the list change.
#include "engine/loader_ui.h"

void CLoaderUi::RunOnUiThread(const std::function<void()>& fn)
{
    m_queueRequests.Run(fn, [this] { WakeUiThread(); });
}

void CLoaderUi::StatusAdd(const std::string& strText)
{
    RunOnUiThread([&] { ListAddString(strText); });
}

void CLoaderUi::StatusAddStep(const std::string& strText, RunPhase ePhase)
{
    RunOnUiThread([&] { ListAddStepString(strText, ePhase); });
}

void CLoaderUi::StatusAdvance()
{
    RunOnUiThread([&] {
        ListDeleteString(m_nStatusLine);
        ++m_nStatusLine;
    });
}

void CLoaderUi::StatusRewrite(const std::string& strText)
{
    RunOnUiThread([&] {
        ListDeleteString(m_nStatusLine);
        ListAddString(strText);
    });
}

void CLoaderUi::StatusClear()
{
    RunOnUiThread([&] { ListResetContent(); });
}

void CLoaderUi::StatusNextLine()
{
    RunOnUiThread([&] { ++m_nStatusLine; });
}

void CLoaderUi::StatusReset()
{
    RunOnUiThread([&] {
        ListResetContent();
        m_nStatusLine = 0;
        ProgressSetPos(0);
    });
}

void CLoaderUi::SetProgressRange(int nMin, int nMax)
{
    RunOnUiThread([&] { ProgressSetRange(nMin, nMax); });
}

void CLoaderUi::SetProgressPos(int nPos)
{
    RunOnUiThread([&] { ProgressSetPos(nPos); });
}

void CLoaderUi::ShowBox(const char* pszText, const char* pszCaption, unsigned nType, const std::string& strDetail)
{
    RunOnUiThread([&] { MessageBoxModal(pszText, pszCaption, nType, strDetail); });
}
