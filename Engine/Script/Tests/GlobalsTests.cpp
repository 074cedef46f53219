/*
 * Exercises the global script functions by evaluating short scripts and comparing the results as
 * text. Calls that need the desktop end in FakeServices, which records them and replies from its
 * fields; the fixture installs it after the script context is set up and withdraws it before the
 * context goes. Failures show in three ways: an exception that Caught returns as text, an entry in
 * the error log, or a script that stops, so that Eval is false and the statement after the call
 * has no effect. Commands, included files and timers run for real.
 */
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <glib.h>

#include "ScriptTestSupport.h"
#include "ZFColorText.h"
#include "ZepShellServices.h"
#include "ScratchFolder.h"

namespace {

class FakeServices : public ZepShellServices {
public:
    int RunAlert(const ZFString& title, const ZFString& message, const ZFString& b1,
                 const ZFString& b2, const ZFString& b3) override {
        // All three button labels are noted, so a label the script left out shows as an empty
        // place.
        alerts.push_back(std::string(title.c_str()) + "|" + message.c_str() + "|" + b1.c_str() +
                         "|" + b2.c_str() + "|" + b3.c_str());
        return answer;
    }
    bool OpenURL(const ZFString& url) override {
        urls.push_back(url.c_str());
        return true;
    }
    void Beep() override { ++beeps; }
    void Sleep(int ms) override {
        slept.push_back(ms);
        // Waits through the base class as well, since the timer test needs time to pass.
        ZepShellServices::Sleep(ms);
    }
    bool ChooseColor(const ZFColor& start, ZFColor& chosen) override {
        colorStart = ZepColorToString(start).c_str();
        // Alpha comes first: these four numbers are read back as "#FF1001", so the last three are
        // red, green and blue. Like the choosers below, this fills in a choice even when it
        // reports a cancel, so the caller has to go by the result.
        chosen = ZFColor(255, 255, 16, 1);
        return !cancel;
    }
    bool ChooseFiles(const std::vector<ZFString>& extensions, bool multiple, bool folders,
                     std::vector<ZFString>& chosen) override {
        // Folder mode wins over the multiple flag in the recorded word.
        std::string call = folders ? "folders" : multiple ? "many" : "one";
        for (const ZFString& e : extensions)
            call += std::string(" ") + e.c_str();
        panels.push_back(call);
        // Two files come back whatever was asked for, which shows whether a single choice is cut
        // to the first of them.
        chosen = {ZFString("/a/x.txt"), ZFString("/a/y.txt")};
        return !cancel;
    }
    bool ChooseSaveAs(const std::vector<ZFString>& extensions, ZFString& chosen) override {
        std::string call = "save";
        for (const ZFString& e : extensions)
            call += std::string(" ") + e.c_str();
        panels.push_back(call);
        chosen = ZFString("/a/new.txt");
        return !cancel;
    }
    bool Prompt(const ZFString& title, const ZFString& text, const ZFString& ok,
                const ZFString& cancelLabel, ZFString& value) override {
        panels.push_back(std::string("prompt ") + title.c_str() + "|" + text.c_str() + "|" +
                         ok.c_str() + "|" + cancelLabel.c_str() + "|" + value.c_str());
        // The added mark proves that the script gets the edited text and not its own default back.
        value = ZFString((std::string(value.c_str()) + "!").c_str());
        return !cancel;
    }
    std::vector<std::string> alerts, urls, panels;
    std::string colorStart;
    bool cancel = false;
    std::vector<int> slept;
    // The button number that RunAlert reports.
    int answer = 2;
    int beeps = 0;
};

class GlobalsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        previous = ZepSetShellServices(&services);
    }
    void TearDown() override {
        // The double lives inside the fixture, so it has to be withdrawn before the fixture is
        // destroyed.
        ZepSetShellServices(previous);
        ScriptTest::TearDown();
    }
    std::string Caught(const char* call) {
        std::string text = std::string("try { ") + call + "; 'no error' } catch (e) { String(e) }";
        return EvalToString(text.c_str());
    }
    // Picks the printed lines from the log and leaves out error entries, which ErrorTexts covers.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const LogEntry& e : logger->entries)
            if (e.kind == "message")
                texts.push_back(e.text);
        return texts;
    }
    FakeServices services;
    ZepShellServices* previous = nullptr;
};

