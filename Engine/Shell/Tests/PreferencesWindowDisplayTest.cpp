// The preferences window of a real widget on the display, used as a user
// would: panes switched by clicking the toolbar, values typed, clicked,
// dragged and picked with XTest, OK or Cancel clicked; the values are then
// the widget's, its handler sees them, and its preference file keeps them.
#include <gtest/gtest.h>

#include "PreferencesWindow.h"
#include "ZFEngine.h"
#include "ZFPrefs.h"
#include "ZFWidgetContext.h"
#include "ZepAlerts.h"
#include "ZepDesktopServices.h"
#include "ZepForm.h"
#include "ZepUserDefaults.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Last: the X headers' macros clash with engine names.
#include "XTestInput.h"

namespace {

// Pictures go to the folder the test started in (the build's test folder):
// a running widget works in its own folder.
const std::string kArtefactFolder = [] {
    // Runs while globals are initialised, before main and so before a widget can change the
    // current folder. GLib hands over an allocated text, which is copied and freed.
    gchar* here = g_get_current_dir();
    std::string folder = here;
    g_free(here);
    return folder;
}();

using namespace xtest_input;

// The steps of a user at the open dialog: each waits for its condition, then
// acts; a step that waits longer than the deadline fails the run.
struct Script {
    // The condition is polled on each tick, so it should have no side effects, while the action
    // runs once. The text names the step in the failure message.
    struct Step {
        std::string what;
        std::function<bool(PreferencesWindow&)> ready;
        std::function<void(PreferencesWindow&)> act;
    };
    std::vector<Step> steps;
    // Index of the step being waited for; equal to the number of steps once all have acted.
    size_t next = 0;
    // Start of the present wait in monotonic microseconds, where 0 means that no tick has come
    // yet. It restarts after each step, so the deadline holds per step and not for the whole
    // script.
    gint64 since = 0;
    // Empty as long as nothing went wrong, which is what the tests assert.
    std::string failed;
    // True after the last action or after the deadline; Run uses it to tell a finished script from
    // a dialog that closed too soon.
    bool done = false;
};

// Timer callback, called from the main loop that runs while the dialog is open. It performs at
// most one step per tick, so GTK can handle the events of one action before the next condition is
// looked at.
gboolean RunScript(gpointer data) {
    auto* script = static_cast<Script*>(data);
    PreferencesWindow* window = PreferencesWindow::Current();
    if (!script->since)
        script->since = g_get_monotonic_time();
    // Thirty seconds without progress. This also covers the time after the last step: a dialog
    // that does not close then fails with the end as its name.
    if (g_get_monotonic_time() - script->since > 30 * G_USEC_PER_SEC) {
        script->failed = script->next < script->steps.size() ? script->steps[script->next].what
                                                             : std::string("the end");
        // Cancels the dialog, as the test would otherwise stay inside ShowPreferences.
        if (window)
            window->setResult(PreferencesWindow::kCancelled);
        script->done = true;
        return G_SOURCE_REMOVE;
    }
    // The dialog may not exist yet on the first ticks, and after the last step there is nothing
    // left to do; both cases wait, with the deadline still counting.
    if (!window || script->next >= script->steps.size())
        return G_SOURCE_CONTINUE;
    Script::Step& step = script->steps[script->next];
    if (!step.ready(*window))
        return G_SOURCE_CONTINUE;
    step.act(*window);
    script->since = g_get_monotonic_time();
    // Marked in the same tick as the last action, so a dialog closed by that action is not
    // reported as closed early.
    if (++script->next == script->steps.size())
        script->done = true;
    return G_SOURCE_CONTINUE;
}

GtkWidget* Root(PreferencesWindow& w) {
    return GTK_WIDGET(w.GetWindow());
}

// Controls are found by widget name, which is the name of the preference, with a suffix for extra
// parts such as key.key and where.status. Toolbar items carry the name of their group.
GtkWidget* Named(PreferencesWindow& w, const char* name) {
    return FindNamed(Root(w), name);
}

// A file that cannot be opened gives an empty text, so a missing preference file shows up as
// values not found.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps a picture of the pane on show beside the test, and checks by the
// controls' own frames that labels, controls and descriptions of the pane do
// not overlap and that the labels end at one column.
void CheckAndKeepPane(PreferencesWindow& window, const std::string& pane) {
    PreferencesView* view = window.getContentView();
    GtkWidget* widget = view->GetPaneWidget(pane);
    // A fatal assertion leaves this helper only; the script goes on with its next step.
    ASSERT_TRUE(widget);
    // Kept in step with names: the same index in both belongs to one control.
    std::vector<GdkRectangle> frames;
    std::vector<std::string> names;
    // Right edge shared by the labels, -1 until the first one has set it.
    int labelRight = -1;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) {
        GtkWidget* child = GTK_WIDGET(c->data);
        GdkRectangle a;
        gtk_widget_get_allocation(child, &a);
        if (GTK_IS_LABEL(child)) {
            if (!*gtk_label_get_text(GTK_LABEL(child)))
                continue; // checkboxes and selectors have no label
            // A text's box may reach under its neighbour; the text itself
            // must not.
            int x = 0, y = 0;
            gtk_label_get_layout_offsets(GTK_LABEL(child), &x, &y);
            PangoRectangle logical;
            pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(child)), nullptr,
                                           &logical);
            // The edge of the label's box is taken before the frame shrinks to the text, since the
            // column is judged by the box and the overlap by the text.
            int right = a.x + a.width;
            a.x = x + logical.x;
            a.y = y + logical.y;
            a.width = logical.width;
            a.height = logical.height;
            // Selectable labels are left out of the column check but still take part in the
            // overlap check.
            if (!gtk_label_get_selectable(GTK_LABEL(child))) {
                // The first label sets the column and each later one is measured against it.
                if (labelRight < 0)
                    labelRight = right;
                EXPECT_EQ(right, labelRight) << pane << ": labels end at one column";
            }
        }
        frames.push_back(a);
        // Type and widget name together make an overlap message readable, for example GtkEntry
        // city.
        names.push_back(std::string(G_OBJECT_TYPE_NAME(child)) + " " + gtk_widget_get_name(child));
    }
    // The list belongs to the caller, the widgets in it do not, so only the list is freed.
    g_list_free(children);
    // Compares each pair once: four frames give six checks. Frames that merely touch do not count,
    // as GDK reports an intersection only when the common area is not empty.
    for (size_t i = 0; i < frames.size(); ++i)
        for (size_t j = i + 1; j < frames.size(); ++j)
            EXPECT_FALSE(gdk_rectangle_intersect(&frames[i], &frames[j], nullptr))
                << pane << ": " << names[i] << " (" << frames[i].x << "," << frames[i].y << " "
                << frames[i].width << "x" << frames[i].height << ") and " << names[j] << " ("
                << frames[j].x << "," << frames[j].y << " " << frames[j].width << "x"
                << frames[j].height << ") overlap";
    // Takes the whole window, toolbar included, and not just the pane that was measured.
    GdkWindow* gdkWindow = gtk_widget_get_window(Root(window));
    if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(
            gdkWindow, 0, 0, gdk_window_get_width(gdkWindow), gdk_window_get_height(gdkWindow))) {
        GError* error = nullptr;
        std::string file = kArtefactFolder + "/PreferencesWindow-" + pane + ".png";
        // The option list of gdk_pixbuf_save has variable length and must end with a null pointer.
        if (!gdk_pixbuf_save(shot, file.c_str(), "png", &error, nullptr)) {
            ADD_FAILURE() << file << ": " << (error ? error->message : "not saved");
            g_clear_error(&error);
        }
        g_object_unref(shot);
    } else {
        ADD_FAILURE() << "no picture of the pane " << pane;
    }
}

