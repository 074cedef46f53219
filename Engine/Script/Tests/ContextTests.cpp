#include "ScriptTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <js/GlobalObject.h>
#include <jsfriendapi.h>
#include <js/PropertyAndElement.h>

#include "ZepJSArgs.h"

namespace {

using ContextTest = ScriptTest;

TEST_F(ContextTest, EvaluatesWithResultsAndGlobalStrings) {
    EXPECT_TRUE(Eval(""));
    EXPECT_TRUE(logger->entries.empty());
    EXPECT_EQ(EvalToString("var a = 20; a + 22"), "42");
    EXPECT_EQ(EvalToString("this === globalThis && typeof Math"), "object");

    context->SetGlobalString("bgOutput", ZFString("done \xE2\x9C\x93"));
    EXPECT_EQ(EvalToString("bgOutput"), "done \xE2\x9C\x93");
    EXPECT_EQ(EvalToString("Object.keys(this).indexOf('bgOutput')"), "-1");
    // A variable declared by a script is replaced too.
    EXPECT_TRUE(Eval("var tag = 'old';"));
    context->SetGlobalString("tag", ZFString("new"));
    EXPECT_EQ(EvalToString("tag"), "new");
    EXPECT_FALSE(Eval("syntax error here"));
}

TEST_F(ContextTest, RootsKeepObjectsUntilRemoved) {
    struct Holder {
        JS::Heap<JSObject*> object;
        JS::Heap<JS::Value> value;
    } holder;
    {
        JS::RootedObject o(cx, JS_NewPlainObject(cx));
        JS::RootedValue mark(cx, JS::Int32Value(7));
        ASSERT_TRUE(JS_SetProperty(cx, o, "mark", mark));
        holder.object = o;
        holder.value = JS::ObjectValue(*JS_NewPlainObject(cx));
    }
    context->AddRoot(&holder.object);
    context->AddRoot(&holder.object);
    context->AddRoot(&holder.value);
    EXPECT_FALSE(context->IsCollecting());
    context->CollectGarbage();
    context->CompactGarbage();
    JS::RootedObject o(cx, holder.object);
    JS::RootedValue mark(cx);
    ASSERT_TRUE(JS_GetProperty(cx, o, "mark", &mark));
    EXPECT_EQ(mark.toInt32(), 7);
    EXPECT_TRUE(holder.value.get().isObject());

    context->RemoveRoot(&holder.object);
    EXPECT_FALSE(context->HasRoot(&holder.object));
    context->RemoveRoot(&holder.object); // a second removal does nothing
    context->RemoveRoot(&holder.value);
    holder.object = nullptr;
    holder.value = JS::UndefinedValue();
}

TEST_F(ContextTest, RootsLeftAtDestructionAreDropped) {
    JS::Heap<JSObject*> slot(JS_NewPlainObject(cx));
    context->AddRoot(&slot);
    context.reset();
    // The engine is gone; the slot must not touch it any more.
    slot.unbarrieredSet(nullptr);
}

TEST_F(ContextTest, WrappersHeldBeyondTheContextAreCutLoose) {
    ZRK::SmartPtr<ZepJSGadget> held = ZepJSGadget::Make(cx);
    held->SetName(ZFString("survivor"));
    held->Root();
    context.reset();
    EXPECT_TRUE(held->detached);
    EXPECT_EQ(held->GetScriptObject(), nullptr);
    EXPECT_EQ(held->GetScriptContext(), nullptr);
    EXPECT_EQ(held->GetRetainCount(), 1u);
    EXPECT_FALSE(ZepJSObject::RunHandler(held.get(), ZFString("onPoke"), true));
    EXPECT_EQ(host.unregistered, std::vector<std::string>{"survivor"});
}

TEST_F(ContextTest, ListsGlobalVariablesNewestFirstUpToGrid) {
    ASSERT_TRUE(Eval("var first = 1; var Grid = 2; var second = 3; var third = 4;"));
    context->ListVariables("global");
    ASSERT_EQ(host.logLines.size(), 2u);
    EXPECT_EQ(host.logLines[0], "    third");
    EXPECT_EQ(host.logLines[1], "    second");
    host.logLines.clear();
    context->ListVariables("atom");
    EXPECT_TRUE(host.logLines.empty());
}

class RunActionTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        gadget = PublishedGadget("g1");
        widget = PublishedGadget("widget");
        host.widget = widget.get();
    }
    void TearDown() override {
        host.widget = nullptr;
        gadget = nullptr;
        widget = nullptr;
        ScriptTest::TearDown();
    }
    ZRK::SmartPtr<ZepJSGadget> gadget, widget;
};

