// ZFWebRequest: the one HTTP client object of the engine. A request holds the
// URL, method, headers, form data or files, builds the body, adds the cookies
// of a cookie jar, and keeps the status, the response headers and the result
// text. The platform's web session (ZepWebSession) carries it over the network
// and calls Complete when the answer is in. Asynchronous answers are delivered
// later, on the thread that sent the request, from its pending-completion list.
#pragma once

#include "ZFBuffer.h"
#include "ZFLogger.h"
#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

class ZFCookieJar;
class ZFURL;
class ZepWebSession;

class ZFWebRequest {
public:
    struct PostFile {
        ZFString name; // the form field
        ZFString path; // the file to send; only its last component goes out as its name
    };

    // The completion object of an asynchronous send.
    class Callback : public ZRK::Retainable {
    public:
        virtual void OnComplete(ZFWebRequest* request) = 0;
    };

    using CompletionFunction = void (*)(ZFWebRequest* request, void* refcon);
    // Told when a response arrives and, on asynchronous sends, as its body
    // comes in; the reference constant is the completion's.
    using ProgressFunction = void (*)(ZFWebRequest* request, void* refcon);
    // Told of each piece of the answer's body as it arrives, in both send
    // forms; the request then keeps no body (its result text stays empty).
    using DataFunction = void (*)(ZFWebRequest* request, const char* bytes, unsigned long length,
                                  void* refcon);

    // Where PrepareURLRequest puts the outgoing headers. Setting a name replaces
    // an earlier value of that name regardless of case.
    class HeaderSink {
    public:
        virtual ~HeaderSink() = default;
        virtual void SetHeader(const ZFString& name, const ZFString& value) = 0;
    };

    // Header names are keyed by their exact bytes.
    struct NameOrder {
        bool operator()(const ZFString& a, const ZFString& b) const {
            return std::strcmp(a.c_str(), b.c_str()) < 0;
        }
    };
    using HeaderMap = std::map<ZFString, ZFString, NameOrder>;
    using ResponseHeaderMap = std::multimap<ZFString, ZFString, NameOrder>;

    ZFWebRequest();
    virtual ~ZFWebRequest();
    ZFWebRequest(const ZFWebRequest&) = delete;
    ZFWebRequest& operator=(const ZFWebRequest&) = delete;

    // The request's own count: starts at 1, the last release destroys it.
    void Retain() { ++fRetainCount; }
    void Release();
    uint32_t GetRetainCount() const { return fRetainCount; }

    // --- filling a request ---
    // Blanks become "%20"; nothing else is encoded.
    void SetURL(const ZFString& url);
    // Upper-cased; anything but POST, GET, OPTIONS, HEAD, PUT and DELETE clears
    // the method, which then follows from the body (POST) or its absence (GET).
    void SetMethod(const ZFString& method);
    void SetTimeout(int seconds) { fTimeout = seconds; }
    void SetOutputFile(const ZFString& path) { fOutputFile = path; }
    void SetPostData(const ZFString& text) { fPostData = text; }
    void AddPostFile(const PostFile& file) { fPostFiles.push_back(file); }
    // "Cookie" (any case) accumulates values joined by "; "; other names
    // replace. False, and nothing stored, when the name is empty or holds a
    // blank or a colon, or the name or value holds a line break.
    bool SetRequestHeader(const ZFString& name, const ZFString& value);
    bool SetHeaderValue(const ZFString& name, const ZFString& value, bool replace);

    void SetCookieJar(ZFCookieJar* jar) { fCookieJar = jar; }
    void SetLogger(const ZRK::SmartPtr<ZFLogger>& logger) { fLogger = logger; }
    void SetFollowRedirects(bool follow) { fFollowRedirects = follow; }
    // Whether a body of the encrypted private type may be decrypted.
    void SetTrustPrivateContent(bool trust) { fTrustPrivate = trust; }
    // Null for none.
    void SetProgressCallback(ProgressFunction fn) { fProgressFn = fn; }
    // Null for none: the body is collected as the result.
    void SetDataFunction(DataFunction fn, void* refcon) {
        fDataFn = fn;
        fDataRefcon = refcon;
    }

    const ZFString& GetURL() const { return fURL; }
    const ZFString& GetOutputFile() const { return fOutputFile; }
    const ZFString& GetPostData() const { return fPostData; }
    const std::vector<PostFile>& GetPostFiles() const { return fPostFiles; }
    const HeaderMap& GetRequestHeaders() const { return fRequestHeaders; }
    int GetTimeout() const { return fTimeout; }
    bool GetFollowRedirects() const { return fFollowRedirects; }
    bool GetTrustPrivateContent() const { return fTrustPrivate; }
    ZFCookieJar* GetCookieJar() const { return fCookieJar; }
    bool IsAsync() const { return fAsync; }
    bool IsActive() const { return fActive != 0; }
    void* GetRefcon() const { return fRefcon; }

