// The decision at open: prompts for new and changed packages (answered
// through the security window's presenter), what is remembered, the digest
// that "unchanged" rests on, maker signatures, revoked packages; and the
// location check with its move, duplicate and installation.
#include <gtest/gtest.h>

#include "CertificateTestSupport.h"
#include "ConverterActions.h"
#include "DocumentsFolderOverride.h"
#include "RuntimeTestSupport.h"
#include "ZFCertificate.h"
#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWidget.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepResolvePath.h"
#include "ZepSecurityWindow.h"
#include "ZepTrustStore.h"
#include "ZepUserDefaults.h"
#include "ZepWidgetInstall.h"
#include "ZepWidgetSecurity.h"

#include <glib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One prompt as the presenter received it. A badge of 0 means that no badge was passed.
struct Shown {
    std::string message;
    std::string first;
    std::string second;
    int badge = 0;
};
// These live outside the fixture because the presenter is a plain function and can't carry a
// pointer to it. SetUp clears both, so no prompt or answer leaks into the next test.
std::vector<Shown> sShown;
std::vector<int> sAnswers; // answers in order; 2 when they run out

// Stands in for the security window. It records each prompt before answering, so a refused prompt
// is counted too. In these tests 1 accepts the widget and 2 closes the prompt.
int Present(const ZFString& message, const ZRK::SmartPtr<ZFWidget>&, const ZFString& first,
            const ZFString& second, const ZepSignatureBadge* badge) {
    sShown.push_back({Text(message), Text(first), Text(second), badge ? badge->kind : 0});
    if (sAnswers.empty())
        return 2;
    // Each answer serves one prompt: with {1}, the first prompt gets 1 and a second would get 2,
    // so an unexpected prompt ends in a refusal.
    int answer = sAnswers.front();
    sAnswers.erase(sAnswers.begin());
    return answer;
}

// Looks up the expected text in the same string table that the engine uses. It relies on the
// resources folder chosen in SetUp.
std::string L(const char* key) {
    return Text(ZepGetLocalizedString(ZFString(key)));
}

// Points settings, documents and widgets into a scratch folder and resets the process-wide state
// of the trust store, revocation list, certificates and services, so that each test starts as if
// on a new installation.
class SecurityCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, so that whatever the later steps read or write as settings lands in the
        // scratch folder.
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        fDocuments.emplace(fDir.Path("xdg"), fDir.Path("Docs"));
        // Some tests compare literal English sentences, such as "Clock is a new Widget.", so the
        // language is fixed before the string table is reset.
        setenv("LANGUAGE", "en", 1);
        ZepSetApplicationResourcesDirectory(ZFPath(ZFString(TESSELLAR_ENGINE_RESOURCES)));
        ZepResetLocalizedStrings();
        ZepSetSecurityWindowPresenter(&Present);
        ZepResetTrustStoreState();
        ZepResetRevocationList();
        // Shortens the wait between install retries for the tests; TearDown puts 1000 back.
        ZepSetInstallRetryDelay(10);
        sShown.clear();
        sAnswers.clear();
        fWidgets = Text(ZepGetWidgetsFolderPath());
        // Stops the test at once if the widgets folder is not the scratch one, since tests move
        // packages in it and one removes it entirely.
        ASSERT_EQ(fWidgets, fDir.Path("Docs/Widgets"));
    }
    void TearDown() override {
        // The engine goes first, while the settings folder it was using is still the current one.
        ZFEngine::Destroy();
        // Undoes the root certificates and the implicit trust that the signature test sets for the
        // whole process.
        ZFCertificateStore::ResetToBuiltIn();
        ZepSetSecurityWindowPresenter(nullptr);
        ZepSetRevocationRecheckHook(nullptr);
        // Empty services replace callbacks that reach a test's local Installed object, which is
        // already destroyed when TearDown runs.
        ZepSetInstallServices(ZepInstallServices());
        ZepSetInstallRetryDelay(1000);
        ZepResetTrustStoreState();
        ZepResetRevocationList();
        ZepSetApplicationResourcesDirectory(ZFPath());
        ZepResetLocalizedStrings();
        // Ends the override at this point rather than with the fixture's members, and before the
        // scratch folder is destroyed.
        fDocuments.reset();
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
    }

    // Makes an unpacked package and returns its path: folder "in" and name "Clock" give
    // in/Clock.widget with Contents/Clock.zep and Contents/main.js. The script is the same in
    // every bundle, so tests that must tell two copies apart pass a different description.
    std::string Bundle(const std::string& folder, const std::string& name,
                       const std::string& zep = "<widget/>") {
        std::string bundle = folder + "/" + name + ".widget";
        WriteFile(bundle + "/Contents/" + name + ".zep", zep);
        WriteFile(bundle + "/Contents/main.js", "var a = 1;\n");
        return bundle;
    }
    // A fresh widget object, as each open makes one.
    static ZRK::SmartPtr<ZFWidget> Opened(const std::string& path) {
        ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(ZFString(path.c_str()));
        EXPECT_EQ(widget->Open(), ZFWidgetFile::kOpenOK);
        return widget;
    }
    // One complete open as the user would see it. A new widget object is made per call, so a
    // decision can carry over only through what was remembered, not through the object.
    bool Check(const std::string& path) {
        ZRK::SmartPtr<ZFWidget> widget = Opened(path);
        bool accepted = ZepCheckWidgetSecurity(widget);
        widget->Close();
        return accepted;
    }
    ZepTrustRecord Stored(const std::string& path) {
        // The store is loaded before the lookup, and its keys are resolved paths, so the path is
        // resolved the same way here. A package without a record gives a default record, whose
        // path is empty.
        ZepLoadTrustStore();
        auto found = ZepGetTrustMap().find(ZepResolvePath(ZFString(path.c_str())));
        return found == ZepGetTrustMap().end() ? ZepTrustRecord() : found->second;
    }

    // Declared before fDocuments, so the folder is destroyed after the override that points into
    // it.
    ScratchFolder fDir;
    std::string fWidgets;
    std::optional<DocumentsFolderOverride> fDocuments;
};

