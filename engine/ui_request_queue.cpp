#include "engine/ui_request_queue.h"

void CUiRequestQueue::Run(const std::function<void()>& fn, const std::function<void()>& fnWake)
{
    if (IsUiThread()) {
        fn();
        return;
    }
    CRequest request {&fn, false};
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(&request);
    }
    m_cvQueued.notify_all();
    if (fnWake)
        fnWake();
    std::unique_lock lock(m_mutex);
    m_cvDone.wait(lock, [&] { return request.bDone; });
}

CUiRequestQueue::CRequest* CUiRequestQueue::TakeNext()
{
    std::lock_guard lock(m_mutex);
    if (m_queue.empty())
        return nullptr;
    CRequest* pRequest = m_queue.front();
    m_queue.pop_front();
    return pRequest;
}

void CUiRequestQueue::Serve(CRequest& request)
{
    // Outside the lock: the request may run a nested event loop (a message box) that serves
    // further requests.
    (*request.pfn)();
    {
        std::lock_guard lock(m_mutex);
        request.bDone = true;  // from here on the request may be gone with its thread's stack
    }
    m_cvDone.notify_all();
}

void CUiRequestQueue::ServePending()
{
    while (CRequest* pRequest = TakeNext())
        Serve(*pRequest);
}

bool CUiRequestQueue::ServeNext(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock lock(m_mutex);
        m_cvQueued.wait_for(lock, timeout, [&] { return !m_queue.empty(); });
    }
    CRequest* pRequest = TakeNext();
    if (pRequest)
        Serve(*pRequest);
    return pRequest != nullptr;
}
