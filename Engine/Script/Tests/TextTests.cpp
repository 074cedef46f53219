// The Text and TextArea script classes over real views: rows read and written
// from scripts, the words of scrolling, truncation and anchoring, shadows as
// copies, background colours keeping their alpha, the blocking animations,
// selection calls, and the behaviours that older and newer widgets see.
#include <gtk/gtk.h>

#include "ScriptTestSupport.h"
#include "ZFImage.h"
#include "ZFWindow.h"
#include "ZepAboutBoxWindow.h"
#include "ZepJSArgs.h"
#include "ZepJSButton.h"
#include "ZepJSText.h"
#include "ZepJSTextArea.h"
#include "ZepTextAreaView.h"

namespace {

// The flag set the newer widgets run with here. The side-by-side test sets it against 0, which
// stands for a widget with none of these flags.
constexpr uint32_t kVersion4 = 0x1 | 0x8 | 0x40 | 0x200 | 0x800;

// Common ground for the tests on script objects backed by real views. A test states the widget's
// compatibility flags, drives the object through script text, then takes the native wrapper out of
// the script to look at the view behind it.
class TextScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        // GTK has to be running before any view is built. A failed assertion here returns before
        // the script context exists, and gtest then skips the test body.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ScriptTest::SetUp();
    }
    // Call this before the script creates the objects under test, since their defaults, such as
    // the type of style, depend on the flags.
    void Start(uint32_t compatibility) { host.compatibility = compatibility; }

    // Evaluates a variable name and unwraps the native object behind it. The result is null when
    // evaluation fails or gives a non-object. The local root ends with this call, so the script
    // variable must go on holding the object while the pointer is in use.
    template <class T> T* Wrapper(const char* name) {
        JS::RootedValue v(cx);
        if (!context->EvaluateScript(ZFString(name), "t.js", 1, &v) || !v.isObject())
            return nullptr;
        return T::FromObject(&v.toObject());
    }
    // Looks for the text anywhere inside a logged error, so callers can leave out whatever
    // surrounds the message.
    bool Logged(const std::string& text) const {
        for (const std::string& e : ErrorTexts())
            if (e.find(text) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace

TEST_F(TextScriptTest, TextRowsReachTheViewAndReadBack) {
    Start(kVersion4);
    EXPECT_EQ(EvalToString("var t = new Text(); t.data = 'Hello'; t.text"), "Hello");
    auto* text = Wrapper<ZepJSText>("t");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetTextView()->GetText(), "Hello");
    EXPECT_EQ(EvalToString("t.font = 'DejaVu Serif, Arial'; t.font"), "DejaVu Serif, Arial");
    // The size loses its fraction, 18.4 becoming 18, and comes back as a number. The typeof prefix
    // is there because plain text could not tell 18 from '18'.
    EXPECT_EQ(EvalToString("t.size = 18.4; typeof t.size + t.size"), "number18");
    EXPECT_EQ(EvalToString("t.color = '#ff0000'; t.color"), "#FF0000");
    // Both spellings reach the same value.
    EXPECT_EQ(EvalToString("t.colour"), "#FF0000");
    // The word is matched without regard to case and read back in lower case; the view holds it as
    // a number, 2 for center.
    EXPECT_EQ(EvalToString("t.truncation = 'CENTER'; t.truncation"), "center");
    EXPECT_EQ(text->GetTextView()->GetTruncation(), 2);
    // An unknown truncation word resets the value to none. Scrolling and anchorStyle differ: they
    // keep their earlier value and log an error.
    EXPECT_EQ(EvalToString("t.truncation = 'bogus'; t.truncation"), "none");
    EXPECT_EQ(EvalToString("t.wrap = 'false'; t.wrap"), "false");
    // The string 'true' is stored as a real boolean, which the typeof prefix proves.
    EXPECT_EQ(EvalToString("t.wrap = 'true'; typeof t.wrap + t.wrap"), "booleantrue");
    EXPECT_EQ(EvalToString("t.tracking = 3; t.tracking"), "3");
    // A text that was given no name gets one beginning with "text"; rfind at position 0 is a plain
    // starts-with test.
    EXPECT_EQ(std::string(text->GetName().c_str()).rfind("text", 0), 0u);
}

TEST_F(TextScriptTest, ScrollingAndAnchorWordsWithTheirLoggedErrors) {
    Start(kVersion4);
    EXPECT_EQ(EvalToString("var t = new Text(); t.scrolling = 'Right'; t.scrolling"), "right");
    // Input case is ignored, yet the value reads back in its own mixed-case spelling.
    EXPECT_EQ(EvalToString("t.scrolling = 'AUTOLEFT'; t.scrolling"), "autoLeft");
    // The refused word leaves autoLeft from the line above in place, and the log quotes the word
    // as written.
    EXPECT_EQ(EvalToString("t.scrolling = 'sideways'; t.scrolling"), "autoLeft");
    EXPECT_TRUE(Logged("'sideways' is not a valid scrolling value"));
    EXPECT_EQ(EvalToString("t.anchorStyle = 'TOPLEFT'; t.anchorStyle"), "topLeft");
    EXPECT_EQ(EvalToString("t.anchorStyle = 'middle'; t.anchorStyle"), "topLeft");
    EXPECT_TRUE(Logged("'middle' is not a valid anchor style"));
    EXPECT_EQ(EvalToString("t.anchorStyle = 'baseline'; t.anchorStyle"), "baseline");
}

TEST_F(TextScriptTest, BackgroundColourKeepsItsAlphaAndOpacityClamps) {
    Start(kVersion4);
    EXPECT_EQ(EvalToString("var t = new Text(); t.bgOpacity = 300; t.bgOpacity"), "255");
    // A #rrggbb colour carries no alpha, so the 128 set just before survives the change of colour.
    EXPECT_EQ(EvalToString("t.bgOpacity = 128; t.bgColor = '#102030'; t.bgOpacity"), "128");
    // An rgba colour does replace the alpha: 0.5 of 255 is 127.5, and the fraction is dropped. The
    // unreadable colour after it leaves that 127 alone.
    EXPECT_EQ(EvalToString("t.bgColor = 'rgba(1,2,3,0.5)'; t.bgOpacity"), "127");
    EXPECT_EQ(EvalToString("t.bgColor = 'not a colour'; t.bgOpacity"), "127");
    // A text area takes the alpha as given.
    EXPECT_EQ(EvalToString("var a = new TextArea(); a.bgOpacity = 300; a.bgOpacity"), "300");
}

TEST_F(TextScriptTest, ShadowsAreCopiedInAndOut) {
    Start(kVersion4);
    EXPECT_EQ(EvalToString("var t = new Text(); String(t.shadow)"), "null");
    // The assignment takes a copy: hOffset is 2 when the shadow is assigned, so changing s to 9
    // afterwards must not show through t.shadow.
    EXPECT_EQ(EvalToString("var s = new Shadow(); s.hOffset = 2; s.vOffset = 3;"
                           "t.shadow = s; s.hOffset = 9; t.shadow.hOffset"),
              "2");
    auto* text = Wrapper<ZepJSText>("t");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetTextView()->GetTextShadow().offset.x, 2);
    // Two reads give the same script object, so a getter that built a new wrapper each time would
    // fail here.
    EXPECT_EQ(EvalToString("t.shadow === t.shadow"), "true");
    // A wrong type throws, and the text of the exception has no "Error:" in front. Scripts that
    // compare the message depend on that exact form.
    EXPECT_EQ(EvalToString("try { t.shadow = 5; 'none' } catch (e) { String(e) }"),
              "shadow: Wrong type passed. Got number, expected Shadow.");
    // Null is the one non-Shadow value accepted in this test. It removes the shadow, which the
    // view records as kind 0.
    EXPECT_EQ(EvalToString("t.shadow = null; String(t.shadow)"), "null");
    EXPECT_EQ(text->GetTextView()->GetTextShadow().kind, 0);
}

