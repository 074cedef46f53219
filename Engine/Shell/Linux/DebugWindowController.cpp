/*
 * Shows a widget's debug console: a GTK window with a coloured log, a command field and buttons to
 * copy, print, reload and exit. A typed line goes to the widget's script context and then into two
 * lists: fHistory, which a reload saves in the widget's preferences, and sCommands, which the
 * whole process shares for the arrow keys. Running a command can end the console itself, so the
 * handlers for the field and the buttons work between Enter and Leave, and Dispose puts off the
 * deletion until the last of them is done. Closing the window merely hides it; the widgets live
 * until the destructor runs.
 */
#include "DebugWindowController.h"

#include "ZFPrefs.h"
#include "ZFWidgetContext.h"
#include "ZepAppController.h"
#include "ZepDebugConsoleCommands.h"
#include "ZepJSContext.h"
#include "ZepSystemServices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

// The console built last, which NotifyHeadsUp addresses; null when that one has been destroyed.
DebugWindowController* sCurrent = nullptr;

// The commands typed in this process, newest first, for the arrow keys; one
// console per process, so one list.
constexpr size_t kMaxCommands = 100;
// The limit for fHistory, the shorter list that is stored with the widget; doCommandLine drops its
// oldest entry beyond this.
constexpr size_t kMaxHistory = 10;
std::deque<ZFString> sCommands;
// An index into sCommands, 0 being the newest; it has meaning only while sBrowsing is true.
size_t sBrowsePosition = 0;
bool sBrowsing = false;
// The unfinished line that stood in the field when browsing began; stepping down past the newest
// command brings it back.
ZFString sSavedLine;

const char kWidgetDomainPrefix[] = "Pelmo Tessellar/";

// The console is allocated here and frees itself through Dispose, so it must not be deleted
// directly while a handler may be running.
ZepDebugConsole* MakeConsole(ZFWidgetContext* context) {
    return new DebugWindowController(context);
}

ZFString EngineInfo() {
    return ZFString("Tessellar ") + ZepGetCurrentVersionAndBuild();
}

// Called back by the command runner, with data being the controller that doCommandLine passed.
// Codes other than 0 are ignored.
void ClearFromCommand(int code, void* data) {
    if (code == 0)
        static_cast<DebugWindowController*>(data)->clear();
}

bool EndsWithLineBreak(const ZFString& text) {
    return !text.empty() && text.c_str()[text.size() - 1] == '\n';
}

// The longest run of characters without a line break that the log shows.
// Laying out one paragraph costs far more than its length (a long run without
// spaces, such as a stringified object, can freeze the window for minutes):
// longer runs are cut and the cut is marked.
constexpr size_t kMaxShownRun = 10000;

// The text with every run between line breaks cut to kMaxShownRun characters.
std::string ShownText(const ZFString& text) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    std::string shown;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        const char* stop = lineEnd ? lineEnd : end;
        // The limit counts characters, not bytes, so the cut falls between characters and never
        // splits a UTF-8 sequence.
        size_t characters = size_t(g_utf8_strlen(p, stop - p));
        if (characters <= kMaxShownRun) {
            shown.append(p, stop);
        } else {
            const char* cut = g_utf8_offset_to_pointer(p, glong(kMaxShownRun));
            shown.append(p, cut);
            // A run of 10250 characters shows its first 10000, then an ellipsis and "(250 more
            // characters)".
            shown +=
                "\xE2\x80\xA6 (" + std::to_string(characters - kMaxShownRun) + " more characters)";
        }
        if (!lineEnd)
            break;
        // Line breaks are kept even after a cut run, so the shown text ends with one exactly when
        // the original does; Append relies on this.
        shown += '\n';
        p = lineEnd + 1;
    }
    return shown;
}

// The text of an entry or a text view: its selection when it has one,
// otherwise all of it; false for any other widget.
bool SelectionOrAll(GtkWidget* widget, std::string& out) {
    if (GTK_IS_ENTRY(widget)) {
        GtkEditable* editable = GTK_EDITABLE(widget);
        gint start = 0, end = 0;
        // An empty selection counts as none. For GTK an end of -1 means up to the last character.
        if (!gtk_editable_get_selection_bounds(editable, &start, &end) || start == end) {
            start = 0;
            end = -1;
        }
        gchar* text = gtk_editable_get_chars(editable, start, end);
        out = text ? text : "";
        g_free(text);
        return true;
    }
    if (GTK_IS_TEXT_VIEW(widget)) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
        GtkTextIter start, end;
        if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
            gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        out = text ? text : "";
        g_free(text);
        return true;
    }
    return false;
}

