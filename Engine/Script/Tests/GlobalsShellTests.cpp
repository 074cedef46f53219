// The global functions that reach the application shell (sound, speech,
// forms, colon-separated paths, the gear menu) and the account login, each
// against the doubles of the shell's services and of the widget side.
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "ZepShellServices.h"

namespace {

// Notes each call as one line of text and gives a fixed answer, so tests can check both what
// reached the shell and what the script made of the reply.
class ShellDouble : public ZepShellServices {
public:
    SoundResult PlaySound(ZepJSHost* host, const ZFString& path, bool truncate) override {
        sounds.push_back(std::string(path.c_str()) + (truncate ? " stop" : ""));
        ZFBuffer bytes;
        // An empty or absolute path passes as playable without a look at the disk. A relative one
        // has to load from the widget's package through the host, and without a host it counts as
        // not found.
        if (path.length() && path.c_str()[0] != '/' &&
            !(host && host->LoadPackageFile(path, bytes)))
            return kSoundNotFound;
        return kSoundPlaying;
    }
    void Speak(const ZFString& text) override { spoken.push_back(text.c_str()); }
    bool RunForm(const std::vector<ZRK::SmartPtr<ZFFormField>>& fields, const ZFString& title,
                 const ZFString& okLabel, const ZFString& cancelLabel) override {
        // Recorded before any field changes, so the entry shows the values the form opened with,
        // as title, two labels and then name=value pairs.
        std::string call =
            std::string(title.c_str()) + "|" + okLabel.c_str() + "|" + cancelLabel.c_str();
        for (const auto& field : fields)
            call += std::string("|") + field->GetName().c_str() + "=" + field->GetValue().c_str();
        forms.push_back(call);
        // A cancelled form leaves the fields untouched. Otherwise the first field is overwritten,
        // which lets a test tell entered values from initial ones.
        if (cancel)
            return false;
        if (!fields.empty())
            fields[0]->SetValue(ZFString("typed"));
        return true;
    }
    ZFString ConvertPathToHFS(const ZFString& path, bool displayNames) override {
        return ZFString((std::string(displayNames ? "shown:" : "hfs:") + path.c_str()).c_str());
    }
    int GetLocationOfGearMenu() override { return 812; }

    std::vector<std::string> sounds, spoken, forms;
    bool cancel = false;
};

class GlobalsShellTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Keeps the services that were installed before, so that TearDown can put them back.
        previous = ZepSetShellServices(&shell);
    }
    void TearDown() override {
        // shell is a member of the fixture and dies with it; leaving it installed would leave the
        // engine with a dangling pointer.
        ZepSetShellServices(previous);
        ScriptTest::TearDown();
    }
    // The value of the try statement is the last expression run: 'no error' after a call that
    // returns, or the exception's text.
    std::string Caught(const char* call) {
        std::string text = std::string("try { ") + call + "; 'no error' } catch (e) { String(e) }";
        return EvalToString(text.c_str());
    }
    ShellDouble shell;
    ZepShellServices* previous = nullptr;
};

TEST_F(GlobalsShellTest, PlayAndSpeak) {
    host.packageFiles["Sounds/ding.wav"] = "RIFF";
    // Without an argument the call reports true and does not reach the shell at all.
    EXPECT_EQ(EvalToString("play()"), "true");
    EXPECT_TRUE(shell.sounds.empty());
    EXPECT_EQ(EvalToString("play('Sounds/ding.wav')"), "true");
    EXPECT_EQ(EvalToString("play('/x/y.aiff', true)"), "true");
    EXPECT_EQ(EvalToString("play('', 0)"), "true");
    // A file that is not found does not change the result; the failure shows up in the error log.
    EXPECT_EQ(EvalToString("play('gone.wav')"), "true");
    std::vector<std::string> expected = {"Sounds/ding.wav", "/x/y.aiff stop", "", "gone.wav"};
    EXPECT_EQ(shell.sounds, expected);
    std::vector<std::string> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Cannot play the audio file: gone.wav");

    EXPECT_EQ(EvalToString("speak('one', 'two')"), "true");
    // Arguments are handled one at a time, so 'three' has been spoken by the time the null in
    // second place throws.
    EXPECT_EQ(Caught("speak('three', null)"), "speak(): Expected string for parameter 2, got null");
    std::vector<std::string> said = {"one", "two", "three"};
    EXPECT_EQ(shell.spoken, said);
}

