// form() and prompt() of a real script on the display: the dialog is found on
// screen and answered through its controls with XTest, as a user would fill
// it in.
#include <gtest/gtest.h>

#include "ZFEngine.h"
#include "ZFLogger.h"
#include "ZFWidgetContext.h"
#include "ZepAlerts.h"
#include "ZepUserDefaults.h"
#include "ZepDesktopServices.h"
#include "ZepJSArgs.h"
#include "ZepForm.h"
#include "ZepJSContext.h"
#include "ZepJSNullHost.h"

#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Last: the X headers' macros clash with engine names.
#include "XTestInput.h"

namespace {

using namespace xtest_input;

// Goes by the widget name because scripts choose the title. A dialog that exists but is not mapped
// does not count, and null means that none shows. Only the list is freed; its windows are not
// owned by it.
GtkWidget* FindDialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w; w = w->next)
        if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(w->data)), "PreferencesWindow") == 0 &&
            gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

// What a user does at the dialog once it shows: steps that each wait for
// their condition and then act, and last a click on the button of the answer.
// A step that waits past the deadline fails the run and closes the dialog.
struct Answer {
    struct Step {
        // May be empty, in which case the step acts at the first tick that reaches it.
        std::function<bool(GtkWidget*)> ready;
        std::function<void(GtkWidget*)> act;
    };
    std::vector<Step> steps;
    // kConfirmed clicks OK, any other value clicks Cancel.
    int response = ZepForm::kConfirmed;
    // Read when the dialog is first seen, before a step acts. The Cancel label stays empty if
    // there is no such button.
    std::string title, okLabel, cancelLabel;
    std::string failed;
    bool answered = false; // the button of the answer was clicked
    bool finished = false; // the answer's timer is gone
    size_t next = 0;
    // When the current wait began, in monotonic microseconds; 0 until the dialog is first seen.
    gint64 since = 0;
};

// A timer callback that fires inside the loop the dialog runs, while the script or caller is
// blocked on it. A tick does one step at most and then returns, so that GTK can handle the input
// before the next condition is tested.
gboolean AnswerDialog(gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    GtkWidget* dialog = FindDialog();
    // Only after the click does a missing dialog mean that it closed; before that it has not
    // appeared yet. Setting finished tells the caller that the source is gone and must not be
    // removed again.
    if (answer->answered && !dialog) {
        answer->finished = true;
        return G_SOURCE_REMOVE;
    }
    GtkWidget* ok = dialog ? FindNamed(dialog, "okButton") : nullptr;
    GtkWidget* cancel = dialog ? FindNamed(dialog, "cancelButton") : nullptr;
    // OK is the sign of a usable dialog because a form without fields has no Cancel.
    if (!Viewable(ok))
        return G_SOURCE_CONTINUE;
    gint64 now = g_get_monotonic_time();
    if (!answer->since) {
        answer->since = now;
        answer->title = gtk_window_get_title(GTK_WINDOW(dialog));
        answer->okLabel = gtk_button_get_label(GTK_BUTTON(ok));
        answer->cancelLabel = cancel ? gtk_button_get_label(GTK_BUTTON(cancel)) : "";
    }
    // The start time is renewed after each step and after the final click, so the 30 seconds apply
    // to each wait and not to the whole dialog. Steps are named from 1: if two steps are done and
    // the button of the answer is missing, the text is "step 3".
    if (now - answer->since > 30 * G_USEC_PER_SEC) {
        answer->failed = answer->answered ? "the dialog closing after the click"
                                          : "step " + std::to_string(answer->next + 1);
        // Emits the signal directly, so it works even if no pointer input arrives. Without it the
        // caller would stay blocked in the dialog.
        gtk_button_clicked(GTK_BUTTON(cancel ? cancel : ok)); // only to end the run
        answer->finished = true;
        return G_SOURCE_REMOVE;
    }
    // Already clicked but still on screen: wait for it to close and do not click twice.
    if (answer->answered)
        return G_SOURCE_CONTINUE;
    if (answer->next < answer->steps.size()) {
        Answer::Step& step = answer->steps[answer->next];
        if (step.ready && !step.ready(dialog))
            return G_SOURCE_CONTINUE;
        step.act(dialog);
        ++answer->next;
        answer->since = now;
        return G_SOURCE_CONTINUE;
    }
    GtkWidget* button = answer->response == ZepForm::kConfirmed ? ok : cancel;
    if (!button)
        return G_SOURCE_CONTINUE;
    Click(button);
    answer->answered = true;
    answer->since = now;
    return G_SOURCE_CONTINUE;
}

