// The program object: automatic names, windows, timers and hot keys, the
// compatibility word, the event table, accepted API hosts; and the widget
// context's debug modes, log lines and object-name check.
#include "ProgramFakes.h"
#include "RuntimeTestSupport.h"

#include "ZepEventTargets.h"

#include <gtest/gtest.h>

#include <set>

// Drives a program object directly, with doubles for its windows, timers, hot keys and views, and
// then a widget context with a recorder on its logger. The program tests add objects, look them up
// by name, ID or number, and check what is left after a removal or Clear. Naming, versions, events
// and host names are covered by tables of cases. The context tests must raise the debug mode
// before they expect a line, because a new context's logger drops what it gets. Each test builds
// its own objects, so their order does not matter.
TEST(ProgramTest, AutomaticNamesCountPerKind) {
    ZepProgram p;
    EXPECT_EQ(Text(p.NextTextName()), "text001");
    EXPECT_EQ(Text(p.NextFrameName()), "frame001");
    EXPECT_EQ(Text(p.NextFrameName()), "frame002");
    EXPECT_EQ(Text(p.NextScrollBarName()), "scrollbar001");
    EXPECT_EQ(Text(p.NextTextAreaName()), "textArea001");
    EXPECT_EQ(Text(p.NextImageName()), "image001");
    EXPECT_EQ(Text(p.NextPrefName()), "pref001");
    EXPECT_EQ(Text(p.NextPrefGroupName()), "prefGroup001");
    EXPECT_EQ(Text(p.NextContextMenuItemName()), "contextMenuItem001");
    EXPECT_EQ(Text(p.NextTimerName()), "timer001");
    EXPECT_EQ(Text(p.NextHotKeyName()), "hotKey001");
    EXPECT_EQ(Text(p.NextCanvasName()), "canvas001");
    EXPECT_EQ(Text(p.NextButtonName()), "button001");
    EXPECT_EQ(Text(p.NextWindowName()), "window001");
    // One text name was taken above and the loop takes 998 more, up to text999. The next is
    // text1000, so three digits are the least width and not a limit.
    for (int i = 2; i < 1000; ++i)
        p.NextTextName();
    EXPECT_EQ(Text(p.NextTextName()), "text1000");
    p.Clear();
    EXPECT_EQ(Text(p.NextTextName()), "text001");
}

TEST(ProgramTest, ObjectNamesAndTheRegistry) {
    // An empty name is valid, as it asks for an automatic one. Letters are ASCII only, which is
    // why the accented word fails.
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"a_1", true}, {"", true},     {"Abc9", true}, {"1a", false},
                 {"_a", false}, {"a-b", false}, {"a b", false}, {"caf\xC3\xA9", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ZepIsValidObjectName(ZFString(c.name)), c.valid) << c.name;

    ZepProgram p;
    ZFString error;
    p.RegisterObjectName(ZFString("clock"));
    EXPECT_TRUE(p.IsNameTaken(ZFString("clock"), error));
    EXPECT_EQ(Text(error), "The name 'clock' is already used by another object.");
    // Taken names are compared by exact case, unlike the IDs of timers and hot keys.
    EXPECT_FALSE(p.IsNameTaken(ZFString("Clock"), error));
    p.UnregisterObjectName(ZFString("clock"));
    EXPECT_FALSE(p.IsNameTaken(ZFString("clock"), error));
}

