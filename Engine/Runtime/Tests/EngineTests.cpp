// The engine object: delayed actions posted from worker threads and run on the
// main loop, its settings, listeners and callout, and loading the widget of a
// widget process over every way that can fail, and end to end.
#include "CertificateTestSupport.h"
#include "RuntimeTestSupport.h"

#include "ZFCertificate.h"
#include "ZFEngine.h"
#include "ZFFileUtils.h"
#include "ZFWidgetContext.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepUserDefaults.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace {

// What the fake shell was asked to do.
struct ShellRecord {
    struct OpenError {
        std::string path, detail, operation, error;
    };
    struct Alert {
        std::string title, message, button, alternate, other;
    };
    std::vector<OpenError> openErrors;
    std::vector<Alert> alerts;
    int terminations = 0;
    std::vector<std::string> processNames;
    std::vector<std::string> events;
    std::vector<std::string> sounds;
    // The answer FakeStart gives; LoadStarting sets it before each load.
    ZFWidgetStartResult startResult = ZFWidgetStartResult::kStarted;
    std::vector<bool> loginMarksAtStart;
};
// The shell hooks are plain functions and cannot capture the fixture, so they reach its record
// through this pointer. It is null outside SetUp and TearDown, and a hook that ran then would
// dereference null.
ShellRecord* sRecord = nullptr;

void FakeOpenError(const ZFString& path, const ZFString& detail, const ZFString& operation,
                   const ZFString& error) {
    sRecord->openErrors.push_back({Text(path), Text(detail), Text(operation), Text(error)});
}
int FakeAlert(const ZFString& title, const ZFString& message, const ZFString& button,
              const ZFString& alternate, const ZFString& other) {
    sRecord->alerts.push_back(
        {Text(title), Text(message), Text(button), Text(alternate), Text(other)});
    return 1;
}
void FakeTerminate() {
    ++sRecord->terminations;
}
void FakeProcessName(const ZFString& name) {
    sRecord->processNames.push_back(Text(name));
}
bool FakePlay(const ZFString& path) {
    sRecord->sounds.push_back(Text(path));
    return false;
}
void FakeFireEvent(ZFWidgetContext*, const ZFString& name) {
    sRecord->events.push_back(Text(name));
}
ZFWidgetStartResult FakeStart(ZFWidgetContext*) {
    return sRecord->startResult;
}
// A start that notes whether the context was already the login widget.
ZFWidgetStartResult StartNotingLoginMark(ZFWidgetContext* context) {
    sRecord->loginMarksAtStart.push_back(context->IsLoginWidget());
    return ZFWidgetStartResult::kStarted;
}