TEST_F(TextScriptTest, ConstructorsTakeOnlyAWindow) {
    Start(kVersion4);
    // The message names the script type that was passed, so a number and a string are both tried,
    // one on each class.
    EXPECT_EQ(EvalToString("try { new Text(5); 'none' } catch (e) { String(e) }"),
              "Text constructor: Invalid parameter type (number instead of Window)");
    EXPECT_EQ(EvalToString("try { new TextArea('w'); 'none' } catch (e) { String(e) }"),
              "TextArea constructor: Invalid parameter type (string instead of Window)");
}

TEST_F(TextScriptTest, SlideFadeAndMoveBlockUntilDone) {
    Start(kVersion4);
    // With no arguments slide does nothing and returns null. The width and height set here are
    // what the offsets below are worked out from.
    EXPECT_EQ(EvalToString("var t = new Text(); t.data = 'x'; t.width = 100; t.height = 20;"
                           "String(t.slide())"),
              "null");
    // The 50 acts as a percentage of each side: half of the width 100 gives x -50, and half of the
    // height 20 gives y -10. The call returns once the slide is over, so the offsets can be read
    // straight away.
    EXPECT_EQ(EvalToString("t.slide('upleft', 50, 1)"), "0");
    auto* text = Wrapper<ZepJSText>("t");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetTextView()->GetSlideOffset().x, -50);
    EXPECT_EQ(text->GetTextView()->GetSlideOffset().y, -10);
    // Words are matched in their exact case.
    EXPECT_EQ(EvalToString("t.slide('reset'); t.slide('Up', 50, 1)"), "0");
    EXPECT_EQ(text->GetTextView()->GetSlideOffset().y, 0);
    // The opacity ends on the second argument, the target. A call with one argument is too short
    // and returns null.
    EXPECT_EQ(EvalToString("t.fade(255, 0, 1); t.opacity"), "0");
    EXPECT_EQ(EvalToString("String(t.fade(1))"), "null");
    EXPECT_EQ(EvalToString("t.moveTo(30, 40, 1); [t.hOffset, t.vOffset].join()"), "30,40");
}

