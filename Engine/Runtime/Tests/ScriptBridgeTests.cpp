// The loader over real script objects: scripts run in a real script context,
// actions and handlers land on wrapper objects of the script core, and the
// widget object's mouse handlers move to the main window's script object.
#include "ProgramFakes.h"
#include "RuntimeTestSupport.h"
#include "ScriptTestSupport.h"

#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZFWidgetDocument.h"
#include "ZepDescriptionLoader.h"
#include "ZepJSProgramObject.h"
#include "ZepScriptElements.h"

namespace {

// A main window whose script object is a gadget.
class GadgetWindow : public ZepProgramWindow {
public:
    // The window keeps no name of its own: it reads and writes the gadget's, so both show the same
    // name after a rename from either side.
    explicit GadgetWindow(const ZRK::SmartPtr<ZepJSGadget>& gadget) : fGadget(gadget) {}
    ZFString GetObjectName() const override { return fGadget->GetName(); }
    void SetObjectName(const ZFString& name) override { fGadget->SetName(name); }
    // Hands out a plain pointer; the reference in fGadget keeps the gadget alive for as long as
    // the window exists.
    ZepJSObject* GetScriptObject() const override { return fGadget.get(); }
    void MarkAsMainWindow(const ZFString&) override {}
    ZFString GetTitle() const override { return ZFString(); }
    void SetVisible(bool) override {}

private:
    ZRK::SmartPtr<ZepJSGadget> fGadget;
};

// The fixture is also the scripting side of the widget context. Load passes it to SetScripting, so
// scripts met during a load come back to EvaluateScript, and the widget's script object comes from
// MakeWidgetObject.
class BridgeTest : public ScriptTest, public ZepWidgetScripting {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        host.allowCustom = true; // the gadget has no rows for widget events
    }
    void TearDown() override {
        // The gadget reference and the widget context, which points back at this fixture, go
        // before the base takes down the script side they rely on.
        fWidgetGadget = nullptr;
        widgetContext.reset();
        ScriptTest::TearDown();
    }
    // The result is dropped, so a script that throws does not stop the load here. File and line go
    // along so that the error text can name them.
    void EvaluateScript(const ZFString& text, const ZFString& file, int line) override {
        (void)context->EvaluateScript(text, file.c_str(), static_cast<unsigned>(line));
    }
    ZRK::SmartPtr<ZepProgramObject> MakeWidgetObject() override {
        // Publishing under the name "widget" is what lets scripts reach it as a global. The
        // reference is kept because the host gets only a plain pointer and the tests query the
        // gadget later.
        fWidgetGadget = PublishedGadget("widget");
        host.widget = fWidgetGadget.get();
        return ZepJSProgramObject::Make(fWidgetGadget);
    }
    // Runs a whole load from disk: "lib.js" in files becomes B.widget/Contents/lib.js beside
    // B.zep. It uses EXPECT, since ASSERT needs a function returning void; callers assert the
    // returned result instead.
    ZepLoadResult Load(const std::string& zep, const std::map<std::string, std::string>& files) {
        std::string bundle = dir.Path("B.widget");
        WriteFile(bundle + "/Contents/B.zep", zep);
        for (const auto& f : files)
            WriteFile(bundle + "/Contents/" + f.first, f.second);
        widget = ZFWidget::Make(ZFString(bundle.c_str()));
        EXPECT_EQ(widget->Open(), 0);
        widgetContext = std::make_unique<ZFWidgetContext>(widget, false);
        // Must come before the description is loaded, because the load itself runs scripts.
        widgetContext->SetScripting(this);
        ZFString text, required;
        EXPECT_TRUE(widget->LoadZepFile(text));
        return ZepLoadWidgetDescription(loader, text, ZFString("B.zep"), widgetContext.get(),
                                        ZFString("4.5"), required, false);
    }

    // Members are destroyed in reverse order, so the folder outlasts the widget opened from it.
    ScratchFolder dir;
    ZRK::SmartPtr<ZFWidget> widget;
    std::unique_ptr<ZFWidgetContext> widgetContext;
    ZepDescriptionLoader loader;
    ZRK::SmartPtr<ZepJSGadget> fWidgetGadget;
};

} // namespace

