/*
 * Wraps a GTK text view in a scrolled window as the editor of a text area element, and lets the
 * element's window paint it. Edits by the user arrive as buffer signals and go through
 * ShouldChange, where the owner may refuse them; OnChanged then renews tags and size. In secure
 * mode the buffer shows bullets while fRealText holds the text. Normal screen painting is
 * suppressed: changes ask the owner for a redraw, and drawInto paints the picture. Pointer and
 * drag events that the editor does not take are passed to the window's drawing area.
 */
#include "ZepTextAreaView.h"

#include <algorithm>
#include <cstring>

#include <gspell/gspell.h>

#include "ZFEvent.h"
#include "ZFTextLink.h"
#include "ZepEventGdk.h"
#include "ZepFontFinder.h"
#include "ZepGtkWindow.h"

namespace {

// Sizes and places reach the toolkit as X11 coordinates: 16-bit, whatever a
// widget's description or script asked for.
int ToolkitLength(float v) {
    // NaN is unequal to itself, and casting it to int is undefined, so it is sorted out before the
    // clamp. 0 becomes 1, 40000 becomes 32767.
    return v == v ? static_cast<int>(std::clamp(v, 1.0f, 32767.0f)) : 1;
}

int ToolkitCoordinate(float v) {
    return v == v ? static_cast<int>(std::clamp(v, -32768.0f, 32767.0f)) : 0;
}

constexpr const char* kBullet = "\xE2\x80\xA2";

// Turns a character offset into a byte offset. The clamp comes first because
// g_utf8_offset_to_pointer does not look for the end of the text. In "é1", whose first character
// takes two bytes, offset 1 gives byte 2, and offset 9 is cut to 2 and gives byte 3.
size_t ByteOffset(const std::string& text, int32_t chars) {
    glong length = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
    chars = std::clamp<int32_t>(chars, 0, static_cast<int32_t>(length));
    return static_cast<size_t>(g_utf8_offset_to_pointer(text.c_str(), chars) - text.c_str());
}

int32_t CharCount(const std::string& text) {
    return static_cast<int32_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

// A colour component for CSS: 0..255 as given, above 255 full.
int Component(int32_t c) {
    return std::clamp<int32_t>(c, 0, 255);
}

// CSS wants a decimal point whatever the locale, which g_ascii_formatd guarantees; 0.5 becomes
// "0.500".
std::string Alpha(float a) {
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_formatd(buf, sizeof buf, "%.3f", std::clamp(a, 0.0f, 1.0f));
}

// Family names go into a style sheet: characters that could end the name or
// the rule are dropped.
std::string CssFamilies(const std::string& list) {
    // Each name between commas is stripped of the listed characters, trimmed and quoted, and the
    // generic family is added last. The list Arial, Foo Bar becomes "Arial", "Foo Bar",
    // sans-serif; names left empty are skipped, so an empty list gives sans-serif alone.
    std::string out;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos)
            comma = list.size();
        std::string name;
        for (char c : list.substr(pos, comma - pos))
            if (!std::strchr("\"'\\;{}<>", c) && !g_ascii_iscntrl(c))
                name += c;
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty())
            out += (out.empty() ? "\"" : ", \"") + name + "\"";
        pos = comma + 1;
    }
    return out.empty() ? "sans-serif" : out + ", sans-serif";
}

} // namespace

bool ZepLinkSchemeAllowed(const std::string& url) {
    std::string lower = url;
    for (char& c : lower)
        c = static_cast<char>(g_ascii_tolower(c));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 ||
           lower.rfind("mailto:", 0) == 0;
}

void ZepShowURI(const std::string& url) {
    gtk_show_uri_on_window(nullptr, url.c_str(), GDK_CURRENT_TIME, nullptr);
}

ZepTextAreaView::ZepTextAreaView(ZepTextAreaOwner* owner) : fOwner(owner) {
    // The field is a toolkit widget: a process that has drawn only into its
    // own windows so far starts the toolkit on first use, as forms do.
    if (!gdk_display_get_default())
        gtk_init_check(nullptr, nullptr);
    fScroll = gtk_scrolled_window_new(nullptr, nullptr);
    // The view takes the floating reference, so that taking the scrolled window out of a container
    // does not destroy it; placeIn and placeInWindow depend on that.
    g_object_ref_sink(fScroll);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(fScroll), FALSE);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(fScroll), GTK_SHADOW_NONE);
    fText = gtk_text_view_new();
    // The editor and its text are the element's: they outlive any window
    // the area is shown in.
    g_object_ref_sink(fText);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(fText), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(fText), TRUE);
    gtk_container_add(GTK_CONTAINER(fScroll), fText);
    fBuffer = GTK_TEXT_BUFFER(g_object_ref(gtk_text_view_get_buffer(GTK_TEXT_VIEW(fText))));
    fLinkTag = gtk_text_buffer_create_tag(fBuffer, nullptr, "underline", PANGO_UNDERLINE_SINGLE,
                                          "foreground", "blue", nullptr);
    // Made after the link tag, so it wins where both apply.
    fPressedLinkTag = gtk_text_buffer_create_tag(fBuffer, nullptr, "foreground", "orange", nullptr);
    // Carries no look yet: setStyle fills in underline and strikethrough, and OnChanged spreads
    // the tag over new text.
    fStyleTag = gtk_text_buffer_create_tag(fBuffer, nullptr, nullptr);

    fCss = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(fText), GTK_STYLE_PROVIDER(fCss),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_provider(gtk_widget_get_style_context(fScroll), GTK_STYLE_PROVIDER(fCss),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    ApplyColors();

    // These handlers run ahead of the buffer's own, which do the actual insertion and deletion in
    // the default step of the signal. That is why OnInsertText and OnDeleteRange can still stop an
    // edit.
    g_signal_connect(fBuffer, "insert-text", G_CALLBACK(OnInsertText), this);
    g_signal_connect(fBuffer, "delete-range", G_CALLBACK(OnDeleteRange), this);
    g_signal_connect(fBuffer, "begin-user-action", G_CALLBACK(OnBeginUserAction), this);
    g_signal_connect(fBuffer, "changed", G_CALLBACK(OnChanged), this);
    g_signal_connect(fText, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(fText, "key-release-event", G_CALLBACK(OnKeyRelease), this);
    g_signal_connect(fText, "focus-in-event", G_CALLBACK(OnFocusIn), this);
    g_signal_connect(fText, "focus-out-event", G_CALLBACK(OnFocusOut), this);
    g_signal_connect(fText, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    g_signal_connect(fText, "preedit-changed", G_CALLBACK(OnPreeditChanged), this);

    // Connected to run after the text view's own drawing, so the caps-lock sign lies on top of the
    // text.
    g_signal_connect_after(fText, "draw", G_CALLBACK(OnDraw), this);
    // On screen the editor only edits: the window draws its picture among
    // the other views, so that it keeps its place in their order and turns
    // with a turned parent. Whatever makes the editor paint again (typing,
    // the caret, a selection, a scroll) asks the window for that drawing.
    g_signal_connect(fScroll, "draw", G_CALLBACK(OnScreenDraw), this);
    // The invalidate handler set in OnEditorRealize takes no user data; it finds its way back to
    // this view through this key, and finds nothing once the destructor has cleared it.
    g_object_set_data(G_OBJECT(fText), "zep-text-area", this);
    g_signal_connect_after(fText, "realize", G_CALLBACK(OnEditorRealize), this);
    g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(fScroll)),
                     "value-changed", G_CALLBACK(OnScrolled), this);
    g_signal_connect(fText, "drag-motion", G_CALLBACK(OnDragMotion), this);
    g_signal_connect(fText, "drag-drop", G_CALLBACK(OnDragDrop), this);
    g_signal_connect(fText, "drag-leave", G_CALLBACK(OnDragLeave), this);
    // OnButtonRelease was connected earlier and therefore sees a release first. When it returns
    // TRUE, for a link it has dealt with, the emission ends and OnPointer does not get that
    // release.
    for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event"})
        g_signal_connect(fText, signal, G_CALLBACK(OnPointer), this);
    // Dropped content is never typed into the area.
    gtk_drag_dest_unset(fText);
    if (GdkDisplay* display = gdk_display_get_default()) {
        // The keymap belongs to the display, so no reference is held and the destructor only
        // disconnects from it.
        fKeymap = gdk_keymap_get_for_display(display);
        g_signal_connect(fKeymap, "state-changed", G_CALLBACK(OnKeymapState), this);
    }

    setScrollbar(true);
    UpdateInteractivity();
    gtk_widget_show_all(fScroll);
    setSelection(-1, -1);
}