// The print job of the log: the text laid out at the page's width, cut
// into pages by whole lines.
struct PrintJob {
    // Input for BeginPrint, which fills the other two members for DrawPage. The layout is a
    // reference that doPrint has to release.
    std::string text;
    PangoLayout* layout = nullptr;
    std::vector<int> pageStarts; // the first line of each page
};

// Runs once before any page is drawn. Font, width and wrapping must be set before the lines are
// counted, since they decide where the lines break.
void BeginPrint(GtkPrintOperation* operation, GtkPrintContext* context, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    job->layout = gtk_print_context_create_pango_layout(context);
    PangoFontDescription* font = pango_font_description_from_string("Monospace 10");
    pango_layout_set_font_description(job->layout, font);
    pango_font_description_free(font);
    // Pango measures in units of 1/PANGO_SCALE, so the page width is scaled up to match.
    pango_layout_set_width(job->layout, int(gtk_print_context_get_width(context) * PANGO_SCALE));
    pango_layout_set_wrap(job->layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(job->layout, job->text.c_str(), -1);
    double pageHeight = gtk_print_context_get_height(context);
    double used = 0;
    int lines = pango_layout_get_line_count(job->layout);
    // Page one exists even when the log is empty.
    job->pageStarts.push_back(0);
    for (int i = 0; i < lines; ++i) {
        PangoRectangle logical;
        pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(job->layout, i), nullptr,
                                            &logical);
        if (used + logical.height > pageHeight && used > 0) {
            job->pageStarts.push_back(i);
            used = 0;
        }
        used += logical.height;
    }
    gtk_print_operation_set_n_pages(operation, int(job->pageStarts.size()));
}

void DrawPage(GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    if (page < 0 || size_t(page) >= job->pageStarts.size())
        return;
    int first = job->pageStarts[size_t(page)];
    // One past the page's last line: the start of the next page, or the line count on the final
    // page.
    int last = size_t(page) + 1 < job->pageStarts.size() ? job->pageStarts[size_t(page) + 1]
                                                         : pango_layout_get_line_count(job->layout);
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    double y = 0;
    for (int i = first; i < last; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(job->layout, i);
        PangoRectangle logical;
        pango_layout_line_get_pixel_extents(line, nullptr, &logical);
        // Cairo places the baseline, and logical.y is the line's top relative to it, normally
        // negative. With -12 the baseline goes 12 below y, so the top of the line lands on y.
        cairo_move_to(cr, 0, y - logical.y);
        pango_cairo_show_layout_line(cr, line);
        y += logical.height;
    }
}

} // namespace

// ---- process-wide

void DebugWindowController::Install() {
    // Gives the engine the two functions through which it creates a console and gets the version
    // text.
    ZFEngine::SetDebugConsoleShell({&MakeConsole, &EngineInfo});
}

DebugWindowController* DebugWindowController::Current() {
    return sCurrent;
}

void DebugWindowController::NotifyHeadsUp() {
    // A console ended by close no longer observes. One hidden by its close button still does, so
    // its mode stays in step for when it is shown again.
    if (sCurrent && sCurrent->fObserving)
        sCurrent->handleHeadsUpNotification();
}

// Empties the shared arrow-key list and ends browsing; fHistory and what the preferences hold are
// untouched.
void DebugWindowController::ClearCommandList() {
    sCommands.clear();
    sBrowsing = false;
    sBrowsePosition = 0;
    sSavedLine = ZFString();
}

// ---- the window

