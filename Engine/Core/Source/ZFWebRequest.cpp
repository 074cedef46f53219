// ZFWebRequest: filling, sending, completing and delivering web requests. The
// network side is the platform's web session (ZepWebSession).
#include "ZFWebRequest.h"
#include "ZFCookieJar.h"
#include "ZFFileUtils.h"
#include "ZFPath.h"
#include "ZFThreadLocal.h"
#include "ZFTimer.h"
#include "ZFURL.h"
#include "ZepAppMessages.h"
#include "ZepDigest.h"
#include "ZepWebSession.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

#include "ZFResponseKeys.inc"

// Carries a web request from its settings to its answer. A send form sets the mode and Start
// builds any implied POST body and opens a platform session. Complete stores the result and
// cookies; for an asynchronous request it also retains the request and queues it on the calling
// thread's list. DeliverCompletions later empties that list and calls the owner back, while Cancel
// can withdraw a request still queued on its own thread. The last part decodes encrypted answers
// with a key table shared by all threads under a mutex.
const char* const ZFWebRequest::kPrivateOctetStreamType = "xapplication/zrk-octet-stream";
const char* const ZFWebRequest::kPrivateEncryptedType = "xapplication/zrk-encrypted";

namespace {

// BuildPostBody puts "--" before this for each part and adds a further "--" after it for the
// closing line, so the header value and the body must both take it from here.
const char* const kBoundary = "Part-Boundary";
const char* const kCouldNotLoad = "Could not load URL";
const char* const kCouldNotLoadPost = "Could not load URL with POST";

// The comparison is against upper-case names, so the caller converts first, as SetMethod does.
bool IsKnownMethod(const ZFString& m) {
    static const char* const methods[] = {"POST", "GET", "OPTIONS", "HEAD", "PUT", "DELETE"};
    for (const char* known : methods)
        if (m == known)
            return true;
    return false;
}

bool HasLineBreak(const ZFString& s) {
    return std::strpbrk(s.c_str(), "\r\n") != nullptr;
}

// Splits at every separator, keeping empty pieces.
std::vector<std::string> Split(const std::string& text, char separator) {
    // There is at least one piece even for empty text, so callers may read element 0 without a
    // check. "a&&b" split at '&' gives "a", "" and "b".
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        pieces.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return pieces;
        start = at + 1;
    }
}

// A name inside a quoted header parameter: a double quote would end it early.
std::string QuoteSafe(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"')
            out += "%22";
        else
            out += c;
    }
    return out;
}

// --- the pending-completion lists ---

using CompletionList = std::deque<ZFWebRequest*>;

// Created once and not deleted here, so a request destroyed late can still look up its thread's
// list through ListSlot.
ZFThreadLocal* sListSlot = nullptr;
std::once_flag sListSlotOnce;

ZFThreadLocal& ListSlot() {
    std::call_once(sListSlotOnce,
                   [] { sListSlot = new ZFThreadLocal(&ZFWebRequest::FreeCompletionList); });
    return *sListSlot;
}

// Creating the list also registers the delivery handler on the same thread's event target, so a
// thread that has a list also has the handler that empties it. Code that only wants to look uses
// ListSlot().Get(), which creates neither.
CompletionList& GetCompletionList() {
    ZFThreadLocal& slot = ListSlot();
    auto* list = static_cast<CompletionList*>(slot.Get());
    if (!list) {
        list = new CompletionList;
        slot.Set(list);
        ZFEventTarget::GetCurrent()->AddHandler(1, 2, &ZFWebRequest::OnCompletionEvent, nullptr);
    }
    return *list;
}

// --- the response keys ---

std::mutex sKeyMutex;

// Callers hold sKeyMutex while they use the returned table, because SetResponseKeys can rewrite it
// from another thread.
std::vector<std::string>& ResponseKeys() {
    static std::vector<std::string> keys = [] {
        std::vector<std::string> k = Split(kBuiltInResponseKeys, ';');
        // Exactly ten entries, so every selector from 0 to 9 that DecryptResponse accepts is a
        // valid index; missing entries become empty strings.
        k.resize(10);
        return k;
    }();
    return keys;
}

} // namespace

// ---------------------------------------------------------------------------

ZFWebRequest::ZFWebRequest() = default;