TEST_F(RunActionTest, RunsFunctionsAndTextThenCollectsAndUpdates) {
    ASSERT_TRUE(Eval("var hits = []; g1.onPoke = function() { hits.push(this.name); };"));
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    EXPECT_EQ(EvalToString("hits.join()"), "g1");
    EXPECT_EQ(host.updates, std::vector<bool>{false});
    EXPECT_EQ(host.movableCalls, (std::vector<bool>{true, false}));

    // Text runs as global code; a number is run as its text.
    ASSERT_TRUE(Eval("g1.onPoke = 'hits.push(\"text\")';"));
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    ASSERT_TRUE(Eval("var n = 0; g1.onPoke = 5;"));
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    EXPECT_EQ(EvalToString("hits.join()"), "g1,text");
    EXPECT_EQ(host.updates.size(), 3u);
}

// A handler that runs every second keeps its compiled code over the
// collection that follows it, but not for good: code kept for the life of a
// widget would hold the code and inline caches of every script ever run.
// The engine drops kept code once half a minute has passed since it last did,
// so this test waits that long once.
TEST_F(RunActionTest, CompiledCodeOutlivesTheCollectionAfterEachHandlerForAWhile) {
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    JS::RootedValue testing(cx, JS::ObjectOrNullValue(js::GetTestingFunctions(cx)));
    ASSERT_TRUE(testing.isObject());
    ASSERT_TRUE(JS_SetProperty(cx, global, "testing", testing));
    ASSERT_TRUE(
        Eval("function hot() { return testing.inJit(); }"
             "function warm() {"
             "  for (var i = 0; i < 2000 && !hot(); i++) {}"
             "  return hot();"
             "}"
             "var runs = [];"
             "g1.onPoke = function() { runs.push(hot()); if (!warm()) runs.push('cold'); };"));
    // The first collection may be the one that drops code, which the
    // second run would see.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    ASSERT_TRUE(Eval("runs = [];"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    EXPECT_EQ(EvalToString("runs.join()"), "true,true,true");

    std::this_thread::sleep_for(std::chrono::seconds(31));
    ASSERT_TRUE(Eval("runs = [];"));
    // Still kept over the last collection; this one drops it.
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    EXPECT_EQ(EvalToString("runs.join()"), "true,false");
    EXPECT_EQ(host.updates.size(), 7u);
}

TEST_F(RunActionTest, FallbacksEmptyTextAndDragging) {
    // Neither the object nor the widget has the handler: nothing happens.
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), true));
    EXPECT_TRUE(host.updates.empty());
    EXPECT_TRUE(host.movableCalls.empty());
    EXPECT_FALSE(ZepJSObject::RunHandler(nullptr, ZFString("onPoke"), true));

    // The widget object answers when the object has no handler.
    ASSERT_TRUE(Eval("var who; widget.onPoke = function() { who = this.name; };"));
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), true));
    EXPECT_EQ(EvalToString("who"), "widget");
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    EXPECT_EQ(host.updates.size(), 1u);

    // Empty text: false, no collection and no update, windows not left movable.
    ASSERT_TRUE(Eval("g1.onPoke = '';"));
    host.movableCalls.clear();
    EXPECT_FALSE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), true));
    EXPECT_EQ(host.updates.size(), 1u);
    EXPECT_EQ(host.movableCalls, (std::vector<bool>{true, false}));

    // While the main window is dragged nothing runs.
    ASSERT_TRUE(Eval("g1.onPoke = 'who = \"dragged\"';"));
    host.dragging = true;
    EXPECT_FALSE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    host.dragging = false;
    EXPECT_EQ(EvalToString("who"), "widget");
}

