// The widget update check against a real HTTPS server on 127.0.0.1 with a
// root of the test's own: the request lists the open widgets of the Widgets
// folder, an offered version is downloaded into the Updates folder and
// recorded in update.db, and installing it puts the new package in place of
// the old one, which is archived. Broken servers and a damaged update.db are
// logged, never fatal.
//
// Each test runs in a child process that ends without the exit-time leak
// scan: the leak checker cannot walk the thread-local storage of the TLS
// module that GIO loads at run time.
#include <gtest/gtest.h>

#include "LoopbackCertificates.h"
#include "SoupLoopback.h"
#include "ZFEngine.h"
#include "ZFLinkTracker.h"
#include "ZFPrefs.h"
#include "ZFWebRequest.h"
#include "ZFWidget.h"
#include "ZepAlerts.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepWebServices.h"
#include "ZepWebSession.h"
#include "ZepWidgetInstall.h"
#include "ZepWidgetUpdates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sqlite3.h>
#include <zip.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using loopback_tls::Credentials;
using loopback_tls::MakeCredentials;

// ---------------------------------------------------------------- packages

std::string Description(const std::string& id, const std::string& version) {
    // Both values go into the XML as they are, with no escaping, so callers pass plain text. An
    // empty version gives version="", which the first test uses for a widget without a version.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<widget version=\"" + version + "\" id=\"" +
           id + "\">\n  <window name=\"main\" width=\"10\" height=\"10\"/>\n</widget>\n";
}

// A zipped widget package, as the service's download sends it.
std::string ZippedPackage(const std::string& name, const std::string& id,
                          const std::string& version, const fs::path& scratch) {
    // The archive is written to a file in the scratch folder, because zipOpen takes a path, and is
    // then read back as bytes. The scratch folder must already exist. The file is removed at the
    // end, so the next call starts from nothing.
    fs::path file = scratch / "package.zip";
    zipFile zf = zipOpen(file.c_str(), APPEND_STATUS_CREATE);
    // With the name "Clock" the entry is "Clock.widget/Contents/Clock.zep", the same layout that
    // AddWidget builds as real folders.
    std::string entry = name + ".widget/Contents/" + name + ".zep";
    std::string zep = Description(id, version);
    zipOpenNewFileInZip(zf, entry.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zf, zep.data(), unsigned(zep.size()));
    zipCloseFileInZip(zf);
    zipClose(zf, nullptr);
    // Read only after zipClose, which writes the archive's central directory; bytes taken earlier
    // would not form a complete zip.
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    fs::remove(file);
    return bytes.str();
}

// ---------------------------------------------------------------- the service

struct Service {
    // Handle holds this for its whole run. A test that waits for the server must release it first,
    // or the handler could not get on.
    std::mutex lock;
    std::string answer;       // the check's answer
    std::string package;      // the download's body
    int downloadStatus = 200; // of the download
    bool hang = false;        // never answer
    // One entry for each request in order of arrival, checks and downloads alike; Requests()
    // returns its size.
    std::vector<std::string> paths;
    std::string checkBody;
    std::string checkType;

