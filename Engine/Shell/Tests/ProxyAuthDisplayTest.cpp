// The name and password dialog on the display, asked by a server or a proxy
// on 127.0.0.1 that demands basic authentication: the name and password are
// typed into the real dialog with XTest and its buttons clicked, as a user
// would.
#include <gtest/gtest.h>

#include "ProxyAuthController.h"
#include "SoupLoopback.h"
#include "ZFWebRequest.h"
#include "ZepAlerts.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepSecretStore.h"
#include "ZepWebSession.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

namespace fs = std::filesystem;

namespace {

using namespace display_loop;
using namespace xtest_input;

const char kRealm[] = "Loopback";

// What the user does with one dialog.
struct Typing {
    std::string name;     // typed into the name field ("" types nothing there)
    std::string password; // typed into the password field
    bool remember = false;
    bool cancel = false;
    bool pressReturn = false; // log in with the Return key instead of the button
};

// The user at work on each dialog that shows (the last answer serves every
// further dialog): steps run from the dialog's own modal loop, each once the
// dialog is ready for it.
struct User {
    std::vector<Typing> answers;

    // What the last dialog showed.
    int dialogs = 0;
    std::string message, security, shownName;
    bool passwordHadFocus = false;

    int step = 0;
    const Typing& Now() const {
        return answers[std::min<size_t>(size_t(dialogs - 1), answers.size() - 1)];
    }
};

bool Ready(GtkWidget* widget) {
    return gtk_widget_get_mapped(widget) && gtk_widget_get_allocated_width(widget) > 1;
}

gboolean Drive(gpointer data) {
    auto* user = static_cast<User*>(data);
    ProxyAuthController* dialog = ProxyAuthController::Current();
    if (!dialog)
        return G_SOURCE_CONTINUE;
    // Each challenge has a dialog of its own; the test marks those it met.
    if (!g_object_get_data(G_OBJECT(dialog->window()), "met")) {
        g_object_set_data(G_OBJECT(dialog->window()), "met", user);
        user->step = 0;
        ++user->dialogs;
    }
    if (user->answers.empty())
        return G_SOURCE_CONTINUE; // nobody answers: the test fails on its deadline
    const Typing& typing = user->Now();
    GtkWidget* name = GTK_WIDGET(dialog->nameField());
    GtkWidget* password = GTK_WIDGET(dialog->passwordField());
    switch (user->step) {
    case 0: // on screen: record what it shows, then give it the focus
        if (!Ready(GTK_WIDGET(dialog->window())) || !Ready(GTK_WIDGET(dialog->loginButton())))
            return G_SOURCE_CONTINUE;
        user->message = gtk_label_get_text(dialog->messageField());
        user->security = gtk_label_get_text(dialog->secMessageField());
        user->shownName = gtk_entry_get_text(dialog->nameField());
        user->passwordHadFocus = gtk_widget_is_focus(password);
        // No window manager runs on the test display: the window is given
        // the focus as one would give it.
        XSetInputFocus(XDisplay(),
                       GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(dialog->window()))),
                       RevertToParent, CurrentTime);
        if (typing.cancel) {
            Click(GTK_WIDGET(dialog->cancelButton()));
            user->step = 9;
            return G_SOURCE_CONTINUE;
        }
        if (!typing.name.empty())
            Click(name);
        user->step = 1;
        return G_SOURCE_CONTINUE;
    case 1: // the name
        if (!typing.name.empty()) {
            if (!gtk_window_is_active(dialog->window()) || !gtk_widget_has_focus(name))
                return G_SOURCE_CONTINUE;
            Type(typing.name);
        }
        user->step = 2;
        return G_SOURCE_CONTINUE;
    case 2: // the password, in its own field
        if (gtk_entry_get_text(dialog->nameField()) != user->shownName + typing.name)
            return G_SOURCE_CONTINUE;
        Click(password);
        user->step = 3;
        return G_SOURCE_CONTINUE;
    case 3:
        if (!gtk_window_is_active(dialog->window()) || !gtk_widget_has_focus(password))
            return G_SOURCE_CONTINUE;
        Type(typing.password);
        user->step = 4;
        return G_SOURCE_CONTINUE;
    case 4: // remember
        if (gtk_entry_get_text(dialog->passwordField()) != typing.password)
            return G_SOURCE_CONTINUE;
        if (typing.remember)
            Click(GTK_WIDGET(dialog->rememberPasswordButton()));
        user->step = 5;
        return G_SOURCE_CONTINUE;
    case 5: // log in
        if (dialog->rememberPassword() != typing.remember)
            return G_SOURCE_CONTINUE;
        if (typing.pressReturn)
            PressKeysym(XK_Return);
        else
            Click(GTK_WIDGET(dialog->loginButton()));
        user->step = 9;
        return G_SOURCE_CONTINUE;
    default: // answered: wait for the next dialog
        return G_SOURCE_CONTINUE;
    }
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool NoFileHolds(const fs::path& dir, const std::string& text) {
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && ReadAll(entry.path()).find(text) != std::string::npos)
            return false;
    return true;
}

