// The web session over libsoup 3. The engine's own cookie jar supplies and
// receives cookies (libsoup's cookie handling is never installed); redirects
// are followed here, hop by hop, so that every hop gets the headers and the
// cookies of its own host; certificates are verified by the TLS backend and
// never accepted past an error.
#include "ZepWebSession.h"
#include "ZFThreadLocal.h"
#include "ZFURL.h"
#include "ZFWebRequest.h"
#include "ZRKRetainable.h"
#include "ZepSecretStore.h"
#include "ZepOptionalLibrary.h"
#include "ZepTextEncoding.h"

// Types only: the HTTP library (with its Kerberos, HTTP/2 and cookie
// database dependencies) is loaded when the first request goes out.
#include <libsoup/soup.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Carries out one web request as a chain of asynchronous steps on a GLib main context. Run starts
// a hop, OnSent either starts the next hop or takes the headers, and OnRead repeats until the body
// ends; Finish or Fail then hands the result to the request's Complete. A synchronous send drives
// the same steps by looping on a private context. Each pending operation holds a reference to the
// session, and every callback must test fCancelled before it touches the request. HTTP sessions
// are shared by the requests of one thread, while the trusted roots and the credentials function
// are shared by all threads.
const char* const kZepWebUserAgent = "Mozilla/5.0 (Macintosh; U; PPC Mac OSX; en) "
                                     "AppleWebKit/412 (KHTML, like Gecko) Safari/412";