// Two groups with a spread of control types, and three visible preferences without a group. The
// change handler joins five values with bars into the hidden seen, so one text shows both that it
// ran and what it saw. The slider has 11 ticks over 0 to 10, one per unit. In the size popup the
// dash stands in both lists, which keeps labels and values at matching positions. The font default
// names no real font, so any picked font differs from it.
const char kWidget[] =
    "<widget minimumVersion=\"4.0\">\n"
    "<prefGroup name=\"looks\" title=\"Looks\" order=\"1\" icon=\"Looks.png\"/>\n"
    "<prefGroup name=\"keys\" title=\"Keys\" order=\"2\" icon=\"Keys.png\"/>\n"
    "<preference name=\"city\" group=\"looks\" type=\"text\" title=\"City\" "
    "defaultValue=\"Paris\" description=\"Where the weather comes from.\"/>\n"
    "<preference name=\"loud\" group=\"looks\" type=\"checkbox\" title=\"Loud\" "
    "defaultValue=\"0\"/>\n"
    "<preference name=\"level\" group=\"looks\" type=\"slider\" title=\"Level\" minLength=\"0\" "
    "maxLength=\"10\" ticks=\"11\" defaultValue=\"2\"><tickLabel>low</tickLabel>"
    "<tickLabel>high</tickLabel></preference>\n"
    "<preference name=\"size\" group=\"looks\" type=\"popup\" title=\"Size\" defaultValue=\"S\">"
    "<option>Small</option><option>-</option><option>Large</option>"
    "<optionValue>S</optionValue><optionValue>-</optionValue><optionValue>L</optionValue>"
    "</preference>\n"
    "<preference name=\"tint\" group=\"looks\" type=\"color\" title=\"Tint\" "
    "defaultValue=\"#000000\"/>\n"
    "<preference name=\"key\" group=\"keys\" type=\"hotkey\" title=\"Hot key\" "
    "defaultValue=\"Command+F1\"/>\n"
    "<preference name=\"face\" group=\"keys\" type=\"font\" title=\"Font\" "
    "defaultValue=\"NoSuchFontAtAll\"/>\n"
    "<preference name=\"where\" group=\"keys\" type=\"selector\" kind=\"folder\" "
    "title=\"Choose...\"/>\n"
    "<preference name=\"secret\" type=\"text\" secure=\"true\" title=\"Password\"/>\n"
    // A type the engine does not know shows as text; a popup with more labels
    // than values uses the labels for the missing values.
    "<preference name=\"odd\" type=\"dial\" title=\"Odd\" defaultValue=\"x\"/>\n"
    "<preference name=\"mood\" type=\"popup\" title=\"Mood\" defaultValue=\"w\">"
    "<option>calm</option><option>wild</option><option>odd</option>"
    "<optionValue>c</optionValue><optionValue>w</optionValue></preference>\n"
    "<preference name=\"seen\" type=\"text\" hidden=\"true\"/>\n"
    "<action trigger=\"onPreferencesChanged\">preferences.seen.value = [preferences.city.value,"
    " preferences.loud.value, preferences.level.value, preferences.size.value,"
    " preferences.key.value].join('|');</action>\n"
    "</widget>\n";