DebugWindowController::DebugWindowController(ZFWidgetContext* context) : fWidgetContext(context) {
    fHistory.reserve(kMaxHistory);
    fWindow = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(fWindow), "DebugWindow");
    gtk_window_set_type_hint(fWindow, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_default_size(fWindow, 520, 360);
    // Connected handlers run before the window passes the key to its focused widget, so OnKeyPress
    // sees the shortcuts first.
    g_signal_connect(fWindow, "key-press-event", G_CALLBACK(&OnKeyPress), this);
    g_signal_connect(fWindow, "delete-event", G_CALLBACK(&OnDelete), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    gtk_container_add(GTK_CONTAINER(fWindow), box);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(scroller, TRUE);
    fLogView = GTK_TEXT_VIEW(gtk_text_view_new());
    gtk_widget_set_name(GTK_WIDGET(fLogView), "DebugLog");
    gtk_text_view_set_editable(fLogView, FALSE);
    gtk_text_view_set_monospace(fLogView, TRUE);
    // Wrapped at any character, as a terminal does: word wrapping lays a long
    // run without spaces out in time that grows with the square of its length.
    gtk_text_view_set_wrap_mode(fLogView, GTK_WRAP_CHAR);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "textview { font-size: 10pt; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(fLogView)),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider.
    g_object_unref(css);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(fLogView);
    // The buffer's tag table owns both tags; these pointers are valid as long as the buffer is.
    fErrorTag = gtk_text_buffer_create_tag(buffer, "error", "foreground", "red", nullptr);
    fDebugTag = gtk_text_buffer_create_tag(buffer, "debug", "foreground", "blue", nullptr);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // FALSE gives the mark right gravity: text inserted at its position goes before it, so it
    // stays at the end of the log.
    gtk_text_buffer_create_mark(buffer, "end", &end, FALSE);
    gtk_container_add(GTK_CONTAINER(scroller), GTK_WIDGET(fLogView));
    gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);

    fCmdLineEdit = GTK_ENTRY(gtk_entry_new());
    gtk_widget_set_name(GTK_WIDGET(fCmdLineEdit), "DebugCommand");
    g_signal_connect(fCmdLineEdit, "activate", G_CALLBACK(&OnActivate), this);
    g_signal_connect(fCmdLineEdit, "key-press-event", G_CALLBACK(&OnFieldKeyPress), this);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(fCmdLineEdit), FALSE, FALSE, 0);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    // OnButton picks the action by these widget names, so a name changed here must change there
    // too.
    static const struct {
        const char* label;
        const char* name;
    } kButtons[] = {{"Copy", "DebugCopy"},
                    {"Print", "DebugPrint"},
                    {"Reload Widget", "DebugReload"},
                    {"Exit Widget", "DebugExit"}};
    for (const auto& entry : kButtons) {
        GtkWidget* button = gtk_button_new_with_label(entry.label);
        gtk_widget_set_name(button, entry.name);
        // The command field or the log keeps the focus, so that Copy copies
        // from it.
        gtk_widget_set_focus_on_click(button, FALSE);
        g_signal_connect(button, "clicked", G_CALLBACK(&OnButton), this);
        gtk_box_pack_start(GTK_BOX(buttons), button, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    // Shows the contents but not the window, which stays hidden until ShowWindow.
    gtk_widget_show_all(box);

    // The command field starts with the focus and its text selected.
    gtk_window_set_focus(fWindow, GTK_WIDGET(fCmdLineEdit));
    gtk_editable_select_region(GTK_EDITABLE(fCmdLineEdit), 0, -1);
    // The flag is shared by the process: without this, a position left by an earlier console would
    // carry over to the new, empty field.
    sBrowsing = false;

    fObserving = true;
    sCurrent = this;
}

DebugWindowController::~DebugWindowController() {
    // A newer console may have taken the place already, and it must stay registered.
    if (sCurrent == this)
        sCurrent = nullptr;
    // Takes the child widgets and their signal connections with it, so no handler can be called
    // with this pointer afterwards.
    if (fWindow)
        gtk_widget_destroy(GTK_WIDGET(fWindow));
}

// Ends the console; the caller must not use it again. The context is dropped first, because a
// handler still on the stack may go on running after the widget has gone. If a script run from the
// command field ends the console, fBusy is 1 here, the object survives, and the Leave in
// OnActivate deletes it.
void DebugWindowController::Dispose() {
    close();
    fWidgetContext = nullptr;
    if (fBusy > 0) {
        fDisposed = true;
        return;
    }
    delete this;
}

// May delete this, so it has to be the last thing a handler does with the object. Nested handlers
// are counted, and the outermost one does the deleting.
void DebugWindowController::Leave() {
    if (--fBusy == 0 && fDisposed)
        delete this;
}

void DebugWindowController::close() {
    fObserving = false;
    if (fWindow)
        gtk_widget_hide(GTK_WIDGET(fWindow));
}

void DebugWindowController::SetTitle(const ZFString& title) {
    gtk_window_set_title(fWindow, title.c_str());
}

// Writes "x y width height", the form that SetFrameFromString reads; doReloadWidget stores it in
// the preferences.
ZFString DebugWindowController::GetFrameString() const {
    gint x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(fWindow, &x, &y);
    gtk_window_get_size(fWindow, &width, &height);
    char text[64];
    snprintf(text, sizeof text, "%d %d %d %d", x, y, width, height);
    return ZFString(text);
}

bool DebugWindowController::SetFrameFromString(const ZFString& frame) {
    int x = 0, y = 0, width = 0, height = 0;
    char rest = 0;
    // The extra %c detects trailing text: "10 20 300 200 z" converts five items and is refused,
    // while trailing blanks pass. Position may be negative, but size must lie between 1 and
    // 100000. A refused frame leaves the window where it is.
    if (sscanf(frame.c_str(), "%d %d %d %d %c", &x, &y, &width, &height, &rest) != 4 ||
        width <= 0 || height <= 0 || width > 100000 || height > 100000)
        return false;
    gtk_window_move(fWindow, x, y);
    gtk_window_resize(fWindow, width, height);
    return true;
}

void DebugWindowController::PlaceAtTopLeft(int inset) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // Some displays name no primary monitor; the first one serves then. With no monitor at all,
    // the inset is measured from the origin.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area = {0, 0, 0, 0};
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    // The work area leaves out desktop panels: if it starts at 0,27, an inset of 20 puts the
    // window at 20,47.
    gtk_window_move(fWindow, area.x + inset, area.y + inset);
}

