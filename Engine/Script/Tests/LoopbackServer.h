// A small HTTP server on 127.0.0.1, run in a thread of its own so that
// synchronous fetches of the main thread are answered. Paths:
//   /ok        200 "hello" with the header "X-Test: one"
//   /missing   404 "nope"
//   /redirect  302 to /ok
//   /echo      200 with the request's method, content type and body
//   /slow      200 "late" after half a second
//   /auth      200 "inside" behind basic authentication (ann / secret)
//   /xml       200 an XML document of the type "application/atom+xml"
//   /badxml    200 an unfinished XML document of the type "text/xml"
//   /headers   200 the request's Referer, X-Multi and From headers
//   /setcookies 200 with the cookies "sid" (for the session) and "B" (until 2100)
//   /cookies   200 the request's Cookie header ("-" for none)
//   /picture.png 200 a 15 x 7 PNG picture of the engine's resources
// and any document given to Serve() at its path.
#pragma once

#include "SoupLoopback.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class LoopbackServer {
public:
    std::string URL(const std::string& path) const { return fServer.URL(path); }
    int Port() const { return fServer.Port(); }
    // Answers GET `path` with 200, the content type and the body from now on.
    void Serve(const std::string& path, const std::string& type, const std::string& body) {
        Respond(path, 200, type, body);
    }
    // Answers `path` with this status, body and Set-Cookie values from now on.
    void Respond(const std::string& path, int status, const std::string& type,
                 const std::string& body, const std::vector<std::string>& cookies = {}) {
        std::lock_guard<std::mutex> lock(fMutex);
        fDocuments[path] = {status, type, body, cookies};
    }
    // "127.0.0.1:port", for settings that take a host.
    std::string Host() const { return "127.0.0.1:" + std::to_string(Port()); }
    // The path and query ("path?query") of every request so far.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fRequests;
    }
    void ClearRequests() {
        std::lock_guard<std::mutex> lock(fMutex);
        fRequests.clear();
    }
    // Requests that reached a handler, and the authorised ones of /auth.
    int Hits() const { return fHits; }
    int AuthorisedHits() const { return fAuthorised; }

private:
    static void Reply(SoupServerMessage* msg, int status, const std::string& body) {
        soup_server_message_set_status(msg, status, nullptr);
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, body.data(),
                                         body.size());
    }

    static void Handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                       gpointer data) {
        auto* self = static_cast<LoopbackServer*>(data);
        ++self->fHits;
        std::string p = path;
        {
            std::lock_guard<std::mutex> lock(self->fMutex);
            const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
            self->fRequests.push_back(p + "?" + (query ? query : ""));
            auto served = self->fDocuments.find(p);
            if (served != self->fDocuments.end()) {
                const Document& document = served->second;
                SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
                for (const std::string& cookie : document.cookies)
                    soup_message_headers_append(headers, "Set-Cookie", cookie.c_str());
                soup_server_message_set_status(msg, document.status, nullptr);
                soup_server_message_set_response(msg, document.type.c_str(), SOUP_MEMORY_COPY,
                                                 document.body.data(), document.body.size());
                return;
            }
        }
        if (p == "/ok") {
            soup_message_headers_append(soup_server_message_get_response_headers(msg), "X-Test",
                                        "one");
            Reply(msg, 200, "hello");
        } else if (p == "/redirect") {
            soup_server_message_set_redirect(msg, 302, "/ok");
        } else if (p == "/picture.png") {
            gchar* bytes = nullptr;
            gsize size = 0;
            if (g_file_get_contents(TESSELLAR_SOURCE_DIR
                                    "/Engine/Shell/Resources/vScrollTrackTop.png",
                                    &bytes, &size, nullptr)) {
                soup_server_message_set_status(msg, 200, nullptr);
                soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_TAKE, bytes, size);
            } else {
                Reply(msg, 404, "no picture");
            }
        } else if (p == "/echo") {
            SoupMessageBody* body = soup_server_message_get_request_body(msg);
            GBytes* bytes = soup_message_body_flatten(body);
            gsize size = 0;
            const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            const char* type = soup_message_headers_get_content_type(
                soup_server_message_get_request_headers(msg), nullptr);
            const char* custom = soup_message_headers_get_one(
                soup_server_message_get_request_headers(msg), "X-Custom");
            Reply(msg, 200,
                  std::string(soup_server_message_get_method(msg)) + "|" + (type ? type : "") +
                      "|" + (custom ? custom : "") + "|" + std::string(text ? text : "", size));
            g_bytes_unref(bytes);
        } else if (p == "/slow") {
            soup_server_message_pause(msg);
            g_object_ref(msg);
            GSource* timer = g_timeout_source_new(500);
            g_source_set_callback(
                timer,
                [](gpointer m) -> gboolean {
                    auto* message = static_cast<SoupServerMessage*>(m);
                    Reply(message, 200, "late");
                    soup_server_message_unpause(message);
                    g_object_unref(message);
                    return G_SOURCE_REMOVE;
                },
                msg, nullptr);
            g_source_attach(timer, self->fServer.Context());
            g_source_unref(timer);
        } else if (p == "/xml" || p == "/badxml") {
            const std::string body =
                p == "/xml" ? "<feed><title>news</title></feed>" : "<feed><title>cut</title>";
            soup_server_message_set_status(msg, 200, nullptr);
            soup_server_message_set_response(msg, p == "/xml" ? "application/atom+xml" : "text/xml",
                                             SOUP_MEMORY_COPY, body.data(), body.size());
        } else if (p == "/headers") {
            SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
            auto one = [headers](const char* name) {
                const char* value = soup_message_headers_get_list(headers, name);
                return std::string(value ? value : "-");
            };
            Reply(msg, 200, one("Referer") + "|" + one("X-Multi") + "|" + one("From"));
        } else if (p == "/setcookies") {
            SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
            soup_message_headers_append(headers, "Set-Cookie", "sid=42; path=/");
            soup_message_headers_append(headers, "Set-Cookie",
                                        "B=browser; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT");
            Reply(msg, 200, "set");
        } else if (p == "/cookies") {
            const char* cookie = soup_message_headers_get_one(
                soup_server_message_get_request_headers(msg), "Cookie");
            Reply(msg, 200, cookie ? cookie : "-");
        } else if (p == "/auth") {
            ++self->fAuthorised;
            Reply(msg, 200, "inside");
        } else {
            Reply(msg, 404, "nope");
        }
    }

    std::mutex fMutex;
    struct Document {
        int status = 200;
        std::string type;
        std::string body;
        std::vector<std::string> cookies;
    };
    std::map<std::string, Document> fDocuments;
    std::vector<std::string> fRequests;
    std::atomic<int> fHits{0};
    std::atomic<int> fAuthorised{0};
    SoupLoopback fServer{&LoopbackServer::Handle, this, {nullptr, "Loopback"}}; // last
};

// Runs the calling thread's main context until done() or about five seconds.
template <class F> bool SpinUntil(F done) {
    gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
    return done();
}