TEST(ProgramTest, WindowsMainWindowAndNameClashes) {
    ZepProgram p;
    ZRK::SmartPtr<FakeWindow> first(new FakeWindow), second(new FakeWindow), third(new FakeWindow),
        fourth(new FakeWindow);
    first->title = "Main";
    // With no name given, the window gets an automatic one. Being the first, it also becomes the
    // main window, and its position is filed under a fixed name in place of the automatic one.
    EXPECT_TRUE(p.AddWindow(ZFString(), first));
    EXPECT_EQ(p.GetMainWindow(), first);
    EXPECT_EQ(first->mainPosition, "!!main!!");
    EXPECT_EQ(Text(first->GetObjectName()), "window001");
    EXPECT_EQ(Text(p.GetMainWindowTitle()), "Main");

    // A clash moves the earlier window aside; when "w__" is taken already,
    // to the first free numbered suffix, so that no window is dropped.
    p.AddWindow(ZFString("w"), second);
    // The newcomer keeps the name it asked for and the holder is renamed. Here second moves from
    // "w" to "w__". When fourth arrives, third has to move, finds "w__" taken and becomes "w__2".
    p.AddWindow(ZFString("w"), third);
    p.AddWindow(ZFString("w"), fourth);
    EXPECT_TRUE(second->mainPosition.empty());
    ZRK::SmartPtr<ZepProgramWindow> found;
    ASSERT_TRUE(p.FindWindow(ZFString("w"), found));
    EXPECT_EQ(found, fourth);
    ASSERT_TRUE(p.FindWindow(ZFString("w__"), found));
    EXPECT_EQ(found, second);
    EXPECT_EQ(Text(second->GetObjectName()), "w__");
    ASSERT_TRUE(p.FindWindow(ZFString("w__2"), found));
    EXPECT_EQ(found, third);
    EXPECT_EQ(Text(third->GetObjectName()), "w__2");
    // One reference is the local pointer and the other the program's map. The variable found has
    // moved on to third by now and does not count.
    EXPECT_EQ(second->GetRetainCount(), 2u); // still held by the map

    std::vector<ZRK::SmartPtr<ZepProgramWindow>> all;
    p.GetWindows(all);
    // An underscore sorts before the letter i, so both renamed windows come before "window001".
    ASSERT_EQ(all.size(), 4u); // key order: w, w__, w__2, window001
    EXPECT_EQ(all[0], fourth);
    EXPECT_EQ(all[3], first);

    p.SetMainWindowVisible(true);
    EXPECT_TRUE(first->visible);
    EXPECT_FALSE(p.RemoveWindow(ZFString()));
    EXPECT_FALSE(p.RemoveWindow(ZFString("nope")));
    EXPECT_TRUE(p.RemoveWindow(ZFString("window001")));
    // Three windows remain, but none of them is promoted, so code that uses the main window must
    // expect none.
    EXPECT_FALSE(p.GetMainWindow());
    EXPECT_EQ(Text(p.GetMainWindowTitle()), "");

    // A named first window keeps its name as the position name.
    ZepProgram q;
    // The same double is added to a second program, where it comes first. The name passed in
    // decides, not the "w__" it carries from the first program.
    q.AddWindow(ZFString("clock"), ZRK::SmartPtr<FakeWindow>(second));
    EXPECT_EQ(second->mainPosition, "clock");
}

TEST(ProgramTest, TimersAndHotKeys) {
    ZepProgram p;
    // The variables and the timers' names are crossed: a holds the timer named "b", and b the one
    // named "a". Their IDs differ only in letter case, so a search by ID matches both.
    ZRK::SmartPtr<FakeTimer> a(new FakeTimer("b", "Tick")), b(new FakeTimer("a", "tick"));
    EXPECT_TRUE(p.AddTimer(a));
    EXPECT_TRUE(p.AddTimer(b));
    // The name is the key and must be unique. This timer is refused for its name "a" although its
    // ID is new.
    EXPECT_FALSE(p.AddTimer(ZRK::SmartPtr<FakeTimer>(new FakeTimer("a", "other"))));
    EXPECT_EQ(p.FindTimerByID(ZFString("TICK")), b); // first in key order
    EXPECT_FALSE(p.FindTimerByID(ZFString("tock")));
    p.PauseTimers();
    EXPECT_TRUE(a->paused && b->paused);
    p.ResumeTimers();
    EXPECT_FALSE(a->paused || b->paused);
    EXPECT_FALSE(p.RemoveTimer(ZFString()));
    EXPECT_TRUE(p.RemoveTimer(ZFString("a")));
    // With timer "a" gone, the same search falls to the remaining match.
    EXPECT_EQ(p.FindTimerByID(ZFString("tick")), a);

    ZRK::SmartPtr<FakeHotKey> k(new FakeHotKey("k", "Show", 7));
    EXPECT_TRUE(p.AddHotKey(k));
    EXPECT_FALSE(p.AddHotKey(ZRK::SmartPtr<FakeHotKey>(new FakeHotKey("k", "x", 8))));
    EXPECT_EQ(p.FindHotKey(7), k);
    // The refused hot key must leave no trace, so its number finds nothing.
    EXPECT_FALSE(p.FindHotKey(8));
    EXPECT_EQ(p.FindHotKeyByID(ZFString("show")), k);
    EXPECT_TRUE(p.RemoveHotKey(ZFString("k")));
    EXPECT_FALSE(p.FindHotKey(7));
}