void DebugWindowController::ShowWindow() {
    gtk_window_present(fWindow);
}

// ---- the log

void DebugWindowController::Append(const ZFString& text, GtkTextTag* tag) {
    if (!fLogView)
        return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(fLogView);
    // Kept as a character offset because inserting text invalidates iterators; the tag's range is
    // found again from it afterwards.
    gint startOffset = gtk_text_buffer_get_char_count(buffer);
    const std::string shown = ShownText(text);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, shown.c_str(), int(shown.size()));
    if (tag) {
        GtkTextIter from, to;
        gtk_text_buffer_get_iter_at_offset(buffer, &from, startOffset);
        gtk_text_buffer_get_iter_at_offset(buffer, &to,
                                           startOffset + int(g_utf8_strlen(shown.c_str(), -1)));
        gtk_text_buffer_apply_tag(buffer, tag, &from, &to);
    }
    // Each entry ends its line, but text that brings its own break gets no blank line after it.
    if (!EndsWithLineBreak(text)) {
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_insert(buffer, &end, "\n", 1);
    }
    GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, "end");
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_move_mark(buffer, mark, &end);
    gtk_text_view_scroll_mark_onscreen(fLogView, mark);
    // Lines show while a long script still runs.
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(fLogView))) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_process_updates(window, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
}

void DebugWindowController::logMessage(const ZFString& text) {
    Append(text, nullptr);
}

void DebugWindowController::logError(const ZFString& text) {
    Append(text, fErrorTag);
}

void DebugWindowController::logDebug(const ZFString& text) {
    Append(text, fDebugTag);
}

void DebugWindowController::clear() {
    if (fLogView)
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(fLogView), "", 0);
}

// Returns the log as displayed, with long runs already cut, so a printout has the same cuts.
ZFString DebugWindowController::logText() const {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(fLogView);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* all = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    ZFString result(all ? all : "");
    g_free(all);
    return result;
}

// ---- actions

void DebugWindowController::doCopy() {
    GtkWidget* focus = gtk_window_get_focus(fWindow);
    std::string text;
    // Copies from the focused field or log, its selection if there is one. When the focus is
    // elsewhere, such as on a button reached with the Tab key, the log is used instead.
    if (!focus || !SelectionOrAll(focus, text))
        SelectionOrAll(GTK_WIDGET(fLogView), text);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.c_str(), int(text.size()));
}

void DebugWindowController::doPrint() {
    // May live on the stack because the print operation runs synchronously here, so both callbacks
    // finish before the function returns.
    PrintJob job;
    job.text = logText().c_str();
    GtkPrintOperation* operation = gtk_print_operation_new();
    g_signal_connect(operation, "begin-print", G_CALLBACK(&BeginPrint), &job);
    g_signal_connect(operation, "draw-page", G_CALLBACK(&DrawPage), &job);
    gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, fWindow, nullptr);
    g_object_unref(operation);
    // Null when the dialog was cancelled before BeginPrint ran.
    if (job.layout)
        g_object_unref(job.layout);
}

