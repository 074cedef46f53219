// Downloads over the core's web requests, on the main loop. The body of an
// answer goes straight into a file as it arrives; when the target file exists
// already the answer goes into a second file, which `cleanupDownload` then
// moves over the target (a whole answer) or joins into it at the answer's
// start (a partial one). It runs after completion, failure and cancellation
// alike, so whatever has arrived ends up at the target and the next download
// of the URL resumes from it.
#include "HTTP.h"
#include "Linux/PluginPlatform.h"
#include "PluginFiles.h"
#include "PluginLog.h"

#include "ZFURL.h"
#include "ZFWebRequest.h"
#include "ZepPelmoHosts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int sTimeout = 30;
const int kMaxRedirects = 20;

std::map<std::string, std::string>& DownloadedFilePaths() {
    static auto* paths = new std::map<std::string, std::string>;
    return *paths;
}

// The web layer's per-thread delivery of answers; safe to set up again.
void InitializeWebRequests() {
    static bool done = false;
    if (!done) {
        ZFWebRequest::Initialize();
        done = true;
    }
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Only absolute http and https addresses with a host are downloaded.
bool IsUsableURL(const std::string& escaped) {
    ZFURL url{ZFString(escaped.c_str())};
    if (!url.IsParsed() || url.GetHostName().empty())
        return false;
    ZFString scheme = url.GetScheme();
    return scheme.compare("http", ZFString::kCaseInsensitive) == 0 ||
           scheme.compare("https", ZFString::kCaseInsensitive) == 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent escapes decoded; false for an encoded NUL.
bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        if (text[i] == '%' && i + 2 < text.size() && (high = HexValue(text[i + 1])) >= 0 &&
            (low = HexValue(text[i + 2])) >= 0) {
            char c = static_cast<char>(high * 16 + low);
            if (c == '\0')
                return false;
            out += c;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return true;
}

void SplitComponents(const std::string& path, std::vector<std::string>& parts) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
}

bool CopyInto(int to, int64_t offset, int from) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = pwrite(to, buffer + done, n - done, offset);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
            offset += w;
        }
    }
}

// Reads the integer at p, skipping to the next digit first when asked.
int64_t ScanInteger(const char*& p, bool skipToDigit) {
    if (skipToDigit)
        while (*p && !(*p >= '0' && *p <= '9'))
            ++p;
    char* end = nullptr;
    long long value = std::strtoll(p, &end, 10);
    p = end;
    return value;
}

} // namespace

std::string EscapeURL(const std::string& url) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string SecureMakerURL(const std::string& url) {
    if (!StartsWithNoCase(url, "http:"))
        return url;
    ZFURL parsed{ZFString(url.c_str())};
    if (!parsed.IsParsed() || !ZepIsPelmoDomain(parsed.GetHostName()))
        return url;
    return "https:" + url.substr(5);
}

// --- Downloader --------------------------------------------------------------

Downloader::Downloader() : fAlive(std::make_shared<bool>(true)) {}

Downloader::~Downloader() {
    *fAlive = false;
    if (fBeginTask)
        PluginCancelRunLater(fBeginTask);
    DropRequest();
    CloseOutput();
}

void Downloader::DropRequest() {
    if (fRequest) {
        fRequest->Cancel();
        fRequest->Release();
        fRequest = nullptr;
    }
}

void Downloader::CloseOutput() {
    if (fOutput >= 0) {
        close(fOutput);
        fOutput = -1;
    }
}

std::string Downloader::getLocalFileName(const std::string& escapedURL,
                                         const std::string& localName, bool createDirectory) {
    if (!IsUsableURL(escapedURL))
        return std::string();
    ZFURL url{ZFString(escapedURL.c_str())};
    std::string host = url.GetHostName().c_str();
    std::string path;
    if (!Unescape(url.GetURLPath().c_str(), path))
        return std::string();

    std::vector<std::string> parts;
    SplitComponents(host, parts);
    SplitComponents(path, parts);
    if (!localName.empty()) {
        if (!parts.empty())
            parts.pop_back();
        SplitComponents(localName, parts);
    }
    // Normalised, the path must stay inside the downloads folder.
    std::vector<std::string> kept;
    for (const std::string& part : parts) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (kept.empty())
                return std::string();
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    if (kept.empty())
        return std::string();
    std::string local = GetDownloadsFolder();
    if (local.empty())
        return local;
    for (const std::string& part : kept)
        local = AppendPathComponent(local, part);
    if (createDirectory) {
        PLOG("Will output to: %s\n", local.c_str());
        CreateDirectories(local, 1);
    }
    return local;
}

