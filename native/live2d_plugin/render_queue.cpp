/*
 * Runs posted jobs one at a time on a thread of its own, and sends work back to the Qt main thread
 * through its event loop.
 */
#include "render_queue.h"

#include <QCoreApplication>

#include <pthread.h>

#include <algorithm>
#include <cstring>

RenderQueue &RenderQueue::shared()
{
    static std::once_flag once;
    static RenderQueue *queue = nullptr;
    // Left on the heap for good: run() has no exit, and destroying a joinable std::thread ends the
    // process.
    std::call_once(once, [] { queue = new RenderQueue; });
    return *queue;
}

// m_thread is the last member declared, so the lock, the condition and the deque exist before
// run() uses them.
RenderQueue::RenderQueue() : m_thread([this] { run(); })
{
}

void RenderQueue::post(std::function<void()> job)
{
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void RenderQueue::run()
{
    // The system keeps 15 characters of a thread's name.
    char name[16] = {};
    std::memcpy(name, kLabel, std::min(sizeof name - 1, std::strlen(kLabel)));
    pthread_setname_np(pthread_self(), name);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return !m_jobs.empty(); });
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Called with the lock released, so a job can itself post further jobs.
        job();
    }
}

void onMainThread(std::function<void()> work)
{
    // Without an application object the work is dropped.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}
