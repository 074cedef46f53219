// The page's download queue: URLs downloaded one after the other, each with
// a file object kept up to date, the page's callbacks called on the way, and
// the progress and time left of the whole queue. The queue advances whether
// or not the page set callbacks, and runs one download at a time.
#pragma once

#include "HTTP.h"
#include "PluginObject.h"

#include <deque>

class VKSFileObject;

class VKSDownloaderObject : public PluginObject, public HTTPNotification {
public:
    static constexpr const char* kClassName = "VKSDownloaderObject";
    VKSDownloaderObject();
    ~VKSDownloaderObject() override;

    // Ticks of 1/60 second since an arbitrary start; replaceable by tests.
    using TickSource = uint32_t (*)();
    static void SetTickSource(TickSource source);
    static uint32_t TickCount();

    void HTTPBegin(const std::string& url, uint32_t context) override;
    void HTTPProgress(const std::string& url, uint32_t context, uint32_t chunk, int64_t received,
                      int64_t expected, double fraction) override;
    void HTTPFailed(const std::string& url, uint32_t context, const std::string& message,
                    int32_t code) override;
    void HTTPComplete(const std::string& url, uint32_t context) override;
    void HTTPRedirect(const std::string& newURL, uint32_t context) override;

    // The queue's fraction done and seconds left; false without a current entry.
    bool GetPercentage(double& fraction) const;
    bool GetTimeRemaining(int32_t& seconds) const;

protected:
    void RegisterProperties() override;
    void RegisterMethods() override;

private:
    struct QueueEntry {
        std::string cookies;
        uint32_t beginTick = 0;
        uint32_t completeTick = 0;
        NPObject* record = nullptr; // one reference, the entry's
        VKSFileObject* file = nullptr;
        uint32_t context = 0;
    };

    void Clear(QueueEntry& entry);
    void StartNext();
    // Starts the next entry a page callback asked for with startQueue, once
    // that callback has returned and no download runs.
    void StartAfterNotice();
    void Invoke(const NPVariant& callback, std::vector<NPVariant> arguments);
    NPVariant FileVariant() const;
    static int32_t EntryLength(const QueueEntry& entry);

    int addToQueue(const NPVariant* args, uint32_t count, NPVariant& result);
    int removeFromQueue(const NPVariant* args, uint32_t count, NPVariant& result);
    int getQueueEntry(const NPVariant* args, uint32_t count, NPVariant& result);

    NPVariant fCallbacks[5]; // begin, progress, complete, failed, redirect
    std::deque<QueueEntry> fWaiting;
    bool fSuspended = true;
    QueueEntry fCurrent;
    HTTP* fRecord = nullptr;
    bool fNotifying = false; // a page callback runs
    bool fStartAfterNotice = false;
    int32_t fCompletedBytes = 0;
    uint32_t fQueueStartTick = 0;
};