// The string belongs to the entry and is good only until its text changes, so it has to be
// compared or copied at once. The named field must exist.
const char* EntryText(GtkWidget* dialog, const char* name) {
    return gtk_entry_get_text(GTK_ENTRY(FindNamed(dialog, name)));
}

// Clicks into the named text field, selects what it holds and types over it.
Answer::Step TypeInto(const char* name, const std::string& text) {
    // The name is captured as a pointer, so it must outlive the step, as a string literal does;
    // the text is copied.
    return {[name](GtkWidget* dialog) { return Viewable(FindNamed(dialog, name)); },
            [name, text](GtkWidget* dialog) {
                Click(FindNamed(dialog, name));
                // With the old text selected, typing replaces it. Otherwise "Robin" would be added
                // to a default such as "anon".
                PressKeysym(XK_a, true);
                Type(text);
            }};
}

// Waits until the named text field holds the text.
Answer::Step Holds(const char* name, const std::string& text) {
    // Synthetic input arrives some time after it is sent. Placed after the typing, this keeps the
    // final click from closing the form before all the text is in.
    return {[name, text](GtkWidget* dialog) { return text == EntryText(dialog, name); },
            [](GtkWidget*) {}};
}

class FormDisplayTest : public ::testing::Test {
protected:
    // The variable has to be set before GTK starts. After a skip TearDown still runs, and finds a
    // null context.
    void SetUp() override {
        // No accessibility bus: its bridge keeps what it allocates.
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display";
        ZepInstallDesktopServices();
        context = std::make_unique<ZepJSContext>(&host);
        context->SetLogger(ZRK::SmartPtr<ZFLogger>(new ZFLogger));
    }
    void TearDown() override {
        context.reset();
        ZepSetShellServices(nullptr);
    }
    // The script blocks in its dialog while the timer answers it, so the timer is started first.
    // If the evaluation fails, the text stays "<error>".
    std::string Run(const char* script, Answer& answer) {
        guint source = g_timeout_add(20, AnswerDialog, &answer);
        JSContext* cx = context->GetContext();
        JS::RootedValue result(cx);
        std::string text = "<error>";
        if (context->EvaluateScript(ZFString(script), "form.js", 1, &result)) {
            text = ZepJSValueToString(cx, result).c_str();
        }
        // The dialog may close and the script end before the timer's next tick. The timer would
        // then go on with a pointer to an Answer on the caller's stack.
        if (!answer.finished)
            g_source_remove(source);
        EXPECT_EQ(answer.failed, "");
        return text;
    }
    // Declared before the context, which is given its address, and so destroyed after it.
    ZepJSNullHost host;
    std::unique_ptr<ZepJSContext> context;
};