TEST_F(SecurityCheckTest, ANewWidgetPromptsUntilAcceptedAndAgainOnceAnyFileChanged) {
    std::string bundle = Bundle(fDir.Path("in"), "Clock");
    // Closed: refused, nothing remembered, so it asks again.
    sAnswers = {2};
    EXPECT_FALSE(Check(bundle));
    ASSERT_EQ(sShown.size(), 1u);
    EXPECT_EQ(sShown[0].message, "Clock is a new Widget.\n\n" + L("security_not_pelmo") + "\n\n" +
                                     L("security_first_run_trust"));
    EXPECT_EQ(sShown[0].first, L("security_use_button"));
    EXPECT_EQ(sShown[0].second, L("security_close_button"));
    EXPECT_EQ(sShown[0].badge, 0);
    EXPECT_TRUE(Stored(bundle).path.empty());

    sAnswers = {1};
    EXPECT_TRUE(Check(bundle));
    EXPECT_EQ(sShown.size(), 2u);
    // Despite its name, the record's md5 field holds the SHA-256 digest; comparing it with GetMD5
    // would fail.
    EXPECT_EQ(Text(Stored(bundle).md5), Text(Opened(bundle)->GetSHA256()));
    // Accepted and unchanged: no prompt.
    EXPECT_TRUE(Check(bundle));
    EXPECT_EQ(sShown.size(), 2u);

    // The login permission granted meanwhile does not survive a change.
    ZepTrustRecord record = Stored(bundle);
    // The flag is added by hand, because accepting an unsigned widget doesn't grant it. This gives
    // the later change something to take away.
    record.flags |= ZepTrustRecord::kLoginAllowed;
    ZepUpdateTrustRecord(record);
    // A script changes, the description does not: still a change.
    WriteFile(bundle + "/Contents/main.js", "var a = 2;\n");
    sAnswers = {1};
    EXPECT_TRUE(Check(bundle));
    ASSERT_EQ(sShown.size(), 3u);
    // A search that may only match at position 0 is a test for the start of the message; the rest
    // is checked separately below.
    EXPECT_EQ(sShown[2].message.rfind("Clock has changed since you last used it.", 0), 0u)
        << sShown[2].message;
    EXPECT_NE(sShown[2].message.find(L("security_altered_trust")), std::string::npos);
    // Accepting the changed package renews the trust but starts with the permission cleared.
    EXPECT_EQ(Stored(bundle).flags & ZepTrustRecord::kLoginAllowed, 0u);
    EXPECT_TRUE(Check(bundle));
    EXPECT_EQ(sShown.size(), 3u);
}