// Loads the widget above from a temporary folder into a real engine and lets a Script work its
// dialog. Settings go to the same temporary folder, so a test neither reads nor changes those of
// the user.
class PreferencesWindowDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps GTK from connecting to the accessibility bus, which a bare test display may lack.
        // It has to be set before GTK is initialised.
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display";
        gchar* scratch = g_dir_make_tmp("prefs-window-XXXXXX", nullptr);
        ASSERT_NE(scratch, nullptr);
        dir = scratch;
        g_free(scratch);
        // Set before the engine is first asked for, so that settings are read and written here
        // from the start.
        ZepUserDefaults::SetFolder(dir + "/config");
        std::filesystem::create_directories(dir + "/Prefs.widget/Contents");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the widget is loaded.
        std::ofstream(dir + "/Prefs.widget/Contents/Prefs.zep") << kWidget;
        ZepInstallWidgetProcessServices();
        ZFEngine* engine = ZFEngine::Get();
        engine->SetWidgetProcess(true);
        // Loaded in debug mode, so that the loader's complaints reach the log;
        // without a debug console the log is the standard output.
        testing::internal::CaptureStdout();
        context = engine->LoadWidget(ZFWidget::Make(ZFString((dir + "/Prefs.widget").c_str())),
                                     true, false);
        // The capture ends before the assertion below, otherwise a failed load would leave
        // standard output redirected.
        loadLog = testing::internal::GetCapturedStdout();
        ASSERT_NE(context, nullptr);
    }
    // Also runs after a skipped SetUp, when there may be no engine and no folder, hence the two
    // checks. Contexts are unloaded before the engine goes, and the process-wide dialogs and
    // services are cleared so that the next test starts without them.
    void TearDown() override {
        if (ZFEngine::Peek()) {
            ZFEngine::Get()->UnloadWidgetContexts();
            ZFEngine::Destroy();
        }
        ZFWidgetContext::SetPreferencesDialog({});
        ZFWidgetContext::SetAboutBoxPresenter({});
        ZFWidgetContext::SetAlertRunner(nullptr);
        ZepSetShellServices(nullptr);
        if (!dir.empty()) {
            // With an error code the removal reports a failure here in place of throwing out of
            // TearDown.
            std::error_code error;
            std::filesystem::remove_all(dir, error);
        }
    }
    std::string Value(const char* name) {
        auto field = context->FindFormField(ZFString(name));
        return field ? field->GetValue().c_str() : "<none>";
    }
    // ShowPreferences returns only when the dialog has closed, and the timer works the script from
    // the loop running meanwhile. If it returns with steps left over, the run is marked as failed;
    // a deadline sets done as well, so its own message is not overwritten.
    void Run(Script& script) {
        // The timer gets a bare pointer, so the script must live until Run returns; the tests keep
        // it on their stack. With a tick every 50 ms, twenty steps take at least a second.
        guint source = g_timeout_add(50, RunScript, &script);
        context->ShowPreferences();
        if (!script.done)
            script.failed = "the dialog closed early";
        g_source_remove(source);
    }
    std::string dir;
    // What the loader printed during SetUp, kept for the test of its warnings.
    std::string loadLog;
    // Owned by the engine and not by the fixture, so it is usable only until the contexts are
    // unloaded.
    ZFWidgetContext* context = nullptr;
};

