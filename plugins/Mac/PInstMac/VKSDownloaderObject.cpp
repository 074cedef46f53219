// The download-queue page object.
#include "VKSDownloaderObject.h"
#include "PageArguments.h"
#include "PluginLog.h"
#include "VKSFileObject.h"

#include <glib.h>

#include <cstdlib>

namespace {

// Downloads the files a page has queued, one after another, and calls the page back at each stage.
// addToQueue wraps each address in a file object and appends it to fWaiting; StartNext moves the
// front entry to fCurrent and starts an HTTP transfer that reports to the HTTP... methods here.
// These update the file object, call the page through Invoke and, when a transfer completes or
// fails, start the next entry unless the queue is suspended. While a page callback runs,
// fNotifying makes startQueue wait, so the reported entry is not replaced under it.
enum Callback { kBegin, kProgress, kComplete, kFailed, kRedirect };

uint32_t MonotonicTicks() {
    // Ticks are sixtieths of a second: 2,500,000 microseconds give 150. The value wraps after
    // about 828 days, but unsigned subtraction of two ticks still gives the right distance across
    // one wrap.
    return static_cast<uint32_t>(g_get_monotonic_time() * 60 / G_USEC_PER_SEC);
}

VKSDownloaderObject::TickSource sTicks = &MonotonicTicks;

// Whole seconds to move `remaining` bytes at `done` bytes over `ticks`,
// rounded up; 0 when nothing has arrived or nothing remains.
int32_t SecondsLeft(double remaining, double done, uint32_t ticks) {
    // For example, 1000 bytes in 120 ticks are 500 per second, so 2900 remaining bytes need 5.8
    // seconds, which is returned as 6.
    double rate = done / (ticks / 60.0);
    double seconds = remaining / rate;
    // The self-comparison is false only for NaN, which comes from 0/0 when nothing has arrived in
    // no time or nothing is left at rate 0.
    if (!(seconds == seconds) || seconds < 0 || rate <= 0)
        return 0;
    // The limit leaves room for the 1 added below, so the sum still fits in an int32_t.
    if (seconds > 2147483646.0)
        return 2147483647;
    return static_cast<int32_t>(seconds) + (remaining > 0 ? 1 : 0);
}

} // namespace

VKSDownloaderObject::VKSDownloaderObject() {
    PLOG("VKSDownloaderObject\n");
    for (NPVariant& callback : fCallbacks)
        SetVoid(callback);
}

VKSDownloaderObject::~VKSDownloaderObject() {
    PLOG("~VKSDownloaderObject\n");
    // Set before the cancel so that StartNext, if it were reached from here on, would start
    // nothing.
    fSuspended = true;
    if (fRecord)
        HTTP::CancelSilently(fRecord);
    fRecord = nullptr;
    for (int i = 0; i < 5; ++i) {
        PLOG("Freeing v%d\n", i + 1);
        // Without the browser's function table nothing can be released, so the callbacks are then
        // left alone; Clear makes the same test.
        if (GetFuncs())
            ReleaseVariant(fCallbacks[i]);
    }
    PLOG("Queue Size: %d\n", static_cast<int>(fWaiting.size()));
    for (QueueEntry& entry : fWaiting)
        Clear(entry);
    Clear(fCurrent);
}

void VKSDownloaderObject::SetTickSource(TickSource source) {
    sTicks = source ? source : &MonotonicTicks;
}

uint32_t VKSDownloaderObject::TickCount() {
    return sTicks();
}

void VKSDownloaderObject::Clear(QueueEntry& entry) {
    // The unload clean-up may have deleted the file object already.
    if (entry.record && IsStoredObject(entry.file) && GetFuncs())
        GetFuncs()->releaseobject(entry.record);
    entry = QueueEntry();
}