// Trust rests on the path and the digest of the contents, not on how the package is stored. A
// folder turned into a flat package at the same path must therefore pass without a second prompt.
TEST_F(SecurityCheckTest, ATrustedWidgetFlattenedInPlaceIsNotNew) {
    std::string bundle = Bundle(fDir.Path("in"), "Notes");
    sAnswers = {1};
    ASSERT_TRUE(Check(bundle));
    // Its zip archive gives the same digest as well.
    const std::string zip = fDir.Path("Notes.zip");
    // Names and bytes must match what Bundle writes, under a leading Notes.widget folder, or the
    // digests would differ.
    ASSERT_TRUE(WriteZip(zip, {{"Notes.widget/Contents/Notes.zep", "<widget/>"},
                               {"Notes.widget/Contents/main.js", "var a = 1;\n"}}));
    EXPECT_EQ(Text(ZFWidget::Make(ZFString(zip.c_str()))->GetSHA256()),
              Text(Opened(bundle)->GetSHA256()));
    std::string flat = fDir.Path("Notes.flat");
    ASSERT_TRUE(FlattenBundle(ZFPath(ZFString(bundle.c_str())), ZFPath(ZFString(flat.c_str())),
                              false, false));
    // The folder has to go first, because a rename can't replace a folder that still has files in
    // it. Reusing the path lets the stored record be found again.
    fs::remove_all(bundle);
    fs::rename(flat, bundle);
    EXPECT_TRUE(Check(bundle));
    // The count is still that of the first acceptance, so the flattened package was not asked
    // about.
    EXPECT_EQ(sShown.size(), 1u);
}

TEST_F(SecurityCheckTest, SignaturesDecideThePromptAndTheLoginPermission) {
    // The test makes its own root and installs it in place of the built-in ones. Both signers'
    // certificates are issued by it, so they differ only in name, key and the trust given to their
    // fingerprint.
    Key rootKey = NewKey();
    Cert root = MakeCert(rootKey.get(), "Security Test Root", nullptr, nullptr);
    const std::string rootPEM = PEM(root.get());
    ZFCertificateStore::SetRootCerts({ZFBuffer(rootPEM.data(), rootPEM.size())});
    // A signer and what its package should lead to: the implicit trust value, whether a prompt
    // appears and, if so, its badge.
    struct Signer {
        const char* name;
        unsigned long trust;
        bool prompted;
        int badge;
    };
    // The first value lets the package through without a prompt. With the second it is still asked
    // about, but shown with the certified badge.
    const Signer signers[] = {{"The Maker", 0xFFFFFFFFul, false, 0},
                              {"A Partner", 2ul, true, ZepSignatureBadge::kCertified}};
    std::vector<ZepSignatureBadge> badges;
    for (const Signer& s : signers) {
        SCOPED_TRACE(s.name);
        sShown.clear();
        Key key = NewKey();
        Cert cert = MakeCert(key.get(), s.name, root.get(), rootKey.get());
        const std::string pem = PEM(cert.get());
        ZRK::SmartPtr<ZFCertificate> signer = ZFCertificate::Make(ZFBuffer(pem.data(), pem.size()));
        // Trust is tied to the certificate's fingerprint, so it can be set only once this round's
        // certificate exists.
        ZFCertificateStore::SetImplicitTrust({{signer->GetFingerprint(), s.trust}});
        // Adds a reference for the signer to hold, since key releases its own at the end of the
        // round.
        EVP_PKEY_up_ref(key.get());
        signer->SetPrivateKey(key.get());

        // The first letter picks the file name: "The Maker" gives Maker and "A Partner" gives
        // Partner. Separate names keep the second round from finding the first one's trust record.
        std::string bundle = Bundle(fDir.Path("src"), s.name[0] == 'T' ? "Maker" : "Partner");
        std::string package =
            fDir.Path(std::string(s.name[0] == 'T' ? "Maker" : "Partner") + ".widget");
        ASSERT_TRUE(FlattenBundle(ZFPath(ZFString(bundle.c_str())),
                                  ZFPath(ZFString(package.c_str())), false, false));
        // Signing works on the flat package, so it follows the flattening, and it must precede the
        // check.
        ASSERT_EQ(ZFFileSigner::Sign(ZFString(package.c_str()), ZFString(), signer), 0);
        // For the first signer this answer stays unused. Assigning the list anew each round keeps
        // a leftover from reaching the next signer.
        sAnswers = {1};
        EXPECT_TRUE(Check(package));
        EXPECT_EQ(sShown.size(), s.prompted ? 1u : 0u);
        if (s.prompted) {
            EXPECT_EQ(sShown[0].badge, s.badge);
            // A certified signer's prompt leaves out the warning that an unsigned new widget gets.
            EXPECT_EQ(sShown[0].message.find(L("security_first_run_trust")), std::string::npos);
        }
        // Both signed packages get the login permission, prompted or not, unlike the unsigned
        // widget in the first test.
        EXPECT_EQ(Stored(package).flags & ZepTrustRecord::kLoginAllowed,
                  ZepTrustRecord::kLoginAllowed);
    }
}

