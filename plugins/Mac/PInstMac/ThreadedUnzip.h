// Unpacking a downloaded package without blocking the browser: a worker
// thread checks the package's signature and extracts the very copy it
// checked into a folder, while the main loop polls once a second for the end
// and reports the result to the starter. Extractions run one at a time under
// one process-wide lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// How an extraction reports, on the main loop.
class UnzipResult {
public:
    virtual ~UnzipResult() = default;
    virtual void result(bool success, const std::string& target, int32_t context) = 0;
};

class ZipThread;

struct ThreadedUnzip {
    explicit ThreadedUnzip(class UnzipResult* sink);
    ~ThreadedUnzip();
    ThreadedUnzip(const ThreadedUnzip&) = delete;
    ThreadedUnzip& operator=(const ThreadedUnzip&) = delete;

    // Clears the sink and waits until no extraction holds the lock; the
    // record then ends silently at its next poll.
    static void Detach(ThreadedUnzip* record);
    // Main loop: false while the worker runs; otherwise reports, frees the
    // record and returns true.
    static bool Poll(ThreadedUnzip* record);
    // Waits for every worker and frees every record without reporting
    // (plug-in unload).
    static void DestroyAll();
    // Whether the record has not been freed yet.
    static bool IsLive(const ThreadedUnzip* record);

    std::string source;
    std::string target;
    int32_t context = 0;
    std::atomic<int32_t> state{0}; // 0 running, 1 success, -1 failure
    class UnzipResult* sink;
    ZipThread* thread = nullptr;
};

// Runs one record's worker and its poll timer.
class ZipThread {
public:
    ZipThread() = default;
    ~ZipThread();
    ZipThread(const ZipThread&) = delete;
    ZipThread& operator=(const ZipThread&) = delete;

    void unzipFile(ThreadedUnzip* record);
    void StartTimer();
    void StopTimer();

private:
    static int TimerCallback(void* data);
    static void unzipFileThread(ThreadedUnzip* record);

    ThreadedUnzip* notify = nullptr;
    std::thread fWorker;
    unsigned fTimer = 0;
};

// Stores the values in the record and starts its worker.
void StartThreadedUnzip(ThreadedUnzip* record, const std::string& source, const std::string& target,
                        int32_t context);

// Verifies the package at `source` and extracts the copy that was verified
// into `target`. False when the package does not verify or, with
// `requiredEntry`, holds no entry of exactly that name (nothing is then
// written). Otherwise true; `extractedAll` tells whether every entry was
// written (a partial extraction keeps what it wrote).
bool VerifyAndExtract(const std::string& source, const std::string& target,
                      const std::string* requiredEntry = nullptr, bool* extractedAll = nullptr);