void DebugWindowController::doReloadWidget() {
    if (!fWidgetContext)
        return;
    // Saves the commands and the window's place before the reload is queued, so that the next
    // console can pick them up.
    ZFString frame = GetFrameString();
    ZRK::SmartPtr<ZFPrefs> prefs = fWidgetContext->GetPreferences();
    // A widget without loaded preferences gets them by its name. If it has no name either, nothing
    // is saved, but the reload still goes ahead.
    if (!prefs && !fWidgetContext->GetName().empty())
        prefs = ZFPrefs::Make(ZFString(kWidgetDomainPrefix) + fWidgetContext->GetName());
    if (prefs) {
        prefs->SetStringArray(ZFString("DebugHistory"), fHistory);
        if (!frame.empty())
            prefs->SetString(ZFString("debugWindowFrame"), frame);
        prefs->Synchronize();
    }
    // The reload unloads the widget, which ends this console: it runs after
    // the click has been handled.
    ZFEngine::Get()->PostAction(ZFReloadAction::Make(fWidgetContext));
}

void DebugWindowController::doExitWidget() {
    // A widget with its own process ends by ending that process; otherwise this button just hides
    // the console.
    if (ZFEngine::Get()->IsWidgetProcess())
        ZepAppControllerTerminate();
    else
        close();
}

// ---- the command line

void DebugWindowController::doCommandLine() {
    // Read before the command runs, since the script may take any course, even disposing of this
    // console. The rest still works then: the caller's Enter keeps the object and its widgets
    // alive, and the context is not used again.
    ZFString line(gtk_entry_get_text(fCmdLineEdit));
    if (fWidgetContext && fWidgetContext->GetScripting()) {
        if (JSContext* cx = fWidgetContext->GetScripting()->GetJSContext())
            (void)ZepDebugConsoleRunCommand(ZepJSGetOwnerContext(cx), line, &ClearFromCommand,
                                            this);
    }
    // An earlier copy is removed so that the line moves to the front: "a", "b", "a" leaves "a",
    // "b" here, while sCommands keeps all three.
    for (auto it = fHistory.begin(); it != fHistory.end(); ++it) {
        if (*it == line) {
            fHistory.erase(it);
            break;
        }
    }
    fHistory.insert(fHistory.begin(), line);
    if (fHistory.size() > kMaxHistory)
        fHistory.pop_back();
    PushCommand(line);
    gtk_entry_set_text(fCmdLineEdit, "");
    gtk_window_set_focus(fWindow, GTK_WIDGET(fCmdLineEdit));
}

void DebugWindowController::PushCommand(const ZFString& command) {
    sCommands.push_front(command);
    if (sCommands.size() > kMaxCommands)
        sCommands.pop_back();
    // The next press of Up starts again from the newest command.
    sBrowsing = false;
}

// With commands c, b, a (newest first) and "x" in the field, Up shows c, b, a and then stays at a;
// Down goes back through b and c and finally restores "x".
void DebugWindowController::doHistory(bool older) {
    auto show = [this](const ZFString& text) {
        gtk_entry_set_text(fCmdLineEdit, text.c_str());
        setEndSelection();
    };
    if (older) {
        if (!sBrowsing) {
            sBrowsing = true;
            sBrowsePosition = 0;
            sSavedLine = ZFString(gtk_entry_get_text(fCmdLineEdit));
            // With no commands yet, the field stays as it is, but browsing has begun and the next
            // Down puts the saved line back.
            if (!sCommands.empty())
                show(sCommands[0]);
            return;
        }
        if (sCommands.empty())
            return;
        if (sBrowsePosition + 1 < sCommands.size())
            ++sBrowsePosition;
        show(sCommands[sBrowsePosition]);
        return;
    }
    if (!sBrowsing)
        return;
    if (sBrowsePosition == 0) {
        sBrowsing = false;
        show(sSavedLine);
        return;
    }
    --sBrowsePosition;
    if (sBrowsePosition < sCommands.size())
        show(sCommands[sBrowsePosition]);
}

// Replaces fHistory with the given list; null just empties it. The arrow-key list is filled
// separately, from the stored preferences, on top of what this process already has.
void DebugWindowController::setHistory(const std::vector<ZFString>* history) {
    fHistory.clear();
    fHistory.reserve(kMaxHistory);
    if (!history)
        return;
    fHistory.insert(fHistory.end(), history->begin(), history->end());
    if (fWidgetContext && fWidgetContext->GetPreferences()) {
        std::vector<ZFString> stored;
        fWidgetContext->GetPreferences()->GetStringArray(ZFString("DebugHistory"), stored);
        // The stored list has the newest first and PushCommand adds at the front, so it is walked
        // backwards: c, b, a is pushed as a, b, c and ends up as c, b, a again.
        for (auto it = stored.rbegin(); it != stored.rend(); ++it)
            PushCommand(*it);
    }
}