TEST_F(SecurityCheckTest, ARevokedWidgetIsRefusedDisabledAndToldOfTheMoveOnlyWhenItHappened) {
    // The two rounds differ only in whether the package can be moved. It is refused in both, but
    // the message may speak of the move only where it took place.
    for (bool movable : {true, false}) {
        SCOPED_TRACE(movable);
        // Clears what the previous round left, above all the disabled copy, which would make the
        // existence checks below meaningless.
        fs::remove_all(fWidgets);
        sShown.clear();
        std::string bundle = Bundle(fWidgets, "Bad");
        const std::string disabled = fWidgets + "/" + L("disabled_widgets_folder");
        // A plain file under the folder's name keeps that folder from being created, which makes
        // the move fail.
        if (!movable)
            WriteFile(disabled, "a file where the folder would go");
        ZRK::SmartPtr<ZFWidget> widget = Opened(bundle);
        // The revocation list names packages by their MD5 digest, while the trust store compares
        // SHA-256. The digest is taken from the opened widget, so the list matches exactly this
        // package.
        ASSERT_TRUE(ZepStoreRevocationList(
            ZFString("s1"),
            ZFString(
                ("<rlist><rev code=\"1\">" + Text(widget->GetMD5()) + "</rev></rlist>").c_str())));
        // Trusted before: revocation wins over the trust store.
        ZepTrustRecord record;
        bool changed = false;
        // Builds the record an earlier acceptance would have left, without going through a prompt
        // that would add to sShown.
        ZepMakeTrustRecord(widget, record, changed);
        ZepUpdateTrustRecord(record);

        EXPECT_FALSE(ZepCheckWidgetSecurity(widget));
        ASSERT_EQ(sShown.size(), 1u);
        // An empty second label means there is no choice to offer: the message only informs.
        EXPECT_EQ(sShown[0].second, "");
        EXPECT_EQ(sShown[0].message.rfind("Bad has been revoked", 0), 0u) << sShown[0].message;
        bool told = sShown[0].message.find(L("disabled_widgets_folder")) != std::string::npos;
        EXPECT_EQ(told, movable);
        // The package is in exactly one place: in the disabled folder after a move, or still at
        // its old path.
        EXPECT_EQ(fs::exists(disabled + "/Bad.widget"), movable);
        EXPECT_EQ(fs::exists(bundle), !movable);
    }
}

// A process that stands for a widget's own: it lives until it is killed.
pid_t StartWidgetProcess() {
    // The child becomes a sleep of 300 seconds, long enough for the test yet sure to end by itself
    // if the test stops early. If fork fails, -1 is returned, which the caller rules out before
    // using it.
    pid_t pid = fork();
    if (pid == 0) {
        execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
        // Reached only if sleep could not be started. _exit skips the exit handlers and buffered
        // output that the child copied from the test process.
        _exit(127);
    }
    return pid;
}

// Whether the process ended by SIGKILL within the deadline; it is reaped.
bool KilledWithin(pid_t pid, double seconds) {
    // The steady clock is not affected by changes of the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs and its ID once it has ended. A
        // child that ended in another way, such as a sleep that ran out, gives false at once
        // rather than waiting for the deadline.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        // Pauses 20 milliseconds between looks, so a 20-second deadline allows about 1000 of them.
        g_usleep(20000);
    }
    return false;
}