TEST_F(GlobalsTest, ArgumentErrorsHaveExactTexts) {
    // A wrong count and a null string have separate texts, and the null is reported with its
    // position counted from 1.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"escape()", "escape(): Wrong number of parameters. Got 0, expected 1"},
        {"unescape(null)", "unescape(): Expected string for parameter 1, got null"},
        {"md5('a', 'b')", "md5(): Wrong number of parameters. Got 2, expected 1"},
        {"log('a', null)", "log(): Expected string for parameter 2, got null"},
        {"include()", "include(): Wrong number of parameters. Got 0, expected 1"},
        {"openURL(null)", "openURL(): Expected string for parameter 1, got null"},
        {"bytesToUIString()", "bytesToUIString(): Wrong number of parameters. Got 0, expected 1"},
        {"runCommand(null)", "runCommand(): Expected string for parameter 1, got null"},
        {"appleScript(null)", "appleScript(): Expected string for parameter 1, got null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Caught(c.call), c.error) << c.call;
}

TEST_F(GlobalsTest, VersionGate) {
    EXPECT_EQ(Caught("beep(1)"), "no error");
    EXPECT_EQ(services.beeps, 1);
    // Raising the widget's minimum version to 4.0 makes a surplus argument an error; under the
    // default it is ignored.
    host.minVersion = "4.0";
    EXPECT_EQ(Caught("beep(1)"), "beep(): Wrong number of parameters. Got 1, expected 0");
    EXPECT_EQ(Caught("updateNow(1)"), "updateNow(): Wrong number of parameters. Got 1, expected 0");
    EXPECT_EQ(Caught("beep()"), "no error");
    // The refused call did not beep: the count goes from 1 to 2 through the valid call alone.
    EXPECT_EQ(services.beeps, 2);
}

TEST_F(GlobalsTest, TextHelpers) {
    EXPECT_EQ(EvalToString("escape('a b\\u00e9')"), "a%20b%C3%A9");
    // Hexadecimal digits are accepted in either case.
    EXPECT_EQ(EvalToString("unescape('%4a%4A%20')"), "JJ ");
    // Broken escapes and bytes that are no UTF-8 give the input back.
    EXPECT_EQ(EvalToString("unescape('50%') + unescape('%ff') + unescape('a%4')"), "50%%ffa%4");
    std::vector<std::string> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "unescape: cannot decode string '50%'");
    EXPECT_EQ(EvalToString("md5('')"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(EvalToString("md5('abc')"), "900150983cd24fb0d6963f7d28e17f72");
    // Units change at powers of 1024, so 1023 is still in bytes. At most one decimal is shown and
    // a zero decimal is dropped: 1536 / 1024 gives 1.5, 1024 gives plain 1. The last row is an
    // exact tie, and 1.25 comes out as 1.2.
    struct Case {
        const char* n;
        const char* text;
    } sizes[] = {{"500", "500 bytes"},
                 {"1023", "1023 bytes"},
                 {"1024", "1 KB"},
                 {"1536", "1.5 KB"},
                 {"1048576", "1 MB"},
                 {"1073741824", "1 GB"},
                 {"1.25 * 1099511627776", "1.2 TB"}};
    for (const Case& c : sizes)
        EXPECT_EQ(EvalToString((std::string("bytesToUIString(") + c.n + ")").c_str()), c.text);
    // With two arguments the upper bound comes first: random(5, 1) gives values from 1 up to but
    // not including 5. The upper end is left out in the other two forms as well.
    EXPECT_EQ(EvalToString("var ok = true; for (var i = 0; i < 200; i++) {"
                           " var a = random(), b = random(10), c = random(5, 1);"
                           " ok = ok && a >= 0 && a < 2147483647 && a == Math.floor(a)"
                           " && b >= 0 && b < 10 && c >= 1 && c < 5; } ok"),
              "true");
}

TEST_F(GlobalsTest, PrintAndLogWriteTextNotFormats) {
    // Four calls give three lines: an empty print writes an empty line, an empty log writes
    // nothing.
    ASSERT_TRUE(Eval("print(); print('%s%n', 1, null); log(); log('a%d', 'b');"));
    std::vector<std::string> lines = Messages();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    // Arguments are joined with spaces and null becomes an empty text, which leaves the blank at
    // the end.
    EXPECT_EQ(lines[1], "%s%n 1 ");
    // log puts something of its own in front of the text, so the test looks for the joined
    // arguments after a colon.
    EXPECT_NE(lines[2].find(": a%d b"), std::string::npos);
}

TEST_F(GlobalsTest, AlertGoesThroughTheServices) {
    host.widgetName = "Clock";
    // An empty message gives 0 without opening a dialog.
    EXPECT_EQ(EvalToString("alert('')"), "0");
    EXPECT_TRUE(services.alerts.empty());
    EXPECT_EQ(EvalToString("alert('Hi %s', 'Yes', 'No')"), "2");
    ASSERT_EQ(services.alerts.size(), 1u);
    // The widget's name serves as the title, "%s" stays as typed, and the missing third label
    // arrives empty.
    EXPECT_EQ(services.alerts[0], "Clock|Hi %s|Yes|No|");
}

TEST_F(GlobalsTest, ChoosersFollowTheArgumentRules) {
    EXPECT_EQ(EvalToString("chooseColor('red')"), "#FF1001");
    EXPECT_EQ(services.colorStart, "#FF0000");
    // Without an argument the panel starts at black.
    EXPECT_EQ(EvalToString("chooseColor()"), "#FF1001");
    EXPECT_EQ(services.colorStart, "#000000");
    EXPECT_EQ(EvalToString("chooseFile('txt')"), "/a/x.txt");
    // The second argument is false, and still the panel for many files opens and both paths come
    // back as an array.
    EXPECT_EQ(
        EvalToString(
            "var r = chooseFile(['.png', 'jpg'], false); String(Array.isArray(r)) + r.length"),
        "true2");
    // null means no filter and opens the panel. A number is a wrong type: it logs an error,
    // returns undefined and opens nothing, which is why it has no entry in the expected list.
    EXPECT_EQ(EvalToString("chooseFile(null)"), "/a/x.txt");
    EXPECT_EQ(EvalToString("typeof chooseFile(5)"), "undefined");
    EXPECT_EQ(EvalToString("chooseFolder()"), "/a/x.txt");
    EXPECT_EQ(EvalToString("typeof saveAs(null)"), "undefined");
    EXPECT_EQ(EvalToString("saveAs('doc')"), "/a/new.txt");
    std::vector<std::string> expected = {"one txt", "many .png jpg", "one", "folders", "save doc"};
    EXPECT_EQ(services.panels, expected);
    std::vector<std::string> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "chooseFile: Invalid parameter type passed");
    EXPECT_EQ(errors[1], "saveAs: Invalid parameter type passed");
    services.cancel = true;
    // join writes null as an empty text, so the three bars show that all four calls gave nothing;
    // the next check makes clear that the value for a colour is null.
    EXPECT_EQ(EvalToString("[chooseColor(), chooseFile(), chooseFolder(), saveAs()].join('|')"),
              "|||");
    EXPECT_EQ(EvalToString("String(chooseColor())"), "null");
    EXPECT_EQ(Caught("chooseFile(1, 2, 3)"),
              "chooseFile(): Wrong number of parameters. Got 3, expected between 0 and 2 "
              "parameters.");
    EXPECT_EQ(Caught("saveAs(1, 2)"),
              "saveAs(): Wrong number of parameters. Got 2, expected between 0 and 1 parameters.");
}

TEST_F(GlobalsTest, PromptReturnsTheEnteredText) {
    // The arguments are text, default, title and OK label, while the recorded line begins with the
    // title: "Who|Name?|Go||Ann".
    EXPECT_EQ(EvalToString("prompt('Name?', 'Ann', 'Who', 'Go')"), "Ann!");
    EXPECT_EQ(EvalToString("prompt('Age?')"), "!");
    EXPECT_EQ(services.panels,
              (std::vector<std::string>{"prompt Who|Name?|Go||Ann", "prompt |Age?|||"}));
    EXPECT_EQ(Caught("prompt()"),
              "prompt(): Wrong number of parameters. Got 0, expected between 1 and 5 parameters.");
    EXPECT_EQ(Caught("prompt('a', null)"), "prompt(): Expected string for parameter 2, got null");
    services.cancel = true;
    // A cancelled prompt is undefined, where a cancelled chooser gives null.
    EXPECT_EQ(EvalToString("typeof prompt('x')"), "undefined");
}

// Global so that the hook below, a lambda that captures nothing, can write to it.
std::vector<std::string> gTold;

TEST_F(GlobalsTest, TellWidgetVersionAndApplications) {
    ZepSetTellWidgetHook([](const ZFString& widget, const ZFString& message) {
        gTold.push_back(std::string(widget.c_str()) + ":" + message.c_str());
    });
    EXPECT_EQ(EvalToString("tellWidget('Clock', 'tick')"), "true");
    // Withdrawn before the checks, so that later tests do not write into the list.
    ZepSetTellWidgetHook(nullptr);
    EXPECT_EQ(gTold, std::vector<std::string>{"Clock:tick"});
    EXPECT_EQ(Caught("tellWidget('Clock')"),
              "tellWidget(): Wrong number of parameters. Got 1, expected 2");
    EXPECT_EQ(Caught("tellWidget('Clock', null)"),
              "tellWidget(): Expected string for parameter 2, got null");
    EXPECT_EQ(EvalToString("/^[0-9]+[.][0-9]+/.test(zephyrantineVersion())"), "true");
    // Asks the command's shell for the name of its parent process, which gives a name that is
    // certain to be running whatever the test program is called.
    std::string self = EvalToString("runCommand('cat /proc/$PPID/comm')");
    EXPECT_EQ(EvalToString(("isApplicationRunning('" + self + "')").c_str()), "true");
    EXPECT_EQ(EvalToString("isApplicationRunning('no-such-program-here')"), "false");
    EXPECT_EQ(EvalToString("isApplicationRunning()"), "false");
}

TEST_F(GlobalsTest, OpenURLSchemes) {
    EXPECT_EQ(EvalToString("openURL('example.com/a')"), "true");
    EXPECT_EQ(EvalToString("openURL('https://example.com')"), "true");
    EXPECT_EQ(EvalToString("openURL('mailto:a@example.com')"), "true");
    // A file address and an empty one return false and do not reach the services, as the list of
    // opened addresses shows.
    EXPECT_EQ(EvalToString("openURL('file:///etc/passwd')"), "false");
    EXPECT_EQ(EvalToString("openURL('')"), "false");
    std::vector<std::string> expected = {"http://example.com/a", "https://example.com",
                                         "mailto:a@example.com"};
    EXPECT_EQ(services.urls, expected);
}

TEST_F(GlobalsTest, RunCommandAndAppleScript) {
    // Standard output and standard error are both returned. Exactly one newline is taken off the
    // end: "x\n\n" becomes "x\n".
    EXPECT_EQ(EvalToString("runCommand('printf \"a\\\\n\\\\n\"; echo err >&2')"), "a\n\nerr");
    EXPECT_EQ(EvalToString("runCommand('printf \"x\\\\n\\\\n\"')"), "x\n");
    EXPECT_EQ(EvalToString("typeof runCommand()"), "undefined");
    // The engine's own descriptors stay out of the command.
    int engineFds[2];
    // pipe() sets no close-on-exec flag, so a child would inherit both ends unless runCommand
    // keeps them out.
    ASSERT_EQ(pipe(engineFds), 0);
    for (int fd : engineFds) {
        // $$ is the shell that runs the command, so the test looks in that process's own list of
        // open descriptors.
        std::string probe = "runCommand('[ -e /proc/$$/fd/" + std::to_string(fd) +
                            " ] && echo open || echo closed')";
        EXPECT_EQ(EvalToString(probe.c_str()), "closed") << fd;
    }
    close(engineFds[0]);
    close(engineFds[1]);
    // Output that is no UTF-8 is decoded, not refused.
    EXPECT_EQ(EvalToString("runCommand('printf \"caf\\\\351\"').length"), "4");
    EXPECT_EQ(EvalToString("appleScript('return 1')"),
              "AppleScript Error: not available on this platform");
    // An empty script stops the calling script, so the assignment after it does not happen, while
    // a script with content returns an error text.
    EXPECT_FALSE(Eval("appleScript(''); var after = 1;"));
    EXPECT_EQ(EvalToString("typeof after"), "undefined");
}

TEST_F(GlobalsTest, RunCommandInBgNeedsTheShell) {
    // Without the shell's background commands every command is refused.
    EXPECT_FALSE(Eval("runCommandInBg('echo hi', 'out'); var started = 1;"));
    EXPECT_EQ(EvalToString("typeof started"), "undefined");

    EXPECT_EQ(Caught("runCommandInBg('x')"),
              "runCommandInBg(): Wrong number of parameters. Got 1, expected 2");
}

TEST_F(GlobalsTest, IncludeRunsInTheCallersScope) {
    host.packageFiles["lib.js"] = "var included = 1; function f() { return 7; } this.seen = 1;";
    host.packageFiles["bad.js"] = "throw 'boom';";
    // Called with obj as its this, include runs the file with obj as scope: the file's var and
    // function become properties of obj, and neither shows up as a global.
    ASSERT_TRUE(Eval("var obj = {}; include.call(obj, 'lib.js');"));
    EXPECT_EQ(EvalToString("[typeof included, obj.seen, obj.included, typeof obj.f, typeof f]"),
              "undefined,1,1,function,undefined");
    // A missing file is logged, and the script carries on with its next statement.
    ASSERT_TRUE(Eval("include('missing.js'); var goesOn = 1;", "main.js", 3));
    EXPECT_EQ(EvalToString("goesOn"), "1");
    std::vector<std::string> errors = ErrorTexts();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("Could not include file 'missing.js'"), std::string::npos);
    // An exception thrown inside the included file reaches the caller unchanged.
    EXPECT_EQ(Caught("include('bad.js')"), "boom");
    ScratchFolder folder("include");
    ASSERT_FALSE(folder.Path().empty());
    std::string path = folder.Path() + "/abs.js";
    // The temporary stream is closed by the end of this statement, so the file is complete before
    // include reads it.
    std::ofstream(path) << "var fromDisk = 'yes';";
    ASSERT_TRUE(Eval(("include('" + path + "')").c_str()));
    // An absolute path is read from disk. Called without an object, include leaves the file's
    // variables as globals.
    EXPECT_EQ(EvalToString("fromDisk"), "yes");
}