ZFWebRequest::~ZFWebRequest() {
    // An owner that forgot to cancel (a request on the stack, say) must not
    // leave a pointer to freed memory in the pending list.
    if (auto* list = static_cast<CompletionList*>(ListSlot().Get()))
        list->erase(std::remove(list->begin(), list->end(), this), list->end());
    ReleaseConnection();
}

// The request may be gone when this returns, so a caller without a reference of its own must not
// touch it afterwards.
void ZFWebRequest::Release() {
    if (--fRetainCount == 0)
        delete this;
}

void ZFWebRequest::ReleaseConnection() {
    if (fConnection) {
        ZepWebSession* connection = fConnection;
        // Cleared before the session is cancelled, so a nested call during the cancel finds null
        // and cannot release the same session twice.
        fConnection = nullptr;
        ZepCancelWebSession(connection);
        ZepReleaseWebSession(connection);
    }
}

void ZFWebRequest::SetURL(const ZFString& url) {
    fURL = url;
    // ZFURL does not parse text with blanks, and host, path and scheme would then come back empty.
    // "/a b" is stored as "/a%20b".
    fURL.replace(ZFString(" "), ZFString("%20"));
}

// Case does not matter: "put" is stored as "PUT". An unknown name such as "PATCH" clears the
// method, and GetMethod then works it out from the post data and files.
void ZFWebRequest::SetMethod(const ZFString& method) {
    ZFString upper = method;
    upper.to_upper();
    if (IsKnownMethod(upper))
        fMethod = upper;
    else
        fMethod.clear();
}

bool ZFWebRequest::SetRequestHeader(const ZFString& name, const ZFString& value) {
    // Cookie values add up, while any other header replaces its earlier value. Setting Cookie to
    // "a=1" and then "b=2" leaves "a=1; b=2".
    return SetHeaderValue(name, value, name.compare("Cookie", ZFString::kCaseInsensitive) != 0);
}

bool ZFWebRequest::SetHeaderValue(const ZFString& name, const ZFString& value, bool replace) {
    // A line break would let the caller's text start a header or a body of its
    // own; a blank or a colon cannot be part of a field name, and the HTTP
    // library would drop such a header without a word.
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
        std::strpbrk(name.c_str(), " \t:") != nullptr)
        return false;
    ZFString old;
    auto it = fRequestHeaders.find(name);
    if (it != fRequestHeaders.end()) {
        if (!replace)
            old = it->second;
        // The entry is removed and inserted again, because assigning to an existing map entry
        // would keep the old key's spelling. The old value was copied out first if it is to be
        // joined.
        fRequestHeaders.erase(it);
    }
    ZFString joined = value;
    if (!old.empty()) {
        joined = old;
        joined += ZFString("; ");
        joined += value;
    }
    fRequestHeaders[name] = joined;
    return true;
}

// A method that was set wins; otherwise any post data or file makes the request a POST.
ZFString ZFWebRequest::GetMethod() const {
    if (!fMethod.empty())
        return fMethod;
    if (!fPostFiles.empty() || !fPostData.empty())
        return ZFString("POST");
    return ZFString("GET");
}

ZFString ZFWebRequest::GetResult() const {
    // Only status 200 counts as success here: a 204 answer gives the could-not-load text even when
    // fError is 0.
    if (fError == 0 && fStatus == 200)
        return fResult;
    return ZFString(GetMethod() == "POST" ? kCouldNotLoadPost : kCouldNotLoad);
}

ZFString ZFWebRequest::GetResponseHeader(const ZFString& name) const {
    for (const auto& [key, value] : fResponseHeaders)
        if (key.compare(name, ZFString::kCaseInsensitive) == 0)
            return value;
    return ZFString();
}

void ZFWebRequest::GetResponseHeaders(const ZFString& name, std::vector<ZFString>& out) const {
    out.clear();
    // With "*" each entry comes back as "Name:value", without a blank after the colon; with a real
    // name only the values come back, one for each matching entry.
    bool all = name == "*";
    for (const auto& [key, value] : fResponseHeaders) {
        if (all) {
            ZFString line = key;
            line += ZFString(":");
            line += value;
            out.push_back(line);
        } else if (key.compare(name, ZFString::kCaseInsensitive) == 0) {
            out.push_back(value);
        }
    }
}

// --- sending ---------------------------------------------------------------