// The engine stores a new revocation list while widgets run: the one it
// names is killed, closed and disabled; the others run on.
TEST_F(SecurityCheckTest, ANewRevocationListKillsAndDisablesTheRunningWidgetItNames) {
    // Storing a list only reaches running widgets through this hook, so it must be set before the
    // list is stored.
    ZepSetRevocationRecheckHook(&ZepRecheckRevokedWidgets);
    std::string bad = Bundle(fWidgets, "Bad");
    // The different description gives Good a digest of its own, so the list can name Bad alone.
    std::string good = Bundle(fWidgets, "Good", "<widget><!-- good --></widget>");
    struct Running {
        ZRK::SmartPtr<ZFWidget> widget;
        pid_t pid;
    };
    std::vector<Running> running;
    for (const std::string& path : {bad, good}) {
        ZRK::SmartPtr<ZFWidget> widget = Opened(path);
        pid_t pid = StartWidgetProcess();
        ASSERT_GT(pid, 0);
        // The process ID is set before the widget joins the engine's open ones, so the recheck
        // finds both together.
        widget->SetProcessID(pid);
        ZFEngine::Get()->AddOpenWidget(widget);
        running.push_back({widget, pid});
    }
    const std::string list =
        "<rlist><rev code=\"1\">" + Text(running[0].widget->GetMD5()) + "</rev></rlist>";
    EXPECT_TRUE(ZepStoreRevocationList(ZFString("s1"), ZFString(list.c_str())));

    // Waiting here also reaps the process, which would otherwise stay behind as a zombie of the
    // test.
    EXPECT_TRUE(KilledWithin(running[0].pid, 20)) << "the revoked widget's process runs on";
    EXPECT_FALSE(ZFEngine::Get()->IsWidgetOpen(running[0].widget));
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_TRUE(fs::exists(fWidgets + "/" + L("disabled_widgets_folder") + "/Bad.widget"));
    ASSERT_EQ(sShown.size(), 1u);
    EXPECT_EQ(sShown[0].message.rfind("Bad has been revoked", 0), 0u) << sShown[0].message;

    EXPECT_TRUE(ZFEngine::Get()->IsWidgetOpen(running[1].widget));
    // Zero means that the child exists and has not ended, which shows that the other widget was
    // left alone.
    EXPECT_EQ(waitpid(running[1].pid, nullptr, WNOHANG), 0) << "the other widget was stopped";
    EXPECT_TRUE(fs::exists(good + "/Contents/main.js"));
    // Ends and reaps the remaining child, whose sleep would otherwise outlast the test.
    kill(running[1].pid, SIGKILL);
    waitpid(running[1].pid, nullptr, 0);
}

TEST_F(SecurityCheckTest, ARevocationListThatDoesNotParseIsNotStored) {
    std::string bundle = Bundle(fWidgets, "Kept");
    ZRK::SmartPtr<ZFWidget> widget = Opened(bundle);
    const std::string list = "<rlist><rev code=\"2\">" + Text(widget->GetMD5()) + "</rev></rlist>";
    // A valid list goes in first, so that there is something the broken one could wrongly replace.
    ASSERT_TRUE(ZepStoreRevocationList(ZFString("s1"), ZFString(list.c_str())));
    // Neither element is closed, so parsing fails and the call must leave list "s1" in force.
    EXPECT_FALSE(ZepStoreRevocationList(ZFString("s2"), ZFString("<rlist><rev>")));
    EXPECT_EQ(ZepGetRevocationCode(widget), kRevokedPending);
    ZepResetRevocationList(); // as a new process reads it
    EXPECT_EQ(ZepGetRevocationCode(widget), kRevokedPending);
    ZFString seed;
    // The seed is stored with the list. It still reads "s1", so the refused call changed neither
    // of the two.
    ZFEngine::Get()->GetPrefs()->GetString(ZFString("rseed"), seed, ZFString());
    EXPECT_EQ(Text(seed), "s1");
}

// ---- the location check

struct Installed {
    // Both the script for the install callbacks and the log of what they were asked to do. A test
    // fills in answers and the record, then reads the rest. An empty recordPath means that no
    // installed copy is on record.
    std::vector<std::string> alerts; // messages, in order
    std::vector<int> answers;        // 1 yes, 2 no; 2 when they run out
    std::string recordPath, recordVersion, recordKey;
    std::vector<std::string> closed, opened, refreshed;
};
// The callbacks capture nothing and find the current test's state here.
Installed* sInstalled = nullptr;

// Replaces the engine's install services with ones that only answer and record. The state is held
// by pointer, so it must live until the last call that can reach a callback.
void UseServices(Installed& state) {
    sInstalled = &state;
    ZepInstallServices services;
    // Works like Present: the message is recorded first, then the next answer is taken, or 2 when
    // none is left.
    services.showAlert = [](const ZFString&, const ZFString& message, const ZFString&,
                            const ZFString&) {
        sInstalled->alerts.push_back(Text(message));
        if (sInstalled->answers.empty())
            return 2;
        int answer = sInstalled->answers.front();
        sInstalled->answers.erase(sInstalled->answers.begin());
        return answer;
    };
    // Reports an installed copy only for the expected key. In the other cases path and version are
    // left as they came.
    services.findRecord = [](const ZFString& key, ZFString& path, ZFString& version) {
        if (sInstalled->recordPath.empty() || Text(key) != sInstalled->recordKey)
            return false;
        path = ZFString(sInstalled->recordPath.c_str());
        version = ZFString(sInstalled->recordVersion.c_str());
        return true;
    };
    // Closing, opening and refreshing only note the path, so no widget is really stopped or
    // started by these tests.
    services.closeWidget = [](const ZRK::SmartPtr<ZFWidget>& w) {
        sInstalled->closed.push_back(Text(w->GetWidgetPath().native_string()));
    };
    services.openWidget = [](const ZRK::SmartPtr<ZFWidget>& w) {
        sInstalled->opened.push_back(Text(w->GetWidgetPath().native_string()));
    };
    services.refreshRecord = [](const ZRK::SmartPtr<ZFWidget>& w) {
        sInstalled->refreshed.push_back(Text(w->GetWidgetPath().native_string()));
    };
    ZepSetInstallServices(services);
}