// The ties back to this object are cut before the widgets go: destroying them can emit signals and
// invalidate windows, and a handler would then run on a view that is half gone. The references
// taken in the constructor are given up last.
ZepTextAreaView::~ZepTextAreaView() {
    g_object_set_data(G_OBJECT(fText), "zep-text-area", nullptr);
    g_signal_handlers_disconnect_by_data(
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(fScroll)), this);
    g_signal_handlers_disconnect_by_data(fScroll, this);
    g_signal_handlers_disconnect_by_data(fBuffer, this);
    g_signal_handlers_disconnect_by_data(fText, this);
    if (fKeymap)
        g_signal_handlers_disconnect_by_data(fKeymap, this);
    ForgetLayer();
    if (GtkWidget* parent = gtk_widget_get_parent(fScroll))
        gtk_container_remove(GTK_CONTAINER(parent), fScroll);
    gtk_widget_destroy(fScroll);
    g_object_unref(fScroll);
    g_object_unref(fText);
    g_object_unref(fBuffer);
    g_object_unref(fCss);
}

// The layer is not owned here, only watched. Its destroy handler is disconnected together with the
// pointer, so that the end of a layer left earlier cannot make OnLayerDestroy forget the new one.
void ZepTextAreaView::ForgetLayer() {
    if (!fLayer)
        return;
    g_signal_handlers_disconnect_by_func(fLayer, reinterpret_cast<gpointer>(OnLayerDestroy), this);
    fLayer = nullptr;
}

void ZepTextAreaView::OnLayerDestroy(GtkWidget* layer, gpointer self) {
    // A window going away would destroy the editor with it, while the
    // element (and its script object) live on: the editor leaves first and
    // can be placed in another window later.
    auto* view = static_cast<ZepTextAreaView*>(self);
    if (gtk_widget_get_parent(view->fScroll) == layer)
        gtk_container_remove(GTK_CONTAINER(layer), view->fScroll);
    view->ForgetLayer();
}

bool ZepTextAreaView::placeInWindow(ZepWindow* window) {
    ZepGtkWindow* native = window ? ZepGtkWindow::From(window) : nullptr;
    if (GtkFixed* layer = native ? native->textLayer() : nullptr) {
        placeIn(layer);
        return true;
    }
    if (GtkWidget* parent = gtk_widget_get_parent(fScroll))
        gtk_container_remove(GTK_CONTAINER(parent), fScroll);
    return false;
}

void ZepTextAreaView::showOnItsOwn() {
    // From here on a gtk_widget_show_all on a container around it passes the editor by, so such a
    // call does not undo setHidden.
    gtk_widget_set_no_show_all(fScroll, TRUE);
    gtk_widget_show(fScroll);
}

void ZepTextAreaView::setHidden(bool hidden) {
    gtk_widget_set_visible(fScroll, !hidden);
}

void ZepTextAreaView::setJustification(ZepTextJustification justification) {
    GtkJustification justify = justification == ZepTextJustification::kCenter  ? GTK_JUSTIFY_CENTER
                               : justification == ZepTextJustification::kRight ? GTK_JUSTIFY_RIGHT
                               : justification == ZepTextJustification::kFill  ? GTK_JUSTIFY_FILL
                                                                               : GTK_JUSTIFY_LEFT;
    gtk_text_view_set_justification(GTK_TEXT_VIEW(fText), justify);
}

void ZepTextAreaView::queueDraw() {
    gtk_widget_queue_draw(fScroll);
    EditorChanged();
}

// TRUE ends the draw signal before the toolkit's own handler, so normal screen painting yields
// nothing. While drawInto has fDrawingPicture set, FALSE lets the same widget paint in full.
gboolean ZepTextAreaView::OnScreenDraw(GtkWidget*, cairo_t*, gpointer self) {
    return static_cast<ZepTextAreaView*>(self)->fDrawingPicture ? FALSE : TRUE;
}

void ZepTextAreaView::OnEditorRealize(GtkWidget* widget, gpointer) {
    // Told of every change to the editor's window and the windows inside
    // it (the text and its margins).
    gdk_window_set_invalidate_handler(gtk_widget_get_window(widget), &OnEditorInvalidated);
}

void ZepTextAreaView::OnEditorInvalidated(GdkWindow* window, cairo_region_t*) {
    gpointer widget = nullptr;
    gdk_window_get_user_data(window, &widget);
    if (!widget)
        return;
    if (auto* view =
            static_cast<ZepTextAreaView*>(g_object_get_data(G_OBJECT(widget), "zep-text-area")))
        view->EditorChanged();
}

void ZepTextAreaView::OnScrolled(GtkAdjustment*, gpointer self) {
    static_cast<ZepTextAreaView*>(self)->EditorChanged();
}

void ZepTextAreaView::EditorChanged() {
    // Painting the picture may itself touch the editor's windows; that is
    // no new change.
    if (!fDrawingPicture && fOwner)
        fOwner->NeedsDisplay();
}