int32_t VKSDownloaderObject::EntryLength(const QueueEntry& entry) {
    if (!entry.file)
        return 0;
    int32_t length = entry.file->GetContentLength();
    // The length the server announced wins; until it is known (0), the length the page gave to
    // addToQueue stands in.
    return length == 0 ? entry.file->GetExpectedLength() : length;
}

bool VKSDownloaderObject::GetPercentage(double& fraction) const {
    if (!fCurrent.file)
        return false;
    double sum = 0;
    for (const QueueEntry& entry : fWaiting)
        sum += EntryLength(entry);
    double done = static_cast<double>(fCompletedBytes) + fCurrent.file->GetCurrentLength();
    // With 100 bytes completed earlier, 50 of 200 received now and 100 still waiting, this is 150
    // / 400 = 0.375.
    fraction = done / (sum + EntryLength(fCurrent) + fCompletedBytes);
    return true;
}

bool VKSDownloaderObject::GetTimeRemaining(int32_t& seconds) const {
    if (!fCurrent.file)
        return false;
    double sum = 0;
    for (const QueueEntry& entry : fWaiting)
        sum += EntryLength(entry);
    double done = static_cast<double>(fCompletedBytes) + fCurrent.file->GetCurrentLength();
    double remaining = sum + EntryLength(fCurrent) + fCompletedBytes - done;
    // The rate covers the whole queue since fQueueStartTick, not just this file. With 150 bytes
    // done in 240 ticks (37.5 per second) and 250 to go, the result is 7.
    seconds = SecondsLeft(remaining, done, TickCount() - fQueueStartTick);
    PLOG("Returning timeRemaining: %d\n", seconds);
    return true;
}

void VKSDownloaderObject::RegisterProperties() {
    PluginObject::RegisterProperties();
    // The order must match the Callback enum, because the position here is the index into
    // fCallbacks: kFailed is 3, and so is "onDownloadFailed".
    static const char* const kNames[] = {"onDownloadBegin", "onDownloadProgress",
                                         "onDownloadComplete", "onDownloadFailed",
                                         "onDownloadRedirect"};
    for (int i = 0; i < 5; ++i) {
        AddProperty(
            kNames[i],
            [this, i](NPVariant& result) {
                HandOutVariant(*this, fCallbacks[i], result);
                return 0;
            },
            [this, i](const NPVariant& value) {
                StoreVariant(*this, fCallbacks[i], value);
                return 0;
            });
    }
    auto refuse = [](const NPVariant&) { return 1; };
    AddProperty(
        "currentDownload",
        [this](NPVariant& result) {
            // With no current file this succeeds and leaves the result as it was, whereas
            // percentage and timeRemaining return 1.
            if (!fCurrent.record)
                return 0;
            // The browser releases the object in a returned variant, so it gets a reference of its
            // own and the entry keeps its one.
            GetFuncs()->retainobject(fCurrent.record);
            SetObjectResult(result, fCurrent.record);
            return 0;
        },
        refuse);
    AddProperty(
        "percentage",
        [this](NPVariant& result) {
            double fraction = 0;
            if (!GetPercentage(fraction))
                return 1;
            result.type = NPVariantType_Double;
            result.value.doubleValue = fraction;
            return 0;
        },
        refuse);
    AddProperty(
        "timeRemaining",
        [this](NPVariant& result) {
            int32_t seconds = 0;
            if (!GetTimeRemaining(seconds))
                return 1;
            SetIntResult(result, seconds);
            return 0;
        },
        refuse);
    AddProperty(
        "length",
        [this](NPVariant& result) {
            // Counts waiting entries only; the file being downloaded has already left the list.
            SetIntResult(result, static_cast<int32_t>(fWaiting.size()));
            return 0;
        },
        refuse);
}