// Runs the same script under both flag sets in one context. Each round assigns new objects to t
// and a, so nothing carries over from the round before.
TEST_F(TextScriptTest, StyleAndAnchorOfOlderAndNewerWidgetsSideBySide) {
    struct Case {
        uint32_t compatibility;
        const char* styleType; // typeof t.style
        const char* styleRead; // after t.style = 'bold italic' (older) or untouched
    };
    // A null styleRead marks the newer widgets, where style is an object and the string checks are
    // skipped.
    const Case cases[] = {
        {0, "string", "bold;italic"},
        {kVersion4, "object", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compatibility);
        Start(c.compatibility);
        EXPECT_EQ(EvalToString("var t = new Text(); t.data = 'Hg'; typeof t.style"), c.styleType);
        if (c.styleRead) {
            // Style words are read in any case and come back in lower case, joined by semicolons.
            EXPECT_EQ(EvalToString("t.style = 'Bold Italic'; t.style"), c.styleRead);
            EXPECT_EQ(EvalToString("t.style = 'plain'; t.style"), "none");
        }
        // Both anchor the first baseline on vOffset unless told otherwise.
        EXPECT_EQ(EvalToString("t.anchorStyle"), "baseline");
        auto* text = Wrapper<ZepJSText>("t");
        ASSERT_NE(text, nullptr);
        // vOffset is set while the baseline is the anchor. Changing to topLeft must then place the
        // top edge of the frame on that same 40.
        EXPECT_EQ(EvalToString("t.vOffset = 40; t.anchorStyle = 'topLeft'; t.anchorStyle"),
                  "topLeft");
        EXPECT_EQ(text->GetTextView()->GetFrame().origin.y, 40);
        // The text area's font style row: style before 4.0, fontStyle always.
        EXPECT_EQ(EvalToString("var a = new TextArea(); a.fontStyle = 'condensed italic';"
                               "a.fontStyle"),
                  "italic;condensed");
        EXPECT_EQ(EvalToString("typeof a.style"), c.styleType);
    }
}