// Clicks the toolbar item of a group and waits for its pane.
void SwitchTo(Script& s, const char* group) {
    // The lambdas below run long after this function has returned, so they capture a copy of the
    // name and not the pointer.
    std::string name = group;
    s.steps.push_back({"the toolbar item " + name,
                       [name](PreferencesWindow& w) { return Viewable(Named(w, name.c_str())); },
                       [name](PreferencesWindow& w) {
                           GtkWidget* toolbar = w.getContentView()->GetToolbar();
                           Click(FindNamed(toolbar, name.c_str()));
                       }});
    // All three conditions are needed: the name may change before the window has its new size, and
    // frames measured during the resize would give false overlaps. The action then checks the
    // layout, so each switch also tests the pane.
    s.steps.push_back({"the pane " + name,
                       [name](PreferencesWindow& w) {
                           return w.getContentView()->GetCurrentPaneName() == name &&
                                  !w.getContentView()->IsResizing() &&
                                  Viewable(w.getContentView()->GetPaneWidget(name));
                       },
                       [name](PreferencesWindow& w) { CheckAndKeepPane(w, name); }});
}

// Works through the panes in one run of the dialog. Each step waits for the visible effect of the
// action before it, so a click that did not work is reported under the name of the step that waits
// for it. Only the final click on OK should bring the values into the widget, which is checked
// after the dialog has closed.
TEST_F(PreferencesWindowDisplayTest, ValuesSetThroughEveryControlAreSavedOnOK) {
    Script s;
    // Filled by steps through references and compared after Run, when the controls no longer
    // exist.
    std::string pickedColor, shownFont;
    SwitchTo(s, "looks");
    s.steps.push_back({"the city field",
                       [](PreferencesWindow& w) { return Viewable(Named(w, "city")); },
                       [](PreferencesWindow& w) {
                           // The click puts the focus in the field; without it the keys would go
                           // elsewhere.
                           Click(Named(w, "city"));
                           PressKeysym(XK_a, true); // select all, then type over it
                           Type("Oslo");
                       }});
    s.steps.push_back({"the typed city",
                       [](PreferencesWindow& w) {
                           return g_strcmp0(gtk_entry_get_text(GTK_ENTRY(Named(w, "city"))),
                                            "Oslo") == 0;
                       },
                       [](PreferencesWindow& w) { Click(Named(w, "loud"), 0.1); }});
    s.steps.push_back({"the checked box",
                       [](PreferencesWindow& w) {
                           return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Named(w, "loud")));
                       },
                       [](PreferencesWindow& w) { Drag(Named(w, "level"), 0.2, 0.8); }});
    // The drag starts at 0.2 of the width, where the handle stands for the default 2 in 0 to 10,
    // and ends at 0.8. The condition asks for more than 5 and not for 8, as the exact value
    // depends on margins and pixel rounding.
    s.steps.push_back(
        {"the moved slider",
         [](PreferencesWindow& w) { return gtk_range_get_value(GTK_RANGE(Named(w, "level"))) > 5; },
         [](PreferencesWindow& w) { Click(Named(w, "tint")); }});
    // The colour picker: a swatch of its palette, then its Select button.
    s.steps.push_back(
        {"the colour picker",
         [](PreferencesWindow&) { return Viewable(MappedToplevel(GTK_TYPE_COLOR_CHOOSER_DIALOG)); },
         [](PreferencesWindow&) {
             std::vector<GtkWidget*> swatches;
             FindOfType(MappedToplevel(GTK_TYPE_COLOR_CHOOSER_DIALOG), "GtkColorSwatch", swatches);
             // With too few swatches nothing is clicked, and the next step then runs into its
             // deadline under its own name.
             if (swatches.size() > 3)
                 Click(swatches[3]);
         }});
    s.steps.push_back(
        {"the chosen swatch",
         [](PreferencesWindow&) {
             GtkWidget* picker = MappedToplevel(GTK_TYPE_COLOR_CHOOSER_DIALOG);
             GdkRGBA rgba;
             gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(picker), &rgba);
             // The preference starts as black, where the sum is 0, so any larger sum means that a
             // swatch has been taken.
             return rgba.red + rgba.green + rgba.blue > 0;
         },
         [](PreferencesWindow&) {
             // The button is found by its response code, which does not depend on the language of
             // its label.
             Click(gtk_dialog_get_widget_for_response(
                 GTK_DIALOG(MappedToplevel(GTK_TYPE_COLOR_CHOOSER_DIALOG)), GTK_RESPONSE_OK));
         }});
    s.steps.push_back(
        {"the picker gone",
         [](PreferencesWindow&) { return !MappedToplevel(GTK_TYPE_COLOR_CHOOSER_DIALOG); },
         [&pickedColor](PreferencesWindow& w) {
             GdkRGBA rgba;
             gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(Named(w, "tint")), &rgba);
             // Room for the hash sign, six digits and the closing null, exactly eight bytes.
             char text[8];
             // The cast cuts fractions off: 0.5 gives 127.5 and so 7f. The saved value is compared
             // with this text, so both must form their digits alike.
             snprintf(text, sizeof text, "#%02x%02x%02x", unsigned(rgba.red * 255),
                      unsigned(rgba.green * 255), unsigned(rgba.blue * 255));
             pickedColor = text;
             Click(Named(w, "size"));
         }});
    // The size popup: the item after the separator picked with the keyboard.
    s.steps.push_back({"the size menu",
                       [](PreferencesWindow& w) { return PopupShown(Named(w, "size")); },
                       [](PreferencesWindow&) {
                           // One press is enough to get from Small to Large, since a menu passes
                           // over separators.
                           PressKeysym(XK_Down);
                           PressKeysym(XK_Return);
                       }});
    s.steps.push_back({"the chosen size",
                       [](PreferencesWindow& w) {
                           GtkWidget* size = Named(w, "size");
                           // Waiting for the menu to close matters as well: while it is open it
                           // holds the pointer, and the next click would go to it.
                           return !PopupShown(size) &&
                                  g_strcmp0(gtk_combo_box_get_active_id(GTK_COMBO_BOX(size)),
                                            "L") == 0;
                       },
                       [](PreferencesWindow&) {}});
    SwitchTo(s, "_generalPrefGroup");
    // The password names no group, so its field is looked for in the general pane.
    s.steps.push_back({"the password field",
                       [](PreferencesWindow& w) { return Viewable(Named(w, "secret")); },
                       [](PreferencesWindow& w) {
                           Click(Named(w, "secret"));
                           // No selecting first, as this preference has no default text to
                           // replace.
                           Type("secret");
                       }});
    s.steps.push_back({"the typed password",
                       [](PreferencesWindow& w) {
                           // The entry returns the real text even when it draws dots for it.
                           return g_strcmp0(gtk_entry_get_text(GTK_ENTRY(Named(w, "secret"))),
                                            "secret") == 0;
                       },
                       [](PreferencesWindow&) {}});
    // No preference of this widget names this group; the visit is there for its layout check and
    // picture.
    SwitchTo(s, "_systemPrefGroup");
    // Visited last on purpose, since the test expects this group to be remembered afterwards.
    SwitchTo(s, "keys");
    // The key popup: opened by a click, the next key picked with the keyboard.
    s.steps.push_back({"the key popup",
                       [](PreferencesWindow& w) { return Viewable(Named(w, "key.key")); },
                       [](PreferencesWindow& w) { Click(Named(w, "key.key")); }});
    s.steps.push_back({"the key menu",
                       [](PreferencesWindow& w) { return PopupShown(Named(w, "key.key")); },
                       [](PreferencesWindow&) {
                           PressKeysym(XK_Down);
                           PressKeysym(XK_Return);
                       }});
    s.steps.push_back({"the chosen key",
                       [](PreferencesWindow& w) {
                           // The default F1 is the first entry, so one step down gives index 1,
                           // which is F2 in the saved value.
                           return gtk_combo_box_get_active(GTK_COMBO_BOX(Named(w, "key.key"))) == 1;
                       },
                       [](PreferencesWindow& w) { Click(Named(w, "face")); }});
    // The font list: the first family, or its first style.
    s.steps.push_back({"the font menu",
                       [](PreferencesWindow& w) {
                           GtkWidget* menu = GTK_WIDGET(
                               gtk_menu_button_get_popup(GTK_MENU_BUTTON(Named(w, "face"))));
                           return menu && gtk_widget_get_mapped(menu);
                       },
                       [](PreferencesWindow&) {
                           // Down reaches the first family and Right enters its styles if it has a
                           // submenu; Return then picks whichever item is selected.
                           PressKeysym(XK_Down);
                           PressKeysym(XK_Right);
                           PressKeysym(XK_Return);
                       }});
    s.steps.push_back({"the chosen font",
                       [](PreferencesWindow& w) {
                           GtkWidget* menu = GTK_WIDGET(
                               gtk_menu_button_get_popup(GTK_MENU_BUTTON(Named(w, "face"))));
                           // A closed menu means that the choice has been made, and the button's
                           // label can be read.
                           return !gtk_widget_get_mapped(menu);
                       },
                       [&shownFont](PreferencesWindow& w) {
                           shownFont = gtk_label_get_text(
                               GTK_LABEL(gtk_bin_get_child(GTK_BIN(Named(w, "face")))));
                           Click(Named(w, "where"));
                       }});
    // The folder panel: opened at the folder (the panel's path completion
    // pops up windows of its own that make typed paths unreliable on a bare
    // X server), then its OK button clicked.
    std::string chosen = dir + "/Chosen";
    // The folder must exist before the panel is sent to it.
    std::filesystem::create_directories(chosen);
    s.steps.push_back(
        {"the folder panel",
         [](PreferencesWindow&) { return Viewable(MappedToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)); },
         [chosen](PreferencesWindow&) {
             // The chooser loads a folder in the background, so the next step waits until the
             // panel itself reports it before clicking OK.
             gtk_file_chooser_set_current_folder(
                 GTK_FILE_CHOOSER(MappedToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)), chosen.c_str());
         }});
    s.steps.push_back(
        {"the panel at the folder",
         [chosen](PreferencesWindow&) {
             GtkWidget* panel = MappedToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
             // The returned path is allocated and may be null while the panel has no folder yet;
             // g_free accepts both.
             gchar* folder =
                 panel ? gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(panel)) : nullptr;
             bool there = folder && chosen == folder;
             g_free(folder);
             return there;
         },
         [](PreferencesWindow&) {
             Click(gtk_dialog_get_widget_for_response(
                 GTK_DIALOG(MappedToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)), GTK_RESPONSE_ACCEPT));
         }});
    // Needs the panel gone and the status showing the last part of the path, Chosen, and not the
    // full path. The action then clicks OK, which ends the dialog.
    s.steps.push_back({"the folder's status",
                       [](PreferencesWindow& w) {
                           std::vector<GtkWidget*> labels;
                           FindOfType(Named(w, "where.status"), "GtkLabel", labels);
                           return !MappedToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG) &&
                                  labels.size() == 1 &&
                                  g_strcmp0(gtk_label_get_text(GTK_LABEL(labels[0])), "Chosen") ==
                                      0;
                       },
                       [](PreferencesWindow& w) { Click(w.getContentView()->GetOKButton()); }});
    Run(s);
    // Checked first, because the values below mean little if a step did not happen.
    ASSERT_EQ(s.failed, "");

    EXPECT_EQ(Value("city"), "Oslo");
    EXPECT_EQ(Value("loud"), "1");
    std::string level = Value("level");
    // A value that is no number throws here and is reported as a failure of the test.
    EXPECT_GT(std::stoi(level), 5);
    EXPECT_EQ(Value("size"), "L");
    EXPECT_EQ(Value("secret"), "secret");
    EXPECT_EQ(Value("tint"), pickedColor);
    EXPECT_NE(pickedColor, "#000000");
    // The modifier was left alone and only the key moved on, from F1 to F2.
    EXPECT_EQ(Value("key"), "Command+F2");
    EXPECT_NE(Value("face"), "NoSuchFontAtAll");
    // The saved name and the shown one may be written differently, so only the first three
    // characters are looked for: DejaVuSans would match DejaVu Sans through Dej.
    EXPECT_NE(shownFont.find(Value("face").substr(0, 3)), std::string::npos)
        << shownFont << " / " << Value("face");
    EXPECT_EQ(Value("where"), chosen);
    // This and the next preference were not touched, so OK must keep their defaults.
    EXPECT_EQ(Value("odd"), "x");
    EXPECT_EQ(Value("mood"), "w");
    // The widget's handler saw the new values; the group shown is remembered.
    std::string seen = "Oslo|1|" + level + "|L|Command+F2";
    // For a level of 8 the text would be Oslo|1|8|L|Command+F2. The slider value is taken from the
    // widget, as the drag does not fix it exactly.
    EXPECT_EQ(Value("seen"), seen);
    EXPECT_EQ(std::string(context->GetLastGroupShown().c_str()), "keys");

    // Everything read through context comes before this line. Unloading and saving come before the
    // file is read, so that the values are on disk by then; TearDown unloads once more, which must
    // do no harm.
    ZFEngine::Get()->UnloadWidgetContexts();
    ZFWidgetContext::SaveEngineDebugPrefs();
    std::string file = ReadFile(dir + "/config/Pelmo Tessellar/Prefs.widget.plist");
    // The closing tags in the search text demand whole entries, so a level of 8 is not found
    // inside a longer value.
    for (const std::string& value : {std::string("Oslo"), level, pickedColor,
                                     std::string("Command+F2"), seen, std::string("keys")})
        EXPECT_NE(file.find("<string>" + value + "</string>"), std::string::npos)
            << value << " not in " << file;
}

