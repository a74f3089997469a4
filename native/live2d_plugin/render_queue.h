#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The process's one serial queue for scene, GPU and pixel-buffer work: a thread that runs jobs
// one after another in the order they were posted. Made once, on first use, and never
// released.
class RenderQueue
{
public:
    static constexpr const char *kLabel = "vizid.orvessa.cubism.metal";

    static RenderQueue &shared();

    // A job must not throw: it turns its own failures into replies.
    void post(std::function<void()> job);
    bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    RenderQueue();
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread;
};

// Runs work on the application's main (UI) thread on a later turn of its event loop.
void onMainThread(std::function<void()> work);