TEST_F(RunActionTest, HandlerErrorsUseTheRecordedSource) {
    gadget->AddHandler(ZFString("onPoke"), ZFString("\n  missing();"), ZFString("/w/main.zep"), 40);
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    ASSERT_GE(logger->entries.size(), 2u);
    const LogEntry& e = logger->entries[1]; // after the verbose entry
    EXPECT_EQ(e.kind, "error");
    EXPECT_EQ(e.text, "missing is not defined (main.zep: Line 41)");

    // A handler assigned by a script has no source: no file, line 0.
    logger->entries.clear();
    ASSERT_TRUE(Eval("g1.onPoke = 'missing()';"));
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    ASSERT_EQ(ErrorTexts().size(), 1u);
    EXPECT_EQ(ErrorTexts()[0], "missing is not defined");
    EXPECT_EQ(logger->entries.back().kind, "error");
}

TEST_F(RunActionTest, EventHandlersSetTheCurrentEventFirst) {
    ASSERT_TRUE(Eval("var seen = 0; g1.onPoke = function() { seen++; };"));
    ZRK::SmartPtr<ZFEvent> event(new ZFEvent(11, ZFString("tag")));
    EXPECT_FALSE(ZepJSObject::RunHandlerWithEvent(nullptr, ZFString("onPoke"), event, false));
    EXPECT_FALSE(host.currentEvent);
    EXPECT_TRUE(ZepJSObject::RunHandlerWithEvent(gadget.get(), ZFString("onPoke"), event, false));
    EXPECT_EQ(host.currentEvent.get(), event.get());
    EXPECT_TRUE(ZepJSObject::RunHandlerWithEvent(gadget.get(), ZFString("onPoke"), nullptr, false));
    EXPECT_EQ(host.currentEvent.get(), event.get()); // not restored, not cleared
    EXPECT_EQ(EvalToString("seen"), "2");
    host.currentEvent = nullptr;
}

TEST_F(RunActionTest, VerboseEntryNamesHandlerAndObject) {
    ASSERT_TRUE(Eval("g1.onPoke = function() {};"));
    ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false);
    ASSERT_FALSE(logger->entries.empty());
    EXPECT_EQ(logger->entries[0].kind, "message");
    EXPECT_EQ(logger->entries[0].text, "Running onPoke action for g1");
}

TEST_F(ContextTest, ThrowTraceLogsEachThrowOnce) {
    context->SetThrowTrace(true);
    ASSERT_TRUE(Eval("function inner() { throw 'boom'; }\n"
                     "function outer() { inner(); }\n"
                     "try { outer(); } catch (e) {}",
                     "/x/trace.js", 1));
    context->SetThrowTrace(false);
    ASSERT_TRUE(Eval("try { throw new Error('quiet'); } catch (e) {}"));
    std::vector<std::string> debug;
    for (const LogEntry& e : logger->entries)
        if (e.kind == "debug")
            debug.push_back(e.text);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0], "Exception thrown from line 1 in /x/trace.js: boom");
}

TEST_F(ContextTest, TrapsReturnValuesOrContinue) {
    ASSERT_TRUE(Eval("function f() { var a = 1; return a; }"));
    EXPECT_EQ(EvalToString("_trap(f, 0, '42')"), "true");
    EXPECT_EQ(EvalToString("f()"), "42");
    EXPECT_EQ(EvalToString("_untrap(f, 0)"), "true");
    EXPECT_EQ(EvalToString("f()"), "1");
    EXPECT_EQ(EvalToString("_trap(f, 'undefined'); f()"), "1");

    EXPECT_EQ(EvalToString("var reached = true; _trap(); reached = false;"), "<error>");
    EXPECT_EQ(EvalToString("reached"), "true");
    ASSERT_FALSE(ErrorTexts().empty());
    EXPECT_EQ(ErrorTexts()[0], "No arguments passed. Expected 2. (test.js: Line 1)");
}

} // namespace