TEST_F(BridgeTest, ScriptsActionsAndHandlersOnScriptObjects) {
    ASSERT_EQ(Load("<widget minimumVersion=\"3.0\">\n"
                   "<script>var before = typeof widget;</script>\n"
                   "<script src=\"lib.js\"/>\n"
                   "<action trigger=\"onload\">started = true;</action>\n"
                   "<action trigger=\"onMouseUp\" javascript=\"up()\"/>\n"
                   "</widget>",
                   {{"lib.js", "function tick() { return 'ticked'; }"}}),
              kZepLoadOK);
    EXPECT_EQ(EvalToString("before"), "object"); // the widget object exists first
    EXPECT_EQ(EvalToString("tick()"), "ticked");
    // The trigger was spelled "onload", yet the handler is found as onLoad.
    EXPECT_EQ(EvalToString("widget.onLoad"), "started = true;");
    ZFString file;
    int line = 0;
    ASSERT_TRUE(fWidgetGadget->GetHandlerSource(ZFString("onLoad"), file, line));
    EXPECT_EQ(Text(file), "B.zep");
    // The action is the fourth line of the description, after the widget tag and two script
    // elements.
    EXPECT_EQ(line, 4);
    EXPECT_TRUE(widgetContext->FindEventHandler(nullptr, ZFString("onMouseUp")));
    EXPECT_FALSE(widgetContext->FindEventHandler(nullptr, ZFString("onIdle")));

    // A handler by reference names the global function, read when first used.
    ZRK::SmartPtr<ZepJSGadget> g = PublishedGadget("g");
    ZRK::SmartPtr<ZepJSProgramObject> object = ZepJSProgramObject::Make(g);
    ZRK::SmartPtr<ZFXMLDoc> doc;
    bool strict = false;
    // The handler element is the root of this small document, so GetDocumentElement returns it
    // directly.
    ASSERT_EQ(ZepParseDescription(ZFString("<onPoke function=\"tick\">ignored()</onPoke>"),
                                  ZFString("x.zep"), doc, strict)
                  .code,
              ZFXMLError::kNoError);
    EXPECT_TRUE(
        ZepReadHandlerText(loader, object.get(), ZFString("onPoke"), doc->GetDocumentElement()));
    // The function attribute wins over the element's text: tick from lib.js answers, and ignored()
    // is not called.
    EXPECT_EQ(EvalToString("g.onPoke()"), "ticked");
}

TEST_F(BridgeTest, WidgetMouseHandlersMoveToTheMainWindow) {
    ASSERT_EQ(Load("<widget minimumVersion=\"3.0\">"
                   "<action trigger=\"onMouseUp\">up()</action>"
                   "<action trigger=\"onIdle\">idle()</action></widget>",
                   {}),
              kZepLoadOK);
    // No main window during the load: the handlers stay on the widget.
    EXPECT_EQ(EvalToString("widget.onMouseUp"), "up()");

    ZRK::SmartPtr<ZepJSGadget> main = PublishedGadget("main");
    widgetContext->AddWindow(ZFString("main"), ZRK::SmartPtr<GadgetWindow>(new GadgetWindow(main)));
    // Adding the window is followed by this explicit call, after which the handler is expected on
    // the window's object.
    widgetContext->WireEventHandlers();
    // Moved, not copied: onMouseUp is gone from the widget, while onIdle, which is no mouse
    // handler, stays.
    EXPECT_EQ(EvalToString("typeof widget.onMouseUp"), "undefined");
    EXPECT_EQ(EvalToString("main.onMouseUp"), "up()");
    EXPECT_EQ(EvalToString("widget.onIdle"), "idle()");
    ZFString file;
    int line = 0;
    // The handler's source file travels with it.
    EXPECT_TRUE(main->GetHandlerSource(ZFString("onMouseUp"), file, line));
    EXPECT_EQ(Text(file), "B.zep");
}

TEST_F(BridgeTest, AScriptThatThrowsIsReportedAndTheLoadGoesOn) {
    ASSERT_EQ(Load("<widget minimumVersion=\"3.0\">\n"
                   "<script>var before = 1; throw new Error('boom');</script>\n"
                   "<script>var after = before + 1;</script>\n"
                   "<action trigger=\"onLoad\">started()</action>\n"
                   "</widget>",
                   {}),
              kZepLoadOK);
    // The first script set before to 1 ahead of its throw, and that value survives: 1 + 1 gives 2.
    EXPECT_EQ(EvalToString("after"), "2");
    EXPECT_EQ(EvalToString("widget.onLoad"), "started()");
    // Reported by the script context with the description's name and line.
    std::vector<std::string> errors = ErrorTexts();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "boom (B.zep: Line 2)");
    EXPECT_TRUE(widgetContext->IsLoaded());
}