TEST_F(SecurityCheckTest, TheMoveIsOfferedOnceAndOnlyForPackagesOutsideTheWidgetsFolder) {
    Installed state;
    UseServices(state);
    std::string inside = Bundle(fWidgets, "Home");
    // A package already in the widgets folder has nowhere to move, so no question is asked.
    ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(ZFString(inside.c_str()));
    EXPECT_EQ(ZFEngine::Get()->CheckWidgetLocation(widget), kLocationUnchanged);
    // A loose description is outside the folder as well, but it is not a package and is left
    // alone.
    WriteFile(fDir.Path("dl/Loose.zep"), "<widget/>");
    widget = ZFWidget::Make(ZFString(fDir.Path("dl/Loose.zep").c_str()));
    EXPECT_EQ(ZFEngine::Get()->CheckWidgetLocation(widget), kLocationUnchanged);
    EXPECT_TRUE(state.alerts.empty());

    std::string outside = Bundle(fDir.Path("dl"), "Away");
    widget = ZFWidget::Make(ZFString(outside.c_str()));
    state.answers = {2};
    EXPECT_EQ(ZFEngine::Get()->CheckWidgetLocation(widget), kLocationUnchanged);
    ASSERT_EQ(state.alerts.size(), 1u);
    EXPECT_NE(state.alerts[0].find("Widgets folder"), std::string::npos);
    // The same widget again: the first "No" was remembered, so the alert count stays at 1.
    EXPECT_EQ(ZFEngine::Get()->CheckWidgetLocation(widget), kLocationUnchanged);
    EXPECT_EQ(state.alerts.size(), 1u); // asked once
    EXPECT_TRUE(fs::exists(outside));
    bool autoMove = true;
    // The default passed is true, so reading false proves that the answer itself was stored.
    EXPECT_TRUE(ZFEngine::Get()->GetPrefs()->GetBool(ZFString("AutoMoveWidgets"), autoMove, true));
    EXPECT_FALSE(autoMove);

    // Asked again on a fresh start, "Yes" moves this one and every later one
    // without asking.
    ZRK::SmartPtr<ZFPrefs> prefs = ZFEngine::Get()->GetPrefs();
    // One setting says that the question was put, the other holds its answer. Both are removed, so
    // the next check asks as on a first run.
    prefs->Remove(ZFString("AskedMoveWidgets"));
    prefs->Remove(ZFString("AutoMoveWidgets"));
    state.alerts.clear();
    state.answers = {1};
    EXPECT_EQ(ZFEngine::Get()->CheckWidgetLocation(widget), kLocationMoved);
    EXPECT_EQ(state.alerts.size(), 1u);
    // The widget object follows its files: after the move it gives the new path, which callers can
    // go on using.
    EXPECT_EQ(Text(widget->GetWidgetPath().native_string()), fWidgets + "/Away.widget");
    EXPECT_TRUE(fs::exists(fWidgets + "/Away.widget/Contents/main.js"));
    EXPECT_FALSE(fs::exists(outside));
    ZFEngine::Destroy(); // the answer is read back from the stored file
    bool asked = false;
    // Here the default is false, so reading true shows that the value came from the file.
    EXPECT_TRUE(ZFEngine::Get()->GetPrefs()->GetBool(ZFString("AskedMoveWidgets"), asked, false));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(ZFEngine::Get()->GetPrefs()->GetBool(ZFString("AutoMoveWidgets"), autoMove, false));
    EXPECT_TRUE(autoMove);
    // The answers are used up, so another question would both raise the alert count and be
    // answered "No". A count still at 1 together with a move shows that nothing was asked.
    std::string later = Bundle(fDir.Path("dl"), "Later");
    widget = ZFWidget::Make(ZFString(later.c_str()));
    EXPECT_EQ(ZFEngine::Get()->CheckWidgetLocation(widget), kLocationMoved);
    EXPECT_EQ(state.alerts.size(), 1u);
    EXPECT_TRUE(fs::exists(fWidgets + "/Later.widget/Contents/main.js"));
}