// The caller has to move the context to the editor's place beforehand, since gtk_widget_draw
// paints from the context's origin. An editor that is not mapped paints nothing.
void ZepTextAreaView::drawInto(cairo_t* cr) {
    if (!cr || !gtk_widget_get_mapped(fScroll))
        return;
    // The toolkit draws only widgets whose place is settled: a move or a
    // resize still waiting is carried out first.
    GtkWidget* top = gtk_widget_get_toplevel(fScroll);
    if (GTK_IS_CONTAINER(top))
        gtk_container_check_resize(GTK_CONTAINER(top));
    if (!gtk_widget_get_mapped(fScroll))
        return;
    // The flag does two jobs: OnScreenDraw lets the drawing through, and EditorChanged stays
    // quiet. Without the second, a painting that invalidates a window would ask for another
    // painting, again and again.
    fDrawingPicture = true;
    cairo_save(cr);
    gtk_widget_draw(fScroll, cr);
    cairo_restore(cr);
    fDrawingPicture = false;
}

void ZepTextAreaView::placeIn(GtkFixed* layer) {
    if (GtkWidget* parent = gtk_widget_get_parent(fScroll))
        gtk_container_remove(GTK_CONTAINER(parent), fScroll);
    ForgetLayer();
    if (!layer)
        return;
    fLayer = layer;
    g_signal_connect(layer, "destroy", G_CALLBACK(OnLayerDestroy), this);
    gtk_fixed_put(layer, fScroll, static_cast<int>(fFrame.origin.x),
                  static_cast<int>(fFrame.origin.y));
    if (GtkWidget* drawing = DrawingArea()) {
        // Drops over the editor take the window's targets.
        gtk_drag_dest_set(
            fText, static_cast<GtkDestDefaults>(0), nullptr, 0,
            static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
        // The list is the one the drawing area holds at this moment. The toolkit's default
        // handling is off (flags 0), which leaves the answers to OnDragMotion and OnDragDrop.
        gtk_drag_dest_set_target_list(fText, gtk_drag_dest_get_target_list(drawing));
    }
    resetBounds();
    // A single-line field starts with the caret after the text, others at the
    // start.
    GtkTextIter iter;
    // In secure mode getText gives the real text, but the offset fits the buffer too, as there is
    // one bullet for each character.
    gtk_text_buffer_get_iter_at_offset(fBuffer, &iter, fLines == 1 ? CharCount(getText()) : 0);
    gtk_text_buffer_place_cursor(fBuffer, &iter);
}

void ZepTextAreaView::setMyBounds(const ZFRect& bounds) {
    fMyBounds = bounds;
    invalidateTextSize();
    resetBounds();
}

std::string ZepTextAreaView::displayedText() const {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(fBuffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(fBuffer, &start, &end, TRUE);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string ZepTextAreaView::getText() const {
    return fSecure ? fRealText : displayedText();
}

// The flag makes OnInsertText and OnDeleteRange step aside, so text set by the program does not
// reach the owner as a key press and leaves no undo step. The changed signal still reaches
// OnChanged, which renews links, style and size.
void ZepTextAreaView::SetBufferText(const std::string& text) {
    fInternalChange = true;
    gtk_text_buffer_set_text(fBuffer, text.c_str(), static_cast<gint>(text.size()));
    fInternalChange = false;
}

void ZepTextAreaView::ShowSecure() {
    std::string bullets;
    // One bullet per character, not per byte, keeps an offset in the buffer equal to the offset in
    // fRealText; ShouldChange relies on it.
    for (int32_t i = CharCount(fRealText); i > 0; --i)
        bullets += kBullet;
    SetBufferText(bullets);
}

// The buffer takes only valid UTF-8, so the text is cut at the first bad byte: "ab", 0xFF, "cd"
// leaves "ab". A zero byte ends it too. The owner is not told; undo, for one, does that itself.
void ZepTextAreaView::setText(const std::string& text) {
    const char* end = nullptr;
    std::string valid = text;
    if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), &end))
        valid.resize(static_cast<size_t>(end - text.c_str()));
    if (fSecure) {
        fRealText = valid;
        ShowSecure();
    } else {
        SetBufferText(valid);
    }
}

void ZepTextAreaView::setSecure(bool secure) {
    if (secure == fSecure)
        return;
    // Undo steps hold whole texts: kept across the switch they would bring
    // a password back into view, or clear text back behind bullets.
    fUndo.clear();
    fSnapshotPending = false;
    if (secure) {
        // The clear text is read while the buffer still shows it. fSecure is set before the
        // bullets go in, because OnChanged runs during that change and MarkLinks must already see
        // a secure field.
        fRealText = displayedText();
        fSecure = true;
        ShowSecure();
    } else {
        fSecure = false;
        std::string text;
        text.swap(fRealText);
        SetBufferText(text);
    }
    gtk_widget_queue_draw(fText);
}

void ZepTextAreaView::setFont(const std::string& family, int32_t size) {
    // The name reaches the editor's style sheet and Pango: control
    // characters, never part of a family name, are dropped.
    fFontName.clear();
    for (char c : family)
        if (!g_ascii_iscntrl(c))
            fFontName += c;
    // Zero or a negative size gives 12 points, and large ones are held at kZepMaxFontSize. The
    // style sheet and the measuring in getTextSize both use these fields, so both are renewed
    // below.
    fFontSize = size > 0 ? std::min(size, static_cast<int32_t>(kZepMaxFontSize)) : 12;
    ApplyColors();
    invalidateTextSize();
    resetBounds();
}

void ZepTextAreaView::setStyle(int32_t flags) {
    fStyleFlags = flags;
    // The flags are bits: 1 bold, 2 italic, 4 underline, 8 strikethrough, so 5 is bold and
    // underlined. Underline and strikethrough go through the tag here, bold and italic through the
    // style sheet in ApplyColors.
    g_object_set(fStyleTag, "underline",
                 (flags & 4) ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE, "strikethrough",
                 (flags & 8) ? TRUE : FALSE, nullptr);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(fBuffer, &start, &end);
    gtk_text_buffer_apply_tag(fBuffer, fStyleTag, &start, &end);
    ApplyColors();
    invalidateTextSize();
    resetBounds();
}

void ZepTextAreaView::setColor(int32_t r, int32_t g, int32_t b) {
    fRed = r, fGreen = g, fBlue = b;
    ApplyColors();
}

void ZepTextAreaView::setBgColor(int32_t r, int32_t g, int32_t b) {
    fBgRed = r, fBgGreen = g, fBgBlue = b;
    ApplyColors();
}

void ZepTextAreaView::setBgOpacity(float opacity) {
    fBgOpacity = std::clamp(opacity, 0.0f, 1.0f);
    ApplyColors();
}

void ZepTextAreaView::setOpacity(float opacity) {
    // The scroll bar, the tool tip and the editing state all depend on whether the area can be
    // seen. The setters below are called again with the values they already have, only to work
    // that out anew.
    fOpacity = std::clamp(opacity, 0.0f, 1.0f);
    ApplyColors();
    UpdateInteractivity();
    setScrollbar(fScrollbar);
    setToolTip(fToolTip);
}