TEST_F(TextScriptTest, TextAreaRowsSelectionAndKeyVeto) {
    Start(kVersion4);
    EXPECT_EQ(EvalToString("var a = new TextArea(); a.data = 'hello world'; a.text"),
              "hello world");
    // The two numbers are joined as text after the type name, so "number", 3 and 20 make
    // number320.
    EXPECT_EQ(EvalToString("a.lines = 3; a.columns = 20; typeof a.lines + a.lines + a.columns"),
              "number320");
    // A Text would give #FF0000 for the same assignment.
    EXPECT_EQ(EvalToString("a.color = 'red'; a.color"), "red"); // as written
    EXPECT_EQ(EvalToString("a.editable = 'no'; a.editable"), "false");
    EXPECT_EQ(EvalToString("a.secure = 'yes'; a.secure"), "true");
    // Turns secure off and editing back on for the selection and typing steps below, and shows
    // that a thumb colour nobody has set reads as null.
    EXPECT_EQ(EvalToString("a.secure = false; a.editable = true; String(a.thumbColor)"), "null");
    auto* area = Wrapper<ZepJSTextArea>("a");
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->GetTextArea()->IsEditable());
    // Selection: two arguments select, any other count only reads.
    EXPECT_EQ(EvalToString("a.select(0, 5)"), "hello");
    EXPECT_EQ(EvalToString("a.select()"), "hello");
    EXPECT_EQ(EvalToString("a.select(1)"), "hello");
    // With two arguments the call changes nothing, so the selection is still there for the next
    // line, where one argument replaces "hello".
    EXPECT_EQ(EvalToString("a.replaceSelection('a', 'b'); a.text"), "hello world");
    EXPECT_EQ(EvalToString("a.replaceSelection('howdy'); a.text"), "howdy world");
    // The handlers run in order; a veto from onKeyPress refuses the change.
    EXPECT_EQ(EvalToString("var log = [];"
                           "a.onKeyPress = function() { log.push('press'); a.rejectKeyPress(); };"
                           "a.onKeyDown = function() { log.push('down'); };"
                           "a.onGainFocus = function() { log.push('gain'); };"
                           "a.onLoseFocus = function() { log.push('lose'); };"
                           "a.editable = false; a.editable = false; a.editable = true;"
                           "log.join()"),
              "lose,gain");
    // The test goes down to the GTK buffer because assigning data from a script is not typing, and
    // the veto applies to typed changes.
    ZepTextAreaView* native = area->GetTextArea()->GetNativeTextArea();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(native->textView()));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // A typed change goes through the editor's user-action path.
    gtk_text_buffer_insert_interactive(buffer, &end, "!", 1, TRUE);
    EXPECT_EQ(EvalToString("a.text"), "howdy world");
    // Only the press is logged: text was inserted without a key event, so onKeyDown had no reason
    // to run.
    EXPECT_EQ(EvalToString("log.join()"), "lose,gain,press");
    // Without the handler nothing calls rejectKeyPress, so the same insertion now has to succeed.
    EXPECT_EQ(EvalToString("a.onKeyPress = null; log = []; a.text"), "howdy world");
    // GTK iterators become invalid when the buffer changes, so the end is fetched again before the
    // second insertion.
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert_interactive(buffer, &end, "!", 1, TRUE);
    EXPECT_EQ(EvalToString("a.text"), "howdy world!");
}

namespace {

// A small real window to host the button, so that mouse events can take the window's own routing.
class ButtonWindow : public ZFWindow {
public:
    static ButtonWindow* Make() {
        auto* w = new ButtonWindow;
        // The native window is created first, and the size is set on it afterwards.
        w->CreateNativeWindow();
        w->SetWidth(200);
        w->SetHeight(100);
        return w;
    }
};

} // namespace