std::string Downloader::startDownloadingURL(const std::string& url, const std::string& localName,
                                            const std::string& cookies, int32_t guessedLength) {
    PLOG("Downloading URL: %s\n", url.c_str());
    fGuessedLength = guessedLength;
    std::string escaped = SecureMakerURL(EscapeURL(url));
    std::string local = getLocalFileName(escaped, localName, true);
    if (local.empty())
        return local;
    fDesiredFile = local;
    fDownloadedFile = local;
    fCookies = cookies;

    struct stat st;
    if (stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        int64_t size = st.st_size;
        if (guessedLength == 0 || size < guessedLength)
            fRange = "bytes = " + std::to_string(size) + "-";
    }
    fBeginTask = PluginRunLater(&Downloader::OnBeginTask, this);
    SendRequest(escaped);
    return local;
}

void Downloader::SendRequest(const std::string& url) {
    DropRequest();
    fCurrentURL = url;
    fResponseSeen = false;
    fAnswer = Answer::kNone;
    fRequest = new ZFWebRequest;
    fRequest->SetURL(ZFString(url.c_str()));
    fRequest->SetTimeout(HTTP::GetTimeout());
    // Redirects are followed here, so that each new request is announced.
    fRequest->SetFollowRedirects(false);
    // Without a cookie text no cookies go out and none are kept: the request
    // has no jar. A text is sent as it stands.
    // A text that the request cannot carry (a line break, bytes that are not
    // UTF-8 text) is left out, as the request layer leaves out any such header.
    if (!fCookies.empty()) {
        try {
            fRequest->SetRequestHeader("Cookie", ZFString(fCookies.c_str(), fCookies.size()));
        } catch (const ZFString::InvalidEncoding&) {
            PLOG("Cookie text is not UTF-8; sent without it\n");
        }
    }
    if (!fRange.empty())
        fRequest->SetRequestHeader("Range", ZFString(fRange.c_str()));
    fRequest->SetProgressCallback(&Downloader::OnResponse);
    fRequest->SetDataFunction(&Downloader::OnData, this);
    fRequest->SendAsync(&Downloader::OnComplete, this);
}

void Downloader::OnBeginTask(void* refcon) {
    auto* self = static_cast<Downloader*>(refcon);
    self->fBeginTask = 0;
    self->EnsureBegun();
}

bool Downloader::EnsureBegun() {
    if (fBegan)
        return true;
    fBegan = true;
    if (fBeginTask) {
        PluginCancelRunLater(fBeginTask);
        fBeginTask = 0;
    }
    std::shared_ptr<bool> alive = fAlive;
    downloadDidBegin();
    if (!*alive)
        return false;
    return willSendRequest(fCurrentURL);
}

void Downloader::downloadDidBegin() {
    PLOG("Download beginning\n");
    if (fOwner && fOwner->GetSink())
        fOwner->GetSink()->HTTPBegin(fOwner->GetURL(), fOwner->GetContext());
}

bool Downloader::willSendRequest(const std::string& url) {
    std::shared_ptr<bool> alive = fAlive;
    if (fOwner)
        fOwner->downloadRedirect(url);
    return *alive;
}

void Downloader::OnResponse(ZFWebRequest* request, void* refcon) {
    auto* self = static_cast<Downloader*>(refcon);
    // The first report of a request is its response; later ones are body pieces.
    if (self->fResponseSeen || request != self->fRequest)
        return;
    self->fResponseSeen = true;
    if (!self->EnsureBegun())
        return;
    int status = request->GetStatus();
    if (IsRedirect(status) && !request->GetResponseHeader("Location").empty()) {
        self->fAnswer = Answer::kRedirect;
    } else if (status < 200 || status > 299) {
        // An error page is not the file: the answer is dropped and the
        // download fails once it is over.
        self->fAnswer = Answer::kHTTPError;
    } else {
        self->fAnswer = Answer::kBody;
        self->didReceiveResponse(request);
        if (!self->didCreateDestination()) {
            self->fWriteError = "The file could not be created";
            self->fRequest->Cancel();
            self->didFailWithError(self->fWriteError, kHTTPErrorCannotWriteFile);
        }
    }
}

void Downloader::didReceiveResponse(ZFWebRequest* request) {
    fTotalLength = 0;
    fExpectedLength = request->GetContentLength();
    PLOG("Received response: %d expected bytes\n", static_cast<int>(fExpectedLength));
    fDownloadingWholeFile = true;
    if (request->GetStatus() != 206)
        return;
    std::string range = request->GetResponseHeader("Content-Range").c_str();
    fDownloadingWholeFile = false;
    size_t blank = range.find(' ');
    if (range.substr(0, blank) != "bytes")
        return;
    // A bare unit names no positions: they stay 0.
    const char* p = range.c_str() + (blank == std::string::npos ? range.size() : blank);
    while (*p == ' ' || *p == '\t')
        ++p;
    fContentStart = ScanInteger(p, false);
    fContentEnd = ScanInteger(p, true);
    fContentTotal = ScanInteger(p, true);
}