// Builds the whole style sheet anew, fonts included, and loading it replaces the previous one, so
// a change of colour, font or opacity shows only after this call. The text's alpha is fOpacity and
// the background's is fBgOpacity: a text red of 300 with opacity 0.5 gives rgba(255,0,0,0.500).
void ZepTextAreaView::ApplyColors() {
    std::string bg = "rgba(" + std::to_string(Component(fBgRed)) + "," +
                     std::to_string(Component(fBgGreen)) + "," +
                     std::to_string(Component(fBgBlue)) + "," + Alpha(fBgOpacity) + ")";
    std::string fg = "rgba(" + std::to_string(Component(fRed)) + "," +
                     std::to_string(Component(fGreen)) + "," + std::to_string(Component(fBlue)) +
                     "," + Alpha(fOpacity) + ")";
    std::string css = "scrolledwindow, textview { background-color: transparent; }\n"
                      "textview text { color: " +
                      fg + "; background-color: " + bg +
                      "; font-family: " + CssFamilies(fFontName) +
                      "; font-size: " + std::to_string(fFontSize) +
                      "pt; font-weight: " + ((fStyleFlags & 1) ? "bold" : "normal") +
                      "; font-style: " + ((fStyleFlags & 2) ? "italic" : "normal") + "; }\n";
    gtk_css_provider_load_from_data(fCss, css.c_str(), -1, nullptr);
}

// Editing needs the area's own opacity above 0 and the owner's at 1 or more: an owner at 0.5 makes
// the area read-only. fEditable keeps what was asked for, so a later call can bring editing back.
void ZepTextAreaView::UpdateInteractivity() {
    bool visible = fOpacity > 0 && (!fOwner || fOwner->GetOpacity() >= 1);
    bool editable = fEditable && visible;
    gtk_text_view_set_editable(GTK_TEXT_VIEW(fText), editable);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(fText), editable);
    gtk_widget_set_can_focus(fText, editable);
}

GtkWidget* ZepTextAreaView::DrawingArea() const {
    // The window's drawing area shares the layer, as its first child.
    if (!fLayer)
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(fLayer));
    GtkWidget* drawing = nullptr;
    for (GList* l = children; l && !drawing; l = l->next)
        if (GTK_IS_DRAWING_AREA(l->data))
            drawing = GTK_WIDGET(l->data);
    g_list_free(children);
    return drawing;
}

// Drags over the editor are the window's: they reach the element's drag
// handlers through the window, and dropped content is never typed in.
gboolean ZepTextAreaView::OnDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                       guint time, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    GtkWidget* drawing = view->DrawingArea();
    gboolean handled = FALSE;
    int dx = x, dy = y;
    // The window's handler expects places in the drawing area's coordinates, hence the
    // translation. Without a drawing area the action 0 tells the source that nothing is taken
    // here.
    if (drawing && gtk_widget_translate_coordinates(widget, drawing, x, y, &dx, &dy))
        g_signal_emit_by_name(drawing, "drag-motion", context, dx, dy, time, &handled);
    else
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean ZepTextAreaView::OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                     guint time, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    GtkWidget* drawing = view->DrawingArea();
    gboolean handled = FALSE;
    int dx = x, dy = y;
    // When the drop is passed on, finishing it is left to the drawing area's handler; a drop with
    // nowhere to go is ended here, as failed and with nothing to delete at the source.
    if (drawing && gtk_widget_translate_coordinates(widget, drawing, x, y, &dx, &dy))
        g_signal_emit_by_name(drawing, "drag-drop", context, dx, dy, time, &handled);
    else
        gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void ZepTextAreaView::OnDragLeave(GtkWidget* widget, GdkDragContext* context, guint time,
                                  gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (GtkWidget* drawing = view->DrawingArea())
        g_signal_emit_by_name(drawing, "drag-leave", context, time);
}

bool ZepTextAreaView::PassesPressesThrough() const {
    // A read-only area without links takes no presses: they go to the
    // window's drawing beneath, so the widget can be dragged by it.
    bool visible = fOpacity > 0 && (!fOwner || fOwner->GetOpacity() >= 1);
    return !(fEditable && visible) && !fHandleLinks;
}

// Finds the whole link under a point given in widget coordinates. The results are character
// offsets with the end exclusive; both stay untouched when false is returned.
bool ZepTextAreaView::LinkRangeAt(double x, double y, int32_t& start, int32_t& end) const {
    int bx = 0, by = 0;
    gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(fText), GTK_TEXT_WINDOW_WIDGET,
                                          static_cast<int>(x), static_cast<int>(y), &bx, &by);
    GtkTextIter at;
    if (!gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(fText), &at, bx, by) ||
        !gtk_text_iter_has_tag(&at, fLinkTag))
        return false;
    GtkTextIter a = at, b = at;
    // At the first character of a link the iterator stays put: going back from there would reach
    // the toggle of something before it.
    if (!gtk_text_iter_starts_tag(&a, fLinkTag))
        gtk_text_iter_backward_to_tag_toggle(&a, fLinkTag);
    gtk_text_iter_forward_to_tag_toggle(&b, fLinkTag);
    start = gtk_text_iter_get_offset(&a);
    end = gtk_text_iter_get_offset(&b);
    return true;
}

// Works on the range kept in fPressedLinkStart and fPressedLinkEnd, so these must be set before it
// is called and reset only after. Offsets are kept rather than iterators, which a change to the
// buffer makes invalid.
void ZepTextAreaView::ShowLinkPressed(bool pressed) {
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(fBuffer, &a, fPressedLinkStart);
    gtk_text_buffer_get_iter_at_offset(fBuffer, &b, fPressedLinkEnd);
    if (pressed)
        gtk_text_buffer_apply_tag(fBuffer, fPressedLinkTag, &a, &b);
    else
        gtk_text_buffer_remove_tag(fBuffer, fPressedLinkTag, &a, &b);
}

// Answers the link only while it is coloured, that is while the pointer is over it; once the
// pointer has moved off, it gives an empty string. A start of -1 means that nothing is pressed.
std::string ZepTextAreaView::pressedLink() const {
    if (fPressedLinkStart < 0)
        return "";
    GtkTextIter a;
    gtk_text_buffer_get_iter_at_offset(fBuffer, &a, fPressedLinkStart);
    return gtk_text_iter_has_tag(&a, fPressedLinkTag) ? linkAt(fPressedLinkStart) : "";
}