namespace {

bool CollectionChecks(JSContext*, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setNumber(double(ZepJSContext::CollectionChecks()));
    return true;
}

// The engine calls the interrupt callback only on request: a script that runs
// for long must still reach its conditional collections.
TEST_F(ContextTest, LongScriptsGetPeriodicCollectionChecks) {
    JS::RootedObject global(cx, context->GetGlobal());
    ASSERT_TRUE(JS_DefineFunction(cx, global, "checks", CollectionChecks, 0, 0));
    // The time cap only keeps a broken build from spinning for ever.
    EXPECT_EQ(EvalToString("var start = checks(), t0 = Date.now();"
                           "while (checks() == start && Date.now() - t0 < 120000) {}"
                           "checks() > start"),
              "true");
}

// A compacting collection may move the global object; the context answers
// where it is now.
TEST_F(ContextTest, GlobalIsCurrentAfterCompactingCollections) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Eval("var junk = []; for (var n = 0; n < 20000; n++) junk.push({n: n});"
                         "junk = null;"));
        context->CompactGarbage();
        EXPECT_EQ(context->GetGlobal(), JS::CurrentGlobalOrNull(cx));
    }
    context->SetGlobalString("after", ZFString("moved"));
    EXPECT_EQ(EvalToString("after"), "moved");
}

// Prototypes are found through a small table of the last ones found before
// the full map: classes that share a place in that table, and a class whose
// prototype was replaced, get their own current prototype, also after a
// collection that moved them.
TEST_F(ContextTest, PrototypesOfEveryClassFoundAfterReplacement) {
    static const JSClass kClasses[41]{};
    constexpr int kAdded = 40;
    auto add = [&](int i, int mark) {
        JS::RootedObject proto(cx, JS_NewPlainObject(cx));
        ASSERT_TRUE(proto);
        ASSERT_TRUE(JS_DefineProperty(cx, proto, "mark", mark, 0));
        context->AddPrototype(&kClasses[i], proto);
    };
    auto markOf = [&](int i) {
        JS::RootedObject proto(cx, context->FindPrototype(&kClasses[i]));
        JS::RootedValue mark(cx);
        if (!proto || !JS_GetProperty(cx, proto, "mark", &mark) || !mark.isInt32())
            return -1;
        return mark.toInt32();
    };
    // Twice over every class: the second round finds them where the first
    // left them.
    auto marks = [&] {
        std::string found;
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < kAdded; ++i) {
                int mark = markOf(i);
                if (round == 1)
                    found += std::to_string(mark) + ",";
            }
        return found;
    };
    std::string expected;
    for (int i = 0; i < kAdded; ++i) {
        add(i, i);
        expected += std::to_string(i) + ",";
    }
    EXPECT_EQ(marks(), expected);
    // A replaced prototype is found at once, while the one it replaced was
    // the last found.
    expected.clear();
    for (int i = 0; i < kAdded; ++i) {
        if (i % 3 == 0) {
            EXPECT_EQ(markOf(i), i);
            add(i, 100 + i);
            EXPECT_EQ(markOf(i), 100 + i);
        }
        expected += std::to_string(i % 3 == 0 ? 100 + i : i) + ",";
    }
    context->CollectGarbage();
    context->CompactGarbage();
    EXPECT_EQ(marks(), expected);
    EXPECT_EQ(context->FindPrototype(&kClasses[kAdded]), nullptr);
}

