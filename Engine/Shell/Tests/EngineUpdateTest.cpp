// The engine update check against a real HTTPS server on 127.0.0.1 with a
// root of the test's own. Its dialogs are real alerts on the display, their
// buttons clicked with XTest; a new revocation list is fetched, stored and
// closes the running widget it revokes.
//
// Each test runs in a child process that ends without the exit-time leak
// scan: the leak checker cannot walk the thread-local storage of the TLS
// module that GIO loads at run time.
#include <gtest/gtest.h>

#include "LoopbackCertificates.h"
#include "SoupLoopback.h"
#include "ZFBuffer.h"
#include "ZFEngine.h"
#include "ZFLinkTracker.h"
#include "ZepSupport.h"
#include "ZFPrefs.h"
#include "ZFWebRequest.h"
#include "ZFWidget.h"
#include "ZepAlerts.h"
#include "ZepEngineUpdates.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepSecurityWindow.h"
#include "ZepSystemServices.h"
#include "ZepTrustStore.h"
#include "ZepWebServices.h"
#include "ZepWebSession.h"
#include "ZepWidgetSecurity.h"
#include "ZepWidgetUpdates.h"

#include <gtk/gtk.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The X headers last: their macros clash with engine names.
#include "XTestInput.h"

namespace {

using namespace xtest_input;

namespace fs = std::filesystem;
using loopback_tls::NewCert;
using loopback_tls::ToPEM;

// ---------------------------------------------------------------- the service

struct Service {
    // Handle holds this for its whole run. The tests hold it to change answer, status, envelope or
    // hang and to read paths or checkBody, so the two sides may run on different threads.
    std::mutex lock;
    std::string answer;   // of the check
    int status = 200;     // of the check
    std::string envelope; // of the revocation list
    // While set, a request is recorded and then left paused without a status, so the client can
    // only end it by its own timeout.
    bool hang = false;
    // One entry per request in order of arrival, including those that end in a 404 or are left
    // hanging.
    std::vector<std::string> paths;
    // The body of the latest check only; each check overwrites it.
    std::string checkBody;

    // Chooses by path: the check gets answer with status, the revocation list gets envelope with
    // 200, and other paths get 404 without a body. The data pointer is the fixture's fService,
    // which must outlive the server.
    static void Handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                       gpointer data) {
        auto* self = static_cast<Service*>(data);
        std::lock_guard<std::mutex> guard(self->lock);
        self->paths.push_back(path);
        if (self->hang) {
            soup_server_message_pause(msg);
            return;
        }
        const std::string* body = nullptr;
        int status = 200;
        if (std::string(path) == "/engine/check-update.php") {
            SoupMessageBody* request = soup_server_message_get_request_body(msg);
            // Flattening joins the chunks of the body into one GBytes and hands over a reference,
            // which is dropped once the text is copied.
            GBytes* bytes = soup_message_body_flatten(request);
            gsize size = 0;
            const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            // The data pointer may be null for an empty body; the empty literal with size 0 then
            // gives an empty string.
            self->checkBody.assign(text ? text : "", size);
            g_bytes_unref(bytes);
            body = &self->answer;
            status = self->status;
        } else if (std::string(path) == "/engine/rlist.php") {
            body = &self->envelope;
        } else {
            status = 404;
        }
        soup_server_message_set_status(msg, status, nullptr);
        // The bytes are copied into the response because a test may rewrite answer or envelope as
        // soon as the lock is free, before they have been sent.
        if (body)
            soup_server_message_set_response(msg, "text/xml", SOUP_MEMORY_COPY, body->data(),
                                             body->size());
    }
};

// ---------------------------------------------------------------- the alerts

// Clicks a button of each alert that shows, in turn, and keeps its text.
struct Clicker {
    // Used up from the front, one per alert. While it is empty, an alert is left standing and
    // nothing is recorded.
    std::vector<int> answers; // the response to click, per alert
    // Grows in step with buttons, one entry per clicked alert, so back() of both describes the
    // latest one.
    std::vector<std::string> texts;
    std::vector<std::vector<int>> buttons; // the responses each alert offered
};