// Runs everything the default main context has ready.
void DrainMainLoop() {
    // FALSE makes each iteration return without blocking, so the loop ends once nothing is ready.
    // A timer that is not yet due is not waited for.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loading a widget moves the process into the bundle's Contents folder, which lies in the
        // scratch folder here, so TearDown needs the old directory to go back to.
        fSavedDirectory = ZFFileUtils::GetCurrentDirectory();
        // The folders are redirected before the first Get() below, so that whatever the engine
        // reads or writes from its creation on stays in the scratch folder.
        ZepUserDefaults::SetFolder(fDir.Path("config"));
        ZepSetApplicationResourcesDirectory(ZFPath(fDir.Z("resources")));
        ZFWidgetFile::SetUnzipDirectory(ZFPath(fDir.Z("unzip")));
        sRecord = &fRecord;
        ZFEngine::SetShell(
            {&FakeOpenError, &FakeAlert, &FakeTerminate, &FakeProcessName, &FakePlay});
        // Just the event slot is faked by default. LoadStarting and the login signing test fill
        // the start slot, while the end-to-end test leaves it null.
        ZFEngine::SetContextLifeCycle({nullptr, nullptr, &FakeFireEvent});
        ZFEngine::Get()->SetWidgetProcess(true);
    }
    void TearDown() override {
        // The order matters: queued actions run while the contexts and the record still exist, the
        // contexts go while the engine and the hooks do, and sRecord is cleared after the hooks
        // that use it are gone.
        DrainMainLoop();
        ZFEngine::Get()->UnloadWidgetContexts();
        ZFEngine::Destroy();
        ZFEngine::SetShell({});
        ZFEngine::SetContextLifeCycle({});
        sRecord = nullptr;
        ZFWidgetFile::SetUnzipDirectory(ZFPath());
        ZepSetApplicationResourcesDirectory(ZFPath());
        ZepUserDefaults::SetFolder(fDir.Path("gone"));
        ZFFileUtils::SetCurrentDirectory(fSavedDirectory);
    }

    // A bundle whose description is the text given.
    std::string Bundle(const std::string& name, const std::string& zep) {
        std::string bundle = fDir.Path(name + ".widget");
        WriteFile(bundle + "/Contents/" + name + ".zep", zep);
        return bundle;
    }
    static ZRK::SmartPtr<ZFWidget> Widget(const std::string& path) {
        return ZRK::SmartPtr<ZFWidget>(new ZFWidget(ZFString(path.c_str())));
    }
    // Loads with the fake start answering `result`.
    ZFWidgetContext* LoadStarting(const std::string& path, ZFWidgetStartResult result,
                                  bool login = false) {
        // The life cycle table is replaced as a whole, so the event hook has to be given again.
        // The fake start stays installed for the rest of the test.
        fRecord.startResult = result;
        ZFEngine::SetContextLifeCycle({&FakeStart, nullptr, &FakeFireEvent});
        return ZFEngine::Get()->LoadWidget(Widget(path), false, login);
    }

    ScratchFolder fDir;
    ShellRecord fRecord;
    ZFPath fSavedDirectory;
};

// What Record saw, in the order the actions ran. Both vectors grow together under the lock, so the
// same index in each describes one run.
struct Trace {
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
};

struct Step {
    Trace* trace;
    int value;
};

// The action carries a bare pointer to its Step, so the Step and its Trace must live until the
// queue has been run.
void Record(void* context) {
    auto* step = static_cast<Step*>(context);
    std::lock_guard<std::mutex> guard(step->trace->lock);
    step->trace->order.push_back(step->value);
    step->trace->threads.push_back(std::this_thread::get_id());
}

} // namespace

TEST_F(EngineTest, ThreadsAskingFirstAllGetTheOneEngine) {
    // SetUp has already made an engine. It has to go first, or the threads would find it ready and
    // there would be no race to create one.
    ZFEngine::Destroy();
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::vector<ZFEngine*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Holds the threads back until all have been created, so that their calls to Get()
            // overlap. Without it the first could be done before the last one starts.
            while (!go.load())
                std::this_thread::yield();
            seen[i] = ZFEngine::Get();
        });
    }
    go.store(true);
    for (std::thread& t : threads)
        t.join();
    // A second engine made by a losing thread would also show as a leak.
    for (ZFEngine* engine : seen)
        EXPECT_EQ(engine, ZFEngine::Get());
}

TEST_F(EngineTest, ActionsPostedFromWorkerThreadsRunOnTheMainLoopInOrder) {
    ZFEngine* engine = ZFEngine::Get();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    Trace trace;
    std::vector<Step> steps;
    steps.reserve(kThreads * kPerThread);
    // The value tells who posted it: worker t posts t * 200 + i, so 437 is worker 2 (437 / 200) at
    // its place 37. The order check below relies on this.
    for (int i = 0; i < kThreads * kPerThread; ++i)
        steps.push_back({&trace, i});

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                engine->PostAction(ZFHookAction::Make(&Record, &steps[t * kPerThread + i]));
        });
    }
    // The main loop runs while the workers still post.
    std::atomic<bool> posting{true};
    // Joining blocks, so a thread of its own does it and leaves the main thread free to run the
    // loop.
    std::thread joiner([&] {
        for (auto& worker : workers)
            worker.join();
        posting = false;
        // The main thread may be blocked in an iteration with nothing more to come. The flag has
        // to be cleared before the wake-up; the other way round, the main thread could wake, still
        // see true and block again.
        g_main_context_wakeup(nullptr);
    });
    while (posting)
        g_main_context_iteration(nullptr, TRUE);
    joiner.join();
    // The last actions may have been posted after the final iteration above, so the rest is run
    // before anything is counted.
    DrainMainLoop();

    ASSERT_EQ(trace.order.size(), static_cast<size_t>(kThreads * kPerThread));
    for (std::thread::id id : trace.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    // Each worker's actions ran in the order it posted them.
    for (int t = 0; t < kThreads; ++t) {
        // Starts below 0 so that worker 0's first value passes. Since values must strictly rise,
        // an action that ran twice would fail here too.
        int last = -1;
        for (int value : trace.order) {
            if (value / kPerThread != t)
                continue;
            EXPECT_GT(value, last);
            last = value;
        }
    }
}