TEST_F(GlobalsTest, Paths) {
    EXPECT_EQ(EvalToString("resolvePath('/usr/./lib/../bin')"), "/usr/bin");
    EXPECT_EQ(EvalToString("typeof resolvePath()"), "undefined");
    // An empty path stops the script, while a call without an argument just gives undefined.
    EXPECT_FALSE(Eval("resolvePath(''); var after = 1;"));
    EXPECT_EQ(EvalToString("typeof after"), "undefined");
    EXPECT_EQ(EvalToString("convertPathToPlatform('/a/b', true)"), "/a/b");
    EXPECT_EQ(EvalToString("typeof convertPathToPlatform()"), "undefined");
}

TEST_F(GlobalsTest, SleepServesTimers) {
    // The interval is in seconds: 0.01 is 10 ms, short enough to fall due several times within the
    // sleep of 100 ms.
    ASSERT_TRUE(Eval("var fired = 0; var t = new Timer(); t.interval = 0.01;"
                     "t.onTimerFired = function() { fired++; }; t.ticking = true;"));
    EXPECT_EQ(EvalToString("sleep(100)"), "100");
    // The number of firings depends on the machine's timing, so any count but zero will do.
    EXPECT_NE(EvalToString("fired"), "0");
    // A length that is no number becomes 1000 ms. The timer is stopped first, so it does not fire
    // through that longer wait.
    EXPECT_EQ(EvalToString("t.ticking = false; sleep('x')"), "1000");
    EXPECT_EQ(services.slept, (std::vector<int>{100, 1000}));
    ASSERT_FALSE(host.updates.empty());
    // sleep asks the host for an update with false, whereas updateNow, in the next test, passes
    // true.
    EXPECT_FALSE(host.updates.back());
}

TEST_F(GlobalsTest, UpdateControl) {
    ASSERT_TRUE(Eval("suppressUpdates();"));
    EXPECT_FALSE(host.autoUpdates);
    // resumeUpdates undoes the suppression, and the request that updateNow makes is the last one
    // recorded.
    ASSERT_TRUE(Eval("resumeUpdates(); updateNow();"));
    EXPECT_TRUE(host.autoUpdates);
    ASSERT_FALSE(host.updates.empty());
    EXPECT_TRUE(host.updates.back());
}

} // namespace