// Polled from the main context every 20 ms, so it also fires while an alert runs a nested loop on
// that context. When an alert is not ready it simply returns and tries again at the next tick; the
// timer stays until Cleanup removes it.
gboolean ClickAlert(gpointer data) {
    auto* clicker = static_cast<Clicker*>(data);
    // The cast lets a null through, so the case of no alert on the display is caught by the next
    // condition.
    GtkDialog* dialog = GTK_DIALOG(MappedToplevel(GTK_TYPE_MESSAGE_DIALOG));
    // A new alert may take the address of the last one: the mark is on the object.
    if (!dialog || g_object_get_data(G_OBJECT(dialog), "clicked") || clicker->answers.empty())
        return G_SOURCE_CONTINUE;
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, clicker->answers.front());
    // A GTK widget has a width of 1 until it is laid out. A click sent before that would miss the
    // button, yet would use up its answer.
    if (!button || !gtk_widget_get_window(GTK_WIDGET(dialog)) ||
        gtk_widget_get_allocated_width(button) <= 1)
        return G_SOURCE_CONTINUE;
    char* secondary = nullptr;
    // The property comes back as a copy that must be freed. An alert without secondary text is
    // recorded as an empty string, so the counts still match.
    g_object_get(dialog, "secondary-text", &secondary, nullptr);
    clicker->texts.push_back(secondary ? secondary : "");
    g_free(secondary);
    std::vector<int> offered;
    // Responses are tried in ascending order, which fixes the order of the recorded vector; the
    // cases compare it exactly.
    for (int response : {1, 2, 3})
        if (gtk_dialog_get_widget_for_response(dialog, response))
            offered.push_back(response);
    clicker->buttons.push_back(offered);
    Click(button);
    clicker->answers.erase(clicker->answers.begin());
    // The click is an input event that GTK may handle only later, so the dialog can still be
    // mapped at the next tick. Without the mark it would take the answer meant for the next alert.
    // The stored value only has to be non-null.
    g_object_set_data(G_OBJECT(dialog), "clicked", clicker);
    return G_SOURCE_CONTINUE;
}

// Drives the default main context on the calling thread, sleeping 1 ms when nothing was pending.
// The condition is evaluated once more for the return value, so it must stay true after it first
// holds, and one that turns true at the deadline still counts.
template <class Pred> bool RunUntil(Pred done, int seconds = 30) {
    gint64 end = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return done();
}

// The buffer is converted in place, so its length is read only after the conversion.
std::string Base64(const std::string& text) {
    ZFBuffer buffer;
    buffer.Append(text.data(), text.size());
    buffer.ToBase64();
    return std::string(buffer.GetBytes(), buffer.GetLength());
}

// The payload is itself XML, but encoded as the text of one element, so its seed and its rev
// elements stay hidden until the data is decoded.
std::string Envelope(const std::string& payload) {
    return "<rlist-envelope><data>" + Base64(payload) + "</data></rlist-envelope>";
}

std::vector<int> gPresented; // security windows shown (the revocation notice)
// Returns at once without showing a window, so the revocation notice needs no click.
int RecordSecurityWindow(const ZFString&, const ZRK::SmartPtr<ZFWidget>&, const ZFString&,
                         const ZFString&, const ZepSignatureBadge*) {
    gPresented.push_back(1);
    return 1;
}