// Uses the output captured in SetUp and opens no dialog. The unknown type dial falls back to text,
// and mood draws a warning for three options with two values; both must still load with their
// defaults.
TEST_F(PreferencesWindowDisplayTest, TheLoaderNamesAnUnknownTypeAndAPopupShortOfValues) {
    EXPECT_NE(loadLog.find("'dial' is not a valid type for preference 'odd'; defaulting to "
                           "'text'\n"),
              std::string::npos)
        << loadLog;
    EXPECT_NE(loadLog.find("Warning: preference mood has a different number of values than "
                           "options!\n"),
              std::string::npos)
        << loadLog;
    auto odd = context->FindFormField(ZFString("odd"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->GetType(), ZFFormField::kText);
    EXPECT_EQ(Value("odd"), "x");
    EXPECT_EQ(Value("mood"), "w");
    EXPECT_EQ(Value("city"), "Paris");
}

// Changes a modifier and a text in two panes and then cancels. Neither may reach the widget, and
// the change handler must not run either.
TEST_F(PreferencesWindowDisplayTest, CancelLeavesEveryValueAndTheRememberedPaneOpensFirst) {
    // Set before the dialog opens, since this is what picks its first pane; by order alone, looks
    // would come before keys.
    context->SetLastGroupShown(ZFString("keys"));
    Script s;
    s.steps.push_back({"the remembered pane",
                       [](PreferencesWindow& w) {
                           return w.getContentView()->GetCurrentPaneName() == "keys" &&
                                  Viewable(Named(w, "key"));
                       },
                       [](PreferencesWindow& w) { Click(Named(w, "key")); }});
    s.steps.push_back({"the modifier menu",
                       [](PreferencesWindow& w) { return PopupShown(Named(w, "key")); },
                       [](PreferencesWindow&) {
                           PressKeysym(XK_Down);
                           PressKeysym(XK_Return);
                       }});
    s.steps.push_back({"the chosen modifier",
                       [](PreferencesWindow& w) {
                           // Proves that the control really changed, as otherwise the unchanged
                           // value at the end would say nothing about Cancel.
                           return gtk_combo_box_get_active(GTK_COMBO_BOX(Named(w, "key"))) == 1;
                       },
                       [](PreferencesWindow& w) {
                           GtkWidget* toolbar = w.getContentView()->GetToolbar();
                           Click(FindNamed(toolbar, "looks"));
                       }});
    s.steps.push_back({"the city field",
                       [](PreferencesWindow& w) { return Viewable(Named(w, "city")); },
                       [](PreferencesWindow& w) {
                           Click(Named(w, "city"));
                           // Typed without selecting first, so the old text may stay in front of
                           // it, as in ParisRome. The next step therefore checks the ending only.
                           Type("Rome");
                       }});
    s.steps.push_back({"the typed city",
                       [](PreferencesWindow& w) {
                           const char* text = gtk_entry_get_text(GTK_ENTRY(Named(w, "city")));
                           return g_str_has_suffix(text, "Rome");
                       },
                       [](PreferencesWindow& w) { Click(w.getContentView()->GetCancelButton()); }});
    Run(s);
    ASSERT_EQ(s.failed, "");
    EXPECT_EQ(Value("city"), "Paris");
    EXPECT_EQ(Value("key"), "Command+F1");
    // Still empty, so onPreferencesChanged did not run.
    EXPECT_EQ(Value("seen"), "");
}

TEST_F(PreferencesWindowDisplayTest, TheRevealModeRaisesTheOpenDialog) {
    Script s;
    // Starts at -1, so a step that never ran cannot pass for a level that was read.
    int before = -1, after = -1;
    s.steps.push_back({"the dialog", [](PreferencesWindow& w) { return Viewable(Root(w)); },
                       [&](PreferencesWindow& w) {
                           // Both levels are read within one action, so nothing but the call
                           // between them can account for the change.
                           before = w.getLevel();
                           PreferencesWindow::NotifyHeadsUp();
                           after = w.getLevel();
                           // Escape cancels.
                           Click(w.getContentView()->GetWidget(), 0.05);
                           // Keys go to the window that has the focus, hence the click into the
                           // dialog before this.
                           PressKeysym(XK_Escape);
                       }});
    Run(s);
    ASSERT_EQ(s.failed, "");
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 94);
}