TEST_F(FormDisplayTest, FormReturnsTheEnteredValues) {
    Answer answer;
    // Stays -1 if the last step never runs, and the check for more than 5 then fails.
    long level = -1;
    // The condition of each step confirms the effect of the one before, so no click or key is sent
    // to a dialog that is still catching up.
    answer.steps = {
        TypeInto("who", "Robin"),
        {[](GtkWidget* d) { return g_strcmp0(EntryText(d, "who"), "Robin") == 0; },
         [](GtkWidget* d) { Click(FindNamed(d, "loud"), 0.1); }},
        {[](GtkWidget* d) {
             return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(FindNamed(d, "loud")));
         },
         [](GtkWidget* d) { Click(FindNamed(d, "size")); }},
        {[](GtkWidget* d) { return PopupShown(FindNamed(d, "size")); },
         [](GtkWidget*) {
             // One step down from "Small" reaches "Large". The keys are sent only once the list is
             // open, since before that they would not go to it.
             PressKeysym(XK_Down);
             PressKeysym(XK_Return);
         }},
        {[](GtkWidget* d) {
             // The list must be closed as well, because an open popup grabs the pointer and the
             // drag would not reach the slider. The active id is the option's value "L", not its
             // title.
             GtkWidget* size = FindNamed(d, "size");
             return !PopupShown(size) &&
                    g_strcmp0(gtk_combo_box_get_active_id(GTK_COMBO_BOX(size)), "L") == 0;
         },
         [](GtkWidget* d) { Drag(FindNamed(d, "level"), 0.2, 0.8); }},
        {[](GtkWidget* d) { return gtk_range_get_value(GTK_RANGE(FindNamed(d, "level"))) > 5; },
         [&level](GtkWidget* d) {
             // A drag does not end on an exact value, so the one it reached is read back and used
             // in the expected result: at 8 that is "Robin|1|L|8|kept".
             level = std::lround(gtk_range_get_value(GTK_RANGE(FindNamed(d, "level"))));
         }},
    };
    // The result follows the order of the array and includes the hidden field, which takes no
    // input and returns its value as it was.
    std::string result =
        Run("var who = new FormField(); who.name = 'who'; who.defaultValue = 'anon';"
            "var loud = new FormField(); loud.name = 'loud'; loud.type = 'checkbox';"
            "loud.title = 'Loud'; loud.value = '0';"
            "var size = new FormField(); size.name = 'size'; size.type = 'popup';"
            "size.option = ['Small', 'Large']; size.optionValue = ['S', 'L']; size.value = 'S';"
            "var level = new FormField(); level.name = 'level'; level.type = 'slider';"
            "level.minLength = 0; level.maxLength = 10; level.ticks = 11; level.value = '2';"
            "var hidden = new FormField(); hidden.name = 'hidden'; hidden.hidden = true;"
            "hidden.value = 'kept';"
            "form([who, loud, size, level, hidden], 'Settings', 'Apply', 'Never').join('|')",
            answer);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.title, "Settings");
    EXPECT_EQ(answer.okLabel, "Apply");
    EXPECT_EQ(answer.cancelLabel, "Never");
    EXPECT_GT(level, 5);
    EXPECT_EQ(result, "Robin|1|L|" + std::to_string(level) + "|kept");
}

TEST_F(FormDisplayTest, CancelLeavesTheFieldsAlone) {
    Answer answer;
    answer.response = ZepForm::kCancelled;
    answer.steps = {TypeInto("who", "typed"), Holds("who", "typed")};
    std::string result = Run("var who = new FormField(); who.name = 'who'; who.value = 'old';"
                             "String(form([who])) + ' ' + who.value",
                             answer);
    EXPECT_TRUE(answer.answered);
    // A cancelled form gives null, and "old" remains although "typed" was seen in the field.
    EXPECT_EQ(result, "null old");
}

// Searches depth first, stops at the first match and compares the whole text. The list of children
// is a new one at each level and is freed there.
bool HasLabel(GtkWidget* root, const char* text) {
    if (GTK_IS_LABEL(root) && g_strcmp0(gtk_label_get_text(GTK_LABEL(root)), text) == 0)
        return true;
    bool found = false;
    if (GTK_IS_CONTAINER(root)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList* c = children; c && !found; c = c->next)
            found = HasLabel(GTK_WIDGET(c->data), text);
        g_list_free(children);
    }
    return found;
}

