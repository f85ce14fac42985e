#pragma once
// The worker's requests to the UI thread: each is a function the UI thread runs while the worker
// waits for it, like a message sent across threads. The queue is the same for every toolkit; a
// toolkit only supplies the wake-up of its UI thread, which then calls ServePending().

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CUiRequestQueue {
public:
    // The thread that constructs the queue is the UI thread.
    CUiRequestQueue() = default;
    CUiRequestQueue(const CUiRequestQueue&) = delete;
    CUiRequestQueue& operator=(const CUiRequestQueue&) = delete;

    bool IsUiThread() const { return std::this_thread::get_id() == m_idUiThread; }

    // Runs fn on the UI thread and returns once it has run there. On the UI thread itself fn runs
    // at once; from any other thread it is queued, fnWake is called to rouse the UI thread, and
    // the caller waits until the UI thread has served it.
    void Run(const std::function<void()>& fn, const std::function<void()>& fnWake);

    // UI thread: runs every queued request, in order, including those queued meanwhile.
    void ServePending();
    // UI thread: waits up to `timeout` for a request and runs the first one queued; false when
    // none came.
    bool ServeNext(std::chrono::milliseconds timeout);

private:
    // One request, on the stack of the thread waiting for it.
    struct CRequest {
        const std::function<void()>* pfn;
        bool bDone;
    };
    CRequest* TakeNext();  // null when the queue is empty
    void Serve(CRequest& request);

    const std::thread::id m_idUiThread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_cvQueued;  // a request was queued
    std::condition_variable m_cvDone;    // a request was served
    std::deque<CRequest*> m_queue;
};