class EngineUpdateTest : public ::testing::Test {
protected:
    void InChild(const std::function<void()>& body) {
        // In this style the child starts the test binary anew and runs this test from its
        // beginning until it reaches the statement below. What Start sets up, the environment
        // included, therefore exists only in the child.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The parent sees just the exit code, so failed expectations are turned into exit code 1.
        // A failed ASSERT in the body returns only from the body, and Cleanup still runs. It has
        // to be called here, because _exit skips destructors and TearDown.
        EXPECT_EXIT(
            {
                body();
                Cleanup();
                _exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            testing::ExitedWithCode(0), "");
    }
    // Must come first in each body. The order inside matters too: directories, then GTK and the
    // engine, then the trusted root, then the server, whose port the engine has to be told.
    void Start() {
        std::string pattern =
            (fs::temp_directory_path() / "tessellar-engine-update-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs a writable array that
        // ends in a zero.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        fDir = buffer.data();
        fs::create_directories(fDir / "home");
        // Set before GTK starts, because GLib remembers the user directories once it has looked
        // them up. Preferences written by a test then land in the temporary directory and not in
        // the user's own.
        setenv("HOME", (fDir / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (fDir / "home/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (fDir / "home/.config").c_str(), 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZFWebRequest::Initialize();
        ZepSetApplicationResourcesDirectory(
            ZFPath(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources")));
        ZepResetLocalizedStrings();
        ZepResetAlertState();

        // The root is made without an issuer, and the server certificate is issued by that root
        // for the address the client will connect to.
        EVP_PKEY* rootKey = EVP_EC_gen("P-256");
        EVP_PKEY* serverKey = EVP_EC_gen("P-256");
        X509* root = NewCert(rootKey, "Update Test Root", nullptr, nullptr, true);
        X509* server = NewCert(serverKey, "127.0.0.1", root, rootKey, false);
        std::ofstream(fDir / "root.pem") << ToPEM(root, nullptr);
        // The server's PEM carries the private key as well, which a certificate needs to serve
        // TLS; root.pem holds the certificate alone. Once both are text, the OpenSSL objects can
        // go.
        std::string serverPEM = ToPEM(server, serverKey);
        X509_free(server);
        X509_free(root);
        EVP_PKEY_free(serverKey);
        EVP_PKEY_free(rootKey);
        // No system store knows this root, so without this step the handshake with the loopback
        // server would fail.
        ASSERT_TRUE(ZepSetWebTrustedRootsFile((fDir / "root.pem").c_str()));
        GError* error = nullptr;
        fCertificate = g_tls_certificate_new_from_pem(serverPEM.c_str(), -1, &error);
        ASSERT_NE(fCertificate, nullptr) << error->message;
        fServer = std::make_unique<SoupLoopback>(&Service::Handle, &fService,
                                                 SoupLoopback::Options{fCertificate, nullptr});
        ZepSetWebServiceHost(ZFString(("127.0.0.1:" + std::to_string(fServer->Port())).c_str()));
        // Generous for answers that come (a loaded machine is slow to shake
        // hands); the hanging server's case shortens them.
        ZepSetEngineUpdateTimeout(30);
        ZepSetWidgetUpdateTimeouts(30, 30);
        // This hook and the log observer capture the fixture, so Cleanup clears both before the
        // fixture's state is taken apart.
        ZepSetURLOpenHook([this](const ZFString& url) {
            fOpened.push_back(url.c_str());
            return true;
        });
        ZepSetUpdateLogObserver([this](const ZFString& line) { fLog.push_back(line.c_str()); });
        fPoll = g_timeout_add(20, ClickAlert, &fClicker);
        // Asked from the engine, so the case of an up-to-date engine holds whatever version is
        // built.
        fVersion = ZepGetCurrentVersion().c_str();
    }
    // An empty fDir means Start got no directory, so there is nothing to undo. The timer and hooks
    // go first so that nothing calls back into the fixture, then the server, and only then the
    // certificate it was given.
    void Cleanup() {
        if (fDir.empty())
            return;
        if (fPoll)
            g_source_remove(fPoll);
        ZepSetURLOpenHook({});
        ZepSetUpdateLogObserver({});
        fServer.reset();
        if (fCertificate)
            g_object_unref(fCertificate);
        // With an error code, remove_all reports a failure there instead of throwing.
        std::error_code ignored;
        fs::remove_all(fDir, ignored);
    }
    // Both values change under one lock, so a request cannot pair a new body with an old status.
    // They stay in force until the next call.
    void Answer(const std::string& xml, int status = 200) {
        std::lock_guard<std::mutex> guard(fService.lock);
        fService.answer = xml;
        fService.status = status;
    }
    size_t Requests(const std::string& path) {
        std::lock_guard<std::mutex> guard(fService.lock);
        size_t n = 0;
        for (const std::string& p : fService.paths)
            n += p == path;
        return n;
    }
    std::string Pref(const char* key) {
        // The empty default makes an unset key look like an empty one, which is how the tests see
        // that nothing was stored.
        ZFString value;
        ZFEngine::Get()->GetPrefs()->GetString(ZFString(key), value, ZFString());
        return value.c_str();
    }
    // Runs one check and waits until its answer was handled: the alerts it
    // should show were clicked, or (none expected) the revocation list the
    // answer announces with a seed of its own was asked for.
    void Check(bool automatic, size_t alerts) {
        // Counted before the check starts, so that only a later request ends the wait. Note that
        // alerts is a total for the whole test, not for this check: with three texts recorded, a
        // caller passes 4.
        size_t lists = Requests("/engine/rlist.php");
        ZepCheckForEngineUpdate(automatic);
        if (alerts)
            ASSERT_TRUE(RunUntil([&] { return fClicker.texts.size() >= alerts; }));
        else
            ASSERT_TRUE(RunUntil([&] { return Requests("/engine/rlist.php") > lists; }));
        // The completion ends after the alert; let it.
        RunUntil([] { return ZFWebRequest::GetPendingCount() == 0; });
    }

    fs::path fDir;
    // Declared before fServer, which holds its address, so it is also destroyed after it.
    Service fService;
    GTlsCertificate* fCertificate = nullptr;
    std::unique_ptr<SoupLoopback> fServer;
    Clicker fClicker;
    guint fPoll = 0;
    std::vector<std::string> fOpened, fLog;
    std::string fVersion;
};

// Each of the answer's dialog kinds, with the button clicked and what follows.
TEST_F(EngineUpdateTest, EachAnswerShowsItsDialog) {
    InChild([this] {
        Start();
        struct Case {
            const char* name;
            bool automatic;
            std::string answer;
            int status;
            int click;
            const char* text;         // a piece of the alert's message
            std::vector<int> buttons; // the buttons offered
            std::vector<std::string> opened;
        };
        const std::string url = "https://example.invalid/download";
        // The first version is padded with blanks, yet the alert must say "Version 99.0 of", so
        // the value is trimmed. Only the automatic check offers button 3. A version that cannot be
        // read counts as no newer one, and a response without latest is reported as error -1.
        std::vector<Case> cases = {
            {"newer, manual",
             false,
             "<response><latest> 99.0 </latest><url>" + url + "</url></response>",
             200,
             1,
             "Version 99.0 of",
             {1, 2},
             {url}},
            {"newer, automatic: skip",
             true,
             "<response><latest>99.0</latest></response>",
             200,
             3,
             "Version 99.0 of",
             {1, 2, 3},
             {}},
            {"up to date",
             false,
             "<response><latest>" + fVersion + "</latest></response>",
             200,
             1,
             "newest version",
             {1},
             {}},
            {"not a version",
             false,
             "<response><latest>beta</latest></response>",
             200,
             1,
             "newest version",
             {1},
             {}},
            {"server error",
             false,
             "<response><error>busy</error></response>",
             200,
             1,
             "error (busy)",
             {1},
             {}},
            {"no latest", false, "<response/>", 200, 1, "error (-1)", {1}, {}},
            {"connect error", false, "", 500, 1, "could not be reached", {1}, {}},
            // A force element is a forced update whatever its text.
            {"critical",
             false,
             "<response><latest>99.0</latest><force>0</force></response>",
             200,
             1,
             "must be updated",
             {1},
             {"http://www.pelmo.com"}},
        };
        // The cases share one process and its preferences. The second stores 99.0 as skipped;
        // those after it are manual checks, which still show their alert for that version.
        for (const Case& c : cases) {
            Answer(c.answer, c.status);
            fOpened.clear();
            fClicker.answers = {c.click};
            size_t before = fClicker.texts.size();
            Check(c.automatic, before + 1);
            // Check waits for at least this many alerts; this demands exactly one more, and it
            // also ends the body if the wait inside Check failed.
            ASSERT_EQ(fClicker.texts.size(), before + 1) << c.name;
            EXPECT_NE(fClicker.texts.back().find(c.text), std::string::npos)
                << c.name << ": " << fClicker.texts.back();
            EXPECT_EQ(fClicker.buttons.back(), c.buttons) << c.name;
            if (std::string(c.name) == "critical")
                EXPECT_EQ(fOpened.size(), 1u) << c.name; // the site's own page
            else
                EXPECT_EQ(fOpened, c.opened) << c.name;
        }
        EXPECT_EQ(Pref("SkipVersion"), "99.0");
        std::lock_guard<std::mutex> guard(fService.lock);
        // The last case was a manual check, so this is the body that such a check sends.
        EXPECT_EQ(fService.checkBody, "v=" + fVersion +
                                          "&l=" + ZepGetSupportString(ZFString("locale")).c_str() +
                                          "&g=" + ZepGetMachineID().c_str() + "&a=0");
    });
}

// An automatic check of the skipped version shows nothing, not even when it is
// forced, and still refreshes the revocation list.
TEST_F(EngineUpdateTest, SkippedVersionIsHonoured) {
    InChild([this] {
        Start();
        // The key and value that clicking button 3 on a 99.0 alert leaves behind, as the test
        // above shows.
        ZFEngine::Get()->GetPrefs()->SetString(ZFString("SkipVersion"), ZFString("99.0"));
        {
            std::lock_guard<std::mutex> guard(fService.lock);
            fService.envelope = Envelope("<rlist seed=\"s1\"></rlist>");
        }
        Answer("<response><latest>99.0</latest><force/><rseed>s1</rseed></response>");
        Check(true, 0);
        EXPECT_TRUE(fClicker.texts.empty());
        // A list with a seed but no entries is valid, and its seed is stored.
        EXPECT_EQ(Pref("rseed"), "s1");
        // A manual check shows it.
        fClicker.answers = {2};
        Answer("<response><latest>99.1</latest></response>");
        Check(false, 1);
        EXPECT_EQ(fClicker.texts.size(), 1u);
    });
}

TEST_F(EngineUpdateTest, NewRevocationListClosesTheWidgetItRevokes) {
    InChild([this] {
        Start();
        // Without this the notice would be a real window that waits for a user.
        ZepSetSecurityWindowPresenter(&RecordSecurityWindow);
        // As the engine wires it at start.
        ZepSetRevocationRecheckHook(&ZepRecheckRevokedWidgets);
        fs::path widget = fDir / "Bad.widget";
        fs::create_directories(widget / "Contents");
        std::ofstream(widget / "Contents/Bad.zep")
            << "<widget version=\"1.0\"><window name=\"main\" width=\"10\" "
               "height=\"10\"/></widget>\n";
        ZRK::SmartPtr<ZFWidget> record = ZFWidget::Make(ZFString(widget.c_str()));
        ASSERT_EQ(record->Open(), 0);
        std::string md5 = record->GetMD5().c_str();
        record->Close();
        // Stands in for the running widget's process: it sleeps until a signal ends it. Should
        // pause return, _exit keeps the child from running on into the test code.
        pid_t process = fork();
        if (process == 0) {
            pause();
            _exit(0);
        }
        // Set before the record is listed as open, so that closing the widget has a process to
        // end.
        record->SetProcessID(process);
        ZFEngine::Get()->AddOpenWidget(record);

        // Payloads that fail a check store nothing.
        for (const std::string& bad :
             {std::string("<rlist seed=\"s2\"><rev>") + md5 + "</rev><other/></rlist>",
              std::string("<rlist seed=\"s2\"><rev/></rlist>"),
              std::string("<rlist><rev>") + md5 + "</rev></rlist>"}) {
            {
                // The three payloads have an unknown element, an empty rev and no seed. Two of
                // them also name the widget's real hash, so a list that is refused must not take
                // effect in part.
                std::lock_guard<std::mutex> guard(fService.lock);
                fService.envelope = Envelope(bad);
            }
            // The stored seed stays empty, so the announced one is new in each round and the list
            // is fetched again. No newer version is announced, so no alert needs a click.
            Answer("<response><latest>0.1</latest><rseed>new</rseed></response>");
            Check(true, 0);
            EXPECT_EQ(Pref("rseed"), "") << bad;
            EXPECT_TRUE(ZFEngine::Get()->IsWidgetOpen(record)) << bad;
        }
        {
            std::lock_guard<std::mutex> guard(fService.lock);
            fService.envelope =
                Envelope("<rlist seed=\"s2\"><rev code=\"1\">" + md5 + "</rev></rlist>");
        }
        // The answer set in the loop still stands; only the envelope has changed.
        Check(true, 0);
        EXPECT_EQ(Pref("rseed"), "s2"); // the payload's seed, not the answer's
        // Ended: reaped here, or gone already.
        bool ended = RunUntil([&] {
            // RunUntil evaluates this once more after it first holds. By then the child is reaped
            // and waitpid gives -1, but kill with signal 0 fails for a process that is gone, so
            // the result stays true.
            int status = 0;
            return waitpid(process, &status, WNOHANG) == process || kill(process, 0) != 0;
        });
        if (!ended) {
            kill(process, SIGKILL);
            waitpid(process, nullptr, 0);
        }
        EXPECT_TRUE(ended);
        EXPECT_FALSE(ZFEngine::Get()->IsWidgetOpen(record));
        // Counted since the start of the test: one notice for the accepted list, none for the
        // three refused ones.
        EXPECT_EQ(gPresented.size(), 1u);
        // The same seed again fetches nothing.
        size_t lists = Requests("/engine/rlist.php");
        Answer("<response><latest>0.1</latest><rseed>s2</rseed></response>");
        fClicker.answers = {1};
        Answer("<response><latest>0.1</latest><rseed>s2</rseed></response>");
        // No list request is expected that could mark the end, so a manual check is used: its
        // alert shows that the answer was handled.
        ZepCheckForEngineUpdate(false);
        ASSERT_TRUE(RunUntil([&] { return !fClicker.texts.empty(); }));
        RunUntil([] { return ZFWebRequest::GetPendingCount() == 0; });
        EXPECT_EQ(Requests("/engine/rlist.php"), lists);
        ZepSetSecurityWindowPresenter(nullptr);
    });
}

TEST_F(EngineUpdateTest, AServerThatHangsOrAnswersGarbageIsLogged) {
    InChild([this] {
        Start();
        // A control character that XML does not allow, followed by markup that cannot be parsed.
        Answer("\x01<<garbage");
        ZepCheckForEngineUpdate(true);
        ASSERT_TRUE(RunUntil([&] {
            for (const std::string& line : fLog)
                if (line.find("not XML") != std::string::npos)
                    return true;
            return false;
        }));
        {
            std::lock_guard<std::mutex> guard(fService.lock);
            fService.hang = true;
        }
        // RunUntil gives up after 30 seconds, so the request has to time out well before that.
        ZepSetEngineUpdateTimeout(2);
        ZepSetWidgetUpdateTimeouts(2, 2);
        fClicker.answers = {1};
        ZepCheckForEngineUpdate(false);
        ASSERT_TRUE(RunUntil([&] { return !fClicker.texts.empty(); }));
        // The same message as for status 500 in the first test: a timeout and a failed request
        // share one dialog.
        EXPECT_NE(fClicker.texts[0].find("could not be reached"), std::string::npos);
        bool logged = false;
        for (const std::string& line : fLog)
            logged |= line.find("The engine update check failed") != std::string::npos;
        EXPECT_TRUE(logged);
        // The guard is released when the body ends, so Cleanup stops the server without the lock
        // being held.
        std::lock_guard<std::mutex> guard(fService.lock);
        fService.hang = false;
    });
}

} // namespace
