// A main loop on a thread of its own, whose main context is that thread's
// default: a peer of a test (a loopback server, a service on a private bus)
// answers from it while the test's own thread blocks in a synchronous call.
#pragma once

#include <glib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ThreadLoop {
public:
    // Runs `start` on the new thread before its loop and `stop` after the loop
    // has quit; returns once `start` has run, so what it set is seen here.
    ThreadLoop(std::function<void()> start, std::function<void()> stop)
        : fStart(std::move(start)), fStop(std::move(stop)) {
        fThread = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> lock(fMutex);
        fStarted.wait(lock, [this] { return fRunning; });
    }
    ~ThreadLoop() {
        g_main_context_invoke(
            fContext,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            fLoop);
        fThread.join();
    }
    ThreadLoop(const ThreadLoop&) = delete;
    ThreadLoop& operator=(const ThreadLoop&) = delete;

    GMainContext* Context() const { return fContext; }

private:
    void Run() {
        fContext = g_main_context_new();
        g_main_context_push_thread_default(fContext);
        fLoop = g_main_loop_new(fContext, FALSE);
        fStart();
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fRunning = true;
        }
        fStarted.notify_all();
        g_main_loop_run(fLoop);
        fStop();
        g_main_loop_unref(fLoop);
        g_main_context_pop_thread_default(fContext);
        g_main_context_unref(fContext);
    }

    std::function<void()> fStart;
    std::function<void()> fStop;
    std::thread fThread;
    std::mutex fMutex;
    std::condition_variable fStarted;
    bool fRunning = false;
    GMainContext* fContext = nullptr;
    GMainLoop* fLoop = nullptr;
};