TEST_F(EngineTest, OneRequestRunsEverythingPostedBeforeIt) {
    ZFEngine* engine = ZFEngine::Get();
    Trace trace;
    Step steps[] = {{&trace, 1}, {&trace, 2}, {&trace, 3}};
    std::thread worker([&] {
        for (Step& step : steps)
            engine->PostAction(ZFHookAction::Make(&Record, &step));
    });
    worker.join();
    EXPECT_TRUE(trace.order.empty()); // nothing runs before the main loop does
    // The iteration returns TRUE if it dispatched something, so a post that failed to wake the
    // main loop is caught here and not just by the empty trace.
    ASSERT_TRUE(g_main_context_iteration(nullptr, FALSE));
    EXPECT_EQ(trace.order, (std::vector<int>{1, 2, 3}));
    DrainMainLoop(); // the other two requests find the queue empty
    EXPECT_EQ(trace.order, (std::vector<int>{1, 2, 3}));
}

TEST_F(EngineTest, AnActionPostedByAnActionWaitsForTheNextRequest) {
    // Both actions point into this local struct, so both have to run before the test returns; the
    // second call below sees to the inner one.
    struct Chain {
        Trace trace;
        Step inner;
    } chain;
    chain.inner = {&chain.trace, 2};
    ZFEngine* engine = ZFEngine::Get();
    engine->PostAction(ZFHookAction::Make(
        [](void* context) {
            auto* c = static_cast<Chain*>(context);
            c->trace.order.push_back(1);
            ZFEngine::Get()->PostAction(ZFHookAction::Make(&Record, &c->inner));
        },
        &chain));
    // Called directly instead of through the loop, which separates the two batches exactly. The
    // loop requests made by the posts are left for TearDown to drain.
    engine->DoDelayedActions();
    // The first action posted the second while the batch was running, yet only 1 is recorded: a
    // call runs what was queued when it began. An action that posts itself again therefore cannot
    // keep a single call from returning.
    EXPECT_EQ(chain.trace.order, (std::vector<int>{1}));
    engine->DoDelayedActions();
    EXPECT_EQ(chain.trace.order, (std::vector<int>{1, 2}));
}

TEST_F(EngineTest, AThrowingActionDoesNotStopTheBatch) {
    ZFEngine* engine = ZFEngine::Get();
    Trace trace;
    Step first{&trace, 1}, last{&trace, 3};
    engine->PostAction(ZFHookAction::Make(&Record, &first));
    engine->PostAction(
        ZFHookAction::Make([](void*) { throw std::runtime_error("broken action"); }, nullptr));
    // An int is not a std::exception, so a handler that caught just that type would let this one
    // escape and lose the actions behind it.
    engine->PostAction(ZFHookAction::Make([](void*) { throw 42; }, nullptr));
    engine->PostAction(ZFHookAction::Make(nullptr, nullptr)); // a null function does nothing
    engine->PostAction(ZFHookAction::Make(&Record, &last));
    EXPECT_NO_THROW(engine->DoDelayedActions());
    EXPECT_EQ(trace.order, (std::vector<int>{1, 3}));
}