// Counts the requests that got past the server's authentication.
std::atomic<int> gAuthorised{0};

void Answer(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
    if (std::string(path) == "/auth")
        ++gAuthorised;
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "inside", 6);
}

// A proxy that lets through only ann with her password, and answers what it
// is asked for itself.
std::atomic<int> gProxied{0};

void AnswerAsProxy(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    const char* given = soup_message_headers_get_one(in, "Proxy-Authorization");
    gchar* expected = g_base64_encode(reinterpret_cast<const guchar*>("ann:secret"), 10);
    bool allowed = given && std::string(given) == std::string("Basic ") + expected;
    g_free(expected);
    if (!allowed) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg),
                                     "Proxy-Authenticate", "Basic realm=\"Gateway\"");
        soup_server_message_set_status(msg, 407, nullptr);
        return;
    }
    ++gProxied;
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "via proxy", 9);
}

class ProxyAuthDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display";
        dir = fs::temp_directory_path() /
              ("proxy-auth-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "config");
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ZFWebRequest::Initialize();
        ZepSetApplicationResourcesDirectory(
            ZFPath(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources")));
        ZepResetLocalizedStrings();
        ZepResetAlertState();
        ProxyAuthController::Install();
        gAuthorised = 0;
        gProxied = 0;
        SoupLoopback::Options options;
        options.authRealm = kRealm;
        server = std::make_unique<SoupLoopback>(&Answer, nullptr, options);
    }
    void TearDown() override {
        if (server)
            ZepSecretStore::Remove(ZFString("web"), ZFString(SpaceKey().c_str()));
        server.reset();
        ZepSetWebCredentialsAsker(nullptr);
        if (!dir.empty()) {
            unsetenv("XDG_CONFIG_HOME");
            fs::remove_all(dir);
        }
    }
    // Sends an asynchronous request with the user at work on its dialogs;
    // the status it completes with.
    int Send(const std::string& url, User& user) {
        guint driver = g_timeout_add(20, Drive, &user);
        ZFWebRequest request;
        request.SetURL(ZFString(url.c_str()));
        request.SendAsync();
        bool done = PumpUntil([&] { return !request.IsActive(); }, 60);
        g_source_remove(driver);
        EXPECT_TRUE(done) << url;
        return request.GetStatus();
    }
    std::string SpaceKey(const char* host = "127.0.0.1") const {
        return std::string(host) + ":" + std::to_string(server->Port()) + " " + kRealm;
    }
    static std::string Remembered(const std::string& key) {
        ZFString out;
        if (!ZepSecretStore::Lookup(ZFString("web"), ZFString(key.c_str()), out))
            return "<none>";
        return std::string(out.c_str(), out.size());
    }

    fs::path dir;
    std::unique_ptr<SoupLoopback> server;
};

TEST_F(ProxyAuthDisplayTest, TypedCredentialsAreRememberedAndAnswerLaterRequests) {
    ::testing::internal::CaptureStderr();
    User user;
    user.answers = {{"ann", "secret", true}};
    EXPECT_EQ(Send(server->URL("/auth"), user), 200);
    EXPECT_EQ(user.dialogs, 1);
    EXPECT_EQ(gAuthorised.load(), 1);
    std::string host = "127.0.0.1:" + std::to_string(server->Port());
    EXPECT_EQ(user.message, "To continue, you need to log in to the area “Loopback” on 127.0.0.1.");
    EXPECT_EQ(user.security, "Your password will be sent in the clear.");
    EXPECT_EQ(user.shownName, "");
    EXPECT_FALSE(user.passwordHadFocus);
    EXPECT_EQ(Remembered(SpaceKey()), "ann\nsecret");

    // Asked nobody again: a later request of this thread ...
    User idle;
    EXPECT_EQ(Send(server->URL("/auth"), idle), 200);
    EXPECT_EQ(idle.dialogs, 0);
    // ... and one of another thread, whose web session has never been
    // answered: the secret store answers its challenge.
    ZepSetWebCredentialsAsker([](const ZepWebCredentialsRequest&, ZepWebCredentials&) -> bool {
        ADD_FAILURE();
        return false;
    });
    int status = 0;
    std::thread other([&] {
        ZFWebRequest request;
        request.SetURL(ZFString(server->URL("/auth").c_str()));
        request.Send();
        status = request.GetStatus();
    });
    other.join();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(gAuthorised.load(), 3);

    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_TRUE(NoFileHolds(dir, "secret"));
}

TEST_F(ProxyAuthDisplayTest, CancelOrAWrongPasswordLeavesNothingRemembered) {
    User cancel;
    cancel.answers = {{"", "", false, true}};
    EXPECT_EQ(Send(server->URL("/auth"), cancel), 401);
    EXPECT_EQ(cancel.dialogs, 1);
    EXPECT_EQ(Remembered(SpaceKey()), "<none>");

    // Not remembered: the credentials serve this run's session only. A
    // wrong password asks again, and the second answer gets in.
    User wrong;
    wrong.answers = {{"ann", "guess"}, {"ann", "secret"}};
    EXPECT_EQ(Send(server->URL("/auth"), wrong), 200);
    EXPECT_EQ(wrong.dialogs, 2);
    EXPECT_EQ(Remembered(SpaceKey()), "<none>");
    EXPECT_EQ(gAuthorised.load(), 1);
}

// A name given with the address fills the name field; the password field has
// the focus, and Return logs in.
TEST_F(ProxyAuthDisplayTest, AProposedNameIsFilledInAndTheFocusIsOnThePassword) {
    User user;
    user.answers = {{"", "secret", false, false, true}};
    std::string url = "http://ann@127.0.0.1:" + std::to_string(server->Port()) + "/auth";
    EXPECT_EQ(Send(url, user), 200);
    EXPECT_EQ(user.dialogs, 1);
    EXPECT_EQ(user.shownName, "ann");
    EXPECT_TRUE(user.passwordHadFocus);
}

// Requests that go out through a proxy that asks for a password: the dialog
// names the proxy, and the remembered password lets later requests through.
TEST_F(ProxyAuthDisplayTest, AProxyThatAsksGetsTheCredentialsOfTheDialog) {
    SoupLoopback proxy(&AnswerAsProxy, nullptr);
    std::string proxyURL = "http://127.0.0.1:" + std::to_string(proxy.Port());
    setenv("http_proxy", proxyURL.c_str(), 1);
    struct Unset {
        ~Unset() { unsetenv("http_proxy"); }
    } unset;
    // The system's proxy settings are the ones the environment gives, unless
    // a desktop's own settings take their place.
    gchar** proxies = g_proxy_resolver_lookup(g_proxy_resolver_get_default(),
                                              "http://widgets.example/page", nullptr, nullptr);
    bool followed = proxies && proxies[0] && std::string(proxies[0]).find(proxyURL) == 0;
    g_strfreev(proxies);
    if (!followed)
        GTEST_SKIP() << "the proxy settings of this system do not follow http_proxy";
    User user;
    user.answers = {{"ann", "secret", true}};
    EXPECT_EQ(Send("http://widgets.example/page", user), 200);
    EXPECT_EQ(user.dialogs, 1);
    EXPECT_EQ(gProxied.load(), 1);
    EXPECT_EQ(user.message, "To continue, you need to log in to the HTTP proxy server 127.0.0.1:" +
                                std::to_string(proxy.Port()) + ".");
    std::string key = "proxy 127.0.0.1:" + std::to_string(proxy.Port()) + " Gateway";
    EXPECT_EQ(Remembered(key), "ann\nsecret");
    int status = 0;
    std::thread other([&] {
        ZFWebRequest request;
        request.SetURL(ZFString("http://widgets.example/other"));
        request.Send();
        status = request.GetStatus();
    });
    other.join();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(gProxied.load(), 2);
    ZepSecretStore::Remove(ZFString("web"), ZFString(key.c_str()));
}

} // namespace