void ZFWebRequest::Send() {
    if (fActive)
        Cancel();
    // Must be set before Start, since Complete reads it to decide whether to queue a delivery, and
    // a failed start reaches Complete inside Start.
    fAsync = false;
    fActive = 1;
    Start();
    fActive = 0;
}

void ZFWebRequest::StartAsync() {
    if (fActive)
        Cancel();
    // Stays 1 until DeliverCompletions or Cancel clears it. Cancel ignores a request with any
    // other value, so one waiting in the list must still be marked active.
    fActive = 1;
    fAsync = true;
    Start();
}

void ZFWebRequest::SendAsync() {
    // All three targets are set on each send, so a callback left from an earlier send cannot fire.
    // With none set, delivery calls the request's own OnComplete.
    fCompletionFn = nullptr;
    fRefcon = nullptr;
    fCompletionObject = nullptr;
    StartAsync();
}

void ZFWebRequest::SendAsync(const ZRK::SmartPtr<Callback>& object) {
    fCompletionFn = nullptr;
    fRefcon = nullptr;
    fCompletionObject = object;
    StartAsync();
}

void ZFWebRequest::SendAsync(CompletionFunction fn, void* refcon) {
    fCompletionObject = nullptr;
    fCompletionFn = fn;
    fRefcon = refcon;
    StartAsync();
}

void ZFWebRequest::Start() {
    if (!fURL.contains("://")) {
        ZFString prefixed("http://");
        prefixed += fURL;
        fURL = prefixed;
    }
    // A new exchange replaces whatever is left of the previous one.
    ReleaseConnection();
    fError = 0;
    fErrorText.clear();

    // A body is built only when no method was set and there is post data or a file. With a method
    // set, the session is started with a null body.
    if (fMethod.empty() && GetMethod() == "POST") {
        ZFString contentType;
        ZFBuffer body;
        if (!BuildPostBody(contentType, body)) {
            FailToStart();
            return;
        }
        // Replaces the value of an earlier send, so sending again does not pile up types. It goes
        // in before the session starts because PrepareURLRequest copies the header map.
        SetRequestHeader("Content-Type", contentType);
        fConnection = ZepStartWebSession(this, fRefcon, &body);
    } else {
        fConnection = ZepStartWebSession(this, fRefcon, nullptr);
    }
    if (!fConnection)
        FailToStart();
}

// A request that cannot go out completes at once as failed, so an owner
// waiting for an asynchronous answer still hears back.
void ZFWebRequest::FailToStart() {
    // With status 0 and no headers, Complete stores no cookies from an earlier answer, and
    // GetResult reports failure.
    fError = 1;
    fStatus = 0;
    fResponseHeaders.clear();
    Complete(ZFString(kCouldNotLoad));
}

void ZFWebRequest::Cancel() {
    if (fActive != 1)
        return;
    // Only the calling thread's list is searched. The request is in it at most once per
    // completion, and the loop must stop after the erase because the iterator is no longer valid.
    if (auto* list = static_cast<CompletionList*>(ListSlot().Get())) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (*it == this) {
                list->erase(it);
                Release(); // the list's reference; the owner still holds one
                break;
            }
        }
    }
    // The session is cancelled but still held; the next Start or the destructor releases it.
    if (fConnection)
        ZepCancelWebSession(fConnection);
    fActive = 0;
}

void ZFWebRequest::Reset() {
    // Comes first, so a queued completion is withdrawn before the fields are emptied. The callback
    // targets, cookie jar and logger are kept.
    Cancel();
    fURL.clear();
    fPostData.clear();
    fOutputFile.clear();
    fMethod.clear();
    fTimeout = 60;
    fStatus = 0;
    fError = 0;
    fResult.clear();
    fErrorText.clear();
    fContentType.clear();
    fContentLength = -1;
    fResponseURL.clear();
    fRequestHeaders.clear();
    fResponseHeaders.clear();
    fPostFiles.clear();
}