TEST_F(SecurityCheckTest, AnAcceptedMoveArchivesTheInstalledCopyOfTheSameIdentifier) {
    Installed state;
    UseServices(state);
    // With the question already settled as "Yes", the only alert left is the one about the
    // installed copy.
    ZFEngine::Get()->GetPrefs()->SetBool(ZFString("AskedMoveWidgets"), true);
    ZFEngine::Get()->GetPrefs()->SetBool(ZFString("AutoMoveWidgets"), true);
    // The identifier equals recordKey below, which makes the download a duplicate. Its version 1.1
    // is older than the recorded 1.2, hence the alert about a newer version.
    const std::string meta = "<widget><id>org.test.clock</id><version>1.1</version></widget>";
    // The installed description carries no identifier; the copy is found through the record. Its
    // comment serves to recognize it after the move.
    std::string old = Bundle(fWidgets, "Clock", "<widget><!-- old --></widget>");
    std::string download = Bundle(fDir.Path("Downloads"), "Clock", meta);
    state.recordPath = old;
    state.recordVersion = "1.2";
    state.recordKey = "org.test.clock";

    // Cancel leaves every file where it was.
    ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(ZFString(download.c_str()));
    state.answers = {2};
    EXPECT_EQ(ZFEngine::Get()->CheckWidgetLocation(widget), kLocationCancelled);
    EXPECT_NE(state.alerts.back().find("A newer version of Clock"), std::string::npos)
        << state.alerts.back();
    EXPECT_TRUE(fs::exists(old) && fs::exists(download));

    // The same widget object is checked again, which works because cancelling changed neither its
    // path nor its files.
    state.answers = {1};
    EXPECT_EQ(ZFEngine::Get()->CheckWidgetLocation(widget), kLocationMoved);
    EXPECT_EQ(Text(widget->GetWidgetPath().native_string()), fWidgets + "/Clock.widget");
    EXPECT_FALSE(fs::exists(download));
    // The old copy goes into a folder named for the day, which frees its name for the new one.
    const std::string archived = fWidgets + "/" + Text(ZepDatedFolderName()) + "/Clock.widget";
    // Contents are compared, not just names, because both copies are called Clock.widget.
    EXPECT_EQ(ReadFile(archived + "/Contents/Clock.zep"), "<widget><!-- old --></widget>");
    EXPECT_EQ(ReadFile(fWidgets + "/Clock.widget/Contents/Clock.zep"), meta);
}

// The installed copy cannot go to the dated folder: it stays as it was, the
// new one goes beside it under a free name, and the alert said so beforehand.
TEST_F(SecurityCheckTest, AnInstalledCopyThatCannotBeArchivedStaysAndTheNewOneGoesBesideIt) {
    // The duplicate is accepted as in the test above, but archiving fails. The installed copy must
    // not be lost or overwritten, and the move must still succeed.
    Installed state;
    UseServices(state);
    ZFEngine::Get()->GetPrefs()->SetBool(ZFString("AskedMoveWidgets"), true);
    ZFEngine::Get()->GetPrefs()->SetBool(ZFString("AutoMoveWidgets"), true);
    const std::string meta = "<widget><id>org.test.clock</id><version>1.1</version></widget>";
    std::string old = Bundle(fWidgets, "Clock", "<widget><!-- old --></widget>");
    std::string download = Bundle(fDir.Path("Downloads"), "Clock", meta);
    // A file where the dated folder would go.
    WriteFile(fWidgets + "/" + Text(ZepDatedFolderName()), "in the way");
    state.recordPath = old;
    state.recordVersion = "1.2";
    state.recordKey = "org.test.clock";

    ZRK::SmartPtr<ZFWidget> widget = ZFWidget::Make(ZFString(download.c_str()));
    state.answers = {1};
    EXPECT_EQ(ZFEngine::Get()->CheckWidgetLocation(widget), kLocationMoved);
    // One alert covers both outcomes; the failure to archive does not raise a second one.
    ASSERT_EQ(state.alerts.size(), 1u);
    EXPECT_NE(state.alerts[0].find("if it cannot be moved, it stays where it is"),
              std::string::npos)
        << state.alerts[0];
    EXPECT_EQ(ReadFile(old + "/Contents/Clock.zep"), "<widget><!-- old --></widget>");
    // The name Clock.widget is still taken by the installed copy, so the first free one is "Clock
    // 1".
    EXPECT_EQ(Text(widget->GetWidgetPath().native_string()), fWidgets + "/Clock 1.widget");
    EXPECT_EQ(ReadFile(fWidgets + "/Clock 1.widget/Contents/Clock.zep"), meta);
    EXPECT_FALSE(fs::exists(download));
}