namespace {

// Counted over the whole chain: twenty redirects are followed and the twenty-first fails the
// request.
const int kMaxRedirects = 20;

// --- the credentials function ------------------------------------------------

// Until a windowing layer installs its dialog, nobody can be asked.
bool RefuseCredentials(const ZepWebCredentialsRequest&, ZepWebCredentials&) {
    return false;
}

// Never null, because the setter puts RefuseCredentials in place of a null function;
// OnAuthenticate can therefore call it without a test. Atomic, since one thread may install a
// dialog while another answers a challenge.
std::atomic<ZepWebCredentialsAsker> sAsker{&RefuseCredentials};

// --- the HTTP library, loaded on first use ------------------------------------

struct SoupFunctions {
    decltype(&::soup_auth_authenticate) auth_authenticate;
    decltype(&::soup_auth_get_authority) auth_get_authority;
    decltype(&::soup_auth_get_realm) auth_get_realm;
    decltype(&::soup_auth_get_scheme_name) auth_get_scheme_name;
    decltype(&::soup_auth_is_for_proxy) auth_is_for_proxy;
    decltype(&::soup_message_get_request_headers) message_get_request_headers;
    decltype(&::soup_message_get_response_headers) message_get_response_headers;
    decltype(&::soup_message_get_status) message_get_status;
    decltype(&::soup_message_get_uri) message_get_uri;
    decltype(&::soup_message_headers_foreach) message_headers_foreach;
    decltype(&::soup_message_headers_get_list) message_headers_get_list;
    decltype(&::soup_message_headers_get_one) message_headers_get_one;
    decltype(&::soup_message_headers_remove) message_headers_remove;
    decltype(&::soup_message_headers_replace) message_headers_replace;
    decltype(&::soup_message_new_from_uri) message_new_from_uri;
    decltype(&::soup_message_set_flags) message_set_flags;
    decltype(&::soup_message_set_request_body_from_bytes) message_set_request_body_from_bytes;
    decltype(&::soup_session_new_with_options) session_new_with_options;
    decltype(&::soup_session_send_async) session_send_async;
    decltype(&::soup_session_send_finish) session_send_finish;
};

// Written once, while Soup() makes its only attempt to load; read it after a call to Soup().
std::string sSoupFailure;

// The library's functions, or null (with the reason in sSoupFailure) when it
// cannot be loaded.
const SoupFunctions* Soup() {
    static SoupFunctions table;
    // The initialiser of a local static runs once even when several threads arrive together, so
    // the table is filled before anyone reads it. A failed load is remembered too and is not tried
    // again.
    static const bool loaded = [] {
        ZepOptionalLibrary library("libsoup-3.0.so.0");
        // The chain stops at the first name that cannot be bound, so a partly filled table is
        // possible; it is never handed out, because loaded is then false.
        bool ok =
            library.Bind(table.auth_authenticate, "soup_auth_authenticate") &&
            library.Bind(table.auth_get_authority, "soup_auth_get_authority") &&
            library.Bind(table.auth_get_realm, "soup_auth_get_realm") &&
            library.Bind(table.auth_get_scheme_name, "soup_auth_get_scheme_name") &&
            library.Bind(table.auth_is_for_proxy, "soup_auth_is_for_proxy") &&
            library.Bind(table.message_get_request_headers, "soup_message_get_request_headers") &&
            library.Bind(table.message_get_response_headers, "soup_message_get_response_headers") &&
            library.Bind(table.message_get_status, "soup_message_get_status") &&
            library.Bind(table.message_get_uri, "soup_message_get_uri") &&
            library.Bind(table.message_headers_foreach, "soup_message_headers_foreach") &&
            library.Bind(table.message_headers_get_list, "soup_message_headers_get_list") &&
            library.Bind(table.message_headers_get_one, "soup_message_headers_get_one") &&
            library.Bind(table.message_headers_remove, "soup_message_headers_remove") &&
            library.Bind(table.message_headers_replace, "soup_message_headers_replace") &&
            library.Bind(table.message_new_from_uri, "soup_message_new_from_uri") &&
            library.Bind(table.message_set_flags, "soup_message_set_flags") &&
            library.Bind(table.message_set_request_body_from_bytes,
                         "soup_message_set_request_body_from_bytes") &&
            library.Bind(table.session_new_with_options, "soup_session_new_with_options") &&
            library.Bind(table.session_send_async, "soup_session_send_async") &&
            library.Bind(table.session_send_finish, "soup_session_send_finish");
        if (!ok)
            sSoupFailure = library.Error();
        return ok;
    }();
    return loaded ? &table : nullptr;
}

// The functions, where a session or a message exists that only they could
// have made.
const SoupFunctions& Loaded() {
    // Dereferences without a test. Call it only where fSoup or a message is known to be non-null,
    // since that proves the load succeeded.
    return *Soup();
}

// --- one HTTP session per thread -----------------------------------------------

struct ThreadSessions {
    SoupSession* async = nullptr; // on the thread's default context
    // Made on the thread's first synchronous send and kept for the later ones.
    GMainContext* syncContext = nullptr;
    SoupSession* sync = nullptr; // on syncContext, for synchronous sends
};

// The roots that replace the system's for every session made from now on;
// null for the system's.
std::mutex sTrustLock;
// Holds one reference of its own; read and replaced only under sTrustLock.
GTlsDatabase* sTrustedRoots = nullptr;

// Gives null when the library cannot be loaded. The caller stores that null, and StartExchange
// turns it into a failed request.
SoupSession* NewSoupSession() {
    // Time-outs are the request's own (see the session's timer), so the
    // library's socket time-out is off.
    const SoupFunctions* soup = Soup();
    // A time-out of 0 switches the library's own limit off, while connections left unused for 60
    // seconds are closed. The closing null ends the property list.
    SoupSession* session =
        soup ? soup->session_new_with_options("timeout", 0, "idle-timeout", 60, nullptr) : nullptr;
    // Held across g_object_set, so that ZepSetWebTrustedRootsFile cannot drop the database between
    // the test and the moment the session takes its own reference.
    std::lock_guard<std::mutex> lock(sTrustLock);
    if (session && sTrustedRoots)
        g_object_set(session, "tls-database", sTrustedRoots, nullptr);
    return session;
}

// Cleanup function for the thread's slot. The synchronous session is released before the context
// it ran on.
void FreeThreadSessions(void* value) {
    auto* s = static_cast<ThreadSessions*>(value);
    if (s->async)
        g_object_unref(s->async);
    if (s->sync)
        g_object_unref(s->sync);
    if (s->syncContext)
        g_main_context_unref(s->syncContext);
    delete s;
}

ThreadSessions& CurrentThreadSessions() {
    // The slot is allocated once and never deleted, so threads still running at process exit do
    // not find it destroyed. The sessions inside are made later, by the first send that needs
    // them.
    static ZFThreadLocal* slot = new ZFThreadLocal(&FreeThreadSessions);
    auto* s = static_cast<ThreadSessions*>(slot->Get());
    if (!s) {
        s = new ThreadSessions;
        slot->Set(s);
    }
    return *s;
}

// The other 3xx codes, such as 304, are not redirects here and reach the owner as ordinary
// answers.
bool IsRedirect(guint status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Lets the request write its headers into a message without knowing the library. It borrows the
// header block, so it must not outlive the message. A name set twice keeps the last value.
class SoupHeaderSink : public ZFWebRequest::HeaderSink {
public:
    explicit SoupHeaderSink(SoupMessageHeaders* headers) : fHeaders(headers) {}
    void SetHeader(const ZFString& name, const ZFString& value) override {
        Loaded().message_headers_replace(fHeaders, name.c_str(), value.c_str());
    }

private:
    SoupMessageHeaders* fHeaders;
};

// Writes the bytes beside the target and moves them into place, so the file
// is either the old one or the whole new one.
bool WriteFileAtomically(const ZFString& path, const ZFBuffer& data) {
    std::string target = path.c_str();
    // The temporary file lies in the target's own directory, because rename can only replace a
    // file within one file system. mkstemp turns the six X characters into a unique suffix.
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file readable by its owner alone, so the mode has to be set explicitly:
    // that of the existing regular file, or 0644 for a new one. fchmod does not apply the umask.
    mode_t mode = 0644;
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 07777;
    bool ok = fchmod(fd, mode) == 0;
    const char* bytes = data.GetBytes();
    unsigned long left = data.GetLength();
    // write may take fewer bytes than asked, so the loop advances by what was taken: with 10 bytes
    // left and 4 written, 6 remain. An interrupted call is simply repeated.
    while (ok && left > 0) {
        ssize_t n = write(fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes += n;
        left -= static_cast<unsigned long>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete contents.
    if (ok && fsync(fd) != 0)
        ok = false;
    // The descriptor is closed on the failure path as well, and an error reported only at this
    // point still prevents the rename.
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(temp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

} // namespace

// --- the session ---------------------------------------------------------------

class ZepWebSession : public ZRK::Retainable {
public:
    // Settings are read from the request once, so changing them after the start has no effect on
    // this session. A body passed in wins over the request's post data, even when it is empty, and
    // g_bytes_new copies the bytes, so the caller may free its own.
    ZepWebSession(ZFWebRequest* request, void* userInfo, const ZFBuffer* body)
        : fRequest(request), fUserInfo(userInfo) {
        if (body)
            fBody = g_bytes_new(body->GetBytes(), body->GetLength());
        else if (!request->GetPostData().empty())
            fBody = g_bytes_new(request->GetPostData().c_str(), request->GetPostData().size());
        fFollowRedirects = request->GetFollowRedirects();
        fTimeout = request->GetTimeout();
        fAsync = request->IsAsync();
    }

    // The timer and the message's signal both hold a bare pointer to this object, so both have to
    // be detached before the memory goes.
    ~ZepWebSession() override {
        StopTimer();
        DropStream();
        DropMessage();
        if (fCancellable)
            g_object_unref(fCancellable);
        if (fBody)
            g_bytes_unref(fBody);
        if (fContext)
            g_main_context_unref(fContext);
    }

    // An asynchronous send returns as soon as the first hop is on its way. A synchronous one
    // returns when fDone is set, be it by Finish, Fail or Cancel.
    void Run() {
        // The request owns the session before any answer can arrive, so that a
        // cancel from inside the exchange finds it.
        fRequest->fConnection = this;
        ThreadSessions& sessions = CurrentThreadSessions();
        if (fAsync) {
            if (!sessions.async)
                sessions.async = NewSoupSession();
            fSoup = sessions.async;
            // The timer is attached to this same context, so the time-out, the send and the reads
            // all run on one thread and need no lock between them.
            fContext = g_main_context_ref_thread_default();
            StartExchange(fRequest->GetMethod(), fRequest->GetURL());
            return;
        }
        // A synchronous send runs the same exchange on a private context of
        // this thread, so that nothing else of the thread runs meanwhile.
        if (!sessions.syncContext)
            sessions.syncContext = g_main_context_new();
        // GIO delivers a callback to the context that was the thread's default when the operation
        // started. The push must therefore come before the first send and stay in force until the
        // loop ends, as redirects and reads start further operations from inside it.
        g_main_context_push_thread_default(sessions.syncContext);
        if (!sessions.sync)
            sessions.sync = NewSoupSession();
        fSoup = sessions.sync;
        fContext = g_main_context_ref(sessions.syncContext);
        StartExchange(fRequest->GetMethod(), fRequest->GetURL());
        // Blocks until something happens on the context. If StartExchange has already failed,
        // fDone is set and the loop does not run at all.
        while (!fDone)
            g_main_context_iteration(sessions.syncContext, TRUE);
        g_main_context_pop_thread_default(sessions.syncContext);
    }

    // Silences the session: the owner gets no Complete call after this. A finished or already
    // cancelled session is left alone.
    void Cancel() {
        if (fDone)
            return;
        // The flags are set and the request pointer dropped before the cancellable fires. The
        // pending operation then ends with an error, and its callback sees fCancelled and leaves
        // without using the null fRequest.
        fDone = true;
        fCancelled = true;
        fRequest = nullptr;
        StopTimer();
        if (fCancellable)
            g_cancellable_cancel(fCancellable);
    }

private:
    // --- building and sending one hop ---

    void DropMessage() {
        // Called before each new hop and from the destructor, so at most one message is connected
        // to the session.
        if (fMessage) {
            // The library may keep the message a little longer; it must not
            // call back into a session that is gone.
            g_signal_handlers_disconnect_by_data(fMessage, this);
            g_object_unref(fMessage);
            fMessage = nullptr;
        }
    }

    // Sends one hop; Run uses it for the first address and FollowRedirect for each later one.
    // Every failure here goes through Fail, so the request completes even if nothing was sent.
    void StartExchange(const ZFString& method, const ZFString& url) {
        fMethod = method;
        DropMessage();
        if (!fSoup) {
            std::string reason = "HTTP is not available: " + sSoupFailure;
            Fail(reason.c_str(), url);
            return;
        }
        // Only http and https addresses with a host go out: the library would
        // speak HTTP to any other scheme's server, and complains loudly about
        // addresses without a host.
        GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
        // Both strings belong to uri, so it is released only after they have been tested and the
        // message has been made. An address that does not parse gives null and ends at the same
        // "not valid" failure as a foreign scheme.
        const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
        const char* host = uri ? g_uri_get_host(uri) : nullptr;
        if (uri && scheme && host && *host &&
            (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0))
            fMessage = Loaded().message_new_from_uri(method.c_str(), uri);
        if (uri)
            g_uri_unref(uri);
        if (!fMessage) {
            Fail("The URL is not valid", url);
            return;
        }
        // Set only once a message exists. Later errors, the response address and the credentials
        // lookup all refer to this hop.
        fURL = url;
        // Without this flag the library would follow redirects itself, and the hop limit, the
        // method change and the headers for each host would be bypassed.
        Loaded().message_set_flags(fMessage, SOUP_MESSAGE_NO_REDIRECT);

        SoupMessageHeaders* headers = Loaded().message_get_request_headers(fMessage);
        // Comes before PrepareURLRequest, so a User-Agent supplied by the request replaces this
        // default.
        Loaded().message_headers_replace(headers, "User-Agent", kZepWebUserAgent);
        SoupHeaderSink sink(headers);
        fRequest->PrepareURLRequest(sink, ZFURL(url));
        // No content type is given with the body, so the header is whatever PrepareURLRequest
        // wrote. Without a body, as after a redirect that turned POST into GET, that header would
        // describe nothing and is removed.
        if (fBody && fSendBody)
            Loaded().message_set_request_body_from_bytes(fMessage, nullptr, fBody);
        else
            Loaded().message_headers_remove(headers, "Content-Type");

        // Only asynchronous sends ask the user; a synchronous send may use a
        // remembered password, else it receives the challenge as its answer.
        g_signal_connect(fMessage, "authenticate", G_CALLBACK(&ZepWebSession::OnAuthenticate),
                         this);

        // A cancellable stays cancelled once fired, so each hop gets a fresh one. Cancel and
        // OnTimeout act on the current one, which the reads of the body use too.
        if (fCancellable)
            g_object_unref(fCancellable);
        fCancellable = g_cancellable_new();
        // Each hop starts with the full time allowance.
        RestartTimer();
        Retain(); // held by the pending operation
        Loaded().session_send_async(fSoup, fMessage, G_PRIORITY_DEFAULT, fCancellable,
                                    &ZepWebSession::OnSent, this);
    }

    // Callback for the send; it balances the Retain in StartExchange. The stream and the error are
    // freed here, so HandleSent has to take a reference to keep the stream. Release comes last
    // because it may delete the session.
    static void OnSent(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<ZepWebSession*>(data);
        GError* error = nullptr;
        GInputStream* stream =
            Loaded().session_send_finish(reinterpret_cast<SoupSession*>(source), result, &error);
        self->HandleSent(stream, error);
        if (stream)
            g_object_unref(stream);
        if (error)
            g_error_free(error);
        self->Release();
    }

    // Decides what a finished send means: nothing after a cancel, a failure without a stream,
    // another hop for a redirect, or a response whose body is then read.
    void HandleSent(GInputStream* stream, GError* error) {
        if (fCancelled)
            return;
        if (!stream) {
            // A time-out works by cancelling the operation, so the library's error would only
            // speak of cancellation; fTimedOut brings back the real reason.
            Fail(fTimedOut ? "The request timed out"
                 : error   ? error->message
                           : "Unknown error",
                 fURL);
            return;
        }
        guint status = Loaded().message_get_status(fMessage);
        const char* location = Loaded().message_headers_get_one(
            Loaded().message_get_response_headers(fMessage), "Location");
        // A redirect status without a Location, or with following switched off, is delivered like
        // any other response, body included.
        if (IsRedirect(status) && location && fFollowRedirects) {
            FollowRedirect(status, location);
            return;
        }
        // Fills the request before the progress report, so that its receiver can already read the
        // status and the headers.
        TakeResponse();
        if (fRequest->fProgressFn) {
            fRequest->fProgressText.format("HTTP response %d received", fRequest->fStatus);
            fRequest->fProgressFn(fRequest, fRequest->fRefcon);
            if (fCancelled) // by the owner, from inside the report
                return;
        }
        // Takes a reference of the session's own, because OnSent releases its one on return.
        fStream = G_INPUT_STREAM(g_object_ref(stream));
        ReadMore();
    }

    // Resolves the target against the current address: "d" seen from path "/a/c" becomes "/a/d",
    // and an absolute address stands for itself. Only the new address is carried over, as the
    // response of the redirecting hop is not recorded.
    void FollowRedirect(guint status, const char* location) {
        if (++fHops > kMaxRedirects) {
            Fail("Too many redirects", fURL);
            return;
        }
        // Belongs to the message, which StartExchange drops, so the new address is turned into
        // text of its own first.
        GUri* base = Loaded().message_get_uri(fMessage);
        GUri* next = g_uri_parse_relative(base, location,
                                          static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
        const char* scheme = next ? g_uri_get_scheme(next) : nullptr;
        if (!next || !scheme ||
            (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0)) {
            if (next)
                g_uri_unref(next);
            Fail("The redirect leads to an address that cannot be loaded", fURL);
            return;
        }
        char* text = g_uri_to_string(next);
        g_uri_unref(next);
        ZFString nextURL(text);
        g_free(text);

        // As browsers do: 303 always, and 301 or 302 after a POST, continue
        // with a GET without the body; 307 and 308 repeat the request as it was.
        ZFString method = fMethod;
        // HEAD stays HEAD on a 303, and a PUT answered by 301 keeps its method and its body.
        if ((status == 303 && method != "HEAD") ||
            ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            // Never set back to true: if a later hop answers 307, the GET is repeated without the
            // body.
            fSendBody = false;
        }
        StartExchange(method, nextURL);
    }

    // --- the answer ---

    void TakeResponse() {
        // Copies the status and headers of the final hop into the request and resets the counters
        // for its body.
        ZFWebRequest* r = fRequest;
        SoupMessageHeaders* headers = Loaded().message_get_response_headers(fMessage);
        r->fResponseHeaders.clear();
        // One entry per name (repeated fields joined by ", "), except that
        // every Set-Cookie value becomes one entry per cookie.
        struct Walk {
            std::vector<std::string> names;
            std::vector<ZFString> cookies;
        } walk;
        // The walk visits repeated fields one by one, so it only gathers names, comparing them
        // without regard to case; the values are fetched joined afterwards. Two Vary fields "A"
        // and "B" become one entry "A, B". Cookies are split during the walk, since a joined value
        // could not be told apart from the commas in their dates.
        Loaded().message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                auto* w = static_cast<Walk*>(data);
                if (g_ascii_strcasecmp(name, "Set-Cookie") == 0) {
                    ZepSplitSetCookie(ZFString(value), w->cookies);
                    return;
                }
                for (const std::string& seen : w->names)
                    if (g_ascii_strcasecmp(seen.c_str(), name) == 0)
                        return;
                w->names.push_back(name);
            },
            &walk);
        for (const std::string& name : walk.names) {
            const char* joined = Loaded().message_headers_get_list(headers, name.c_str());
            r->fResponseHeaders.emplace(ZFString(name.c_str()), ZFString(joined ? joined : ""));
        }
        for (const ZFString& cookie : walk.cookies)
            r->fResponseHeaders.emplace(ZFString("Set-Cookie"), cookie);

        int status = static_cast<int>(Loaded().message_get_status(fMessage));
        r->fStatus = status;
        r->fResult = ZepHTTPReasonPhrase(status);
        const char* length = Loaded().message_headers_get_one(headers, "Content-Length");
        // -1 means that the server announced no length.
        r->fContentLength = length ? std::strtol(length, nullptr, 10) : -1;
        const char* type = Loaded().message_headers_get_one(headers, "Content-Type");
        // The full header value, parameters included; Finish compares it as a whole.
        fContentType = type ? type : "";
        r->fContentType = fContentType;
        r->fResponseURL = fURL;
        fData.Clear();
        r->fBytesReceived = 0;
    }

    // One read of at most 64 KB is pending at a time, and the next is asked for only after the
    // last has been handled. The Retain is balanced in OnRead.
    void ReadMore() {
        Retain();
        g_input_stream_read_bytes_async(fStream, 65536, G_PRIORITY_DEFAULT, fCancellable,
                                        &ZepWebSession::OnRead, this);
    }

    // Frees the chunk after HandleRead, so a data function must copy what it wants to keep.
    // Release comes last, as it may delete the session.
    static void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<ZepWebSession*>(data);
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        self->HandleRead(bytes, error);
        if (bytes)
            g_bytes_unref(bytes);
        if (error)
            g_error_free(error);
        self->Release();
    }

    void DropStream() {
        if (fStream) {
            g_object_unref(fStream);
            fStream = nullptr;
        }
    }

    // Handles one chunk and asks for the next. Null bytes mean an error or a time-out, and zero
    // bytes mean the end of the body.
    void HandleRead(GBytes* bytes, GError* error) {
        if (fCancelled) {
            DropStream();
            return;
        }
        if (!bytes) {
            DropStream();
            Fail(fTimedOut ? "The request timed out"
                 : error   ? error->message
                           : "Unknown error",
                 fURL);
            return;
        }
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (size == 0) {
            DropStream();
            Finish();
            return;
        }
        fRequest->fBytesReceived += static_cast<long>(size);
        // With a data function the bytes go straight to it and are not gathered, so Finish then
        // works on an empty body.
        if (fRequest->fDataFn) {
            fRequest->fDataFn(fRequest, data, size, fRequest->fDataRefcon);
            // The owner may cancel from inside either callback, which sets fRequest to null; the
            // test has to follow each call before the request is used again.
            if (fCancelled) {
                DropStream();
                return;
            }
        } else {
            fData.Append(data, size);
        }
        // A synchronous send reports only the response itself.
        if (fAsync && fRequest->fProgressFn) {
            fRequest->fProgressText.format("Received %ld bytes", fRequest->fBytesReceived);
            fRequest->fProgressFn(fRequest, fRequest->fRefcon);
            if (fCancelled) {
                DropStream();
                return;
            }
        }
        // Any chunk counts as progress. A slow download may thus last far longer than the
        // time-out, as long as no single gap reaches it.
        RestartTimer();
        ReadMore();
    }

    // Turns the gathered bytes into the request's result: decrypts the two private content types,
    // then writes a file or decodes text.
    void Finish() {
        StopTimer();
        ZFWebRequest* r = fRequest;
        ZFBuffer body = fData;
        fData.Clear();
        // The first private type is decrypted for any request. The second needs the request's
        // consent, and without it the body is replaced by an empty one.
        if (fContentType == ZFWebRequest::kPrivateOctetStreamType)
            body = ZFWebRequest::DecryptResponse(body);
        else if (fContentType == ZFWebRequest::kPrivateEncryptedType)
            body = r->GetTrustPrivateContent() ? ZFWebRequest::DecryptResponse(body) : ZFBuffer();

        ZFString result;
        const ZFString& outputFile = r->GetOutputFile();
        // With an output file the bytes are stored undecoded and the result text stays empty. A
        // failed write is noted in the request, which still completes.
        if (!outputFile.empty()) {
            if (!WriteFileAtomically(outputFile, body)) {
                r->fError = 1;
                r->fErrorText.format("Could not write the answer to '%s'", outputFile.c_str());
            }
        } else {
            // The decoder may change this value to the encoding it settled on; nothing here reads
            // it afterwards.
            unsigned encoding = 0xFFFFFFFFu;
            result = ZepHandleCharacterEncodings(body, encoding);
        }
        // Set before Complete, so that a Cancel from inside the completion does nothing and a
        // synchronous loop ends.
        fDone = true;
        r->Complete(result);
    }

    // Ends the request without a response. Status and headers are wiped, so a connection lost in
    // the middle of a body does not look like a complete answer. The details go into fErrorText,
    // and the result is a fixed sentence.
    void Fail(const char* reason, const ZFString& url) {
        StopTimer();
        ZFWebRequest* r = fRequest;
        fDone = true;
        fData.Clear();
        r->fStatus = 0;
        r->fResponseHeaders.clear();
        r->fErrorText.format("Connection failed: %s %s", reason, url.c_str());
        r->Complete(ZFString("Could not load URL"));
    }

    // --- the time-out: the request's seconds without any progress ---

    void RestartTimer() {
        // Replaces a running timer, so calling this again pushes the deadline back. A time-out of
        // 0 or less means no limit; 30 gives 30000 milliseconds.
        StopTimer();
        if (fTimeout <= 0)
            return;
        fTimer = g_timeout_source_new(static_cast<guint>(fTimeout) * 1000u);
        g_source_set_callback(fTimer, &ZepWebSession::OnTimeout, this, nullptr);
        g_source_attach(fTimer, fContext);
    }

    void StopTimer() {
        if (fTimer) {
            // Destroying takes the source off its context, and the unref gives back the reference
            // held here. The null makes repeated calls harmless.
            g_source_destroy(fTimer);
            g_source_unref(fTimer);
            fTimer = nullptr;
        }
    }

    // Does not complete the request itself. It marks the reason and cancels the operation, whose
    // callback then arrives with an error and calls Fail.
    static gboolean OnTimeout(gpointer data) {
        auto* self = static_cast<ZepWebSession*>(data);
        self->fTimedOut = true;
        g_cancellable_cancel(self->fCancellable);
        // Only this object's reference is dropped; the return value tells GLib to remove the
        // source. fTimer must become null so that StopTimer does not release it a second time.
        g_source_unref(self->fTimer);
        self->fTimer = nullptr;
        return G_SOURCE_REMOVE;
    }

    // --- authentication ---

    static gboolean OnAuthenticate(SoupMessage* msg, SoupAuth* auth, gboolean retrying,
                                   gpointer data) {
        // Returning TRUE means that credentials were supplied; FALSE lets the 401 or 407 go
        // through as the response. A remembered password is tried first, then the user is asked.
        auto* self = static_cast<ZepWebSession*>(data);
        if (self->fCancelled)
            return FALSE;
        ZepWebCredentialsRequest request;
        request.isProxy = Loaded().auth_is_for_proxy(auth);
        request.retrying = retrying;
        GUri* uri = Loaded().message_get_uri(msg);
        const char* authority = Loaded().auth_get_authority(auth);
        std::string host = authority ? authority : "";
        int port = 0;
        size_t colon = host.rfind(':');
        // The last colon starts a port only if no bracket closes after it. "[::1]:8080" gives host
        // "[::1]" and port 8080, while "[::1]" alone keeps its colons and port 0.
        if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
            port = std::atoi(host.c_str() + colon + 1);
            host.erase(colon);
        }
        request.host = host.c_str();
        request.port = port;
        const char* realm = Loaded().auth_get_realm(auth);
        request.realm = realm ? realm : "";
        // The name the address proposes ("http://name@host/"); the library
        // takes it off the message's own address.
        const char* user = g_uri_get_user(uri);
        GUri* asked = nullptr;
        // user may point into asked, so asked is released only after the name has been assigned.
        if (!user || !*user) {
            asked = g_uri_parse(self->fURL.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS),
                                nullptr);
            user = asked ? g_uri_get_user(asked) : nullptr;
        }
        request.userName = user ? user : "";
        if (asked)
            g_uri_unref(asked);
        const char* scheme = g_uri_get_scheme(uri);
        bool https = scheme && g_ascii_strcasecmp(scheme, "https") == 0;
        const char* authScheme = Loaded().auth_get_scheme_name(auth);
        // The comparison is non-zero for every scheme other than Basic. Digest over plain http
        // therefore counts as sent securely, and Basic does so only over https.
        request.sentSecurely = https || (authScheme && g_ascii_strcasecmp(authScheme, "Basic"));
        if (request.isProxy) {
            request.proxyType = https ? "HTTPS" : "HTTP";
            request.message.format("To continue, you need to log in to the %s proxy server %s:%d",
                                   request.proxyType.c_str(), request.host.c_str(), port);
        } else {
            request.message.format("To continue, you need to log in to the area \"%s\" on %s",
                                   request.realm.c_str(), request.host.c_str());
        }
        request.securityMessage = request.sentSecurely ? "Your password will be sent securely."
                                                       : "Your password will be sent in the clear.";

        // Passwords the user asked to remember are kept in the secret store
        // under the protection space, and answer later challenges of any
        // request without asking; once refused they are forgotten.
        ZFString spaceKey;
        // Host "example", port 80 and realm "Files" give "example:80 Files", with "proxy " in
        // front for a proxy. A proxy and a server of the same name thus keep separate passwords.
        spaceKey.format("%s%s:%d %s", request.isProxy ? "proxy " : "", request.host.c_str(), port,
                        request.realm.c_str());
        if (self->fTriedRemembered && retrying)
            ZepSecretStore::Remove(ZFString("web"), spaceKey);
        ZFString remembered;
        // The store is consulted at most once per session and only on a first challenge, so a
        // refused password is not offered again.
        if (!self->fTriedRemembered && !retrying &&
            ZepSecretStore::Lookup(ZFString("web"), spaceKey, remembered)) {
            self->fTriedRemembered = true;
            // The entry is the name, a line break and the password: in "ann\nsecret" the break is
            // at 3, so the name is characters 0 to 2 and the password starts at 4. An entry
            // without a break is not used, and the user is asked instead.
            int split = remembered.find(ZFString("\n"), 0);
            if (split >= 0) {
                ZFString name = remembered.substr(0, split);
                ZFString password = remembered.substr(unsigned(split) + 1, -1);
                Loaded().auth_authenticate(auth, name.c_str(), password.c_str());
                remembered.secure_clear();
                password.secure_clear();
                return TRUE;
            }
        }
        remembered.secure_clear();
        // A dialog would need events that the private context does not deliver, so a synchronous
        // send stops here.
        if (!self->fAsync)
            return FALSE;

        ZepWebCredentials answer;
        self->Retain(); // a dialog may run a loop of its own
        // The time the user takes to answer is not the server keeping silent.
        self->StopTimer();
        bool login = sAsker.load()(request, answer);
        // Copied to a local because the Release below may delete the session. From there on self
        // must not be used; the rest works on auth, answer and spaceKey.
        bool cancelled = self->fCancelled;
        if (!cancelled)
            self->RestartTimer();
        self->Release();
        if (!login || cancelled)
            return FALSE; // the challenge itself becomes the answer
        // Credentials live in this thread's HTTP session until the process ends;
        // remembered ones also go to the secret store (never to a plain file).
        if (answer.remember && answer.name.find(ZFString("\n"), 0) < 0) {
            ZFString secret = answer.name;
            secret += ZFString("\n");
            secret += answer.password;
            ZepSecretStore::Store(ZFString("web"), spaceKey, secret);
            secret.secure_clear();
        }
        Loaded().auth_authenticate(auth, answer.name.c_str(), answer.password.c_str());
        answer.password.secure_clear();
        return TRUE;
    }

    // Null after Cancel, so it may be used only while fCancelled is false.
    ZFWebRequest* fRequest;
    [[maybe_unused]] void* fUserInfo;
    bool fTriedRemembered = false; // a remembered password answered a challenge
    // Kept for the whole chain, since a 307 or 308 sends it again.
    GBytes* fBody = nullptr;
    bool fSendBody = true;
    bool fFollowRedirects = true;
    int fTimeout = 60;
    bool fAsync = false;

    SoupSession* fSoup = nullptr; // the thread's, not owned
    // The session's own reference; the timer's sources are attached to it.
    GMainContext* fContext = nullptr;
    SoupMessage* fMessage = nullptr;
    GCancellable* fCancellable = nullptr;
    GInputStream* fStream = nullptr; // while the body is read
    // Null whenever no time-out is running.
    GSource* fTimer = nullptr;
    ZFString fMethod;
    // Address of the current hop, which may differ from the request's.
    ZFString fURL;
    ZFString fContentType;
    ZFBuffer fData;
    int fHops = 0;
    // Set once, by Finish, Fail or Cancel; it also ends the synchronous loop.
    bool fDone = false;
    bool fCancelled = false;
    bool fTimedOut = false;

    friend ZepWebSession* ZepStartWebSession(ZFWebRequest*, void*, const ZFBuffer*);
};

// A synchronous request has completed, or been cancelled, by the time this returns. An
// asynchronous one may have completed too, if its first address was refused.
ZepWebSession* ZepStartWebSession(ZFWebRequest* request, void* userInfo, const ZFBuffer* body) {
    auto* session = new ZepWebSession(request, userInfo, body);
    session->Run();
    return session;
}

void ZepCancelWebSession(ZepWebSession* session) {
    if (session)
        session->Cancel();
}

void ZepReleaseWebSession(ZepWebSession* session) {
    if (session)
        session->Release();
}

void ZepSetWebCredentialsAsker(ZepWebCredentialsAsker asker) {
    // Passing null goes back to refusing every challenge.
    sAsker.store(asker ? asker : &RefuseCredentials);
}

// Gives an empty string, never null, for a code not in the list, such as 418.
const char* ZepHTTPReasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 205:
        return "Reset Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 305:
        return "Use Proxy";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Request Entity Too Large";
    case 414:
        return "Request-URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Requested Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "";
    }
}

