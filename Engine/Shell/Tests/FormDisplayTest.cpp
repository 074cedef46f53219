// form() and prompt() of a real script on the display: the dialog is found on
// screen and answered through its controls, as a user would fill it in.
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

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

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

GtkWidget* FindNamed(GtkWidget* root, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(root), name) == 0)
        return root;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(root)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList* c = children; c && !found; c = c->next)
            found = FindNamed(GTK_WIDGET(c->data), name);
        g_list_free(children);
    }
    return found;
}

// Waits for the dialog on screen, fills it in, then presses the button of
// the answer.
struct Answer {
    std::function<void(GtkWidget*)> fill;
    int response = ZepForm::kConfirmed;
    std::string title, okLabel, cancelLabel;
    bool answered = false;
};

gboolean AnswerDialog(gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    GtkWidget* dialog = FindDialog();
    if (!dialog)
        return G_SOURCE_CONTINUE;
    answer->title = gtk_window_get_title(GTK_WINDOW(dialog));
    GtkWidget* ok = FindNamed(dialog, "okButton");
    GtkWidget* cancel = FindNamed(dialog, "cancelButton");
    answer->okLabel = ok ? gtk_button_get_label(GTK_BUTTON(ok)) : "";
    answer->cancelLabel = cancel ? gtk_button_get_label(GTK_BUTTON(cancel)) : "";
    if (answer->fill)
        answer->fill(dialog);
    GtkWidget* button = answer->response == ZepForm::kConfirmed ? ok : cancel;
    if (button)
        gtk_button_clicked(GTK_BUTTON(button));
    answer->answered = true;
    return G_SOURCE_REMOVE;
}

class FormDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No accessibility bus: its bridge keeps what it allocates.
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ZepInstallDesktopServices();
        context = std::make_unique<ZepJSContext>(&host);
        context->SetLogger(ZRK::SmartPtr<ZFLogger>(new ZFLogger));
    }
    void TearDown() override {
        context.reset();
        ZepSetShellServices(nullptr);
    }
    std::string Run(const char* script, Answer& answer) {
        guint source = g_timeout_add(20, AnswerDialog, &answer);
        JSContext* cx = context->GetContext();
        JS::RootedValue result(cx);
        std::string text = "<error>";
        if (context->EvaluateScript(ZFString(script), "form.js", 1, &result)) {
            text = ZepJSValueToString(cx, result).c_str();
        }
        if (!answer.answered)
            g_source_remove(source);
        return text;
    }
    ZepJSNullHost host;
    std::unique_ptr<ZepJSContext> context;
};

TEST_F(FormDisplayTest, FormReturnsTheEnteredValues) {
    Answer answer;
    answer.fill = [](GtkWidget* dialog) {
        GtkWidget* root = GTK_WIDGET(dialog);
        gtk_entry_set_text(GTK_ENTRY(FindNamed(root, "who")), "Robin");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FindNamed(root, "loud")), TRUE);
        gtk_combo_box_set_active_id(GTK_COMBO_BOX(FindNamed(root, "size")), "L");
        gtk_range_set_value(GTK_RANGE(FindNamed(root, "level")), 7);
    };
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
    EXPECT_EQ(result, "Robin|1|L|7|kept");
}

TEST_F(FormDisplayTest, CancelLeavesTheFieldsAlone) {
    Answer answer;
    answer.response = ZepForm::kCancelled;
    answer.fill = [](GtkWidget* dialog) {
        gtk_entry_set_text(GTK_ENTRY(FindNamed(GTK_WIDGET(dialog), "who")), "typed");
    };
    std::string result = Run("var who = new FormField(); who.name = 'who'; who.value = 'old';"
                             "String(form([who])) + ' ' + who.value",
                             answer);
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(result, "null old");
}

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
    answer.fill = [&told](GtkWidget* dialog) {
        told = HasLabel(dialog, "This Widget has no preferences.");
    };
    EXPECT_EQ(Run("var r = form([], 'Empty'); r === null ? 'null' : 'n=' + r.length", answer),
              "n=0");
    EXPECT_TRUE(told);
    EXPECT_EQ(answer.cancelLabel, "") << "a form without fields has no Cancel";
}

TEST_F(FormDisplayTest, PromptUsesAFormWithOneTextField) {
    Answer answer;
    answer.fill = [](GtkWidget* dialog) {
        GtkEntry* entry = GTK_ENTRY(FindNamed(GTK_WIDGET(dialog), "field1"));
        gtk_entry_set_text(entry, (std::string(gtk_entry_get_text(entry)) + "!").c_str());
    };
    EXPECT_EQ(Run("prompt('Your name?', 'Kim', 'Ask')", answer), "Kim!");
    EXPECT_EQ(answer.title, "Ask");

    Answer cancel;
    cancel.response = ZepForm::kCancelled;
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
    guint fallback = 0;
};

gboolean RequestClose(gpointer data) {
    auto* request = static_cast<CloseRequest*>(data);
    if (!FindDialog())
        return G_SOURCE_CONTINUE;
    request->sent = true;
    request->modal = ZepAppControllerIsAlertShowing();
    request->kept = ZepAppControllerRequestQuitAfterModal();
    if (request->late)
        request->fallback = g_timeout_add(5000, AnswerDialog, request->late);
    return G_SOURCE_REMOVE;
}

TEST_F(FormDisplayTest, ACloseRequestWhileAFormShowsCancelsItAndThenEndsTheProcess) {
    int terminated = 0;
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
    if (!request.sent)
        g_source_remove(sender);
    if (request.fallback && !late.answered)
        g_source_remove(request.fallback);

    EXPECT_TRUE(request.modal) << "the form ran without the modal flag";
    EXPECT_TRUE(request.kept);
    EXPECT_FALSE(late.answered) << "the close request left the form up";
    EXPECT_EQ(text, "undefined");
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(ZepAppControllerIsAlertShowing());
    ZepResetAlertState();
    ZepSetTerminateHook(nullptr);
}

// The widget process's preferences dialog: the fields of the widget's
// description in a form, the entered values kept once confirmed.
TEST(PreferencesDisplayTest, TheWidgetsPreferencesAreAFormWhoseConfirmedValuesAreKept) {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    gchar* scratch = g_dir_make_tmp("prefs-XXXXXX", nullptr);
    ASSERT_NE(scratch, nullptr);
    std::string dir = scratch;
    g_free(scratch);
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

    for (int response : {ZepForm::kCancelled, ZepForm::kConfirmed}) {
        Answer answer;
        answer.response = response;
        bool modal = false;
        answer.fill = [&modal](GtkWidget* dialog) {
            modal = ZepAppControllerIsAlertShowing();
            gtk_entry_set_text(GTK_ENTRY(FindNamed(GTK_WIDGET(dialog), "who")), "Robin");
        };
        guint source = g_timeout_add(20, AnswerDialog, &answer);
        context->ShowPreferences();
        if (!answer.answered)
            g_source_remove(source);
        EXPECT_TRUE(answer.answered);
        EXPECT_TRUE(modal) << "the dialog ran without the modal flag";
        EXPECT_FALSE(ZepAppControllerIsAlertShowing());
        std::string value = context->FindFormField(ZFString("who"))->GetValue().c_str();
        EXPECT_EQ(value, response == ZepForm::kConfirmed ? "Robin" : "anon");
    }
    ZFString stored;
    EXPECT_TRUE(context->GetPreferences()->GetString(ZFString("Pref-who"), stored, ZFString()));
    EXPECT_STREQ(stored.c_str(), "Robin");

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
