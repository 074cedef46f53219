// Threaded unzip and the verified extraction it shares with the file object.
#include "ThreadedUnzip.h"
#include "CertVerify.h"
#include "PluginFiles.h"
#include "PluginLog.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Copies a package into a work folder, verifies and unpacks that copy, and lets the main loop
// collect the outcome from a worker thread. StartThreadedUnzip fills the record and gives it a
// ZipThread, whose worker runs VerifyAndExtract and then sets the record's state, while its timer
// calls Poll until that state is no longer 0. Poll frees the record, which also frees the
// ZipThread, and then tells the sink. The set of live records lets a pointer be checked before it
// is used.
std::mutex& UnzipLock() {
    static std::mutex* lock = new std::mutex; // never destroyed: workers may outlive statics
    return *lock;
}

// Not guarded by the lock: the worker function never touches this set, so keep its use on the main
// loop.
std::set<ThreadedUnzip*>& LiveRecords() {
    static std::set<ThreadedUnzip*> records;
    return records;
}

// Copies the regular file at `source` (not followed through a link) into a
// fresh file of our own; false when it cannot.
bool CopyPrivately(const std::string& source, const std::string& copy) {
    int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    // The check is made on the open descriptor, so it describes the very file that is read
    // afterwards.
    bool ok = fstat(in, &info) == 0 && S_ISREG(info.st_mode);
    int out = ok ? open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    ok = out >= 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = n < 0 ? -1 : write(out, buffer + done, static_cast<size_t>(n - done));
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    // A delayed write error may show up only at close, so a failed close counts as a failed copy.
    if (out >= 0 && close(out) != 0)
        ok = false;
    close(in);
    return ok;
}

} // namespace

bool VerifyAndExtract(const std::string& source, const std::string& target,
                      const std::string* requiredEntry, bool* extractedAll) {
    if (extractedAll)
        *extractedAll = false;
    // The package is checked and unpacked from one private copy, so nothing
    // can replace it between the check and the extraction.
    std::string downloads = GetDownloadsFolder();
    if (downloads.empty() || target.empty())
        return false;
    std::string work = AppendPathComponent(downloads, "__package-XXXXXX");
    if (!mkdtemp(work.data()))
        return false;
    std::string copy = AppendPathComponent(work, "package.zip");
    bool ok = CopyPrivately(source, copy);
    if (ok) {
        CertVerify verify;
        ok = verify.VerifyPackage(copy);
    }
    if (ok) {
        ZipHandle zip;
        ZipInit(zip);
        ok = ZipOpen(zip, copy);
        // The first pass only collects names, so a missing entry is noticed before the second pass
        // writes to the target.
        if (ok && requiredEntry) {
            std::vector<std::string> names;
            ZipExtractAll(zip, target, &names, true);
            ok = std::find(names.begin(), names.end(), *requiredEntry) != names.end();
        }
        if (ok) {
            bool all = ZipExtractAll(zip, target, nullptr, false);
            if (extractedAll)
                *extractedAll = all;
        }
        ZipClose(zip);
        ZipDestroy(zip);
    }
    RemoveFileIfExists(work);
    return ok;
}

// --- ThreadedUnzip ---

ThreadedUnzip::ThreadedUnzip(class UnzipResult* resultSink) : sink(resultSink) {
    UnzipLock();
    LiveRecords().insert(this);
}

ThreadedUnzip::~ThreadedUnzip() {
    LiveRecords().erase(this);
    // Joins the worker while the strings and the state it uses still exist; the members are
    // destroyed only after this body.
    delete thread;
}

void ThreadedUnzip::Detach(ThreadedUnzip* record) {
    // The pointer is looked up before it is dereferenced, since Poll may already have freed the
    // record.
    if (!record || !LiveRecords().count(record))
        return;
    record->sink = nullptr;
    std::lock_guard<std::mutex> wait(UnzipLock());
}

bool ThreadedUnzip::Poll(ThreadedUnzip* record) {
    int32_t state = record->state.load();
    if (state == 0)
        return false;
    // Taken before the report: the sink may detach records meanwhile.
    class UnzipResult* sink = record->sink;
    std::string target = record->target;
    int32_t context = record->context;
    delete record; // joins the finished worker
    if (sink)
        sink->result(state == 1, target, context);
    return true;
}

bool ThreadedUnzip::IsLive(const ThreadedUnzip* record) {
    return LiveRecords().count(const_cast<ThreadedUnzip*>(record)) != 0;
}

void ThreadedUnzip::DestroyAll() {
    // Each destructor erases its own record from the set, so the loop takes the first one afresh
    // instead of keeping an iterator.
    while (!LiveRecords().empty())
        delete *LiveRecords().begin();
}

// --- ZipThread ---

ZipThread::~ZipThread() {
    StopTimer();
    if (fWorker.joinable())
        fWorker.join();
}

void ZipThread::unzipFile(ThreadedUnzip* record) {
    notify = record;
    StartTimer();
    fWorker = std::thread(&ZipThread::unzipFileThread, record);
}

void ZipThread::StartTimer() {
    StopTimer();
    fTimer = g_timeout_add(1000, reinterpret_cast<GSourceFunc>(&ZipThread::TimerCallback), this);
}

void ZipThread::StopTimer() {
    if (fTimer)
        g_source_remove(fTimer);
    fTimer = 0;
}

int ZipThread::TimerCallback(void* data) {
    auto* self = static_cast<ZipThread*>(data);
    // This one-shot source ends with the return below. Clearing its id first keeps StopTimer,
    // called by StartTimer or by the destructor inside Poll, from removing it as well.
    self->fTimer = 0;
    if (!ThreadedUnzip::Poll(self->notify))
        self->StartTimer(); // else the record and this object are gone
    return G_SOURCE_REMOVE;
}

void ZipThread::unzipFileThread(ThreadedUnzip* record) {
    bool ok;
    {
        std::lock_guard<std::mutex> hold(UnzipLock());
        PLOG("Unzipping %s\n", record->source.c_str());
        bool all = false;
        // A partial extraction counts as failure here: with 9 of 10 entries written,
        // VerifyAndExtract returns true but `all` is false, so the state becomes -1.
        ok = VerifyAndExtract(record->source, record->target, nullptr, &all) && all;
    }
    // Must stay the worker's last use of the record, because Poll acts on it as soon as the state
    // changes.
    record->state.store(ok ? 1 : -1);
}

void StartThreadedUnzip(ThreadedUnzip* record, const std::string& source, const std::string& target,
                        int32_t context) {
    // Everything the worker reads is stored before its thread starts, so these fields need no
    // lock.
    record->source = source;
    record->target = target;
    record->context = context;
    record->thread = new ZipThread;
    record->thread->unzipFile(record);
}