TEST_F(GlobalsShellTest, FormCollectsFieldValues) {
    // The first field has just a default and the second a value; the form shows "anon" and "big",
    // so the default stands in where no value was set.
    ASSERT_TRUE(Eval("var a = new FormField(); a.name = 'who'; a.defaultValue = 'anon';"
                     "var b = new FormField(); b.name = 'size'; b.value = 'big';"));
    // The 7 and the 'x' are no form fields and are passed over, both in the dialog and in the
    // returned list.
    EXPECT_EQ(EvalToString("String(form([a, 7, b, 'x'], 'Ask', 'Go', 'Stop'))"), "typed,big");
    ASSERT_EQ(shell.forms.size(), 1u);
    EXPECT_EQ(shell.forms[0], "Ask|Go|Stop|who=anon|size=big");
    // The dialog's values stay in the fields.
    EXPECT_EQ(EvalToString("a.value"), "typed");

    shell.cancel = true;
    EXPECT_EQ(EvalToString("form([a]) === null"), "true");
    // Omitted title and labels arrive as empty strings, hence three bars in a row. The field still
    // holds "typed" from the first form.
    EXPECT_EQ(shell.forms.back(), "|||who=typed");
    // Without an array there is no dialog, so the count below stays at 2, and the result is
    // undefined rather than the null of a cancelled form.
    EXPECT_EQ(EvalToString("form() === undefined && form('no array') === undefined"), "true");
    EXPECT_EQ(shell.forms.size(), 2u);
    EXPECT_EQ(Caught("form([a], null)"), "form(): Expected string for parameter 2, got null");
}

TEST_F(GlobalsShellTest, PathsGearMenuAndLastUpdate) {
    EXPECT_EQ(EvalToString("convertPathToHFS('/a/b')"), "hfs:/a/b");
    // The second argument is taken by its truth, so 1 selects display names.
    EXPECT_EQ(EvalToString("convertPathToHFS('/a/b', 1)"), "shown:/a/b");
    EXPECT_EQ(EvalToString("typeof convertPathToHFS()"), "undefined");
    EXPECT_EQ(Caught("convertPathToHFS(null)"),
              "convertPathToHFS(): Expected string for parameter 1, got null");
    EXPECT_EQ(EvalToString("getLocationOfGearMenu()"), "812");
    EXPECT_EQ(EvalToString("zephyrantineLastWidgetUpdate()"), "");
    host.lastWidgetUpdate = "2026-12-01";
    EXPECT_EQ(EvalToString("zephyrantineLastWidgetUpdate()"), "2026-12-01");
}

TEST_F(GlobalsShellTest, LoginOfOrdinaryWidgets) {
    EXPECT_EQ(EvalToString("pelmoLogin()"), "false");
    host.signedIn = true;
    EXPECT_EQ(EvalToString("pelmoLogin('eu')"), "true");
    // The argument is passed on when it is the sole one; with a second present, the recorded call
    // has an empty value, like the call without arguments.
    EXPECT_EQ(EvalToString("pelmoLogin('eu', 'more')"), "true");
    EXPECT_EQ(EvalToString("pelmoCheckLogin('us')"), "true");
    EXPECT_EQ(EvalToString("pelmoLogout()"), "true");
    std::vector<std::string> calls = {"widget|", "widget|eu", "widget|", "check|us", "logout"};
    EXPECT_EQ(host.logins, calls);
    EXPECT_EQ(Caught("pelmoCheckLogin(null)"),
              "pelmoCheckLogin(): Expected string for parameter 1, got null");
    // The engine-only functions do not exist for ordinary widgets.
    EXPECT_EQ(EvalToString("String(_pelmoID()) + String(_plidDB())"), "undefinedundefined");
    EXPECT_EQ(EvalToString("_getPelmoURL('help') + '/' + _getPelmoURL('')"), "site:help/");
    EXPECT_EQ(Caught("_getPelmoURL()"),
              "getPelmoURL(): Wrong number of parameters. Got 0, expected 1");
}

// For a login widget pelmoLogin takes exactly four arguments, the last a function. The call
// returns false straight away, and the outcome arrives later through the hook that the host holds.
TEST_F(GlobalsShellTest, LoginWidgetHearsTheResult) {
    host.loginWidget = true;
    EXPECT_EQ(Caught("pelmoLogin('pat', 'pw', 'yes')"),
              "pelmoLogin(): Wrong number of parameters. Got 3, expected 4");
    EXPECT_EQ(Caught("pelmoLogin('pat', 'pw', 'yes', 5)"),
              "pelmoLogin(): Expected Function for parameter 4.");
    EXPECT_EQ(EvalToString("var heard = []; pelmoLogin('pat', 'pw', 'true', function (state) {"
                           " heard.push(state) })"),
              "false");
    ASSERT_TRUE(host.loginHook);
    std::vector<std::string> calls = {"pat|pw|auto"};
    EXPECT_EQ(host.logins, calls);
    // The function stays alive while the session holds the hook.
    context->CollectGarbage();
    host.loginHook->Hook(0);
    host.loginHook->Hook(-1);
    EXPECT_EQ(EvalToString("heard.join(',')"), "0,-1");
    EXPECT_EQ(EvalToString("_pelmoID() + '@' + _plidDB()"), "pat@eu");
    EXPECT_EQ(Caught("_pelmoID(1)"), "_pelmoID(): Wrong number of parameters. Got 1, expected 0");

    // A hook that outlives the widget's script context does nothing.
    ZRK::SmartPtr<ZFLoginHook> hook = host.loginHook;
    host.loginHook = nullptr;
    TearDown();
    hook->Hook(3);
    hook = nullptr;
    // Builds the fixture again, because the framework will call TearDown once more after the test
    // body.
    SetUp();
}

} // namespace