void DebugWindowController::setEndSelection() {
    GtkEditable* editable = GTK_EDITABLE(fCmdLineEdit);
    gtk_editable_select_region(editable, 0, -1);
    // Setting the position drops the selection and puts the cursor after the last character, so
    // typing extends the recalled line instead of replacing it.
    gtk_editable_set_position(editable, -1);
}

void DebugWindowController::handleHeadsUpNotification() {
    // Each notification flips the mode, so one has to come at its start and one at its end.
    fInHeadsUpMode = !fInHeadsUpMode;
    // Above the reveal backdrop while the mode lasts, an ordinary window
    // otherwise.
    gtk_window_set_keep_above(fWindow, fInHeadsUpMode);
}

// ---- signals

gboolean DebugWindowController::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<DebugWindowController*>(data);
    // Keys without Control go on to the focused widget, among them the plain arrows that
    // OnFieldKeyPress handles.
    if (!(event->state & GDK_CONTROL_MASK))
        return FALSE;
    GtkWidget* focus = gtk_window_get_focus(self->fWindow);
    if (!focus)
        return FALSE;
    const char* signal = nullptr;
    // Lower-cased so that the shortcuts also work with Caps Lock or Shift.
    switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_c:
        signal = "copy-clipboard";
        break;
    case GDK_KEY_v:
        signal = "paste-clipboard";
        break;
    case GDK_KEY_x:
        signal = "cut-clipboard";
        break;
    case GDK_KEY_a:
        if (GTK_IS_ENTRY(focus))
            gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
        else if (GTK_IS_TEXT_VIEW(focus))
            g_signal_emit_by_name(focus, "select-all", TRUE);
        return TRUE;
    default:
        return FALSE;
    }
    // Both widget types define these signals. With the focus on anything else the shortcut is
    // swallowed without effect.
    if (GTK_IS_ENTRY(focus) || GTK_IS_TEXT_VIEW(focus))
        g_signal_emit_by_name(focus, signal);
    return TRUE;
}

gboolean DebugWindowController::OnFieldKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<DebugWindowController*>(data);
    if (event->keyval != GDK_KEY_Up && event->keyval != GDK_KEY_Down &&
        event->keyval != GDK_KEY_KP_Up && event->keyval != GDK_KEY_KP_Down)
        return FALSE;
    self->doHistory(event->keyval == GDK_KEY_Up || event->keyval == GDK_KEY_KP_Up);
    // Stops the key here; GTK would otherwise go on to use the arrow to move the focus away from
    // the field.
    return TRUE;
}

void DebugWindowController::OnActivate(GtkEntry*, gpointer data) {
    auto* self = static_cast<DebugWindowController*>(data);
    // Holds off deletion while the command runs. The catch below ensures that Leave is reached,
    // and keeps exceptions from unwinding through GTK's C code.
    self->Enter();
    try {
        self->doCommandLine();
    } catch (...) {
        fprintf(stderr, "Exception raised in the debug console\n");
    }
    self->Leave();
}

void DebugWindowController::OnButton(GtkButton* button, gpointer data) {
    auto* self = static_cast<DebugWindowController*>(data);
    std::string name = gtk_widget_get_name(GTK_WIDGET(button));
    // Guards the object as in OnActivate: the print dialog runs a main loop of its own, during
    // which the console may be disposed of.
    self->Enter();
    try {
        if (name == "DebugCopy")
            self->doCopy();
        else if (name == "DebugPrint")
            self->doPrint();
        else if (name == "DebugReload")
            self->doReloadWidget();
        else if (name == "DebugExit")
            self->doExitWidget();
    } catch (...) {
        fprintf(stderr, "Exception raised in the debug console\n");
    }
    self->Leave();
}

gboolean DebugWindowController::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    // The debug mode decides when the console goes; closing it only hides it.
    gtk_widget_hide(GTK_WIDGET(static_cast<DebugWindowController*>(data)->fWindow));
    // Tells GTK that the event is handled; its default would destroy the window and leave fWindow
    // dangling.
    return TRUE;
}