// A group's icon is decoded with the pixel bound: a picture above it gives
// the theme's icon in its place.
TEST_F(PreferencesWindowDisplayTest, AGroupIconAboveThePixelBoundIsLeftOut) {
    // Two square pictures on either side of a bound of 100 pixels: 8 x 8 has 64, 16 x 16 has 256.
    struct Icon {
        const char* file;
        int side;
    } icons[] = {{"Looks.png", 8}, {"Keys.png", 16}};
    // The widget is already loaded, but the pictures are written before the dialog opens and so
    // are there when the toolbar needs them. The file names are those given in the two prefGroup
    // elements.
    for (const Icon& icon : icons) {
        GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.side, icon.side);
        gdk_pixbuf_fill(picture, 0x3366ccff);
        std::string path = dir + "/Prefs.widget/Contents/" + icon.file;
        ASSERT_TRUE(gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr));
        g_object_unref(picture);
    }
    // 8 x 8 fits, 16 x 16 does not.
    ZepUserDefaults::Standard().SetObject("MaxImagePixels", ZepPlistValue::Integer(100));
    // The empty type also stands for an item or image that was not found, so neither final check
    // can pass by default.
    GtkImageType looks = GTK_IMAGE_EMPTY, keys = GTK_IMAGE_EMPTY;
    Script s;
    s.steps.push_back({"the dialog", [](PreferencesWindow& w) { return Viewable(Root(w)); },
                       [&](PreferencesWindow& w) {
                           GtkWidget* toolbar = w.getContentView()->GetToolbar();
                           // Tells where an icon came from: a pixbuf holds the widget's own
                           // decoded picture, an icon name refers to the theme.
                           auto type = [&](const char* group) {
                               GtkWidget* item = FindNamed(toolbar, group);
                               GtkWidget* image =
                                   item ? gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(item))
                                        : nullptr;
                               return image && GTK_IS_IMAGE(image)
                                          ? gtk_image_get_storage_type(GTK_IMAGE(image))
                                          : GTK_IMAGE_EMPTY;
                           };
                           looks = type("looks");
                           keys = type("keys");
                           Click(w.getContentView()->GetCancelButton());
                       }});
    Run(s);
    // Taken back before the assertion, so that a failed run does not leave the small bound in the
    // standard settings.
    ZepUserDefaults::Standard().RemoveObject("MaxImagePixels");
    ASSERT_EQ(s.failed, "");
    EXPECT_EQ(looks, GTK_IMAGE_PIXBUF);
    EXPECT_EQ(keys, GTK_IMAGE_ICON_NAME);
}

} // namespace