gboolean ZepTextAreaView::OnPointer(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    // The editor lies over the whole window's drawing, but the area may be
    // drawn under other views: a press where one of those takes the pointer
    // goes to the window, and so does the rest of that press.
    if ((event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS ||
         event->type == GDK_3BUTTON_PRESS) &&
        view->fOwner) {
        // The event's root coordinates less the drawing window's origin give the place in that
        // window: a press at 500 with the origin at 420 lies at 80.
        GtkWidget* drawing = view->DrawingArea();
        GdkWindow* target = drawing ? gtk_widget_get_window(drawing) : nullptr;
        int ox = 0, oy = 0;
        if (target)
            gdk_window_get_origin(target, &ox, &oy);
        if (target &&
            view->fOwner->IsCoveredAt(ZFPoint(static_cast<float>(event->button.x_root - ox),
                                              static_cast<float>(event->button.y_root - oy))))
            view->fForwarding = true;
    }
    // Links of a read-only area (or any area with Super held) turn orange
    // while pressed and follow the pointer in and out; a press elsewhere on
    // a read-only area goes to the window.
    if (event->type == GDK_BUTTON_PRESS && event->button.button == 1 && view->fHandleLinks &&
        !view->fForwarding && (!view->fEditable || (event->button.state & GDK_SUPER_MASK))) {
        int32_t start = 0, end = 0;
        if (view->LinkRangeAt(event->button.x, event->button.y, start, end)) {
            view->fPressedLinkStart = start;
            view->fPressedLinkEnd = end;
            view->ShowLinkPressed(true);
            return TRUE;
        }
        // No link was hit. A read-only area gives the press to the window; an editable one, which
        // gets here with Super held, keeps it.
        view->fForwarding = !view->fEditable;
    }
    if (event->type == GDK_MOTION_NOTIFY && view->fPressedLinkStart >= 0) {
        int32_t start = 0, end = 0;
        // The start offset tells links apart, so sliding onto a different link does not colour the
        // pressed one.
        bool inside = view->LinkRangeAt(event->motion.x, event->motion.y, start, end) &&
                      start == view->fPressedLinkStart;
        view->ShowLinkPressed(inside);
        return TRUE;
    }
    // Read before the release clears it, so that the release itself still follows its press to the
    // window.
    bool forwarding = view->fForwarding;
    if (event->type == GDK_BUTTON_RELEASE)
        view->fForwarding = false;
    if ((!view->PassesPressesThrough() && !forwarding) || !view->fLayer)
        return FALSE;
    GtkWidget* drawing = view->DrawingArea();
    GdkWindow* target = drawing ? gtk_widget_get_window(drawing) : nullptr;
    if (!target)
        return FALSE;
    int ox = 0, oy = 0;
    gdk_window_get_origin(target, &ox, &oy);
    GdkEvent* copy = gdk_event_copy(event);
    // gdk_event_copy took a reference on the old window and gdk_event_free will drop one on
    // whichever window is set, so the references are exchanged along with the pointer.
    g_object_unref(copy->any.window);
    copy->any.window = GDK_WINDOW(g_object_ref(target));
    if (copy->type == GDK_MOTION_NOTIFY) {
        copy->motion.x = copy->motion.x_root - ox;
        copy->motion.y = copy->motion.y_root - oy;
    } else {
        copy->button.x = copy->button.x_root - ox;
        copy->button.y = copy->button.y_root - oy;
    }
    gtk_widget_event(drawing, copy);
    gdk_event_free(copy);
    return TRUE;
}

// One line means no wrapping and no scroll bar. The wish for a scroll bar is itself cleared, so
// after going back to several lines setScrollbar(true) is needed to show it.
void ZepTextAreaView::setLines(int32_t lines) {
    fLines = lines;
    if (lines == 1)
        fScrollbar = false;
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(fText),
                                lines == 1 ? GTK_WRAP_NONE : GTK_WRAP_WORD_CHAR);
    setScrollbar(fScrollbar);
    invalidateTextSize();
    resetBounds();
}

void ZepTextAreaView::setColumns(int32_t columns) {
    fColumns = columns;
    invalidateTextSize();
    resetBounds();
}

void ZepTextAreaView::setScrollbar(bool scrollbar) {
    fScrollbar = scrollbar && fLines != 1;
    // Hidden scroll bars still scroll: the caret stays in view.
    GtkPolicyType vertical = (fScrollbar && fOpacity > 0) ? GTK_POLICY_ALWAYS : GTK_POLICY_EXTERNAL;
    // With EXTERNAL no bar is drawn but the content may be wider than the view, which an unwrapped
    // single line needs. NEVER holds the text to the width of the view, where it wraps.
    GtkPolicyType horizontal = fLines == 1 ? GTK_POLICY_EXTERNAL : GTK_POLICY_NEVER;
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(fScroll), horizontal, vertical);
}

void ZepTextAreaView::setEditable(bool editable, bool takeFocus) {
    fEditable = editable;
    // Has to come before focus(), which does nothing while the text view cannot take the focus;
    // for the same reason takeFocus has no effect on a read-only area.
    UpdateInteractivity();
    // A shown area made editable takes the keyboard, ready for typing.
    if (takeFocus && fOpacity > 0)
        focus();
}

void ZepTextAreaView::setToolTip(const ZFString& text) {
    fToolTip = text;
    const char* tip = text.c_str();
    gtk_widget_set_tooltip_text(fScroll, (fOpacity > 0 && tip && *tip) ? tip : nullptr);
}

void ZepTextAreaView::setSpellcheck(bool spellcheck) {
    if (spellcheck == fSpellcheck)
        return;
    fSpellcheck = spellcheck;
    ApplySpellcheck();
}

void ZepTextAreaView::ApplySpellcheck() {
    GspellTextBuffer* buffer = gspell_text_buffer_get_from_gtk_text_buffer(fBuffer);
    if (fSpellcheck && !gspell_text_buffer_get_spell_checker(buffer)) {
        // The checker is made on first use: without a language asked for,
        // the user's own (from the locale), when a dictionary for it exists.
        const GspellLanguage* language =
            fSpellLanguage.empty() ? nullptr : gspell_language_lookup(fSpellLanguage.c_str());
        GspellChecker* checker = gspell_checker_new(language);
        gspell_text_buffer_set_spell_checker(buffer, checker);
        g_object_unref(checker);
    }
    gspell_text_view_set_inline_spell_checking(
        gspell_text_view_get_from_gtk_text_view(GTK_TEXT_VIEW(fText)), fSpellcheck);
    gtk_widget_queue_draw(fText);
}

// An unknown code is refused and the language in use stays. An empty code stands for the default
// language. If no checker exists yet, the code is only remembered and ApplySpellcheck uses it when
// it makes one.
bool ZepTextAreaView::setSpellcheckLanguage(const std::string& code) {
    const GspellLanguage* language = code.empty() ? nullptr : gspell_language_lookup(code.c_str());
    if (!code.empty() && !language)
        return false;
    fSpellLanguage = code;
    GspellTextBuffer* buffer = gspell_text_buffer_get_from_gtk_text_buffer(fBuffer);
    if (GspellChecker* checker = gspell_text_buffer_get_spell_checker(buffer))
        gspell_checker_set_language(checker, language);
    return true;
}