    // Serves as the server's callback, so it is static and gets its object through the user data
    // pointer. The request is recorded before anything is decided, so a request that is left
    // hanging or answered with 404 is counted too.
    static void Handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                       gpointer data) {
        auto* self = static_cast<Service*>(data);
        std::lock_guard<std::mutex> guard(self->lock);
        std::string p = path;
        // The query table is null for a URL without a query, and the bare path is recorded then. A
        // missing parameter is recorded as empty text. A download of web id w42 becomes
        // "/gallery/dl_r.php?widget=w42&platform=mac".
        if (query) {
            const char* widget = static_cast<const char*>(g_hash_table_lookup(query, "widget"));
            const char* platform = static_cast<const char*>(g_hash_table_lookup(query, "platform"));
            p += std::string("?widget=") + (widget ? widget : "") +
                 "&platform=" + (platform ? platform : "");
        }
        self->paths.push_back(p);
        // A paused message gets no reply and keeps its connection open, so it is the client's own
        // time-out that has to end the wait.
        if (self->hang) {
            soup_server_message_pause(msg);
            return;
        }
        // The bare path is compared, not the recorded text, which may carry the query.
        if (std::string(path) == "/engine/check-widget-update.php") {
            SoupMessageBody* body = soup_server_message_get_request_body(msg);
            GBytes* bytes = soup_message_body_flatten(body);
            gsize size = 0;
            // The data pointer is null for an empty body, hence the fallback to "" with size 0.
            const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            self->checkBody.assign(data ? data : "", size);
            g_bytes_unref(bytes);
            const char* type = soup_message_headers_get_content_type(
                soup_server_message_get_request_headers(msg), nullptr);
            self->checkType = type ? type : "";
            soup_server_message_set_status(msg, 200, nullptr);
            // The body is copied into the reply, so a later Offer may replace the string while the
            // reply is still being sent.
            soup_server_message_set_response(msg, "text/xml", SOUP_MEMORY_COPY, self->answer.data(),
                                             self->answer.size());
        } else if (std::string(path) == "/gallery/dl_r.php") {
            // The package is sent along with whatever status is set; with 500 the client gets the
            // same bytes and has to go by the status.
            soup_server_message_set_status(msg, self->downloadStatus, nullptr);
            soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_COPY,
                                             self->package.data(), self->package.size());
        } else {
            soup_server_message_set_status(msg, 404, nullptr);
        }
    }
};

// Drives the default main context without blocking and tests the condition before each round,
// sleeping a millisecond when nothing was ready. The condition is asked once more at the end, so
// one that comes true in the last round still counts. A condition that stays false turns this into
// a plain wait during which events are still handled.
template <class Pred> bool RunUntil(Pred done, int seconds = 30) {
    // Monotonic time is in microseconds, so 30 seconds add 30,000,000, and a change of the system
    // clock does not move the deadline.
    gint64 end = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return done();
}