// On false the body may be partly filled and must not be sent; Start then completes the request as
// failed.
bool ZFWebRequest::BuildPostBody(ZFString& contentType, ZFBuffer& body) const {
    body.Clear();
    if (fPostData.empty() && fPostFiles.empty())
        return false;
    // Without files the post data goes out unchanged as a form body. One file is enough to switch
    // to multipart, where the post data is cut into fields.
    if (fPostFiles.empty()) {
        contentType = "application/x-www-form-urlencoded";
        body.Assign(fPostData.c_str(), fPostData.size());
        return true;
    }

    contentType = ZFString("multipart/form-data; boundary=") + ZFString(kBoundary);
    const std::string boundaryLine = std::string("--") + kBoundary + "\r\n";
    if (!fPostData.empty()) {
        // "a&b=2" gives field a with an empty value and field b with "2". "a=1&&b=2" fails on its
        // empty piece, and "a=b=c" fails because it splits into three parts.
        for (const std::string& piece : Split(fPostData.c_str(), '&')) {
            std::vector<std::string> parts = Split(piece, '=');
            // A piece without "=" ("a" in "a&b=2") is a field with an empty value.
            if (piece.empty() || parts[0].empty() || parts.size() > 2 ||
                parts[0].find_first_of("\r\n") != std::string::npos) {
                if (fLogger)
                    fLogger->LogError("POST data seems malformed");
                return false;
            }
            std::string part = boundaryLine + "Content-Disposition: form-data; name=\"" +
                               QuoteSafe(parts[0]) + "\"\r\n\r\n" +
                               (parts.size() > 1 ? parts[1] : std::string()) + "\r\n";
            body.Append(part.data(), part.size());
        }
    }
    for (const PostFile& file : fPostFiles) {
        ZFString leaf = ZFPath(file.path).leaf();
        if (HasLineBreak(file.name) || HasLineBreak(leaf)) {
            if (fLogger)
                fLogger->LogError("POST file '%s' cannot be sent under that name.",
                                  file.path.c_str());
            return false;
        }
        ZFBuffer data;
        // An empty file is refused in the same way as an unreadable one, and it fails the whole
        // body, not just its own part.
        if (!ZepReadBinaryFile(file.path, data) || data.GetLength() == 0) {
            if (fLogger)
                fLogger->LogError("POST file '%s' does not exist or is unreadable.",
                                  file.path.c_str());
            return false;
        }
        std::string header = boundaryLine + "Content-Disposition: form-data; name=\"" +
                             QuoteSafe(file.name.c_str()) + "\"; filename=\"" +
                             QuoteSafe(leaf.c_str()) +
                             "\"\r\nContent-Type: " + GetMIMEType(file.path).c_str() + "\r\n\r\n";
        body.Append(header.data(), header.size());
        body.Append(data);
        body.Append("\r\n", 2);
    }
    std::string closing = std::string("--") + kBoundary + "--\r\n";
    body.Append(closing.data(), closing.size());
    return true;
}

void ZFWebRequest::PrepareURLRequest(HeaderSink& sink, const ZFURL& url) const {
    ZFString host = url.GetHostName();
    ZFString path = url.GetURLPath();
    if (path.empty())
        path = "/";
    bool secure = url.GetScheme().compare("https", ZFString::kCaseInsensitive) == 0;
    ZFString cookies;
    if (fCookieJar)
        cookies = fCookieJar->GetCookieHeader(host, path, secure);

    // Jar cookies are added to the first Cookie header found, so one header carries both: "a=1"
    // from the caller and "b=2" from the jar give "a=1;b=2". With no such header they get one of
    // their own.
    bool cookiesPlaced = false;
    for (const auto& [name, value] : fRequestHeaders) {
        if (!cookiesPlaced && !cookies.empty() &&
            name.compare("Cookie", ZFString::kCaseInsensitive) == 0) {
            ZFString joined = value;
            joined += ZFString(";");
            joined += cookies;
            sink.SetHeader(name, joined);
            cookiesPlaced = true;
        } else {
            sink.SetHeader(name, value);
        }
    }
    if (!cookiesPlaced && !cookies.empty())
        sink.SetHeader("Cookie", cookies);
}

// The cookies of the answer belong to the address that gave it: after a
// redirect that is the last hop, not the address first asked.
void ZFWebRequest::StoreResponseCookies() {
    if (fStatus != 200 || !fCookieJar)
        return;
    ZFURL url(fResponseURL.empty() ? fURL : fResponseURL);
    ZFString host = url.GetHostName();
    ZFString path = url.GetURLPath();
    std::vector<ZFString> values;
    // Each Set-Cookie entry is handed to the jar separately, with the host and path of the
    // answering address.
    GetResponseHeaders("Set-Cookie", values);
    for (const ZFString& value : values)
        fCookieJar->SetCookieFromHeader(value, host, path);
}