// Splits a header value that may hold several cookies, appending to out without clearing it. "a=1;
// expires=Wed, x, b=2" has two commas; the first follows the weekday and is kept, so the pieces
// are "a=1; expires=Wed, x" and "b=2".
void ZepSplitSetCookie(const ZFString& value, std::vector<ZFString>& out) {
    // The comma after an expires weekday ("expires=Wed, 09 Jun ...") is not a
    // separator: protect it with ESC while splitting.
    std::string text = value.c_str();
    // Lower-casing byte by byte keeps the length, so a position found in this copy is valid in
    // text as well.
    std::string lower = text;
    for (char& c : lower)
        c = g_ascii_tolower(c);
    for (size_t at = lower.find("expires="); at != std::string::npos;
         at = lower.find("expires=", at + 1)) {
        // Skips the 8 characters of "expires=" and then the letters of the weekday. Only a comma
        // directly after them is protected, so a date without a weekday changes nothing.
        size_t p = at + 8;
        while (p < lower.size() && lower[p] >= 'a' && lower[p] <= 'z')
            ++p;
        if (p < lower.size() && lower[p] == ',')
            text[p] = '\x1B';
    }
    size_t start = 0;
    // The last piece has no comma after it and is added before the loop ends, so an empty value
    // still yields one empty entry.
    for (;;) {
        size_t comma = text.find(',', start);
        std::string piece =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        for (char& c : piece)
            if (c == '\x1B')
                c = ',';
        ZFString trimmed(piece.c_str());
        trimmed.trim();
        out.push_back(trimmed);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

// Switches the roots for sessions made later and for those of the calling thread; sessions that
// other threads already have keep theirs. An empty path returns to the system's roots.
bool ZepSetWebTrustedRootsFile(const ZFString& pemFile) {
    GTlsDatabase* database = nullptr;
    if (!pemFile.empty()) {
        GError* error = nullptr;
        // Loaded before the lock is taken and before anything is changed, so an unreadable file
        // leaves the present roots in force.
        database = g_tls_file_database_new(pemFile.c_str(), &error);
        if (!database) {
            g_error_free(error);
            return false;
        }
    }
    // Held to the end. NewSoupSession takes the same lock, which is not recursive, so it must not
    // be called from here on.
    std::lock_guard<std::mutex> lock(sTrustLock);
    if (sTrustedRoots)
        g_object_unref(sTrustedRoots);
    sTrustedRoots = database;
    // The calling thread's sessions were made with the old roots.
    ThreadSessions& sessions = CurrentThreadSessions();
    // Both branches yield a reference to give back, hence the extra ref on the stored database and
    // the single unref at the end.
    GTlsDatabase* current = sTrustedRoots
                                ? G_TLS_DATABASE(g_object_ref(sTrustedRoots))
                                : g_tls_backend_get_default_database(g_tls_backend_get_default());
    // Either session may not exist yet; it then picks up the new roots when NewSoupSession makes
    // it.
    for (SoupSession* session : {sessions.async, sessions.sync})
        if (session && current)
            g_object_set(session, "tls-database", current, nullptr);
    if (current)
        g_object_unref(current);
    return true;
}