TEST(ProgramTest, CompatibilityWordFromTheMinimumVersion) {
    // Only the major and minor parts count: 3.0.5 gives the same word as 3.0. Version 3.1 adds the
    // bit 0x20 to it, as 0x201F becomes 0x203F. From 4.0 on the bit 0x2000 is gone and the
    // thirteen bits below it are set. No version at all is treated like one before 3.0.
    struct Case {
        const char* version;
        uint32_t word;
    } cases[] = {{"", 0x2000},    {"2.9", 0x2000}, {"3.0", 0x201F},   {"3.0.5", 0x201F},
                 {"3.1", 0x203F}, {"4.0", 0x1FFF}, {"4.0.0", 0x1FFF}, {"5", 0x1FFF}};
    for (const Case& c : cases) {
        // A fresh program for each row keeps bits set by one version from showing up in the next.
        ZepProgram p;
        p.SetCompatibility(ZFString(c.version));
        EXPECT_EQ(p.GetCompatibility(), c.word) << c.version;
    }
    ZepProgram p;
    p.SetDefaultTracking(ZFString("RECTANGLE"));
    EXPECT_EQ(p.GetDefaultTracking(), 0);
    // Any word other than "rectangle" gives 1; there is no error for an unknown one.
    p.SetDefaultTracking(ZFString("anything"));
    EXPECT_EQ(p.GetDefaultTracking(), 1);
}

TEST(ProgramTest, TheEventTableAndItsLookup) {
    // The count and both ends of the table are pinned because the checks below name rows by
    // position. A row inserted in the middle would shift them.
    ASSERT_EQ(kZepEventTargetCount, 33u);
    EXPECT_STREQ(kZepEventTargets[0].event, "onDragDrop");
    EXPECT_STREQ(kZepEventTargets[32].event, "onMouseUp");
    EXPECT_STREQ(kZepEventTargets[32].kinds, "widget, window, image, text, textarea");

    // The rows an action accepts: those whose kinds name the widget.
    ZepProgram p;
    std::set<size_t> accepted;
    for (size_t i = 0; i < kZepEventTargetCount; ++i) {
        // The preset text shows that a failed lookup leaves its output alone.
        ZFString out("unchanged");
        if (p.LookupEventTarget(ZFString(kZepEventTargets[i].event), ZFString("Widget"), out)) {
            // Rows are numbered from 1 here while the table's index starts at 0.
            accepted.insert(i + 1);
            EXPECT_EQ(Text(out), kZepEventTargets[i].event);
        } else {
            EXPECT_EQ(Text(out), "unchanged");
        }
    }
    // These six rows and the run from 10 to 27 make 24 of the 33. All the others must refuse the
    // widget.
    std::set<size_t> expected = {7, 8, 30, 31, 32, 33};
    for (size_t row = 10; row <= 27; ++row)
        expected.insert(row);
    EXPECT_EQ(accepted, expected);

    // Event and kind are matched without regard to letter case, and the result has the table's own
    // spelling: "ONKEYPRESS" comes back as "onKeyPress". A known event still fails when its row
    // does not name the kind.
    struct Case {
        const char* event;
        const char* kind;
        const char* found; // null: no match
    } cases[] = {
        {"onload", "widget", "onLoad"},         {"ONKEYPRESS", "TextArea", "onKeyPress"},
        {"onKeyPress", "widget", nullptr},      {"onFirstDisplay", "window", "onFirstDisplay"},
        {"onMouseMove", "text", "onMouseMove"}, {"onMouseMove", "window", nullptr},
        {"onKeyDown", "text", "onKeyDown"}, // a plain substring: "textarea" holds it
        {"onNothing", "widget", nullptr}};
    for (const Case& c : cases) {
        ZFString out;
        bool ok = p.LookupEventTarget(ZFString(c.event), ZFString(c.kind), out);
        EXPECT_EQ(ok, c.found != nullptr) << c.event << " " << c.kind;
        if (c.found) {
            EXPECT_EQ(Text(out), c.found);
        }
    }
}