TEST_F(EngineTest, SettingsDefaultToOnAndAreStoredOnlyWhenChanged) {
    ZFEngine* engine = ZFEngine::Get();
    EXPECT_TRUE(engine->IsSoundsEnabled());
    EXPECT_TRUE(engine->IsAutoWidgetUpdateEnabled());
    engine->SetSoundsEnabled(true);
    ZFString stored;
    // GetString answers false for a key that is not stored. This tells a setting that is on by
    // default from one that was written as on.
    EXPECT_FALSE(engine->GetPrefs()->GetString("SoundsEnabled", stored, ZFString()));

    engine->PlayDockSound(ZFString("poof.aiff"));
    // The name is resolved below Dock/Sounds in the resources directory set by SetUp. No such file
    // exists here; the fake just notes the path it was asked to play.
    EXPECT_EQ(fRecord.sounds,
              (std::vector<std::string>{fDir.Path("resources/Dock/Sounds/poof.aiff")}));

    engine->SetSoundsEnabled(false);
    engine->SetAutoWidgetUpdateEnabled(false);
    EXPECT_FALSE(engine->IsSoundsEnabled());
    engine->PlayDockSound(ZFString("poof.aiff"));
    // The count is still 1 from the first call, so with sounds off the player is not even asked.
    EXPECT_EQ(fRecord.sounds.size(), 1u);
    // Written out before the engine is destroyed, so that the next one has to take both values
    // from the store and not from memory.
    engine->GetPrefs()->Synchronize();
    ZFEngine::Destroy();
    engine = ZFEngine::Get();
    EXPECT_FALSE(engine->IsSoundsEnabled());
    EXPECT_FALSE(engine->IsAutoWidgetUpdateEnabled());
}