TEST_F(TextScriptTest, PushButtonFromAScriptClicksOnce) {
    Start(kVersion4);
    // The button's pictures are loaded from this folder, so it is named before the button is made.
    ZepSetImageResourcesDirectory(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources"));
    auto button = ZepJSButton::Make(cx);
    ASSERT_TRUE(button);
    JS::RootedObject global(cx, context->GetGlobal());
    JS::RootedValue object(cx, JS::ObjectValue(*button->GetScriptObject()));
    // The button is built natively, so it has to be published as the global b before the scripts
    // below can reach it.
    ASSERT_TRUE(JS_SetProperty(cx, global, "b", object));
    EXPECT_EQ(EvalToString("b.title = 'Go'; b.title"), "Go");
    // A null title becomes empty text and not the word "null"; the brackets make the empty string
    // visible.
    EXPECT_EQ(EvalToString("b.title = null; '[' + b.title + ']'"), "[]");
    EXPECT_EQ(EvalToString("b.title = 'Done'; var clicks = 0;"
                           "b.onClick = function() { ++clicks; }; b.hOffset = 10;"
                           "b.vOffset = 10; typeof b.title"),
              "string");
    EXPECT_EQ(button->GetClassName(), "Button");
    ZFImageButton* view = button->GetButton();
    // The engine's three-part pictures, stretched to the title.
    ASSERT_TRUE(view->GetNormalImages());
    EXPECT_EQ(view->GetNormalImages()->GetNaturalSize().height, 22);
    EXPECT_EQ(view->GetTitleView()->GetColor(), ZFColor(255, 255, 255, 255));

    ButtonWindow* window = ButtonWindow::Make();
    window->GetRootView()->AddSubview(view);
    // Layout has to run before the frame is read, since the click point is worked out from the
    // frame.
    window->GetRootView()->LayoutTree();
    ZFRect frame = view->GetFrame();
    EXPECT_EQ(frame.size.height, 22);
    // The middle of the button: half its width across, and 11 down, half of the height of 22.
    ZFPoint inside(frame.origin.x + frame.size.width / 2, frame.origin.y + 11);
    ZFEvent down(ZFEvent::kMouseDown, inside, inside);
    down.fClickCount = 1;
    // A press alone only changes the state. The click is counted when the release arrives over the
    // same button.
    window->RouteMouse(down, ZFWindow::kRoutePress);
    EXPECT_EQ(view->GetState(), ZFImageButton::kPressed);
    ZFEvent up(ZFEvent::kMouseUp, inside, inside);
    up.fClickCount = 1;
    window->RouteMouse(up, ZFWindow::kRouteRelease);
    EXPECT_EQ(EvalToString("clicks"), "1");
    // The button came from the script wrapper and not from the window, so it is taken out before
    // the window closes.
    view->RemoveFromSuperview();
    window->Close();
}

// Turns a filled about object into a window and checks the placing of its text, then closes it
// with a click.
TEST_F(TextScriptTest, WidgetAboutBoxFromItsAboutObject) {
    ZepObjAboutBox about;
    about.AddImage(ZFString("AboutBox-1.png"));
    ZepAboutText line;
    line.data = ZFString("By us");
    line.size = 12;
    line.hOffset = 20;
    line.vOffset = 30;
    about.AddText(line);
    // Turns an image name into a full path. It captures nothing, so it can be passed as a plain
    // function; the null handed over with it is the unused second argument.
    auto resolve = [](const ZFString& path, void*) {
        return ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources/") + path;
    };
    ZFAboutBoxWindow* box = ZepCreateAboutBox(about, resolve, nullptr);
    ASSERT_NE(box, nullptr);
    // The text line is the one item on the first page; the image does not count as an item.
    ASSERT_EQ(box->GetFirstPageItems().size(), 1u);
    EXPECT_EQ(box->GetFirstPageItems()[0]->GetPosition(), ZFPoint(20, 30));
    box->MouseDown(ZFPoint(5, 5), ZFPoint(5, 5));
    box->MouseUp(ZFPoint(5, 5), ZFPoint(5, 5)); // one page: the click closes it
    ZepObjAboutBox empty;
    // An about object with neither images nor texts gives no window, so callers must expect null.
    EXPECT_EQ(ZepCreateAboutBox(empty, nullptr, nullptr), nullptr);
}
