// A libsoup server on 127.0.0.1 at a free port, answering from a thread of its
// own (so that synchronous fetches of the test's thread are answered). The
// handler runs on that thread.
#pragma once

#include "ThreadLoop.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct SoupLoopbackOptions {
    // With a certificate the server speaks HTTPS only.
    GTlsCertificate* certificate = nullptr;
    // With a realm, "/auth" is behind basic authentication (ann / secret).
    const char* authRealm = nullptr;
};

class SoupLoopback {
public:
    using Options = SoupLoopbackOptions;

    SoupLoopback(SoupServerCallback handler, gpointer data, Options options = {})
        : fOptions(options),
          fLoop([this, handler, data] { Start(handler, data); }, [this] { Stop(); }) {}

    int Port() const { return fPort; }
    // "http://127.0.0.1:port/path" ("https" with a certificate), or another
    // name for the loopback host.
    std::string URL(const std::string& path, const char* host = "127.0.0.1") const {
        return std::string(fOptions.certificate ? "https://" : "http://") + host + ":" +
               std::to_string(fPort) + path;
    }
    // The server thread's main context, for timers of the handler.
    GMainContext* Context() const { return fLoop.Context(); }

private:
    void Start(SoupServerCallback handler, gpointer data) {
        fServer = fOptions.certificate
                      ? soup_server_new("tls-certificate", fOptions.certificate, nullptr)
                      : soup_server_new(nullptr, nullptr);
        soup_server_add_handler(fServer, nullptr, handler, data, nullptr);
        if (fOptions.authRealm) {
            SoupAuthDomain* domain =
                soup_auth_domain_basic_new("realm", fOptions.authRealm, nullptr);
            soup_auth_domain_basic_set_auth_callback(
                domain,
                [](SoupAuthDomain*, SoupServerMessage*, const char* user, const char* password,
                   gpointer) -> gboolean {
                    return std::string(user) == "ann" && std::string(password) == "secret";
                },
                nullptr, nullptr);
            soup_auth_domain_add_path(domain, "/auth");
            soup_server_add_auth_domain(fServer, domain);
            g_object_unref(domain);
        }
        GError* error = nullptr;
        auto listen = static_cast<SoupServerListenOptions>(
            SOUP_SERVER_LISTEN_IPV4_ONLY | (fOptions.certificate ? SOUP_SERVER_LISTEN_HTTPS : 0));
        if (!soup_server_listen_local(fServer, 0, listen, &error)) {
            fprintf(stderr, "loopback server: %s\n", error->message);
            std::abort();
        }
        GSList* uris = soup_server_get_uris(fServer);
        fPort = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    void Stop() {
        soup_server_disconnect(fServer);
        g_object_unref(fServer);
    }

    Options fOptions;
    SoupServer* fServer = nullptr;
    int fPort = 0;
    ThreadLoop fLoop; // last: the thread starts once the rest is in place
};