TEST_F(EngineTest, ListenersAndFirstRunCallout) {
    ZFEngine* engine = ZFEngine::Get();
    struct Seen {
        std::vector<uint32_t> events;
        std::vector<ZFWidget*> widgets;
    } seen;
    // A lambda without captures converts to the plain function pointer the engine takes, and its
    // state travels in the context argument. The same pair of function and context is later used
    // to remove it.
    auto listener = [](uint32_t event, const ZRK::SmartPtr<ZFWidget>* widget, void* context) {
        auto* s = static_cast<Seen*>(context);
        s->events.push_back(event);
        s->widgets.push_back(widget->get());
    };
    auto widget = Widget(fDir.Path("x.widget"));
    engine->RemoveListener(listener, &seen); // never added: nothing changes
    engine->AddListener(listener, &seen);
    // Adding the same pair twice is not merged: one event is then delivered twice, which gives {0,
    // 0} for kWidgetOpened. Each removal takes away one registration, so the next event arrives
    // once and the one after the second removal not at all.
    engine->AddListener(listener, &seen);
    engine->NotifyListeners(ZFEngine::kWidgetOpened, widget);
    EXPECT_EQ(seen.events, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(seen.widgets, (std::vector<ZFWidget*>{widget.get(), widget.get()}));
    engine->RemoveListener(listener, &seen);
    engine->NotifyListeners(ZFEngine::kWidgetTerminated, widget);
    EXPECT_EQ(seen.events, (std::vector<uint32_t>{0, 0, 1}));
    engine->RemoveListener(listener, &seen);
    engine->NotifyListeners(ZFEngine::kVisibilityChanged, widget);
    EXPECT_EQ(seen.events.size(), 3u);

    // Values no callout would leave by chance, to show that a false answer does not touch the
    // output arguments.
    int kind = 7;
    ZFString name("untouched");
    EXPECT_FALSE(engine->GetFirstRunCallout(kind, name));
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(Text(name), "untouched");
    engine->SetFirstRunCallout(2, ZFString("Clock"));
    EXPECT_TRUE(engine->GetFirstRunCallout(kind, name));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(Text(name), "Clock");
}

TEST_F(EngineTest, EveryOpenFailureShowsItsText) {
    WriteFile(fDir.Path("Empty.widget/Contents/readme.txt"), "no description");
    WriteFile(fDir.Path("junk.widget"), "this is neither a record file nor a zip archive");
    // A valid archive, but with Contents at its root and no .widget folder around it. It serves
    // two cases below.
    ASSERT_TRUE(WriteZip(fDir.Path("contents-only.widget"), {{"Contents/a.zep", "<widget/>"}}));
    struct Case {
        std::string path;
        std::string error;
        bool unzipFolder;
    } cases[] = {
        {fDir.Path("missing.widget"), Text(ZepGetLocalizedString("Path is invalid")), true},
        {fDir.Path("Empty.widget"), Text(ZepGetLocalizedString("Unable to locate .zep file")),
         true},
        {fDir.Path("junk.widget"), Text(ZepGetLocalizedString("Error unzipping widget")), true},
        {fDir.Path("contents-only.widget"), Text(ZepGetLocalizedString("no_widget_in_zip")), true},
        {fDir.Path("contents-only.widget"), "Unknown error", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts each case with an empty record, so that the count of one error belongs to this
        // case alone.
        fRecord = ShellRecord();
        // An empty path leaves no folder to unzip into. The archive that otherwise reports
        // "no_widget_in_zip" then ends in "Unknown error".
        ZFWidgetFile::SetUnzipDirectory(c.unzipFolder ? ZFPath(fDir.Z("unzip")) : ZFPath());
        EXPECT_EQ(ZFEngine::Get()->LoadWidget(Widget(c.path), false, false), nullptr);
        ASSERT_EQ(fRecord.openErrors.size(), 1u);
        EXPECT_EQ(fRecord.openErrors[0].path, c.path);
        EXPECT_EQ(fRecord.openErrors[0].detail, "");
        EXPECT_EQ(fRecord.openErrors[0].operation, "OpenWidget");
        EXPECT_EQ(fRecord.openErrors[0].error, c.error);
        // Opening failed before the process was given the widget's name. A widget that opens but
        // fails to start has been named by then, as FailedStartDeletesTheContext shows.
        EXPECT_TRUE(fRecord.processNames.empty());
        EXPECT_EQ(ZepGetCurrentWidgetContext(), nullptr);
    }
}

TEST_F(EngineTest, UnsignedLoginWidgetEndsTheApplication) {
    std::string bundle = Bundle("Login", "<widget/>");
    // The fake start would succeed, so the null result comes from the missing signature. The same
    // kind of bundle loads without trouble when login is false, as the unload test does.
    EXPECT_EQ(LoadStarting(bundle, ZFWidgetStartResult::kStarted, true), nullptr);
    ASSERT_EQ(fRecord.alerts.size(), 1u);
    EXPECT_EQ(fRecord.alerts[0].title, Text(ZepGetLocalizedString("security_alert_title")));
    EXPECT_EQ(fRecord.alerts[0].message, Text(ZepGetLocalizedString("login_window_modified")));
    EXPECT_EQ(fRecord.alerts[0].button, Text(ZepGetLocalizedString("Exit")));
    // An empty alternate leaves Exit as the alert's one choice besides "other", and the
    // application is terminated once.
    EXPECT_EQ(fRecord.alerts[0].alternate, "");
    EXPECT_EQ(fRecord.terminations, 1);
    EXPECT_EQ(ZepGetCurrentWidgetContext(), nullptr);
}

TEST_F(EngineTest, TheLoginWidgetIsMarkedBeforeItsScriptsStart) {
    // Signed by a certificate holding every trust bit, as the maker's own do.
    struct Roots {
        // The certificate store is shared by the whole process. The destructor restores it even
        // when a failing ASSERT leaves the test early, so later tests do not inherit this root.
        ~Roots() { ZFCertificateStore::ResetToBuiltIn(); }
    } roots;
    Key rootKey = NewKey();
    Cert root = MakeCert(rootKey.get(), "Login Test Root", nullptr, nullptr);
    Key makerKey = NewKey();
    Cert maker = MakeCert(makerKey.get(), "Login Test Maker", root.get(), rootKey.get());
    const std::string rootPEM = PEM(root.get());
    const std::string makerPEM = PEM(maker.get());
    ZFCertificateStore::SetRootCerts({ZFBuffer(rootPEM.data(), rootPEM.size())});
    ZRK::SmartPtr<ZFCertificate> cert =
        ZFCertificate::Make(ZFBuffer(makerPEM.data(), makerPEM.size()));
    ZFCertificateStore::SetImplicitTrust({{cert->GetFingerprint(), 0xFFFFFFFFul}});
    // The key is handed over as a raw pointer, so its count is raised first to give it a reference
    // besides the one makerKey holds.
    EVP_PKEY_up_ref(makerKey.get());
    cert->SetPrivateKey(makerKey.get());
    const std::string package = fDir.Path("resources/Velloquin.widget");
    std::filesystem::create_directories(fDir.Path("resources"));
    // OpenVelloquin takes no path, so the package has to lie in the resources directory set by
    // SetUp, with the .widget folder at the root of the archive.
    ASSERT_TRUE(WriteZip(package, {{"Velloquin.widget/Contents/Velloquin.zep", "<widget/>"}}));
    // Signed after the archive is complete, since a signature covers the content as it was when
    // signed. Zero means success.
    ASSERT_EQ(ZFFileSigner::Sign(ZFString(package.c_str()), ZFString(), cert), 0);

    ZFEngine* engine = ZFEngine::Get();
    engine->SetWidgetProcess(false);
    ZFEngine::SetContextLifeCycle({&StartNotingLoginMark, nullptr, &FakeFireEvent});
    engine->OpenVelloquin();
    ASSERT_NE(engine->GetLoginContext(), nullptr);
    EXPECT_TRUE(fRecord.alerts.empty());
    // Checking the context after the load could not tell when it was marked; the value noted
    // inside the start can. The single entry also shows that the start ran once.
    EXPECT_EQ(fRecord.loginMarksAtStart, std::vector<bool>{true});
    EXPECT_TRUE(engine->GetLoginContext()->IsLoginWidget());
    engine->CloseVelloquin();
    // A close from outside any script has taken effect by the time the call returns, unlike the
    // one asked for from a main loop handler in the last test.
    EXPECT_EQ(engine->GetLoginContext(), nullptr);
}

TEST_F(EngineTest, LastEngineVersionDecidesTheWindowLevelConversion) {
    std::string bundle = Bundle("Levels", "<widget/>");
    const std::string current = Text(ZepGetCurrentVersion());
    const ZFString domain("Pelmo Tessellar/Levels.widget");
    struct Case {
        std::string last;
        bool converts;
    } cases[] = {{"", true}, {"3.5", true}, {"4.0", false}, {"99.0", false}, {current, false}};
    // The cases fix the boundary: no record or 3.5 converts, while 4.0 itself and anything later,
    // even a version above the current one, does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        auto store = ZFPrefs::Make(domain);
        // Every load records the current version, so the entry left by the previous case has to be
        // removed or overwritten here.
        if (c.last.empty())
            store->Remove("zephyrantineLastEngine");
        else
            store->SetString("zephyrantineLastEngine", ZFString(c.last.c_str()));
        store->SetString("Pref-zephyrantineWindowLevel", ZFString("floating"));
        // The context opens this domain through its own object, so the prepared values are written
        // out first.
        store->Synchronize();

        ZFWidgetContext* context = LoadStarting(bundle, ZFWidgetStartResult::kStarted);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(ZepGetCurrentWidgetContext(), context);
        // The context keeps its settings in that same store.
        ASSERT_TRUE(context->GetPreferences());
        EXPECT_EQ(context->GetPreferences()->GetDomainName(), domain);
        // The context is unloaded before the store is read again, so what a fresh ZFPrefs finds
        // below is what the load left behind.
        ZFEngine::Get()->UnloadWidgetContexts();
        EXPECT_EQ(ZepGetCurrentWidgetContext(), nullptr);

        auto after = ZFPrefs::Make(domain);
        ZFString recorded, level;
        after->GetString("zephyrantineLastEngine", recorded, ZFString());
        after->GetString("Pref-zephyrantineWindowLevel", level, ZFString());
        // The version is brought up to date whether or not the level was converted, so a "99.0"
        // also becomes the current one. With "3.5" the level goes from "floating" to "topmost",
        // and a second load would then leave it alone.
        EXPECT_EQ(Text(recorded), current);
        EXPECT_EQ(Text(level), c.converts ? "topmost" : "floating");
    }
}

TEST_F(EngineTest, FailedStartDeletesTheContext) {
    std::string bundle = Bundle("Broken", "<widget>");
    // The failure is dictated by the fake start. Both results must leave no current context, but
    // kNotLoaded alerts the user and kNoScriptRuntime adds no alert.
    for (ZFWidgetStartResult result :
         {ZFWidgetStartResult::kNotLoaded, ZFWidgetStartResult::kNoScriptRuntime}) {
        SCOPED_TRACE(int(result));
        fRecord = ShellRecord();
        EXPECT_EQ(LoadStarting(bundle, result), nullptr);
        EXPECT_EQ(ZepGetCurrentWidgetContext(), nullptr);
        // The process is named before the start is tried, so the name is there even though the
        // load fails.
        EXPECT_EQ(fRecord.processNames, (std::vector<std::string>{"Broken"}));
        if (result == ZFWidgetStartResult::kNotLoaded) {
            ASSERT_EQ(fRecord.alerts.size(), 1u);
            EXPECT_EQ(fRecord.alerts[0].title, Text(ZepGetLocalizedString("product_name")));
            EXPECT_NE(fRecord.alerts[0].message.find("Broken"), std::string::npos);
            EXPECT_EQ(fRecord.alerts[0].button, Text(ZepGetLocalizedString("Exit")));
        } else {
            EXPECT_TRUE(fRecord.alerts.empty());
        }
    }
}

TEST_F(EngineTest, LoadsAWidgetEndToEnd) {
    std::string fixture =
        std::string(TESSELLAR_SOURCE_DIR) + "/Engine/Converter/Source/Tests/fixtures/Hello.widget";
    std::string bundle = fDir.Path("Hello.widget");
    // Works on a copy, so that nothing the load does to the bundle can change the source tree.
    std::filesystem::copy(fixture, bundle, std::filesystem::copy_options::recursive);

    ZFWidgetContext* context = ZFEngine::Get()->LoadWidget(Widget(bundle), true, false);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(ZepGetCurrentWidgetContext(), context);
    EXPECT_TRUE(context->IsDebug());
    EXPECT_TRUE(context->GetWidget()->IsOpen());
    EXPECT_EQ(fRecord.processNames, (std::vector<std::string>{"Hello"}));
    EXPECT_TRUE(fRecord.alerts.empty());
    EXPECT_TRUE(fRecord.openErrors.empty());
    // Both sides are made canonical, because a temporary folder reached through a symbolic link
    // would otherwise compare as different.
    EXPECT_EQ(std::filesystem::canonical(Text(ZFFileUtils::GetCurrentDirectory().native_string())),
              std::filesystem::canonical(bundle + "/Contents"));

    // The dock state reaches the loaded widget.
    ZFEngine::Get()->OnDockEvent(2);
    EXPECT_FALSE(ZFEngine::Get()->IsDockOpen());
    ZFEngine::Get()->OnDockEvent(0);
    EXPECT_TRUE(ZFEngine::Get()->IsDockOpen());
    ZFEngine::Get()->OnDockEvent(1);
    EXPECT_FALSE(ZFEngine::Get()->IsDockOpen());
    // Three dock events gave two script events: 0 opens, 1 closes, and the 2 sent first changed
    // neither the flag nor the record.
    EXPECT_EQ(fRecord.events, (std::vector<std::string>{"onDockOpened", "onDockClosed"}));

    // A reload the script asked for waits for the main loop; when the widget
    // is unloaded first, the queued reload leaves the deleted context alone.
    context->GetScriptHost()->ReloadWidget();
    ZFEngine::Get()->UnloadWidgetContexts();
    EXPECT_EQ(ZepGetCurrentWidgetContext(), nullptr);
    // Runs the queued reload after its context was deleted. No expectation follows; the test
    // passes by getting through this without touching the freed context.
    DrainMainLoop();
}

TEST_F(EngineTest, UnloadDeletesTheLoginContextOnce) {
    ZFEngine* engine = ZFEngine::Get();
    engine->SetWidgetProcess(false);
    engine->OnDockEvent(0); // no context: only the flag
    EXPECT_TRUE(engine->IsDockOpen());
    EXPECT_TRUE(fRecord.events.empty());

    ZFWidgetContext* context =
        LoadStarting(Bundle("Login", "<widget/>"), ZFWidgetStartResult::kStarted);
    ASSERT_NE(context, nullptr);
    // LoadStarting has made this context the current one as well, so the engine now holds the same
    // pointer in two places. Unloading must clear both and delete it once.
    engine->SetLoginContext(context);
    engine->UnloadWidgetContexts();
    EXPECT_EQ(engine->GetLoginContext(), nullptr);
    EXPECT_EQ(ZepGetCurrentWidgetContext(), nullptr);
}

TEST_F(EngineTest, ALoginWidgetClosedFromAScriptThatThenWaitsClosesAfterTheWait) {
    ZFEngine* engine = ZFEngine::Get();
    engine->SetWidgetProcess(false);
    ZFWidgetContext* context =
        LoadStarting(Bundle("Login", "<widget/>"), ZFWidgetStartResult::kStarted);
    ASSERT_NE(context, nullptr);
    engine->SetLoginContext(context);

    // A handler run by the main loop asks for the close, then waits in a
    // loop of its own (as sleep() does), during which the close must not run.
    struct Handler {
        ZFEngine* engine;
        ZFWidgetContext* context;
        bool survivedTheWait = false;
    } handler{engine, context};
    GMainLoop* outer = g_main_loop_new(nullptr, FALSE);
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* h = static_cast<Handler*>(data);
            // The context is still in use by its caller at this point, so the call may only ask
            // for the close and not carry it out.
            h->engine->CloseWidgetOf(h->context);
            GMainLoop* nested = g_main_loop_new(nullptr, FALSE);
            // The nested loop runs on the same default context, so for these 300 ms it dispatches
            // other ready sources too. A close queued as an ordinary idle callback would run here,
            // under the waiting handler.
            g_timeout_add(
                300,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                nested);
            g_main_loop_run(nested);
            g_main_loop_unref(nested);
            // Compares pointers without following them, so the check holds up even if the context
            // was already deleted.
            h->survivedTheWait = h->engine->GetLoginContext() == h->context;
            return G_SOURCE_REMOVE;
        },
        &handler);
    // Then the main loop goes on until the close has run, or gives up.
    struct Watch {
        GMainLoop* loop;
        // Monotonic time is in microseconds, so this is 3,000,000 ahead. The handler's wait takes
        // 300 ms of it and the rest is left for the close.
        gint64 deadline;
    } watch{outer, g_get_monotonic_time() + 3 * G_USEC_PER_SEC};
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Watch*>(data);
            // This timer also fires inside the nested loop. If the close came too early it would
            // quit the outer loop from there, but the outer run cannot return before the handler
            // does, so survivedTheWait is set in either case.
            if (ZFEngine::Get()->GetLoginContext() && g_get_monotonic_time() < w->deadline)
                return G_SOURCE_CONTINUE;
            g_main_loop_quit(w->loop);
            return G_SOURCE_REMOVE;
        },
        &watch);
    // The idle handler and the timers were merely registered so far; they start to run here.
    g_main_loop_run(outer);
    g_main_loop_unref(outer);
    EXPECT_TRUE(handler.survivedTheWait) << "closed under the waiting handler";
    EXPECT_EQ(engine->GetLoginContext(), nullptr) << "never closed";
}
