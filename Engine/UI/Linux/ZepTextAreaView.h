// The native side of a text area: a GTK text editor in a scrolled window,
// placed over the widget window at the element's frame. Unlike other element
// views the editor itself shows and edits the text; the element hears of
// every typed change first and may veto it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "ZFGeometry.h"
#include "ZFString.h"

class ZFEvent;
class ZepTextAreaView;
class ZepWindow;

// What the editor needs of the text-area element that owns it.
class ZepTextAreaOwner {
public:
    virtual ~ZepTextAreaOwner() = default;
    // Runs "onKeyPress"; a handler that rejects the key calls
    // setRejectKeyPress(true) on the view before this returns.
    virtual void KeyPress(ZepTextAreaView& view, const ZFEvent& event) = 0;
    // The element's idea of its text (the true text with secure entry).
    virtual void SetText(const ZFString& text) = 0;
    virtual void BecomeFocus() = 0;
    virtual void ResignFocus() = 0;
    // Runs the owner's handler of that name ("onKeyDown", "onKeyUp", ...).
    virtual void RunHandler(const char* name, const ZFEvent& event) = 0;
    // 0..255.
    virtual int32_t GetOpacity() = 0;
    virtual void InvalidateSize() = 0;
    // The editor's picture changed (typing, the caret, a selection, a
    // scroll): the window draws the area again.
    virtual void NeedsDisplay() {}
    // Whether another view of the window lies above the area at a window
    // point and takes the pointer there: a press there is that view's.
    virtual bool IsCoveredAt(const ZFPoint& windowPt) {
        (void)windowPt;
        return false;
    }
};

// True for the only addresses a link in a text area may open: http, https
// and mailto. Other schemes would let a widget start any URL handler.
bool ZepLinkSchemeAllowed(const std::string& url);
// Hands an address to the desktop's handler for its scheme; the caller
// checks the scheme first.
void ZepShowURI(const std::string& url);

// How the editor lines its paragraphs up.
enum class ZepTextJustification : int32_t { kLeft = 0, kCenter = 1, kRight = 2, kFill = 3 };

class ZepTextAreaView {
public:
    explicit ZepTextAreaView(ZepTextAreaOwner* owner);
    ~ZepTextAreaView();
    ZepTextAreaView(const ZepTextAreaView&) = delete;
    ZepTextAreaView& operator=(const ZepTextAreaView&) = delete;

    // The scrolled window (the area) and the editor inside it.
    GtkWidget* widget() const { return fScroll; }
    GtkWidget* textView() const { return fText; }
    void setOwner(ZepTextAreaOwner* owner) { fOwner = owner; }

    // Puts the area over the window's drawing, on the given layer.
    void placeIn(GtkFixed* layer);
    // Puts the area on the text layer of a native window; with no window, or
    // one without a text layer, takes it out of wherever it is. Whether it
    // was placed.
    bool placeInWindow(ZepWindow* window);
    // Shows the area once: from then on a window that shows all it holds
    // leaves it alone, so a hidden editor stays hidden.
    void showOnItsOwn();
    void setHidden(bool hidden);
    void setJustification(ZepTextJustification justification);
    // Asks for the area to be drawn again.
    void queueDraw();
    // Paints the editor's picture at the context's origin, in the context's
    // transform (the window draws it among the other views; on screen the
    // editor paints nothing itself). Nothing while the editor is not shown
    // in a window.
    void drawInto(cairo_t* cr);

    // x, y in the parent; a width or height of -1 sizes the area to its text.
    void setMyBounds(const ZFRect& bounds);
    const ZFRect& myBounds() const { return fMyBounds; }
    // The frame given to the area by the last re-size.
    const ZFRect& frame() const { return fFrame; }

    // The text (the true text with secure entry), as UTF-8.
    std::string getText() const;
    void setText(const std::string& text);
    void setSecure(bool secure);
    bool isSecure() const { return fSecure; }
    // What the editor shows (bullets with secure entry).
    std::string displayedText() const;

    void setFont(const std::string& family, int32_t size);
    // Flags: 1 bold, 2 italic, 4 underline, 8 strikethrough.
    void setStyle(int32_t flags);
    void setColor(int32_t r, int32_t g, int32_t b);
    void setBgColor(int32_t r, int32_t g, int32_t b);
    // 0..1.
    void setOpacity(float opacity);
    void setBgOpacity(float opacity);
    float opacity() const { return fOpacity; }
    void setLines(int32_t lines);
    void setColumns(int32_t columns);
    void setScrollbar(bool scrollbar);
    bool scrollbar() const { return fScrollbar; }
    // Made editable by a script, a shown area takes the keyboard; an area
    // shown again only regains its editing (takeFocus false).
    void setEditable(bool editable, bool takeFocus = true);
    bool isEditable() const { return fEditable; }
    void setToolTip(const ZFString& text);
    void setHandleLinks(bool handle);
    // Continuous spell checking: misspelt words are underlined as typed.
    void setSpellcheck(bool spellcheck);
    bool spellcheck() const { return fSpellcheck; }
    // The checker's language (a dictionary code such as "en_US"); empty
    // for the user's own. Whether a dictionary for it exists.
    bool setSpellcheckLanguage(const std::string& code);
    // Words the checker marks as misspelt now, in text order.
    std::vector<std::string> misspeltWords() const;
    // Character offsets; (-1, -1) puts the caret at the end. The selection
    // runs from the lower to the higher offset.
    void setSelection(int32_t start, int32_t end);
    void getSelection(int32_t& start, int32_t& end) const;