// Each test passes its body to InChild, and the body calls Start itself. The set-up is not in
// SetUp because that would also run in the parent process, where the server, the environment and
// the hooks are not wanted.
class WidgetUpdateTest : public ::testing::Test {
protected:
    // Everything that the child needs: the server, the trusted root, the
    // Widgets folder with one widget, the engine's open list, the hooks.
    void Start() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends
        // in a null character.
        std::string pattern = (fs::temp_directory_path() / "tessellar-updates-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        // Set only once the folder exists; Cleanup takes an empty path to mean that there is
        // nothing to undo.
        fDir = buffer.data();
        fs::create_directories(fDir / "home");
        // The last argument of 1 overwrites values inherited from the environment. This comes
        // before the Widgets folder is asked for further down, because GLib reads the XDG
        // variables once and keeps the result.
        setenv("HOME", (fDir / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (fDir / "home/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (fDir / "home/.config").c_str(), 1);
        ZFWebRequest::Initialize();
        ZepSetApplicationResourcesDirectory(
            ZFPath(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources")));
        ZepResetLocalizedStrings();
        ZFWidgetFile::SetUnzipDirectory(ZFPath((fDir / "unzip").c_str()));

        Credentials credentials = MakeCredentials();
        // The root is written out and trusted before the server starts. The stream is a temporary,
        // so the file is closed and complete by the end of this statement, before it is read.
        std::ofstream(fDir / "root.pem") << credentials.rootPEM;
        ASSERT_TRUE(ZepSetWebTrustedRootsFile((fDir / "root.pem").c_str()));
        GError* error = nullptr;
        fCertificate = g_tls_certificate_new_from_pem(credentials.serverPEM.c_str(), -1, &error);
        ASSERT_NE(fCertificate, nullptr) << error->message;
        // The server keeps a pointer to fService for its handler, so that object has to outlive
        // it.
        fServer = std::make_unique<SoupLoopback>(&Service::Handle, &fService,
                                                 SoupLoopback::Options{fCertificate, nullptr});
        // The port is known only once the server is listening, so the host is set after that.
        ZepSetWebServiceHost(ZFString(("127.0.0.1:" + std::to_string(fServer->Port())).c_str()));
        // Generous for answers that come (a loaded machine is slow to shake
        // hands); the hanging server's case shortens them.
        ZepSetWidgetUpdateTimeouts(30, 30);

        fWidgets = ZepGetWidgetsFolderPath().c_str();
        fs::create_directories(fWidgets);
        // Version 1.0 is the installed baseline that the offers of the tests are measured against.
        fClock = AddWidget("Clock", "my.clock.widget", "1.0");

        // Stands in for the user. The message is recorded first, so a non-empty fAlerts tells a
        // waiting test that an alert was raised. Then the next queued answer is used up; an empty
        // queue answers 2, which is Cancel. In the install dialog 1 is Install and 3 is Skip.
        ZepSetAlertHook([this](const ZepAlertRequest& request) {
            fAlerts.push_back(request.message.c_str());
            if (fAnswers.empty())
                return 2;
            int answer = fAnswers.front();
            fAnswers.erase(fAnswers.begin());
            return answer;
        });
        ZepInstallServices services;
        // This callback and the next only note the package path, so a test can check that the
        // installed widget was closed and opened exactly once.
        services.closeWidget = [this](const ZRK::SmartPtr<ZFWidget>& widget) {
            fClosed.push_back(widget->GetWidgetPath().native_string().c_str());
        };
        services.openWidget = [this](const ZRK::SmartPtr<ZFWidget>& widget) {
            fOpened.push_back(widget->GetWidgetPath().native_string().c_str());
        };
        ZepSetInstallServices(services);
        ZepSetUpdateLogObserver([this](const ZFString& line) { fLog.push_back(line.c_str()); });
    }
    // Runs the body in a child that exits with its outcome.
    void InChild(const std::function<void()>& body) {
        // In this style the child runs the test program afresh instead of going on from a bare
        // fork, which matters once threads exist. The parent never runs the body itself.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A failed ASSERT leaves only the body, so Cleanup still runs. Failures inside the child
        // are not known to the parent, so they are turned into exit code 1, and anything but 0
        // fails the test. The empty pattern accepts whatever the child printed.
        EXPECT_EXIT(
            {
                body();
                Cleanup();
                _exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            testing::ExitedWithCode(0), "");
    }
    // The child's scratch folder, server and hooks, also after a failure.
    void Cleanup() {
        // Empty when Start could not make the folder; nothing after that point was set up either.
        if (fDir.empty())
            return;
        // The log observer and the alert hook capture this fixture, so they are replaced before
        // its parts go. The server is destroyed before the certificate it was given is released.
        ZepShutdownUpdates();
        ZepSetUpdateLogObserver({});
        ZepSetAlertHook({});
        fServer.reset();
        if (fCertificate)
            g_object_unref(fCertificate);
        // With an error code remove_all reports a failure instead of throwing, which would keep
        // the child from reaching its exit.
        std::error_code ignored;
        fs::remove_all(fDir, ignored);
    }

    // Makes an unzipped package, opens it and puts it on the engine's open list, from which the
    // check draws its request. Without a folder it goes into the Widgets folder, which Start must
    // have set by then.
    ZRK::SmartPtr<ZFWidget> AddWidget(const std::string& name, const std::string& id,
                                      const std::string& version, const fs::path& folder = {}) {
        fs::path package = (folder.empty() ? fWidgets : folder) / (name + ".widget");
        fs::create_directories(package / "Contents");
        std::ofstream(package / "Contents" / (name + ".zep")) << Description(id, version);
        ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(ZFString(package.c_str()));
        EXPECT_EQ(widget->Open(), 0);
        ZFEngine::Get()->AddOpenWidget(widget);
        return widget;
    }
    // Sets the answer of the check and the matching package under one lock, so no request can see
    // the new version together with the old package. The package is always named "Clock", whatever
    // the identifier, and the web id is always w42, which comes back in the download's query.
    void Offer(const std::string& id, const std::string& version) {
        std::lock_guard<std::mutex> guard(fService.lock);
        fService.answer = "<update-list><update id=\"" + id + "\" web_id=\"w42\" version=\"" +
                          version + "\"/></update-list>";
        fService.package = ZippedPackage("Clock", id, version, fDir);
    }
    // A check that leads to a download adds two, a check without one adds one; the tests tell the
    // cases apart by this.
    size_t Requests() {
        std::lock_guard<std::mutex> guard(fService.lock);
        return fService.paths.size();
    }
    // Looks for the piece in every line since fLog was last cleared, so a test that repeats a
    // failure has to clear the log first.
    bool LogHas(const std::string& piece) const {
        for (const std::string& line : fLog)
            if (line.find(piece) != std::string::npos)
                return true;
        return false;
    }

    fs::path fDir, fWidgets;
    // Declared before fServer and therefore destroyed after it, since the server's handler works
    // on this object.
    Service fService;
    // Holds a reference of its own, which Cleanup gives up.
    GTlsCertificate* fCertificate = nullptr;
    std::unique_ptr<SoupLoopback> fServer;
    ZRK::SmartPtr<ZFWidget> fClock;
    std::vector<std::string> fAlerts, fClosed, fOpened, fLog;
    // Used from the front, one for each alert.
    std::vector<int> fAnswers;
};

// The request count marks the stages: check and download make 2, the repeated check 3, and the
// check after the restart 4, because the file is already there.
TEST_F(WidgetUpdateTest, FindsDownloadsRecordsAndInstallsAnUpdate) {
    InChild([this] {
        Start();
        // Listed: the widget of the Widgets folder; not listed: one in a
        // sub-folder and one without a version.
        AddWidget("Nested", "my.nested", "1.0", fWidgets / "Sub");
        AddWidget("Plain", "my.plain", "");
        Offer("my.clock.widget", "2.0");
        fAnswers = {2}; // the notice: Cancel

        ZepCheckForWidgetUpdates(false);
        // The notice comes after the download has ended, so once it is seen both requests have
        // been recorded.
        ASSERT_TRUE(RunUntil([&] { return !fAlerts.empty(); }));
        {
            // The lock covers just this block; if it were held any longer, the handler could not
            // serve the checks that follow.
            std::lock_guard<std::mutex> guard(fService.lock);
            EXPECT_EQ(fService.checkType, "text/xml");
            EXPECT_EQ(fService.checkBody,
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<update-request-list guid=\"" +
                          std::string(ZepGetMachineID().c_str()) +
                          "\" automatic=\"0\" >\n"
                          "   <update-request id=\"my.clock.widget\" version=\"1.0\"/>\n"
                          "</update-request-list>");
            // Fatal on a wrong count, since the next line reads the second entry.
            ASSERT_EQ(fService.paths.size(), 2u);
            EXPECT_EQ(fService.paths[1], "/gallery/dl_r.php?widget=w42&platform=mac");
        }
        // The dock is closed: its notice offers to open it.
        EXPECT_NE(fAlerts[0].find("Open the Dock"), std::string::npos) << fAlerts[0];

        // The dots of the identifier become underscores in the file name.
        fs::path download = fs::path(ZepGetUpdateDBFolder().native_string().c_str()) / "Updates" /
                            "my_clock_widget";
        EXPECT_TRUE(fs::is_regular_file(download));
        EXPECT_EQ(ZepGetUpdateDownloadPath(ZFString("my.clock.widget")).native_string().c_str(),
                  download.string());
        ZFString version;
        // Starts as true so that the check for false below proves that the lookup wrote it.
        bool skipped = true;
        ASSERT_TRUE(ZepUpdateDBFind(ZFString("my.clock.widget"), version, skipped));
        EXPECT_EQ(std::string(version.c_str()), "2.0");
        EXPECT_FALSE(skipped);

        // The same offer again: already pending, nothing happens.
        fAlerts.clear();
        ZepCheckForWidgetUpdates(false);
        ASSERT_TRUE(RunUntil([&] { return Requests() == 3; }));
        // The condition is never true, so this handles events for a full second, in which an
        // unwanted notice or download would show up.
        RunUntil([] { return false; }, 1);
        EXPECT_TRUE(fAlerts.empty());
        // And after a restart (nothing pending): the file is there, nothing is
        // downloaded, the notice comes at once.
        ZepShutdownUpdates();
        fAnswers = {2};
        ZepCheckForWidgetUpdates(false);
        ASSERT_TRUE(RunUntil([&] { return !fAlerts.empty(); }));
        EXPECT_EQ(Requests(), 4u);
        ASSERT_TRUE(ZepGetWidgetUpdate(ZFString("my.clock.widget")));

        // Cancel changes nothing; Install replaces the package and archives
        // the old one.
        fAnswers = {2};
        // The result tells what was chosen: 0 for Cancel, 1 for Install and 2 for Skip. It is -1
        // when no update is pending, as a later test shows.
        EXPECT_EQ(ZepInstallWidgetUpdate(ZFString("my.clock.widget")), 0);
        EXPECT_TRUE(fs::exists(download));
        fAnswers = {1};
        fAlerts.clear();
        EXPECT_EQ(ZepInstallWidgetUpdate(ZFString("my.clock.widget")), 1);
        ASSERT_EQ(fAlerts.size(), 1u);
        EXPECT_NE(fAlerts[0].find("Clock (2.0)"), std::string::npos) << fAlerts[0];
        fs::path installed = fWidgets / "Clock.widget";
        EXPECT_TRUE(fs::is_regular_file(installed)); // the zipped package took its place
        EXPECT_FALSE(fs::exists(download));
        EXPECT_EQ(fClosed, std::vector<std::string>{installed.string()});
        EXPECT_EQ(fOpened, std::vector<std::string>{installed.string()});
        // rfind with position 0 tests for a leading "Widgets From ". The rest of the folder's name
        // is left open, and it is enough that one such folder holds the old package.
        bool archived = false;
        for (const auto& entry : fs::directory_iterator(fWidgets))
            if (entry.path().filename().string().rfind("Widgets From ", 0) == 0)
                archived |= fs::exists(entry.path() / "Clock.widget/Contents/Clock.zep");
        EXPECT_TRUE(archived);
        // Installing clears both the row in the database and the pending update in memory.
        EXPECT_FALSE(ZepUpdateDBFind(ZFString("my.clock.widget"), version, skipped));
        EXPECT_FALSE(ZepGetWidgetUpdate(ZFString("my.clock.widget")));
        // The new version is read from the installed package itself, opened anew, and not from
        // what the engine remembers.
        ZRK::SmartPtr<ZFWidgetFile> reopened = ZFWidgetFile::Make(ZFString(installed.c_str()));
        ASSERT_EQ(reopened->Open(), 0);
        EXPECT_EQ(std::string(reopened->GetVersion().c_str()), "2.0");
        reopened->Close();
    });
}

// Skipping deletes the downloaded file but keeps the row, now marked as skipped. That row is what
// holds back later offers until one is newer than the version it names.
TEST_F(WidgetUpdateTest, SkippedAndOlderOffersAreIgnored) {
    InChild([this] {
        Start();
        Offer("my.clock.widget", "2.0");
        fAnswers = {2, 3}; // the notice: Cancel; the install dialog: Skip
        ZepCheckForWidgetUpdates(false);
        ASSERT_TRUE(RunUntil([&] { return !fAlerts.empty(); }));
        EXPECT_EQ(ZepInstallWidgetUpdate(ZFString("my.clock.widget")), 2);
        ZFString version;
        bool skipped = false;
        ASSERT_TRUE(ZepUpdateDBFind(ZFString("my.clock.widget"), version, skipped));
        EXPECT_TRUE(skipped);
        EXPECT_FALSE(fs::exists(
            ZepGetUpdateDownloadPath(ZFString("my.clock.widget")).native_string().c_str()));

        // The skipped version and an older one: no download, no notice.
        for (const char* offered : {"2.0", "1.5"}) {
            Offer("my.clock.widget", offered);
            // Taken before the check so that exactly one more request can be demanded; a download
            // would make it two.
            size_t before = Requests();
            fAlerts.clear();
            ZepCheckForWidgetUpdates(false);
            ASSERT_TRUE(RunUntil([&] { return Requests() > before; }));
            RunUntil([] { return false; }, 1);
            EXPECT_EQ(Requests(), before + 1) << offered;
            EXPECT_TRUE(fAlerts.empty()) << offered;
        }
        // A newer one is downloaded again.
        Offer("my.clock.widget", "3.0");
        fAnswers = {2};
        ZepCheckForWidgetUpdates(false);
        ASSERT_TRUE(RunUntil([&] { return !fAlerts.empty(); }));
        // The newer offer replaces the skipped row: the version becomes 3.0 and the mark is gone.
        ASSERT_TRUE(ZepUpdateDBFind(ZFString("my.clock.widget"), version, skipped));
        EXPECT_EQ(std::string(version.c_str()), "3.0");
        EXPECT_FALSE(skipped);
    });
}

// A download that is not a package of the widget is thrown away, and the
// installed widget stays.
TEST_F(WidgetUpdateTest, ADownloadOfAnotherWidgetIsNotInstalled) {
    InChild([this] {
        Start();
        Offer("my.clock.widget", "2.0");
        // Comes after Offer, which stores a matching package. Name and version still fit and only
        // the identifier inside differs, so the refusal can rest on nothing else.
        fService.package = ZippedPackage("Clock", "someone.else", "2.0", fDir);
        fAnswers = {2, 1};
        ZepCheckForWidgetUpdates(false);
        ASSERT_TRUE(RunUntil([&] { return !fAlerts.empty(); }));
        // Returns 1 although the old package stays: the result stands for the button chosen, not
        // for a finished replacement.
        EXPECT_EQ(ZepInstallWidgetUpdate(ZFString("my.clock.widget")), 1);
        EXPECT_TRUE(fs::is_directory(fWidgets / "Clock.widget"));
        EXPECT_TRUE(fClosed.empty());
        EXPECT_TRUE(LogHas("is not a package of that widget"));
        fAnswers = {1};
        // The refused offer is no longer pending, so even the answer Install finds nothing to
        // install.
        EXPECT_EQ(ZepInstallWidgetUpdate(ZFString("my.clock.widget")), -1);
    });
}

TEST_F(WidgetUpdateTest, BrokenServersAreLoggedNotFatal) {
    InChild([this] {
        Start();
        // Garbage for an answer: nothing offered, nothing shown.
        {
            std::lock_guard<std::mutex> guard(fService.lock);
            fService.answer = "\x01 this is <not xml";
        }
        ZepCheckForWidgetUpdates(false);
        // Waits for the log line, because no alert is due here that could mark the end of the
        // check.
        ASSERT_TRUE(RunUntil([&] { return LogHas("not XML"); }));
        EXPECT_TRUE(fAlerts.empty());

        // A failed download: logged, no row, the notice still follows.
        Offer("my.clock.widget", "2.0");
        // Affects the download alone; the check itself is still answered with 200 and makes its
        // offer.
        fService.downloadStatus = 500;
        fAnswers = {2};
        ZepCheckForWidgetUpdates(false);
        ASSERT_TRUE(RunUntil([&] { return !fAlerts.empty(); }));
        EXPECT_TRUE(LogHas("The download of the update of my.clock.widget failed"));
        ZFString version;
        bool skipped = false;
        EXPECT_FALSE(ZepUpdateDBFind(ZFString("my.clock.widget"), version, skipped));

        // A server that never answers: the time-out, a log line; a manual
        // check tells the user.
        {
            std::lock_guard<std::mutex> guard(fService.lock);
            fService.hang = true;
        }
        // Two seconds for each, far below the 30 that RunUntil allows, so the time-out comes well
        // before the test gives up.
        ZepSetWidgetUpdateTimeouts(2, 2);
        // Alerts and log lines of the earlier stages are dropped, so what is found below belongs
        // to the hanging server.
        fAlerts.clear();
        fLog.clear();
        fAnswers = {1};
        ZepCheckForWidgetUpdates(false);
        ASSERT_TRUE(RunUntil([&] { return !fAlerts.empty(); }));
        EXPECT_TRUE(LogHas("The widget update check failed")) << (fLog.empty() ? "" : fLog[0]);
        EXPECT_NE(fAlerts[0].find("could not be reached"), std::string::npos);
        {
            std::lock_guard<std::mutex> guard(fService.lock);
            fService.hang = false;
        }
    });
}

// SQLite accepts a file only if it starts with its own header text, so 4096 times "x" is refused
// when it is first read. The file is put there before the first database call of the process, so
// that call has to deal with it.
TEST_F(WidgetUpdateTest, ADamagedDatabaseIsKeptAsideAndMadeAnew) {
    InChild([this] {
        Start();
        fs::path folder = ZepGetUpdateDBFolder().native_string().c_str();
        fs::create_directories(folder);
        std::ofstream(folder / "update.db") << std::string(4096, 'x');
        ZFString version;
        bool skipped = false;
        // Finds nothing because the database made in place of the damaged one is empty; the
        // damaged file must survive under its new name.
        EXPECT_FALSE(ZepUpdateDBFind(ZFString("a'b"), version, skipped));
        EXPECT_TRUE(fs::exists(folder / "update.db.damaged"));
        EXPECT_TRUE(LogHas("damaged"));
        // Quotes in an identifier stay data.
        ZepUpdateDBStore(ZFString("a'b"), ZFString("1.0'); DROP TABLE updates; --"), true);
        ASSERT_TRUE(ZepUpdateDBFind(ZFString("a'b"), version, skipped));
        EXPECT_EQ(std::string(version.c_str()), "1.0'); DROP TABLE updates; --");
        EXPECT_TRUE(skipped);
        ZepUpdateDBRemove(ZFString("a'b"));
        EXPECT_FALSE(ZepUpdateDBFind(ZFString("a'b"), version, skipped));
    });
}

// Only compares paths, so it needs neither the server nor a child process.
TEST(WidgetUpdatePaths, DownloadFilesStayInTheUpdatesFolder) {
    ZFPath folder = ZepGetUpdateDBFolder() / ZFPath(ZFString("Updates"));
    // Besides a normal identifier there are some that would leave the folder as a path: one that
    // climbs up, one with a slash, the parent folder itself, and an empty one, which would name
    // the Updates folder.
    for (const char* id : {"my.clock.widget", "../../etc/passwd", "a/b", "..", ""}) {
        ZFPath path = ZepGetUpdateDownloadPath(ZFString(id));
        EXPECT_EQ(std::string(path.branch_path().native_string().c_str()),
                  std::string(folder.native_string().c_str()))
            << id;
        std::string leaf = path.leaf().c_str();
        EXPECT_EQ(leaf.find('/'), std::string::npos) << id;
        EXPECT_NE(leaf, "..") << id;
        EXPECT_FALSE(leaf.empty()) << id;
    }
    EXPECT_EQ(std::string(ZepGetUpdateDownloadPath(ZFString("my.clock.widget")).leaf().c_str()),
              "my_clock_widget");
}

} // namespace