std::vector<std::string> ZepTextAreaView::misspeltWords() const {
    // The checker marks a misspelt word with a tag of its own that draws an
    // underline in a colour of its own; the area's tags (links, the style)
    // underline in the text's colour.
    std::vector<GtkTextTag*> marks;
    gtk_text_tag_table_foreach(
        gtk_text_buffer_get_tag_table(fBuffer),
        +[](GtkTextTag* tag, gpointer data) {
            gint underline = PANGO_UNDERLINE_NONE;
            gboolean set = FALSE, coloured = FALSE;
            g_object_get(tag, "underline", &underline, "underline-set", &set, "underline-rgba-set",
                         &coloured, nullptr);
            if (set && coloured && underline != PANGO_UNDERLINE_NONE)
                static_cast<std::vector<GtkTextTag*>*>(data)->push_back(tag);
        },
        &marks);
    std::vector<std::string> words;
    for (GtkTextTag* tag : marks) {
        GtkTextIter at;
        gtk_text_buffer_get_start_iter(fBuffer, &at);
        // A word at the very beginning of the text is caught by the first test; otherwise the
        // iterator moves to the next toggle. A toggle where a mark ends is passed over by the
        // continue.
        while (gtk_text_iter_starts_tag(&at, tag) ||
               gtk_text_iter_forward_to_tag_toggle(&at, tag)) {
            if (!gtk_text_iter_starts_tag(&at, tag))
                continue;
            GtkTextIter end = at;
            gtk_text_iter_forward_to_tag_toggle(&end, tag);
            gchar* word = gtk_text_iter_get_text(&at, &end);
            words.emplace_back(word ? word : "");
            g_free(word);
            at = end;
            if (gtk_text_iter_is_end(&at))
                break;
        }
    }
    return words;
}

void ZepTextAreaView::setHandleLinks(bool handle) {
    fHandleLinks = handle;
    MarkLinks();
}

// The marks are all taken off first and set anew, because text that has been edited may no longer
// be a link. In secure mode none are set, as the buffer holds only bullets.
void ZepTextAreaView::MarkLinks() {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(fBuffer, &start, &end);
    gtk_text_buffer_remove_tag(fBuffer, fLinkTag, &start, &end);
    if (!fHandleLinks || fSecure)
        return;
    std::string text = displayedText();
    for (const char* prefix : {"http://", "mailto:"}) {
        size_t pos = 0;
        while ((pos = text.find(prefix, pos)) != std::string::npos) {
            size_t stop = text.find_first_of(" \t\r\n\f\v", pos);
            if (stop == std::string::npos)
                stop = text.find_first_of(".,", pos + std::strlen(prefix));
            if (stop == std::string::npos)
                stop = text.size();
            GtkTextIter a, b;
            gtk_text_buffer_get_iter_at_offset(fBuffer, &a, CharCount(text.substr(0, pos)));
            gtk_text_buffer_get_iter_at_offset(fBuffer, &b, CharCount(text.substr(0, stop)));
            gtk_text_buffer_apply_tag(fBuffer, fLinkTag, &a, &b);
            pos = stop;
        }
    }
}

std::string ZepTextAreaView::linkAt(int32_t offset) const {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(fBuffer, &at, offset);
    if (!gtk_text_iter_has_tag(&at, fLinkTag))
        return "";
    GtkTextIter start = at, end = at;
    if (!gtk_text_iter_starts_tag(&start, fLinkTag))
        gtk_text_iter_backward_to_tag_toggle(&start, fLinkTag);
    gtk_text_iter_forward_to_tag_toggle(&end, fLinkTag);
    gchar* text = gtk_text_buffer_get_text(fBuffer, &start, &end, TRUE);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// True means that a link was hit, even when its scheme is not allowed and nothing is opened; the
// release is then used up all the same.
bool ZepTextAreaView::HandleLinkPress(double x, double y) {
    int bx = 0, by = 0;
    gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(fText), GTK_TEXT_WINDOW_WIDGET,
                                          static_cast<int>(x), static_cast<int>(y), &bx, &by);
    GtkTextIter at;
    if (!gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(fText), &at, bx, by))
        return false;
    std::string url = linkAt(gtk_text_iter_get_offset(&at));
    if (url.empty())
        return false;
    if (ZepLinkSchemeAllowed(url))
        ZFTextLink::Open(ZFString(url.c_str()));
    return true;
}

// The ends may come in either order and out of range: with 5 characters, (4, 2) selects 2 to 4 and
// (3, 99) selects 3 to 5. The pair (-1, -1) puts the caret after the text. The caret ends up at
// the higher end.
void ZepTextAreaView::setSelection(int32_t start, int32_t end) {
    int32_t length = gtk_text_buffer_get_char_count(fBuffer);
    if (start == -1 && end == -1)
        start = end = length;
    int32_t lo = std::clamp(std::min(start, end), 0, length);
    int32_t hi = std::clamp(std::max(start, end), 0, length);
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(fBuffer, &a, lo);
    gtk_text_buffer_get_iter_at_offset(fBuffer, &b, hi);
    gtk_text_buffer_select_range(fBuffer, &b, &a);
}

void ZepTextAreaView::getSelection(int32_t& start, int32_t& end) const {
    GtkTextIter a, b;
    gtk_text_buffer_get_selection_bounds(fBuffer, &a, &b);
    start = gtk_text_iter_get_offset(&a);
    end = gtk_text_iter_get_offset(&b);
}

void ZepTextAreaView::focus() {
    if (gtk_widget_get_can_focus(fText))
        gtk_widget_grab_focus(fText);
}

void ZepTextAreaView::blur() {
    GtkWidget* top = gtk_widget_get_toplevel(fText);
    if (GTK_IS_WINDOW(top) && gtk_window_get_focus(GTK_WINDOW(top)) == fText)
        gtk_window_set_focus(GTK_WINDOW(top), nullptr);
}