    // The owner's veto of the key press being handled.
    void setRejectKeyPress(bool reject) { fRejectKeyPress = reject; }

    void focus();
    void blur();

    // The natural size from the text, lines and columns; cached until the
    // next change that can alter it.
    ZFSize getTextSize();
    void invalidateTextSize() { fTextSize = ZFSize(0, 0); }
    void resetBounds();

    // Secure entry marks a focused area while Caps Lock is on.
    bool showsCapsLockGlyph() const;

    // The editing commands that Control (or Super) with C, V, X, A and Z give.
    void copy();
    void paste();
    void cut();
    void selectAll();
    bool undo();
    size_t undoDepth() const { return fUndo.size(); }

    // The link that starts at or covers a character offset ("" for none).
    std::string linkAt(int32_t offset) const;
    // The link shown pressed (the pointer is down on it and over it), or "".
    std::string pressedLink() const;

private:
    struct Snapshot {
        std::string text;
        int32_t caret;
    };

    static void OnInsertText(GtkTextBuffer* buffer, GtkTextIter* location, gchar* text, gint len,
                             gpointer self);
    static void OnDeleteRange(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end,
                              gpointer self);
    static void OnBeginUserAction(GtkTextBuffer* buffer, gpointer self);
    static void OnChanged(GtkTextBuffer* buffer, gpointer self);
    static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean OnKeyRelease(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean OnFocusIn(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean OnFocusOut(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static void OnPreeditChanged(GtkTextView* view, gchar* preedit, gpointer self);
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static void OnKeymapState(GdkKeymap* keymap, gpointer self);
    static void OnLayerDestroy(GtkWidget* layer, gpointer self);
    static gboolean OnScreenDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static void OnEditorRealize(GtkWidget* widget, gpointer self);
    static void OnEditorInvalidated(GdkWindow* window, cairo_region_t* region);
    static void OnScrolled(GtkAdjustment* adjustment, gpointer self);
    void EditorChanged();
    void ApplySpellcheck();
    void ForgetLayer();

    // Whether the owner lets the change go ahead; secure entry applies it to
    // the true text itself and answers false.
    bool ShouldChange(int32_t start, int32_t end, const std::string& replacement,
                      int32_t& caretAfter);
    void SetBufferText(const std::string& text);
    void ShowSecure();
    void ApplyColors();
    void ApplyFont();
    void UpdateInteractivity();
    bool PassesPressesThrough() const;
    bool LinkRangeAt(double x, double y, int32_t& start, int32_t& end) const;
    void ShowLinkPressed(bool pressed);
    GtkWidget* DrawingArea() const;
    static gboolean OnDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 guint time, gpointer self);
    static gboolean OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               guint time, gpointer self);
    static void OnDragLeave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
    static gboolean OnPointer(GtkWidget* widget, GdkEvent* event, gpointer self);
    void MarkLinks();
    bool HandleLinkPress(double x, double y);
    ZFEvent CurrentEvent(int kind) const;

    ZepTextAreaOwner* fOwner;
    GtkWidget* fScroll;
    GtkWidget* fText;
    GtkTextBuffer* fBuffer;
    GtkCssProvider* fCss;
    GtkTextTag* fLinkTag;
    GtkTextTag* fStyleTag;
    GtkTextTag* fPressedLinkTag;
    int32_t fPressedLinkStart = -1;
    int32_t fPressedLinkEnd = -1;
    bool fForwarding = false;
    // Set while the window draws the editor's picture: the only time the
    // editor's widgets paint.
    bool fDrawingPicture = false;
    bool fSpellcheck = false;
    std::string fSpellLanguage;
    GtkFixed* fLayer = nullptr;
    GdkKeymap* fKeymap = nullptr;

    std::string fRealText;
    bool fSecure = false;
    std::string fFontName = "Arial";
    int32_t fFontSize = 12;
    int32_t fStyleFlags = 0;
    ZFRect fMyBounds{-1, -1, -1, -1};
    ZFRect fFrame{0, 0, 0, 0};
    int32_t fRed = 0, fGreen = 0, fBlue = 0;
    int32_t fBgRed = 255, fBgGreen = 255, fBgBlue = 255;
    float fOpacity = 1.0f;
    float fBgOpacity = 0.0f;
    ZFSize fTextSize{0, 0};
    int32_t fLines = -1;
    int32_t fColumns = -1;
    bool fScrollbar = true;
    bool fEditable = true;
    bool fHandleLinks = false;
    ZFString fToolTip;
    bool fMarkedText = false;
    bool fRejectKeyPress = false;
    float fPreviousHeight = 0;
    bool fInternalChange = false;
    bool fSnapshotPending = false;
    std::vector<Snapshot> fUndo;
};