bool Downloader::didCreateDestination() {
    CloseOutput();
    if (!FileExists(fDesiredFile)) {
        fOutput =
            open(fDesiredFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        fDownloadedFile = fDesiredFile;
        return fOutput >= 0;
    }
    // The target exists: the answer goes into a new file beside it.
    std::string temp = fDesiredFile + ".XXXXXX";
    fOutput = mkstemp(temp.data());
    if (fOutput < 0)
        return false;
    fchmod(fOutput, 0644);
    fDownloadedFile = temp;
    return true;
}

void Downloader::OnData(ZFWebRequest* request, const char* bytes, unsigned long length,
                        void* refcon) {
    auto* self = static_cast<Downloader*>(refcon);
    if (request != self->fRequest || self->fAnswer != Answer::kBody)
        return;
    self->didReceiveDataOfLength(bytes, length);
}

void Downloader::didReceiveDataOfLength(const char* bytes, unsigned long length) {
    for (unsigned long done = 0; done < length;) {
        ssize_t n = write(fOutput, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            PLOG("Writing %s failed: %s\n", fDownloadedFile.c_str(),
                 n < 0 ? strerror(errno) : "nothing written");
            fRequest->Cancel();
            didFailWithError("The file could not be written", kHTTPErrorCannotWriteFile);
            return;
        }
        done += static_cast<unsigned long>(n);
    }
    fTotalLength += static_cast<int64_t>(length);
    double fraction = static_cast<double>(fTotalLength) / static_cast<double>(fExpectedLength);
    PLOG("Received data: %d bytes, total %lld bytes, %g\n", static_cast<int>(length),
         static_cast<long long>(fTotalLength), fraction);
    if (fOwner && fOwner->GetSink())
        fOwner->GetSink()->HTTPProgress(fOwner->GetURL(), fOwner->GetContext(),
                                        static_cast<uint32_t>(length), fTotalLength,
                                        fExpectedLength, fraction);
}

void Downloader::OnComplete(ZFWebRequest* request, void* refcon) {
    auto* self = static_cast<Downloader*>(refcon);
    if (request != self->fRequest)
        return;
    if (!self->EnsureBegun())
        return;
    int status = request->GetStatus();
    if (request->HasError() || status == 0) {
        std::string message = request->GetErrorText().c_str();
        int32_t code = kHTTPErrorUnknown;
        if (message.find("timed out") != std::string::npos)
            code = kHTTPErrorTimedOut;
        else if (message.find("not valid") != std::string::npos)
            code = kHTTPErrorBadURL;
        self->didFailWithError(message.empty() ? "The download failed" : message, code);
        return;
    }
    if (self->fAnswer == Answer::kRedirect) {
        std::string next = SecureMakerURL(EscapeURL(
            PluginResolveURL(self->fCurrentURL, request->GetResponseHeader("Location").c_str())));
        if (++self->fHops > kMaxRedirects || !IsUsableURL(next)) {
            self->didFailWithError("The redirect leads to an address that cannot be loaded",
                                   kHTTPErrorBadURL);
            return;
        }
        if (!self->willSendRequest(next))
            return;
        self->SendRequest(next);
        return;
    }
    if (self->fAnswer != Answer::kBody) {
        std::string message = "HTTP error " + std::to_string(status);
        const char* reason = request->GetResultText().c_str();
        if (*reason)
            message += std::string(": ") + reason;
        self->didFailWithError(message, status);
        return;
    }
    // An answer that ends before its announced length was cut off, even when
    // the connection closed without an error.
    if (self->fExpectedLength >= 0 && self->fTotalLength < self->fExpectedLength) {
        self->didFailWithError("The connection was cut short", kHTTPErrorCutShort);
        return;
    }
    self->downloadDidFinish();
}

void Downloader::cleanupDownload() {
    CloseOutput();
    if (fDesiredFile == fDownloadedFile)
        return;
    if (fDownloadingWholeFile) {
        RemoveFileIfExists(fDesiredFile);
        rename(fDownloadedFile.c_str(), fDesiredFile.c_str());
    } else {
        // A partial answer is joined at its start; one that starts past the end
        // of what is there would leave a hole of zeros, and is dropped.
        int to = open(fDesiredFile.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        int from = open(fDownloadedFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (to >= 0 && from >= 0 && fstat(to, &st) == 0 && fContentStart >= 0 &&
            fContentStart <= st.st_size)
            CopyInto(to, fContentStart, from);
        if (to >= 0)
            close(to);
        if (from >= 0)
            close(from);
        unlink(fDownloadedFile.c_str());
    }
    fDownloadedFile = fDesiredFile;
}

void Downloader::downloadDidFinish() {
    cleanupDownload();
    DropRequest();
    PLOG("Download succeeded\n");
    if (fOwner)
        fOwner->downloadComplete();
}

void Downloader::didFailWithError(const std::string& message, int32_t code) {
    cleanupDownload();
    DropRequest();
    PLOG("Download failed with error: %s ; %s\n", message.c_str(), fCurrentURL.c_str());
    if (fOwner)
        fOwner->downloadFailed(message, code);
}

void Downloader::cancel() {
    PLOG("Cancelling download\n");
    DropRequest();
    cleanupDownload();
}

// --- HTTP --------------------------------------------------------------------

HTTP::HTTP(const std::string& url, const std::string& localName, const std::string& cookies,
           int32_t guessedLength, HTTPNotification* sink, uint32_t context)
    : fDownloader(new Downloader), fURL(url), fCookies(cookies), fGuessedLength(guessedLength),
      fContext(context), fSink(sink) {
    InitializeWebRequests();
    fDownloader->setOwner(this);
    std::string path = fDownloader->startDownloadingURL(url, localName, cookies, guessedLength);
    DownloadedFilePaths()[url] = path;
    // A URL that cannot be used still ends with a notice, or whoever waits
    // for one (a download queue) would wait for ever.
    if (path.empty())
        fFailTask = PluginRunLater(&HTTP::OnBadURL, this);
}

HTTP::~HTTP() {
    PLOG("Cleaning up: %s\n", "HTTP");
    if (fFailTask)
        PluginCancelRunLater(fFailTask);
    delete fDownloader;
}

void HTTP::OnBadURL(void* refcon) {
    auto* self = static_cast<HTTP*>(refcon);
    self->fFailTask = 0;
    self->downloadFailed("The URL is not valid", kHTTPErrorBadURL);
}

void HTTP::Cancel(HTTP* record) {
    if (!record)
        return;
    record->fDownloader->cancel();
    delete record;
}

void HTTP::CancelSilently(HTTP* record) {
    if (!record)
        return;
    record->fSink = nullptr;
    Cancel(record);
}

void HTTP::downloadRedirect(const std::string& newURL) {
    PLOG("downloadRedirect\n");
    if (fSink)
        fSink->HTTPRedirect(newURL, fContext);
}

void HTTP::downloadFailed(const std::string& message, int32_t code) {
    PLOG("downloadFailed\n");
    HTTPNotification* sink = fSink;
    std::string url = fURL;
    uint32_t context = fContext;
    // The record is gone before the sink hears, so a sink that cancels or
    // starts downloads from inside the notice finds nothing half-done.
    delete this;
    if (sink)
        sink->HTTPFailed(url, context, message, code);
}

void HTTP::downloadComplete() {
    PLOG("downloadComplete\n");
    HTTPNotification* sink = fSink;
    std::string url = fURL;
    uint32_t context = fContext;
    delete this;
    if (sink)
        sink->HTTPComplete(url, context);
}

void HTTP::SetTimeout(int seconds) {
    sTimeout = seconds;
}

int HTTP::GetTimeout() {
    return sTimeout;
}

// --- the registry and synchronous fetches ----------------------------------------

std::string GetDownloadedFilePath(const std::string& url) {
    auto it = DownloadedFilePaths().find(url);
    return it == DownloadedFilePaths().end() ? std::string() : it->second;
}

std::string GetDownloadPathForURL(const std::string& url, const std::string& localName) {
    return Downloader::getLocalFileName(SecureMakerURL(EscapeURL(url)), localName, false);
}

std::string HTTPGetSync(const std::string& url) {
    // What comes from the maker's hosts (the status, the site lists) comes
    // over HTTPS like the downloads.
    std::string escaped = SecureMakerURL(EscapeURL(url));
    if (!IsUsableURL(escaped))
        return std::string();
    InitializeWebRequests();
    std::string body;
    ZFWebRequest request;
    request.SetURL(ZFString(escaped.c_str()));
    request.SetDataFunction(
        [](ZFWebRequest*, const char* bytes, unsigned long length, void* refcon) {
            static_cast<std::string*>(refcon)->append(bytes, length);
        },
        &body);
    request.Send();
    if (request.HasError() || request.GetStatus() == 0)
        return std::string();
    return body;
}