TEST_F(FormDisplayTest, AFormWithoutFieldsSaysSoAndCanOnlyBeAcknowledged) {
    Answer answer;
    bool told = false;
    // Only looks and changes nothing; the OK button is clicked at a later tick.
    answer.steps = {{nullptr, [&told](GtkWidget* d) {
                         told = HasLabel(d, "This Widget has no preferences.");
                     }}};
    // Tells a confirmed form without fields, which gives an empty array, from a cancelled one,
    // which gives null.
    EXPECT_EQ(Run("var r = form([], 'Empty'); r === null ? 'null' : 'n=' + r.length", answer),
              "n=0");
    EXPECT_TRUE(told);
    EXPECT_EQ(answer.cancelLabel, "") << "a form without fields has no Cancel";
}

TEST_F(FormDisplayTest, PromptUsesAFormWithOneTextField) {
    Answer answer;
    // Typed at the end of the default text.
    answer.steps = {{[](GtkWidget* d) { return Viewable(FindNamed(d, "field1")); },
                     [](GtkWidget* d) {
                         // The click gives the field the focus but leaves the caret where the
                         // pointer fell; End moves it behind "Kim", so the result is "Kim!".
                         Click(FindNamed(d, "field1"));
                         PressKeysym(XK_End);
                         Type("!");
                     }},
                    Holds("field1", "Kim!")};
    EXPECT_EQ(Run("prompt('Your name?', 'Kim', 'Ask')", answer), "Kim!");
    EXPECT_EQ(answer.title, "Ask");

    // A fresh Answer, because its flags and step counter serve one dialog only.
    Answer cancel;
    cancel.response = ZepForm::kCancelled;
    // typeof tells a real undefined from a returned string, for which it would give "string".
    EXPECT_EQ(Run("typeof prompt('Your name?')", cancel), "undefined");
}

// The engine's close request, sent once a dialog shows: whether the process
// was modal then, and whether the request was kept for after the dialog.
struct CloseRequest {
    bool sent = false, modal = false, kept = false;
    // Should the dialog stay after the request, the user answers it a while
    // later; counted from the request, so that a dialog slow to appear on a
    // loaded machine is not answered before the request is made.
    Answer* late = nullptr;
    // Source id of the late answer's timer, 0 if it was never started.
    guint fallback = 0;
};

// Polls until a dialog shows, makes the request once and then removes itself.
gboolean RequestClose(gpointer data) {
    auto* request = static_cast<CloseRequest*>(data);
    if (!FindDialog())
        return G_SOURCE_CONTINUE;
    request->sent = true;
    // Read before the request is made, so it shows the state under the dialog alone.
    request->modal = ZepAppControllerIsAlertShowing();
    request->kept = ZepAppControllerRequestQuitAfterModal();
    // The late answer has no steps, so its first tick after five seconds clicks OK. The prompt
    // would then return a string, and the test would see "string" in place of "undefined".
    if (request->late)
        request->fallback = g_timeout_add(5000, AnswerDialog, request->late);
    return G_SOURCE_REMOVE;
}

TEST_F(FormDisplayTest, ACloseRequestWhileAFormShowsCancelsItAndThenEndsTheProcess) {
    int terminated = 0;
    // Counts the call so that the test can check that the end of the process was asked for exactly
    // once.
    ZepSetTerminateHook([&terminated] { ++terminated; });
    Answer late;
    CloseRequest request;
    request.late = &late;
    guint sender = g_timeout_add(20, RequestClose, &request);
    JSContext* cx = context->GetContext();
    JS::RootedValue result(cx);
    std::string text = "<error>";
    if (context->EvaluateScript(ZFString("typeof prompt('Your name?', 'Kim')"), "form.js", 1,
                                &result))
        text = ZepJSValueToString(cx, result).c_str();
    // Once sent is set, the callback has removed its own source. Both timers point at locals of
    // this test, so neither may outlive it.
    if (!request.sent)
        g_source_remove(sender);
    if (request.fallback && !late.finished)
        g_source_remove(request.fallback);

    EXPECT_TRUE(request.modal) << "the form ran without the modal flag";
    EXPECT_TRUE(request.kept);
    EXPECT_FALSE(late.answered) << "the close request left the form up";
    EXPECT_EQ(text, "undefined");
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(ZepAppControllerIsAlertShowing());
    ZepResetAlertState();
    // The hook refers to a local variable and must be gone before the test returns.
    ZepSetTerminateHook(nullptr);
}