// --- completion and delivery -------------------------------------------------

void ZFWebRequest::Complete(const ZFString& result) {
    // Both send forms keep the cookies of a good answer.
    StoreResponseCookies();
    fResult = result;
    if (!fAsync) {
        // A synchronous request ends here: nothing is queued and no callback runs, so the sender
        // reads the answer from the request itself.
        fActive = 0;
        return;
    }
    // This is the list of the thread running Complete, so delivery and Cancel must happen on that
    // same thread to find the request. The Retain below is the list's reference, given up by
    // delivery, Cancel or the thread's clean-up.
    CompletionList& list = GetCompletionList();
    Retain();
    list.push_back(this);
    ZepPostWebCompletions();
}

void ZFWebRequest::Initialize() {
    // Creates the shared slots ahead of use; repeated calls do no harm.
    ListSlot();
    ZFEventTarget::Initialize();
}

size_t ZFWebRequest::GetPendingCount() {
    auto* list = static_cast<CompletionList*>(ListSlot().Get());
    return list ? list->size() : 0;
}

void ZFWebRequest::DeliverCompletions() {
    CompletionList& list = GetCompletionList();
    // The front is read afresh each round, because a callback may cancel queued requests or add
    // new ones. A request that fails to start inside a callback is delivered by this same loop.
    while (!list.empty()) {
        ZFWebRequest* request = list.front();
        // Takes a reference for the length of the callback before the list's own is dropped, so
        // the owner may release the request from inside its callback.
        request->Retain();
        list.pop_front();
        request->Release();

        // Cleared before the callback, so the callback can send the same request again without
        // Start being preceded by a Cancel.
        request->fActive = 0;
        if (request->fCompletionFn)
            request->fCompletionFn(request, request->fRefcon);
        else if (request->fCompletionObject)
            request->fCompletionObject->OnComplete(request);
        else
            request->OnComplete();
        request->Release();
    }
}

void ZFWebRequest::OnCompletionEvent(void*) {
    DeliverCompletions();
}

// At thread exit pthreads sets the slot to null before calling this. A destructor run by Release
// below therefore finds no list and does not erase from the one being walked.
void ZFWebRequest::FreeCompletionList(void* value) {
    auto* list = static_cast<CompletionList*>(value);
    // Nobody on this (ending) thread will deliver these any more.
    for (ZFWebRequest* request : *list)
        request->Release();
    delete list;
}

// --- private answers ---------------------------------------------------------

void ZFWebRequest::SetResponseKeys(const std::vector<ZFString>& keys) {
    // The table keeps its size: with three keys given, entries 0 to 2 are set and 3 to 9 become
    // empty, and keys beyond the tenth are ignored.
    std::lock_guard<std::mutex> lock(sKeyMutex);
    std::vector<std::string>& table = ResponseKeys();
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = i < keys.size() ? keys[i].c_str() : "";
}

// The first byte picks the key and the rest is the encrypted text, so a 17-byte body gives 16
// bytes. An empty body, a selector outside 0 to 9 or a cipher error gives an empty buffer.
ZFBuffer ZFWebRequest::DecryptResponse(const ZFBuffer& body) {
    if (body.GetLength() == 0)
        return ZFBuffer();
    auto selector = static_cast<signed char>(body[0]);
    if (selector < 0 || selector > 9)
        return ZFBuffer();
    std::string key;
    {
        // The key is copied under the lock, so the decryption itself runs without holding up other
        // threads.
        std::lock_guard<std::mutex> lock(sKeyMutex);
        key = ResponseKeys()[selector];
    }
    // The stored text is not the key itself: low characters are lifted into
    // the printable range first.
    for (char& c : key)
        if (static_cast<unsigned char>(c) < 48)
            c = static_cast<char>(c + 48);
    ZFBuffer out(body.GetLength() - 1);
    out.SetLength(body.GetLength() - 1);
    // A body with only the selector byte skips the cipher and gives an empty result.
    if (out.GetLength() > 0 &&
        RC4Crypt(key.c_str(), reinterpret_cast<const unsigned char*>(body.GetBytes()) + 1,
                 static_cast<int>(out.GetLength()),
                 reinterpret_cast<unsigned char*>(out.GetBytes())) != 0)
        return ZFBuffer();
    std::fill(key.begin(), key.end(), '\0');
    return out;
}