// Measures with a Pango layout and keeps the result for as long as its height is not 0. The text
// measured is the area's own or, with a column count, a row of digits: 12 columns give
// "012345678901". An empty sample becomes "N", so that there is a height to measure.
ZFSize ZepTextAreaView::getTextSize() {
    if (fTextSize.height != 0)
        return fTextSize;
    fTextSize = ZFSize(0, 0);
    std::string sample;
    if (fColumns == -1) {
        sample = displayedText();
    } else {
        for (int32_t i = 0; i < fColumns; ++i)
            sample += static_cast<char>('0' + i % 10);
    }
    if (sample.empty())
        sample = "N";
    PangoLayout* layout = gtk_widget_create_pango_layout(fText, sample.c_str());
    PangoFontDescription* font =
        pango_font_description_from_string((fFontName + " " + std::to_string(fFontSize)).c_str());
    pango_font_description_set_weight(font,
                                      (fStyleFlags & 1) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font,
                                     (fStyleFlags & 2) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, font);
    int width = 0, height = 0;
    // With a fixed height or a line count the text is not wrapped: the height is that of one line
    // times the count, so 3 lines of 17 pixels give 51, and a count below 1 gives one line.
    if (fMyBounds.size.height != -1 || fLines != -1) {
        pango_layout_get_pixel_size(layout, &width, &height);
        PangoLayout* line = pango_layout_copy(layout);
        pango_layout_set_text(line, "N", -1);
        int lineWidth = 0, lineHeight = 0;
        pango_layout_get_pixel_size(line, &lineWidth, &lineHeight);
        g_object_unref(line);
        fTextSize = ZFSize(static_cast<float>(width + 1),
                           static_cast<float>(fLines < 1 ? lineHeight : fLines * lineHeight));
    } else {
        int wrap = 0;
        if (fColumns == -1) {
            // The height is to follow the text, so lines wrap at the given width less 10: a width
            // of 200 wraps at 190. Without a width, wrap stays 0 and no wrapping is set.
            if (fMyBounds.size.width > 0)
                wrap = std::max(0, static_cast<int>(fMyBounds.size.width) - 10);
        } else {
            pango_layout_get_pixel_size(layout, &wrap, &height);
        }
        if (wrap > 0) {
            pango_layout_set_width(layout, wrap * PANGO_SCALE);
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        }
        pango_layout_get_pixel_size(layout, &width, &height);
        fTextSize = ZFSize(static_cast<float>(width), static_cast<float>(height));
    }
    if (fMyBounds.size.width != -1)
        fTextSize.width = fMyBounds.size.width;
    pango_font_description_free(font);
    g_object_unref(layout);
    return fTextSize;
}

// Works out the frame, where -1 in a bound means automatic: an origin of (-1, 5) and a size of
// (-1, 40), with a natural size of 120 by 17, give the frame (0, 5), 120 by 40. Neither side falls
// below 1.
void ZepTextAreaView::resetBounds() {
    ZFSize natural = getTextSize();
    float w = fMyBounds.size.width == -1 ? natural.width : fMyBounds.size.width;
    float h = fMyBounds.size.height == -1 ? natural.height : fMyBounds.size.height;
    if (fMarkedText)
        h += 2;
    if (h != fPreviousHeight && fOwner)
        fOwner->InvalidateSize();
    fPreviousHeight = h;
    ZFRect frame(fMyBounds.origin.x == -1 ? 0 : fMyBounds.origin.x,
                 fMyBounds.origin.y == -1 ? 0 : fMyBounds.origin.y, std::max(w, 1.0f),
                 std::max(h, 1.0f));
    if (frame == fFrame)
        return;
    fFrame = frame;
    gtk_widget_set_size_request(fScroll, ToolkitLength(frame.size.width),
                                ToolkitLength(frame.size.height));
    if (fLayer && gtk_widget_get_parent(fScroll) == GTK_WIDGET(fLayer))
        gtk_fixed_move(fLayer, fScroll, ToolkitCoordinate(frame.origin.x),
                       ToolkitCoordinate(frame.origin.y));
}

// gtk_get_current_event hands over a copy that must be freed, or null when no event is being
// handled. The kind is overwritten, because the event behind an edit need not be a key: a paste
// with the middle mouse button is reported as a key press too.
ZFEvent ZepTextAreaView::CurrentEvent(int kind) const {
    GdkEvent* native = gtk_get_current_event();
    ZFEvent event = ZepEventFromGdk(native);
    if (native)
        gdk_event_free(native);
    event.fKind = kind;
    return event;
}

// Decides over one edit, given in character offsets, before it takes place. True lets the buffer
// carry it out. False means either that the owner refused it, with fRejectKeyPress set while
// KeyPress ran, or that the area is secure and the edit was made in fRealText; the caller then has
// to stop the signal and, in the second case, show new bullets.
bool ZepTextAreaView::ShouldChange(int32_t start, int32_t end, const std::string& replacement,
                                   int32_t& caretAfter) {
    fRejectKeyPress = false;
    if (fOwner)
        fOwner->KeyPress(*this, CurrentEvent(ZFEvent::kKeyPress));
    if (fRejectKeyPress) {
        if (fOwner)
            fOwner->SetText(ZFString(getText().c_str()));
        return false;
    }
    // Taken before the edit and once per user action, since OnBeginUserAction sets the flag. A
    // refused edit does not get here and leaves the flag for the next one.
    if (fSnapshotPending) {
        GtkTextIter caret;
        gtk_text_buffer_get_iter_at_mark(fBuffer, &caret, gtk_text_buffer_get_insert(fBuffer));
        fUndo.push_back(Snapshot{getText(), gtk_text_iter_get_offset(&caret)});
        fSnapshotPending = false;
    }
    if (!fSecure)
        return true;
    // With "abc" behind three bullets, typing x at 1 makes "axbc" and caretAfter 2. Offsets
    // counted in the bullets fit the real text and are turned into bytes here.
    size_t a = ByteOffset(fRealText, start), b = ByteOffset(fRealText, end);
    fRealText.replace(a, b - a, replacement);
    if (fOwner)
        fOwner->SetText(ZFString(fRealText.c_str()));
    caretAfter = start + CharCount(replacement);
    return false;
}

void ZepTextAreaView::OnInsertText(GtkTextBuffer* buffer, GtkTextIter* location, gchar* text,
                                   gint len, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    if (view->fInternalChange)
        return;
    int32_t at = gtk_text_iter_get_offset(location);
    std::string replacement(text, len < 0 ? std::strlen(text) : static_cast<size_t>(len));
    int32_t caret = at;
    if (view->ShouldChange(at, at, replacement, caret))
        return;
    g_signal_stop_emission_by_name(buffer, "insert-text");
    if (view->fSecure && !view->fRejectKeyPress) {
        // Replaces the whole buffer, which moves the caret and invalidates iterators; hence the
        // caret is placed again here and location is renewed below.
        view->ShowSecure();
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(buffer, &iter, caret);
        gtk_text_buffer_place_cursor(buffer, &iter);
    }
    // The caller goes on with this iterator: it must stay valid.
    gtk_text_buffer_get_iter_at_mark(buffer, location, gtk_text_buffer_get_insert(buffer));
}

void ZepTextAreaView::OnDeleteRange(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end,
                                    gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    if (view->fInternalChange)
        return;
    int32_t a = gtk_text_iter_get_offset(start), b = gtk_text_iter_get_offset(end);
    int32_t caret = std::min(a, b);
    if (view->ShouldChange(std::min(a, b), std::max(a, b), "", caret))
        return;
    g_signal_stop_emission_by_name(buffer, "delete-range");
    if (view->fSecure && !view->fRejectKeyPress) {
        view->ShowSecure();
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(buffer, &iter, caret);
        gtk_text_buffer_place_cursor(buffer, &iter);
    }
    // Both iterators are given back valid and equal, as after a deletion, because the caller goes
    // on using them.
    gtk_text_buffer_get_iter_at_mark(buffer, start, gtk_text_buffer_get_insert(buffer));
    *end = *start;
}

