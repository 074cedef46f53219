// The plug-in's transport. A `HTTP` record downloads one URL into the
// downloads folder on the main loop through its `Downloader`, resumes a file
// an earlier attempt left incomplete (a "Range" request, a partial answer
// joined at its start), reports to an `HTTPNotification` sink, and records in
// a process-wide registry which local file each URL went to. `HTTPGetSync`
// fetches a body synchronously.
//
// Downloads from the maker's own hosts always go over HTTPS (certificates are
// verified by the web layer); downloaded paths never leave the downloads
// folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class HTTP;
class ZFWebRequest;

// The sink of a record's notices, all on the main loop.
class HTTPNotification {
public:
    virtual ~HTTPNotification() = default;
    // The download began.
    virtual void HTTPBegin(const std::string& url, uint32_t context) = 0;
    // A chunk arrived; counters cover the current response only.
    virtual void HTTPProgress(const std::string& url, uint32_t context, uint32_t chunk,
                              int64_t received, int64_t expected, double fraction) = 0;
    // The download failed; the record is gone when this returns.
    virtual void HTTPFailed(const std::string& url, uint32_t context, const std::string& message,
                            int32_t code) = 0;
    // The download finished; the record is gone when this returns.
    virtual void HTTPComplete(const std::string& url, uint32_t context) = 0;
    // A request is about to go out: the first one, then one per redirect.
    virtual void HTTPRedirect(const std::string& newURL, uint32_t context) = 0;
};

// Error codes of failures that are not HTTP statuses (an HTTP status of 400
// or more fails with the status itself as its code).
enum HTTPErrorCode : int32_t {
    kHTTPErrorUnknown = -1,
    kHTTPErrorBadURL = -1000,
    kHTTPErrorTimedOut = -1001,
    kHTTPErrorCutShort = -1005, // the connection ended before the announced length
    kHTTPErrorCannotWriteFile = -3000,
};

class Downloader {
public:
    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    void setOwner(HTTP* owner) { fOwner = owner; }
    // Starts the download; the local path, or empty text (nothing started)
    // when the URL cannot be parsed or its path would leave the downloads folder.
    std::string startDownloadingURL(const std::string& url, const std::string& localName,
                                    const std::string& cookies, int32_t guessedLength);
    // The local path of a URL (already escaped) with an optional local name;
    // creates its folders when asked. Empty when the URL does not parse or the
    // path would leave the downloads folder.
    static std::string getLocalFileName(const std::string& escapedURL, const std::string& localName,
                                        bool createDirectory);
    // Stops the transfer and places what has arrived; no notice follows.
    void cancel();

    // State, for the curious (tests).
    int32_t guessedLength() const { return fGuessedLength; }
    int64_t totalLength() const { return fTotalLength; }
    int64_t expectedLength() const { return fExpectedLength; }
    const std::string& desiredFile() const { return fDesiredFile; }
    const std::string& downloadedFile() const { return fDownloadedFile; }
    bool downloadingWholeFile() const { return fDownloadingWholeFile; }
    int64_t contentStart() const { return fContentStart; }
    int64_t contentEnd() const { return fContentEnd; }
    int64_t contentTotal() const { return fContentTotal; }

private:
    static void OnResponse(ZFWebRequest* request, void* refcon);
    static void OnData(ZFWebRequest* request, const char* bytes, unsigned long length,
                       void* refcon);
    static void OnComplete(ZFWebRequest* request, void* refcon);
    static void OnBeginTask(void* refcon);

    void SendRequest(const std::string& url);
    void DropRequest();
    bool EnsureBegun(); // false when the record went away meanwhile
    void downloadDidBegin();
    void didReceiveResponse(ZFWebRequest* request);
    bool didCreateDestination();
    void didReceiveDataOfLength(const char* bytes, unsigned long length);
    bool willSendRequest(const std::string& url);
    void downloadDidFinish();
    void didFailWithError(const std::string& message, int32_t code);
    void cleanupDownload();
    void CloseOutput();

    int32_t fGuessedLength = 0;
    int64_t fTotalLength = 0;
    int64_t fExpectedLength = 0;
    HTTP* fOwner = nullptr;
    ZFWebRequest* fRequest = nullptr;
    std::string fDesiredFile;
    std::string fDownloadedFile;
    bool fDownloadingWholeFile = true;
    int64_t fContentStart = 0;
    int64_t fContentEnd = 0;
    int64_t fContentTotal = 0;

    // How the transfer goes.
    std::string fCurrentURL;
    std::string fCookies;
    std::string fRange;
    int fOutput = -1;
    int fHops = 0;
    bool fBegan = false;
    unsigned fBeginTask = 0;
    bool fResponseSeen = false;
    enum class Answer { kNone, kBody, kRedirect, kHTTPError } fAnswer = Answer::kNone;
    std::string fWriteError;
    // Cleared by the destructor, so a notice's caller can tell that the
    // receiver cancelled the record from inside it.
    std::shared_ptr<bool> fAlive;
};

class HTTP {
public:
    // Starts downloading `url` and registers the local path (empty when the
    // URL cannot be used, in which case a failure notice follows on the main
    // loop). The record frees itself after its last notice; the starter keeps
    // the pointer only to cancel it.
    HTTP(const std::string& url, const std::string& localName, const std::string& cookies,
         int32_t guessedLength, HTTPNotification* sink, uint32_t context);
    ~HTTP();
    HTTP(const HTTP&) = delete;
    HTTP& operator=(const HTTP&) = delete;

    // Stops the download and frees the record; no notice follows.
    static void Cancel(HTTP* record);
    // Clears the sink first, then Cancel.
    static void CancelSilently(HTTP* record);

    void downloadRedirect(const std::string& newURL);
    // Both notify the sink, then free the record.
    void downloadFailed(const std::string& message, int32_t code);
    void downloadComplete();

    const std::string& GetURL() const { return fURL; }
    const std::string& GetCookies() const { return fCookies; }
    Downloader* GetDownloader() const { return fDownloader; }
    HTTPNotification* GetSink() const { return fSink; }
    uint32_t GetContext() const { return fContext; }

    // Seconds without progress after which a download fails (30).
    static void SetTimeout(int seconds);
    static int GetTimeout();

private:
    static void OnBadURL(void* refcon);

    Downloader* fDownloader;
    std::string fURL;
    std::string fCookies;
    int32_t fGuessedLength;
    uint32_t fContext;
    HTTPNotification* fSink;
    unsigned fFailTask = 0;
};

// The local path that the latest download of exactly this URL text went to;
// empty when it was never downloaded in this process.
std::string GetDownloadedFilePath(const std::string& url);
// The path a download of the URL with that local name would write, without
// starting anything or creating folders; empty when the URL cannot be used.
std::string GetDownloadPathForURL(const std::string& url, const std::string& localName);
// GET the URL on the calling thread (over HTTPS for the maker's hosts); the
// body bytes whatever the status, empty when nothing came back.
std::string HTTPGetSync(const std::string& url);

// The URL with every byte that may not stand in a URL percent-escaped
// (existing escapes are kept).
std::string EscapeURL(const std::string& url);
// An http URL to one of the maker's hosts becomes https.
std::string SecureMakerURL(const std::string& url);