TEST(ProgramTest, AllowedHostsMatchOnALabelBoundary) {
    ZepProgram p;
    // An empty entry must not be stored: it would be the ending of every host name.
    p.AddAllowedAPIHost(ZFString(), ZFString("empty"));
    EXPECT_TRUE(p.GetAllowedAPIHosts().empty());
    p.AddAllowedAPIHost(ZFString("maker.com"), ZFString("m"));
    p.AddAllowedAPIHost(ZFString("API.other.net"), ZFString("o"));
    // A host passes if it equals an entry or ends in a dot followed by it. "evilmaker.com" ends in
    // "maker.com", but an l stands before it and not a dot. An entry does not open its parent, so
    // "other.net" fails. The last literal is split because the e of "er" would otherwise be read
    // as part of the hex escape before it.
    struct Case {
        const char* host;
        bool allowed;
    } cases[] = {{"maker.com", true},
                 {"MAKER.COM", true},
                 {"api.maker.com", true},
                 {"a.b.maker.com", true},
                 {"evilmaker.com", false},
                 {"maker.com.evil.net", false},
                 {"xmaker.com", false},
                 {"api.other.net", true},
                 {"x.api.other.net", true},
                 {"other.net", false},
                 {"", false},
                 {"notapi.other.net", false},
                 // Host names compare in ASCII only: a Kelvin sign is no "k".
                 {"api.ma\xE2\x84\xAA"
                  "er.com",
                  false}};
    for (const Case& c : cases)
        EXPECT_EQ(p.IsAllowedAPIHost(ZFString(c.host)), c.allowed) << c.host;
}

TEST(ProgramTest, HandlersViewsAndClear) {
    ZepProgram p;
    ZRK::SmartPtr<FakeObject> widget(new FakeObject);
    p.SetWidgetObject(widget);
    // Six of these are key and mouse handlers that belong to a window, and onLoad is the one that
    // must stay with the widget.
    for (const char* h : {"onKeyDown", "onKeyUp", "onMouseDown", "onMouseUp", "onMouseEnter",
                          "onMouseExit", "onLoad"})
        widget->AddHandler(ZFString(h), ZFString("f()"), ZFString("a.zep"), 3);

    ZRK::SmartPtr<FakeObject> other(new FakeObject);
    // The other object has no handler of its own, so the search goes on to the widget's. A null
    // object takes the same way.
    EXPECT_TRUE(p.FindEventHandler(other.get(), ZFString("onLoad"))); // the widget's
    EXPECT_TRUE(p.FindEventHandler(nullptr, ZFString("onLoad")));
    EXPECT_FALSE(p.FindEventHandler(other.get(), ZFString("onIdle")));

    p.WireEventHandlers(); // no main window: nothing moves
    EXPECT_EQ(widget->handlers.size(), 7u);

    // Views made without a window are kept for old widgets only.
    ZRK::SmartPtr<FakeView> lone(new FakeView), parented(new FakeView), gone(new FakeView);
    parented->hasParent = true;
    gone->finalized = true;
    for (auto& v : {lone, parented, gone})
        p.AddUnattachedView(v);
    // All three are kept at first; whether a view can be attached is decided only later.
    EXPECT_EQ(p.GetUnattachedViewCount(), 3u);

    ZRK::SmartPtr<FakeWindow> window(new FakeWindow);
    p.AddWindow(ZFString("main"), window);
    p.WireEventHandlers();
    // The six input handlers have moved to the main window, which leaves onLoad behind. Each takes
    // its source line along, so errors in it can still be traced to the file.
    EXPECT_EQ(widget->handlers.size(), 1u);
    EXPECT_EQ(window->handlers.size(), 6u);
    EXPECT_EQ(window->handlers["onMouseUp"].line, 3);
    p.AttachUnattachedViews();
    // Only the view with no parent that is not finalized gets the window. The list is emptied all
    // the same, so the other two are not tried again.
    EXPECT_EQ(lone->window, window.get());
    EXPECT_EQ(parented->window, nullptr);
    EXPECT_EQ(gone->window, nullptr);
    EXPECT_EQ(p.GetUnattachedViewCount(), 0u);

    ZepProgram modern;
    modern.SetCompatibility(ZFString("3.0"));
    modern.AddUnattachedView(lone);
    EXPECT_EQ(modern.GetUnattachedViewCount(), 0u);

    p.SetName(ZFString("Clock"));
    p.RegisterObjectName(ZFString("x"));
    p.SetCompatibility(ZFString("4.0"));
    p.SetTimerInterval(5);
    p.SetLoaded(true);
    // Clear returns the program to its starting state, which includes the compatibility word going
    // from 0x1FFF back to 0x2000. The name alone is kept.
    p.Clear();
    ZFString error;
    EXPECT_FALSE(p.IsNameTaken(ZFString("x"), error));
    EXPECT_FALSE(p.GetMainWindow());
    EXPECT_FALSE(p.GetWidgetObject());
    EXPECT_FALSE(p.IsLoaded());
    EXPECT_EQ(p.GetCompatibility(), 0x2000u);
    EXPECT_EQ(p.GetTimerInterval(), 0.0f);
    EXPECT_EQ(Text(p.GetName()), "Clock");
    std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
    p.GetWindows(windows);
    EXPECT_TRUE(windows.empty());
}