void VKSDownloaderObject::RegisterMethods() {
    PluginObject::RegisterMethods();
    AddMethod("addToQueue", [this](const NPVariant* args, uint32_t count, NPVariant& result) {
        return addToQueue(args, count, result);
    });
    AddMethod("removeFromQueue", [this](const NPVariant* args, uint32_t count, NPVariant& result) {
        return removeFromQueue(args, count, result);
    });
    AddMethod("getQueueEntry", [this](const NPVariant* args, uint32_t count, NPVariant& result) {
        return getQueueEntry(args, count, result);
    });
    AddMethod("emptyQueue", [this](const NPVariant*, uint32_t, NPVariant&) {
        // Each entry's reference must be given back before the list drops it. The current download
        // is not touched and runs on.
        for (QueueEntry& entry : fWaiting)
            Clear(entry);
        fWaiting.clear();
        return 0;
    });
    AddMethod("startQueue", [this](const NPVariant*, uint32_t, NPVariant&) {
        fSuspended = false;
        // A running download keeps its entry; the next starts after it. From
        // inside a page callback the start waits until the callback returns,
        // so the entry being reported stays current meanwhile.
        if (!fRecord) {
            if (fNotifying)
                fStartAfterNotice = true;
            else
                StartNext();
        }
        return 0;
    });
    AddMethod("suspendQueue", [this](const NPVariant*, uint32_t, NPVariant&) {
        // A running transfer continues; the flag is looked at only in StartNext, so it holds back
        // the entry after it.
        fSuspended = true;
        return 0;
    });
    AddMethod("cancelDownload", [this](const NPVariant*, uint32_t, NPVariant&) {
        if (fRecord)
            HTTP::Cancel(fRecord);
        fRecord = nullptr;
        return 0;
    });
}

int VKSDownloaderObject::addToQueue(const NPVariant* args, uint32_t count, NPVariant& result) {
    // Bad arguments and a failed creation are reported as false in the result with return value 0,
    // so the page can test for them.
    if (!IsStringArgument(args, count, 0)) {
        SetBoolResult(result, false);
        return 0;
    }
    QueueEntry entry;
    // createobject hands over one reference, which the entry owns from here on.
    entry.record = GetFuncs()->createobject(GetInstance(), GetClass("VKSFileObject"));
    entry.file = dynamic_cast<VKSFileObject*>(PluginObject::FromNPObject(entry.record));
    if (!entry.file) {
        if (entry.record)
            GetFuncs()->releaseobject(entry.record);
        SetBoolResult(result, false);
        return 0;
    }
    std::string url = ArgumentText(args[0]);
    entry.file->SetURL(url);
    if (count > 1)
        entry.file->SetContext(args[1]);
    // The length may come as an integer, a string or a double: 1200, "1200" and 1200.9 all give
    // 1200. The double is tested first because converting one outside the int32_t range is
    // undefined; NaN fails the test too, and the expected length is then not set.
    if (count > 2) {
        const NPVariant& length = args[2];
        if (length.type == NPVariantType_Int32)
            entry.file->SetExpectedLength(length.value.intValue);
        else if (length.type == NPVariantType_String)
            entry.file->SetExpectedLength(std::atoi(ArgumentText(length).c_str()));
        else if (length.type == NPVariantType_Double && length.value.doubleValue > -2147483649.0 &&
                 length.value.doubleValue < 2147483648.0)
            entry.file->SetExpectedLength(static_cast<int32_t>(length.value.doubleValue));
    }
    if (IsStringArgument(args, count, 3))
        entry.file->SetLocalName(ArgumentText(args[3]));
    // The cookies stay in the queue entry and not in the file object; StartNext passes them to the
    // transfer.
    if (IsStringArgument(args, count, 4))
        entry.cookies = ArgumentText(args[4]);
    // Any other text is taken as relative to the page: everything after the page address's last
    // slash is replaced, so "a.zip" on a page at /shop/index.html becomes /shop/a.zip.
    if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0) {
        char* page = nullptr;
        GetURL(page);
        std::string base = page ? page : "";
        std::free(page);
        size_t slash = base.find_last_of('/');
        entry.file->SetURL((slash == std::string::npos ? base : base.substr(0, slash + 1)) + url);
    }
    if (fWaiting.empty())
        fQueueStartTick = TickCount();
    // The copy in the list takes over the single reference without a retain, so the local entry
    // must not be cleared here.
    fWaiting.push_back(entry);
    SetBoolResult(result, true);
    return 0;
}