    // --- sending ---
    // Returns when the answer is complete or the request failed.
    void Send();
    // Completion goes to the virtual OnComplete.
    void SendAsync();
    void SendAsync(const ZRK::SmartPtr<Callback>& object);
    void SendAsync(CompletionFunction fn, void* refcon);
    // Only while active: no completion follows.
    void Cancel();
    // Cancel, then clear URL, data, output file, method, headers, files and the
    // outcome; time-out 60 again. Jar, logger, flags and completion targets stay.
    void Reset();
    // Called by the web session once per finished (or failed) exchange.
    void Complete(const ZFString& result);

    // --- the outcome ---
    int GetStatus() const { return fStatus; }
    bool HasError() const { return fError != 0; }
    // The body text for an error-free 200; otherwise "Could not load URL", or
    // "Could not load URL with POST" for a POST.
    ZFString GetResult() const;
    // The stored text, whatever the status.
    const ZFString& GetResultText() const { return fResult; }
    // Why the exchange failed ("Connection failed: ..."), empty otherwise.
    const ZFString& GetErrorText() const { return fErrorText; }
    // The method that goes out: the one set, else POST with data or files, else GET.
    ZFString GetMethod() const;
    // First value whose name matches without regard to case; empty when none.
    ZFString GetResponseHeader(const ZFString& name) const;
    // "*" gives every header as "name:value"; otherwise every value of the name.
    void GetResponseHeaders(const ZFString& name, std::vector<ZFString>& out) const;
    const ResponseHeaderMap& GetResponseHeaderMap() const { return fResponseHeaders; }
    // Content-Length of the answer, -1 without one; Content-Type as sent.
    long GetContentLength() const { return fContentLength; }
    const ZFString& GetContentType() const { return fContentType; }
    // Body bytes of the current response received so far.
    long GetBytesReceived() const { return fBytesReceived; }
    // What the last progress report said ("HTTP response 200 received",
    // "Received 512 bytes").
    const ZFString& GetProgressText() const { return fProgressText; }

    // Puts the request's headers and the jar's cookies for `url` on the
    // outgoing request, after the session has set its own.
    void PrepareURLRequest(HeaderSink& sink, const ZFURL& url) const;

    // The body of an implicit POST: "application/x-www-form-urlencoded" data,
    // or a "multipart/form-data" body with fields and files. False (logged when
    // a logger is set) when the data is malformed or a file cannot be read.
    bool BuildPostBody(ZFString& contentType, ZFBuffer& body) const;

    // --- process-wide ---
    // Creates the per-thread slot of the pending lists. Safe to call again.
    static void Initialize();
    static bool IsOnline() { return true; }
    // Drains the calling thread's pending list, telling each owner in turn.
    static void DeliverCompletions();
    static void OnCompletionEvent(void* refcon);
    static void FreeCompletionList(void* list);
    // Number of requests waiting on the calling thread's list.
    static size_t GetPendingCount();

    // The two private content types, matched whole and with case.
    static const char* const kPrivateOctetStreamType;
    static const char* const kPrivateEncryptedType;
    // The private body's first byte selects one of ten response keys; the rest
    // is RC4 under the key derived from that entry. Empty for a bad selector.
    static ZFBuffer DecryptResponse(const ZFBuffer& body);
    // The ten response key texts. They are deployment data, compiled in from
    // the build setting TESSELLAR_RESPONSE_KEYS; this replaces them (tests).
    static void SetResponseKeys(const std::vector<ZFString>& keys);

    // One row of the MIME type table: a type and its file extensions, separated
    // by "," without blanks.
    struct MIMEType {
        const char* type;
        const char* extensions;
    };
    static const MIMEType MIMETypes[];
    static const unsigned long kMIMETypeCount;

    // The content type of a file by its extension (the text after the last
    // "."), compared without case; "application/octet-stream" when unknown.
    static ZFString GetMIMEType(const ZFString& path);

protected:
    // The completion of a request sent without function or object.
    virtual void OnComplete() {}

private:
    friend class ZepWebSession;

    void Start();
    void StartAsync();
    void FailToStart();
    void StoreResponseCookies();
    void ReleaseConnection();

    ZFString fMethod;
    ZFString fURL;
    ZFString fOutputFile;
    ZFString fPostData;
    int32_t fStatus = 0;
    int32_t fError = 0;
    int32_t fTimeout = 60;
    ZFString fResult;
    uint32_t fRetainCount = 1;
    int32_t fActive = 0;
    bool fFollowRedirects = true;
    bool fTrustPrivate = false;
    ZFCookieJar* fCookieJar = nullptr;
    ZRK::SmartPtr<ZFLogger> fLogger;
    bool fAsync = false;
    HeaderMap fRequestHeaders;
    ResponseHeaderMap fResponseHeaders;
    CompletionFunction fCompletionFn = nullptr;
    void* fRefcon = nullptr;
    ZRK::SmartPtr<Callback> fCompletionObject;
    ZepWebSession* fConnection = nullptr;
    std::vector<PostFile> fPostFiles;
    ProgressFunction fProgressFn = nullptr;
    DataFunction fDataFn = nullptr;
    void* fDataRefcon = nullptr;

    // Filled by the web session.
    ZFString fProgressText;
    long fBytesReceived = 0;
    ZFString fErrorText;
    ZFString fContentType;
    long fContentLength = -1;
    ZFString fResponseURL; // where the answer came from, after redirects
};