TEST_F(SecurityCheckTest, InstallingOverARunningWidgetKeepsTheOldOneAndReopens) {
    Installed state;
    UseServices(state);
    std::string old = Bundle(fWidgets, "Clock", "<widget><!-- old --></widget>");
    // A day's folder that already holds a Clock: the old one is "Clock 1".
    const std::string dated = fWidgets + "/" + Text(ZepDatedFolderName());
    // Takes the name Clock in the dated folder, so the archived copy must find another instead of
    // replacing this one.
    WriteFile(dated + "/Clock.widget/Contents/Clock.zep", "<widget/>");
    std::string update = Bundle(fDir.Path("dl"), "Clock", "<widget><!-- new --></widget>");
    ZRK::SmartPtr<ZFWidget> running = ZFWidget::Make(ZFString(old.c_str()));
    // A process ID and a place among the open widgets make this count as running. No such process
    // is needed, since the closing callback only records the path.
    running->SetProcessID(12345678);
    ZFEngine::Get()->AddOpenWidget(running);

    // The last argument asks for the old copy to be kept.
    EXPECT_TRUE(ZFEngine::Get()->InstallWidgetFile(running, ZFString(update.c_str()), true));
    // Comparing whole lists checks that each callback ran exactly once. All three paths are equal
    // because the update takes over the old copy's place.
    EXPECT_EQ(state.closed, std::vector<std::string>{old});
    EXPECT_EQ(state.opened, std::vector<std::string>{old});
    EXPECT_EQ(state.refreshed, std::vector<std::string>{old});
    // The old object is no longer open. The reopening went to the callback, which starts nothing.
    EXPECT_FALSE(ZFEngine::Get()->IsWidgetOpen(running));
    EXPECT_EQ(ReadFile(old + "/Contents/Clock.zep"), "<widget><!-- new --></widget>");
    EXPECT_EQ(ReadFile(dated + "/Clock 1.widget/Contents/Clock.zep"),
              "<widget><!-- old --></widget>");
    EXPECT_FALSE(fs::exists(update));
}

// Not kept: the old copy goes to the user's trash, where it can be restored,
// and no dated folder is made.
TEST_F(SecurityCheckTest, InstallingWithoutKeepingPutsTheOldCopyInTheTrash) {
    Installed state;
    UseServices(state);
    // The scratch folder's name is part of the contents, so this copy can be told from other
    // widgets in the trash, including those of earlier runs.
    const std::string marker =
        "<widget><!-- old " + fs::path(fDir.Path()).filename().string() + " --></widget>";
    std::string old = Bundle(fWidgets, "Clock", marker);
    std::string update = Bundle(fDir.Path("dl"), "Clock", "<widget><!-- new --></widget>");
    ZRK::SmartPtr<ZFWidget> running = ZFWidget::Make(ZFString(old.c_str()));
    running->SetProcessID(12345678);
    ZFEngine::Get()->AddOpenWidget(running);

    // With false as the last argument the old copy is not archived, yet it still has to be out of
    // the way before the update takes its path.
    EXPECT_TRUE(ZFEngine::Get()->InstallWidgetFile(running, ZFString(update.c_str()), false));
    EXPECT_EQ(ReadFile(old + "/Contents/Clock.zep"), "<widget><!-- new --></widget>");
    EXPECT_FALSE(fs::exists(update));
    EXPECT_FALSE(fs::exists(fWidgets + "/" + Text(ZepDatedFolderName())));
    EXPECT_EQ(state.opened, std::vector<std::string>{old});

    // The trashed copy, found by its contents and taken out of the trash.
    const fs::path trash = fs::path(g_get_user_data_dir()) / "Trash";
    std::error_code error;
    bool trashed = false;
    // With an error code, a trash folder that doesn't exist gives an empty loop instead of an
    // exception, and the check after the loop reports the failure.
    for (const auto& entry : fs::directory_iterator(trash / "files", error)) {
        // The name can't be relied on, because the trash may rename an item whose name is taken;
        // only the contents decide.
        if (ReadFile((entry.path() / "Contents/Clock.zep").string()) != marker)
            continue;
        trashed = true;
        fs::remove_all(entry.path(), error);
        // Clock.widget has its entry in info/Clock.widget.trashinfo. Both are removed, so the test
        // leaves nothing of its own behind.
        fs::remove(trash / "info" / (entry.path().filename().string() + ".trashinfo"), error);
        break;
    }
    EXPECT_TRUE(trashed) << "the old copy is not in " << trash;
}

} // namespace