int VKSDownloaderObject::removeFromQueue(const NPVariant* args, uint32_t count, NPVariant& result) {
    bool removed = false;
    if (IsStringArgument(args, count, 0)) {
        std::string url = ArgumentText(args[0]);
        for (auto it = fWaiting.begin(); it != fWaiting.end(); ++it) {
            // Compares the stored address, so an entry added with a relative one is found only
            // under its full form. With duplicates just the first is removed, and the current
            // download is never considered.
            if (it->file && it->file->GetURL() == url) {
                Clear(*it);
                fWaiting.erase(it);
                removed = true;
                // The erase has made the iterator invalid, so the loop must end here.
                break;
            }
        }
    }
    SetBoolResult(result, removed);
    return 0;
}

int VKSDownloaderObject::getQueueEntry(const NPVariant* args, uint32_t count, NPVariant& result) {
    // Only an Int32 index is accepted; a double or a string returns 1, as does an index out of
    // range. Index 0 is the entry that starts next.
    if (!args || count < 1 || args[0].type != NPVariantType_Int32)
        return 1;
    int32_t index = args[0].value.intValue;
    if (index < 0 || index >= static_cast<int32_t>(fWaiting.size()))
        return 1;
    NPObject* object = fWaiting[static_cast<size_t>(index)].record;
    GetFuncs()->retainobject(object);
    SetObjectResult(result, object);
    return 0;
}

void VKSDownloaderObject::StartNext() {
    // Done before the tests below, so the last file is released and currentDownload becomes empty
    // even when the queue is suspended or finished.
    Clear(fCurrent);
    if (fSuspended || fWaiting.empty())
        return;
    // The reference moves along with the entry; popping the front without Clear keeps it from
    // being released twice.
    fCurrent = fWaiting.front();
    fWaiting.pop_front();
    VKSFileObject* file = fCurrent.file;
    fRecord = new HTTP(file->GetURL(), file->GetLocalName(), fCurrent.cookies,
                       file->GetExpectedLength(), this, fCurrent.context);
}

void VKSDownloaderObject::StartAfterNotice() {
    // Lets a page cancel and restart within one callback: cancelDownload clears fRecord,
    // startQueue then only sets the flag, and the next entry starts here once the callback has
    // returned.
    bool start = fStartAfterNotice && !fRecord;
    // Reset before StartNext so that one request starts at most one entry.
    fStartAfterNotice = false;
    if (start)
        StartNext();
}

NPVariant VKSDownloaderObject::FileVariant() const {
    NPVariant file;
    SetVoid(file);
    // The reference is only borrowed, because the arguments of a call stay with the caller; do not
    // release this variant.
    if (fCurrent.record)
        SetObjectResult(file, fCurrent.record);
    return file;
}

void VKSDownloaderObject::Invoke(const NPVariant& callback, std::vector<NPVariant> arguments) {
    NPVariant self;
    SetObjectResult(self, GetNPObject());
    // The page's function gets this downloader as its first argument, ahead of the file and any
    // further values.
    arguments.insert(arguments.begin(), self);
    NPVariant result;
    SetVoid(result);
    // The page may drop the file object meanwhile: the entry's reference keeps it.
    fNotifying = true;
    // The result is released only after a successful call; otherwise there is none to free.
    if (InvokeCallback(callback, arguments.data(), static_cast<uint32_t>(arguments.size()), result))
        ReleaseVariant(result);
    fNotifying = false;
}