// The widget process's preferences dialog: the fields of the widget's
// description in a form, the entered values kept once confirmed.
TEST(PreferencesDisplayTest, TheWidgetsPreferencesAreAFormWhoseConfirmedValuesAreKept) {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    if (!gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "no display";
    gchar* scratch = g_dir_make_tmp("prefs-XXXXXX", nullptr);
    ASSERT_NE(scratch, nullptr);
    std::string dir = scratch;
    g_free(scratch);
    // Set before the engine is first used, so that the preferences are kept in the scratch
    // directory.
    ZepUserDefaults::SetFolder(dir + "/config");
    std::filesystem::create_directories(dir + "/Prefs.widget/Contents");
    std::ofstream(dir + "/Prefs.widget/Contents/Prefs.zep")
        << "<widget minimumVersion=\"4.0\">\n"
           "<preference name=\"who\" type=\"text\" title=\"Who\" defaultValue=\"anon\"/>\n"
           "</widget>\n";
    ZepInstallWidgetProcessServices();
    ZFEngine* engine = ZFEngine::Get();
    engine->SetWidgetProcess(true);
    ZFWidgetContext* context =
        engine->LoadWidget(ZFWidget::Make(ZFString((dir + "/Prefs.widget").c_str())), false, false);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->FindFormField(ZFString("who")));

    // Cancel comes first, while the value is still "anon". After a confirmed "Robin", a cancel
    // that wrongly kept its input could not be told apart.
    for (int response : {ZepForm::kCancelled, ZepForm::kConfirmed}) {
        Answer answer;
        answer.response = response;
        bool modal = false;
        answer.steps = {
            {nullptr, [&modal](GtkWidget*) { modal = ZepAppControllerIsAlertShowing(); }},
            TypeInto("who", "Robin"),
            Holds("who", "Robin")};
        guint source = g_timeout_add(20, AnswerDialog, &answer);
        // Returns once the dialog has closed; the timer started before it does the answering.
        context->ShowPreferences();
        if (!answer.finished)
            g_source_remove(source);
        EXPECT_EQ(answer.failed, "");
        EXPECT_TRUE(answer.answered);
        EXPECT_TRUE(modal) << "the dialog ran without the modal flag";
        EXPECT_FALSE(ZepAppControllerIsAlertShowing());
        std::string value = context->FindFormField(ZFString("who"))->GetValue().c_str();
        EXPECT_EQ(value, response == ZepForm::kConfirmed ? "Robin" : "anon");
    }
    ZFString stored;
    // Looks in the stored preferences and not only at the field, which shows that the value was
    // kept. The key is "Pref-" and the field's name.
    EXPECT_TRUE(context->GetPreferences()->GetString(ZFString("Pref-who"), stored, ZFString()));
    EXPECT_STREQ(stored.c_str(), "Robin");

    // The widget's context goes before the engine that loaded it, and the process-wide hooks and
    // services are cleared last.
    engine->UnloadWidgetContexts();
    ZFEngine::Destroy();
    ZFWidgetContext::SetPreferencesDialog({});
    ZFWidgetContext::SetAboutBoxPresenter({});
    ZFWidgetContext::SetAlertRunner(nullptr);
    ZepSetShellServices(nullptr);
    std::error_code error;
    std::filesystem::remove_all(dir, error);
}

} // namespace