// Promise reactions a function handler queues run before the runner returns,
// as they do after an evaluation; a reaction that throws only rejects.
TEST_F(RunActionTest, FunctionHandlersRunTheJobsTheyQueue) {
    ASSERT_TRUE(Eval("var settled = 0; g1.onPoke = function() {"
                     "  Promise.resolve().then(function() { settled++; throw 'late'; })"
                     "    .catch(function() { settled++; }); };"));
    EXPECT_TRUE(ZepJSObject::RunHandler(gadget.get(), ZFString("onPoke"), false));
    JS::RootedObject global(cx, context->GetGlobal());
    JS::RootedValue settled(cx);
    ASSERT_TRUE(JS_GetProperty(cx, global, "settled", &settled));
    EXPECT_EQ(settled, JS::Int32Value(2));
    EXPECT_TRUE(ErrorTexts().empty());
}

// A widget process's compiled code calls natives without the speculation
// fence; an engine process's context puts it back for what is compiled next.
// (The engine cannot be asked for the option: the record is ours. The
// benchmark of property rows shows the difference.)
TEST(ContextRoleTest, CallsIntoNativesAreFencedOutsideWidgetProcesses) {
    using Role = ZepJSContext::Role;
    struct Case {
        Role role;
        bool fenced;
    };
    const Case cases[] = {
        {Role::kWidgetProcess, false},
        {Role::kEngineProcess, true},
        {Role::kWidgetProcess, false},
        {Role::kEngineProcess, true},
    };
    FakeHost host;
    for (const Case& c : cases) {
        ZepJSContext context(&host, c.role);
        EXPECT_EQ(context.GetRole(), c.role);
        EXPECT_EQ(ZepJSContext::FencesCallsIntoNatives(), c.fenced);
    }
}

// A context on a thread of its own (the engine allows one per thread), made
// and destroyed there when asked.
class ContextOnThread {
public:
    ContextOnThread(ZepJSHost* host, ZepJSContext::Role role) {
        fThread = std::thread([this, host, role] {
            auto context = std::make_unique<ZepJSContext>(host, role);
            std::unique_lock<std::mutex> lock(fMutex);
            fMade = true;
            fChanged.notify_all();
            fChanged.wait(lock, [this] { return fEnd; });
            lock.unlock();
            context.reset();
        });
        std::unique_lock<std::mutex> lock(fMutex);
        fChanged.wait(lock, [this] { return fMade; });
    }
    ~ContextOnThread() {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fEnd = true;
        }
        fChanged.notify_all();
        fThread.join();
    }

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fMade = false;
    bool fEnd = false;
    std::thread fThread;
};

// Contexts of both kinds alive at once, on threads of their own: the fence
// stays on while any engine context lives, whichever was made last, and
// comes off only for a context made once none is left.
TEST(ContextRoleTest, FenceStaysOnWhileAnEngineContextLives) {
    using Role = ZepJSContext::Role;
    FakeHost host;
    auto widget = std::make_unique<ContextOnThread>(&host, Role::kWidgetProcess);
    EXPECT_FALSE(ZepJSContext::FencesCallsIntoNatives());
    auto engine = std::make_unique<ContextOnThread>(&host, Role::kEngineProcess);
    EXPECT_TRUE(ZepJSContext::FencesCallsIntoNatives());
    auto second = std::make_unique<ContextOnThread>(&host, Role::kWidgetProcess);
    EXPECT_TRUE(ZepJSContext::FencesCallsIntoNatives());
    widget.reset();
    second.reset();
    auto third = std::make_unique<ContextOnThread>(&host, Role::kWidgetProcess);
    EXPECT_TRUE(ZepJSContext::FencesCallsIntoNatives());
    engine.reset();
    auto fourth = std::make_unique<ContextOnThread>(&host, Role::kWidgetProcess);
    EXPECT_FALSE(ZepJSContext::FencesCallsIntoNatives());
}

// A context held by a process-wide object is destroyed after the exit
// handlers have run; the engine must still be there for it.
TEST(ContextExitTest, ContextDestroyedAfterTheExitHandlers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static FakeHost host;
            static std::unique_ptr<ZepJSContext> processWide;
            processWide = std::make_unique<ZepJSContext>(&host);
            processWide->SetThrowTrace(true);
            (void)processWide->EvaluateScript(ZFString("try { throw 1; } catch (e) {}"), "exit.js",
                                              1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