TEST(WidgetContextTest, DebugModesSetTheLoggerLevel) {
    ZFWidgetContext context(nullptr, false);
    std::vector<int> events;
    context.SetEventCallback(
        [](ZFWidgetContext*, int code, void* refcon) {
            static_cast<std::vector<int>*>(refcon)->push_back(code);
        },
        &events);
    EXPECT_EQ(context.GetDebugMode(), 1);
    // A new context reports mode 1 while its logger is still at level 0, so it logs nothing until
    // a mode is set.
    EXPECT_EQ(context.GetLogger()->fLevel, 0u);

    context.SetDebugModeByName(ZFString("On"));
    // The mode is 1 already, so the call is no change and sends no event.
    EXPECT_EQ(context.GetDebugMode(), 1);
    EXPECT_TRUE(events.empty());
    context.SetDebugModeByName(ZFString("verbose"));
    EXPECT_EQ(context.GetDebugMode(), 4);
    EXPECT_EQ(context.GetLogger()->fLevel, 2u);
    EXPECT_EQ(events, std::vector<int>{3});
    context.SetDebugModeByName(ZFString("errors"));
    EXPECT_EQ(Text(context.GetDebugModeName()), "errors");
    EXPECT_EQ(context.GetLogger()->fLevel, 2u); // errors leaves the level
    // A mode of no name.
    context.SetDebugMode(static_cast<ZFWidgetContext::DebugMode>(9));
    EXPECT_EQ(Text(context.GetDebugModeName()), "");
    context.SetDebugModeByName(ZFString("off"));
    EXPECT_EQ(context.GetLogger()->fLevel, 0u);
    // The four events are verbose, errors, the unnamed mode and off.
    EXPECT_EQ(events.size(), 4u);

    // A widget that starts in "errors" logs nothing.
    ZFWidgetContext quiet(nullptr, false);
    LogRecorder quietLog(quiet);
    // This mode leaves the level as it finds it, and a new logger is at 0. Coming from verbose it
    // would stay at 2, so what is logged depends on the mode before.
    quiet.SetDebugModeByName(ZFString("errors"));
    quiet.Log(ZFWidgetContext::LogKind::kError, "%s", "x");
    EXPECT_TRUE(quietLog.lines.empty());
}