void VKSDownloaderObject::HTTPBegin(const std::string& url, uint32_t) {
    PLOG("%s: %s\n", "HTTPBegin", url.c_str());
    if (!fCurrent.file)
        return;
    // Zero makes EntryLength fall back on the expected length until the first progress report
    // brings a real one.
    fCurrent.file->SetContentLength(0);
    fCurrent.file->SetCurrentLength(0);
    fCurrent.file->SetURL(url);
    // Starts the clock for this file's own remaining time, apart from fQueueStartTick, which
    // serves the whole queue.
    fCurrent.beginTick = TickCount();
    Invoke(fCallbacks[kBegin], {FileVariant()});
    StartAfterNotice();
}

void VKSDownloaderObject::HTTPProgress(const std::string&, uint32_t, uint32_t chunk,
                                       int64_t received, int64_t expected, double fraction) {
    PLOG("%s: Bytes: %d, Total So Far: %lld, Total: %lld, Percent: %g\n", "HTTPProgress",
         static_cast<int>(chunk), static_cast<long long>(received),
         static_cast<long long>(expected), fraction);
    VKSFileObject* file = fCurrent.file;
    if (!file)
        return;
    // Stored before the page is called, so percentage and timeRemaining read inside the callback
    // already include this chunk.
    file->SetCurrentLength(static_cast<int32_t>(received));
    file->SetContentLength(static_cast<int32_t>(expected));
    file->SetFraction(fraction);
    int32_t size = file->GetContentLength() ? file->GetContentLength() : file->GetExpectedLength();
    // Uses this file's bytes and time alone. With 1000 of 3900 bytes after 120 ticks it stores 6
    // seconds.
    file->SetTimeRemaining(SecondsLeft(static_cast<double>(size) - static_cast<double>(received),
                                       static_cast<double>(received),
                                       TickCount() - fCurrent.beginTick));
    Invoke(fCallbacks[kProgress], {FileVariant()});
    StartAfterNotice();
}

void VKSDownloaderObject::HTTPRedirect(const std::string& newURL, uint32_t) {
    PLOG("%s: %s\n", "HTTPRedirect", newURL.c_str());
    NPVariant url;
    StringToVariant(newURL.c_str(), url);
    Invoke(fCallbacks[kRedirect], {FileVariant(), url});
    // Unlike the borrowed file variant, the string was made here and has to be freed once the page
    // has seen it.
    ReleaseVariant(url);
    StartAfterNotice();
}

void VKSDownloaderObject::HTTPComplete(const std::string& url, uint32_t) {
    PLOG("%s: %s\n", "HTTPComplete", url.c_str());
    // Cleared before the page is called, so cancelDownload inside the callback finds no transfer
    // to cancel.
    fRecord = nullptr;
    fCurrent.completeTick = TickCount();
    Invoke(fCallbacks[kComplete], {FileVariant()});
    // Tested after the callback, so a file the page adds there still counts as the same run and
    // keeps the byte total; with nothing waiting the total starts again at 0.
    if (!fWaiting.empty() && fCurrent.file)
        fCompletedBytes += fCurrent.file->GetCurrentLength();
    else
        fCompletedBytes = 0;
    // StartNext runs next in any case, so a startQueue made during the callback is already served
    // and must not linger as a second request.
    fStartAfterNotice = false;
    StartNext();
}

void VKSDownloaderObject::HTTPFailed(const std::string& url, uint32_t, const std::string& message,
                                     int32_t code) {
    PLOG("%s: %s\n", "HTTPFailed", url.c_str());
    fRecord = nullptr;
    NPVariant text;
    StringToVariant(message.c_str(), text);
    NPVariant number;
    SetIntResult(number, code);
    // The page receives the downloader, the file, the message and the code, in that order.
    Invoke(fCallbacks[kFailed], {FileVariant(), text, number});
    ReleaseVariant(text);
    // The failed file's bytes are not added to the total. While entries wait, the bytes of earlier
    // files are kept.
    if (fWaiting.empty())
        fCompletedBytes = 0;
    fStartAfterNotice = false;
    // A failure does not stop the queue: the next entry starts unless the page suspended it.
    StartNext();
}