void ZepTextAreaView::OnBeginUserAction(GtkTextBuffer*, gpointer self) {
    // One undo step per user action (a paste over a selection is a deletion
    // and an insertion).
    static_cast<ZepTextAreaView*>(self)->fSnapshotPending = true;
}

void ZepTextAreaView::OnChanged(GtkTextBuffer* buffer, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    // 12 is the underline bit 4 and the strikethrough bit 8 together. Newly typed text may lack
    // the tag, so it is spread over the whole text again.
    if (view->fStyleFlags & 12) {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gtk_text_buffer_apply_tag(buffer, view->fStyleTag, &start, &end);
    }
    if (view->fHandleLinks)
        view->MarkLinks();
    view->invalidateTextSize();
    view->resetBounds();
}

bool ZepTextAreaView::undo() {
    if (fUndo.empty())
        return false;
    Snapshot last = fUndo.back();
    fUndo.pop_back();
    // setText changes the buffer under fInternalChange, so that undoing records no new step. The
    // caret is set last, as replacing the text moves it.
    setText(last.text);
    if (fOwner)
        fOwner->SetText(ZFString(getText().c_str()));
    setSelection(last.caret, last.caret);
    return true;
}

// Like paste, cut and selectAll, this raises the text view's own key-binding signal, so pasted and
// cut text passes through OnInsertText and OnDeleteRange as typing does. In secure mode copying
// yields bullets, since the buffer holds nothing else.
void ZepTextAreaView::copy() {
    g_signal_emit_by_name(fText, "copy-clipboard");
}

void ZepTextAreaView::paste() {
    g_signal_emit_by_name(fText, "paste-clipboard");
}

void ZepTextAreaView::cut() {
    g_signal_emit_by_name(fText, "cut-clipboard");
}

void ZepTextAreaView::selectAll() {
    g_signal_emit_by_name(fText, "select-all", TRUE);
}

gboolean ZepTextAreaView::OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    // The editing keys work with Control as well as Super, even though a
    // widget has no Edit menu to carry them.
    if (event->state & (GDK_CONTROL_MASK | GDK_SUPER_MASK)) {
        // Lower case makes the keys work with Shift or caps lock too. These branches return before
        // onKeyDown is run.
        switch (gdk_keyval_to_lower(event->keyval)) {
        case GDK_KEY_c:
            view->copy();
            return TRUE;
        case GDK_KEY_v:
            view->paste();
            return TRUE;
        case GDK_KEY_x:
            view->cut();
            return TRUE;
        case GDK_KEY_a:
            view->selectAll();
            return TRUE;
        case GDK_KEY_z:
            view->undo();
            return TRUE;
        default:
            break;
        }
    }
    // Shift+Tab puts no text into the buffer, so ShouldChange will not report it; the owner's
    // KeyPress is called here instead.
    if (event->keyval == GDK_KEY_ISO_Left_Tab && view->fOwner) {
        view->fRejectKeyPress = false;
        view->fOwner->KeyPress(*view, view->CurrentEvent(ZFEvent::kKeyPress));
    }
    // Calling the class handler directly lets the toolkit deal with the key before onKeyDown runs.
    // The TRUE at the end then keeps the signal from running that class handler a second time.
    GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget);
    if (klass->key_press_event)
        klass->key_press_event(widget, event);
    if (view->fOwner)
        view->fOwner->RunHandler("onKeyDown", ZepEventFromGdk(reinterpret_cast<GdkEvent*>(event)));
    // Keys stay with the editor: the window must not route them again.
    return TRUE;
}

gboolean ZepTextAreaView::OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    if (view->fOwner)
        view->fOwner->RunHandler("onKeyUp", ZepEventFromGdk(reinterpret_cast<GdkEvent*>(event)));
    return FALSE;
}

gboolean ZepTextAreaView::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    if (view->fOwner)
        view->fOwner->BecomeFocus();
    return FALSE;
}

gboolean ZepTextAreaView::OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    if (view->fOwner)
        view->fOwner->ResignFocus();
    return FALSE;
}

gboolean ZepTextAreaView::OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    if (view->fPressedLinkStart >= 0 && event->button == 1) {
        // A pressed link opens when the release is over it.
        int32_t start = 0, end = 0;
        bool inside =
            view->LinkRangeAt(event->x, event->y, start, end) && start == view->fPressedLinkStart;
        // The colour is taken off while the range is still known; only then are the offsets reset.
        view->ShowLinkPressed(false);
        view->fPressedLinkStart = view->fPressedLinkEnd = -1;
        if (inside)
            view->HandleLinkPress(event->x, event->y);
        return TRUE;
    }
    // Editable areas take presses for the caret; links follow only a press on
    // a read-only area, or one made with Super held.
    bool command = (event->state & GDK_SUPER_MASK) != 0;
    if (event->button != 1 || !view->fHandleLinks || (view->fEditable && !command))
        return FALSE;
    return view->HandleLinkPress(event->x, event->y) ? TRUE : FALSE;
}

// Only the beginning and the end of a composition matter: resetBounds adds 2 to the height while
// one is under way, so further keys within it change nothing here.
void ZepTextAreaView::OnPreeditChanged(GtkTextView*, gchar* preedit, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    bool marked = preedit && *preedit;
    if (marked == view->fMarkedText)
        return;
    view->fMarkedText = marked;
    view->invalidateTextSize();
    view->resetBounds();
}

bool ZepTextAreaView::showsCapsLockGlyph() const {
    return fSecure && fKeymap && gdk_keymap_get_caps_lock_state(fKeymap) &&
           gtk_widget_has_focus(fText);
}

gboolean ZepTextAreaView::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    if (!view->showsCapsLockGlyph())
        return FALSE;
    // The caps-lock sign at the right edge, over the background colour.
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, "\xE2\x87\xAA");
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    int x = gtk_widget_get_allocated_width(widget) - w;
    // The background goes down first, so that bullets under the sign are covered as far as that
    // background is opaque.
    if (view->fBgOpacity > 0) {
        cairo_set_source_rgba(cr, Component(view->fBgRed) / 255.0,
                              Component(view->fBgGreen) / 255.0, Component(view->fBgBlue) / 255.0,
                              view->fBgOpacity);
        cairo_rectangle(cr, x, 0, w, h);
        cairo_fill(cr);
    }
    cairo_set_source_rgba(cr, Component(view->fRed) / 255.0, Component(view->fGreen) / 255.0,
                          Component(view->fBlue) / 255.0, view->fOpacity);
    cairo_move_to(cr, x, 0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return FALSE;
}

void ZepTextAreaView::OnKeymapState(GdkKeymap*, gpointer self) {
    auto* view = static_cast<ZepTextAreaView*>(self);
    // The sign shows in secure mode only, so other areas need no redraw. The redraw invalidates
    // the editor's window, which reaches the owner through OnEditorInvalidated.
    if (view->fSecure)
        gtk_widget_queue_draw(view->fText);
}