TEST(WidgetContextTest, LogLinesAndTheirForms) {
    ZFWidgetContext context(nullptr, false);
    context.SetWidgetName(ZFString("Clock"));
    LogRecorder log(context);
    context.Log(ZFWidgetContext::LogKind::kError, "%s", "dropped at level 0");
    EXPECT_TRUE(log.lines.empty());

    // Setting the mode opens the logger for all but trace lines, so the seven calls that follow
    // leave six lines.
    context.SetDebugMode(ZFWidgetContext::kDebugOn);
    context.Log(ZFWidgetContext::LogKind::kTrace, "trace %d", 1);
    context.Log(ZFWidgetContext::LogKind::kError, "error %d", 2);
    context.Log(ZFWidgetContext::LogKind::kDebug, "debug %d", 3);
    context.Log(ZFWidgetContext::LogKind::kMessage, "message %d", 4);
    // The two places are written differently: Source puts the file first and the text in brackets,
    // while At puts the text first and the file with its line number in brackets.
    context.Log(ZFWidgetContext::LogLine::Source(ZFString("main.js")), "Included file '%s'",
                "lib.js");
    context.Log(ZFWidgetContext::LogLine::At(ZFString("Clock.zep"), 12), "Error: '%s' bad", "a b");
    // A text with a per-cent sign passes as an argument, never as a format.
    context.LogText(ZFWidgetContext::LogLine::At(ZFString("%s.zep"), 1), ZFString("100%s %n"));
    ASSERT_EQ(log.lines.size(), 6u);
    // The type tells the lines apart: 1 for errors, 2 for debug, 0 for plain messages. Of the two
    // placed forms, Source is logged as a message and At as an error.
    EXPECT_EQ(log.lines[0].type, 1);
    EXPECT_EQ(log.lines[0].text, "error 2");
    EXPECT_EQ(log.lines[1].type, 2);
    EXPECT_EQ(log.lines[2].type, 0);
    // The placed forms begin with the widget's name in brackets, whereas a line logged by kind
    // alone is passed on as it is.
    EXPECT_EQ(log.lines[3].text, "[Clock] main.js (Included file 'lib.js')");
    EXPECT_EQ(log.lines[3].type, 0);
    EXPECT_EQ(log.lines[4].text, "[Clock] Error: 'a b' bad (Clock.zep: Line 12)");
    EXPECT_EQ(log.lines[4].type, 1);
    EXPECT_EQ(log.lines[5].text, "[Clock] 100%s %n (%s.zep: Line 1)");

    context.SetDebugMode(ZFWidgetContext::kDebugVerbose);
    // The kind of line that was dropped before gets through in verbose mode.
    context.Log(ZFWidgetContext::LogKind::kTrace, "trace %d", 5);
    EXPECT_EQ(log.lines.back().text, "trace 5");
}

TEST(WidgetContextTest, CheckObjectName) {
    ZFWidgetContext context(nullptr, false);
    context.SetWidgetName(ZFString("Clock"));
    context.SetDebugMode(ZFWidgetContext::kDebugOn);
    LogRecorder log(context);
    EXPECT_TRUE(context.CheckObjectName(ZFString("ok_1"), ZFString("Clock.zep"), 3, true));
    // The last argument asks whether the name is still free. It is false here, and the name fails
    // all the same, because its form is checked either way.
    EXPECT_FALSE(context.CheckObjectName(ZFString("a b"), ZFString("Clock.zep"), 12, false));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text,
              "[Clock] Error: 'a b' is not a valid name for an object.  Names must start with a "
              "letter and only letters, numbers and underscores are allowed (Clock.zep: Line 12)");
    context.RegisterObjectName(ZFString("used"));
    // A name in use passes when that question is not asked, and nothing is logged. With true the
    // same name is refused below.
    EXPECT_TRUE(context.CheckObjectName(ZFString("used"), ZFString("Clock.zep"), 4, false));
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_FALSE(context.CheckObjectName(ZFString("used"), ZFString("Clock.zep"), 5, true));
    EXPECT_EQ(log.lines.back().text,
              "[Clock] Error: The name 'used' is already used by another object. (Clock.zep: "
              "Line 5)");
}
