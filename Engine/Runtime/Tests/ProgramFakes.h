// Doubles of the script objects, the script context and the object builders
// for the program and loader tests, and a recorder of a context's log lines.
#pragma once

#include "ZFWidgetContext.h"
#include "ZepDescriptionLoader.h"
#include "ZepProgram.h"

#include <map>
#include <string>
#include <vector>

// Stands in for what a program and a loader talk to, and keeps what they hand over in public
// fields that tests read directly. FakeBuilders is given elements one at a time, makes plain
// windows and views from them, and puts the windows into the loader's context. FakeScripting asks
// the same context for its windows whenever a script arrives, so a test can tell what had been
// loaded by then. LogRecorder hangs on a context's logger through a static callback. No script is
// run and nothing is drawn.
struct FakeHandler {
    std::string text;
    std::string file;
    int line = 0;
};

class FakeObject : public ZepProgramObject {
public:
    ZFString GetObjectName() const override { return fName; }
    void SetObjectName(const ZFString& name) override { fName = name; }
    bool HasHandler(const ZFString& name) override { return handlers.count(name.c_str()) != 0; }
    void AddHandler(const ZFString& name, const ZFString& text, const ZFString& file,
                    int line) override {
        // Empty text adds nothing and leaves an earlier handler of that name in place. FakeWindow
        // has no such check and stores empty text too.
        if (text.empty())
            return;
        handlers[name.c_str()] = {text.c_str(), file.c_str(), line};
    }
    void MoveHandler(const ZFString& name, ZepProgramObject* target) override {
        auto it = handlers.find(name.c_str());
        if (it == handlers.end())
            return;
        // The handler is copied first because erasing destroys the entry the iterator points to.
        // Erasing before adding also lets an object be its own target without losing the handler.
        FakeHandler h = it->second;
        handlers.erase(it);
        target->AddHandler(name, ZFString(h.text.c_str()), ZFString(h.file.c_str()), h.line);
    }
    void SetLazyReference(const ZFString& property, const ZFString& global) override {
        // Only the two names are noted. Nothing looks up the global, so a test checks the link and
        // not its result.
        lazy[property.c_str()] = global.c_str();
    }

    std::map<std::string, FakeHandler> handlers;
    std::map<std::string, std::string> lazy;

private:
    ZFString fName;
};

class FakeWindow : public ZepProgramWindow {
public:
    ZFString GetObjectName() const override { return fName; }
    void SetObjectName(const ZFString& name) override { fName = name; }
    bool HasHandler(const ZFString& name) override { return handlers.count(name.c_str()) != 0; }
    void AddHandler(const ZFString& name, const ZFString& text, const ZFString& file,
                    int line) override {
        handlers[name.c_str()] = {text.c_str(), file.c_str(), line};
    }
    void MarkAsMainWindow(const ZFString& positionName) override {
        // This stays empty until the window is made the main one, so tests take an empty value to
        // mean that it never was.
        mainPosition = positionName.c_str();
    }
    ZFString GetTitle() const override { return ZFString(title.c_str()); }
    void SetVisible(bool v) override { visible = v; }

    std::map<std::string, FakeHandler> handlers;
    std::string mainPosition;
    std::string title;
    bool visible = false;

private:
    ZFString fName;
};

class FakeView : public ZepProgramView {
public:
    ZFString GetObjectName() const override { return fName; }
    void SetObjectName(const ZFString& name) override { fName = name; }
    bool IsFinalized() const override { return finalized; }
    bool HasParentView() const override { return hasParent; }
    // The window is kept as a bare pointer and not retained, so the test must hold it for as long
    // as it looks at this field.
    void SetWindow(ZepProgramWindow* w) override { window = w; }

    bool finalized = false;
    bool hasParent = false;
    ZepProgramWindow* window = nullptr;

private:
    ZFString fName;
};

class FakeTimer : public ZepProgramTimer {
public:
    // The name and the ID are separate: a program files timers under the name, while scripts' IDs
    // may repeat. No time passes here; pausing only sets a flag.
    FakeTimer(const char* name, const char* id) : fName(name), fID(id) {}
    ZFString GetObjectName() const override { return fName; }
    void SetObjectName(const ZFString& name) override { fName = name; }
    ZFString GetID() const override { return fID; }
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    bool paused = false;

private:
    ZFString fName;
    ZFString fID;
};

class FakeHotKey : public ZepProgramHotKey {
public:
    FakeHotKey(const char* name, const char* id, int number)
        : fName(name), fID(id), fNumber(number) {}
    ZFString GetObjectName() const override { return fName; }
    void SetObjectName(const ZFString& name) override { fName = name; }
    ZFString GetID() const override { return fID; }
    // The number is fixed by the test and nothing is registered with the system, so a lookup by
    // number can be tried without a real key press.
    int GetRegistrationNumber() const override { return fNumber; }

private:
    ZFString fName;
    ZFString fID;
    int fNumber;
};

struct EvaluatedScript {
    std::string text;
    std::string file;
    int line = 0;
    size_t windowsSeen = 0; // windows the program held when the script ran
};

class FakeScripting : public ZepWidgetScripting {
public:
    explicit FakeScripting(ZFWidgetContext* context) : fContext(context) {}
    void EvaluateScript(const ZFString& text, const ZFString& file, int line) override {
        // The windows are counted at the moment the script arrives. A script handed over before
        // the second window was added records 1, which is how tests see the order of loading.
        std::vector<ZRK::SmartPtr<ZepProgramWindow>> windows;
        fContext->GetWindows(windows);
        scripts.push_back({text.c_str(), file.c_str(), line, windows.size()});
    }
    ZRK::SmartPtr<ZepProgramObject> MakeWidgetObject() override {
        // The widget object is kept here as well as returned, so a test can inspect its handlers
        // later. Another call replaces it.
        widget = ZRK::SmartPtr<FakeObject>(new FakeObject);
        widget->SetObjectName(ZFString("widget"));
        return widget;
    }
    std::vector<EvaluatedScript> scripts;
    ZRK::SmartPtr<FakeObject> widget;

private:
    ZFWidgetContext* fContext;
};

// Builds windows (named by their "name" attribute), views for image and
// text elements, frames that name scroll bars, and scroll bars; records the
// other builders' calls by element name.
class FakeBuilders : public ZepDescriptionBuilders {
public:
    void AddWindow(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        calls.push_back("window");
        ZRK::SmartPtr<FakeWindow> window(new FakeWindow);
        // The window goes in under its name attribute and is not named here; the program gives it
        // its final name, an automatic one if the attribute is empty.
        loader.context->AddWindow(node->GetAttribute(ZFString("name")), window);
    }
    void AddHotKey(ZepDescriptionLoader&, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        calls.push_back(node->GetName().c_str());
    }
    void AddPreference(ZepDescriptionLoader&, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        calls.push_back(node->GetName().c_str());
    }
    void AddAboutBox(ZepDescriptionLoader&, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        calls.push_back(node->GetName().c_str());
    }
    void AddPrefGroup(ZepDescriptionLoader&, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        calls.push_back(node->GetName().c_str());
    }
    void AddTimer(ZepDescriptionLoader&, const ZRK::SmartPtr<ZFXMLNode>& node) override {
        calls.push_back(node->GetName().c_str());
    }
    ZRK::SmartPtr<ZepProgramView> AddWindowContent(ZepDescriptionLoader& loader,
                                                   const ZRK::SmartPtr<ZFXMLNode>& node) override {
        ZFString name = node->GetName();
        // Any other element returns null before it is recorded, so calls lists only the content
        // that led to a view.
        if (name != ZFString("image") && name != ZFString("text") && name != ZFString("frame") &&
            name != ZFString("scrollbar"))
            return nullptr;
        calls.push_back(name.c_str());
        ZRK::SmartPtr<FakeView> view(new FakeView);
        // The name must be set before the branches below, because a scroll bar is filed under it.
        view->SetObjectName(node->GetAttribute(ZFString("name")));
        if (name == ZFString("frame")) {
            // A frame knows its scroll bar only by name. The name is handed to the loader as a
            // binding, and the pair comes back through SetScrollBar. Just the vertical attribute
            // is read, and a frame without it makes no binding.
            ZFString bar = node->GetAttribute(ZFString("vScrollBar"));
            if (!bar.empty())
                ZepAddScrollBarBinding(loader, view, true, bar);
        } else if (name == ZFString("scrollbar")) {
            loader.scrollBarsByName.emplace(view->GetObjectName(), view);
        }
        views.push_back(view);
        return view;
    }
    void AddSystemPrefGroup(ZepDescriptionLoader&) override { calls.push_back("system-group"); }
    bool NeedsGeneralPrefGroup(ZepDescriptionLoader&) override { return needsGeneral; }
    void AddGeneralPrefGroup(ZepDescriptionLoader&, const ZFString& title, int order) override {
        generalTitle = title.c_str();
        generalOrder = order;
    }
    void SetScrollBar(const ZRK::SmartPtr<ZepProgramObject>& frame, bool vertical,
                      const ZRK::SmartPtr<ZepProgramObject>& bar) override {
        // A pair becomes one line of text: frame "f" with vertical bar "s" gives "f v s", so tests
        // can compare the bindings as strings.
        bound.push_back(std::string(frame->GetObjectName().c_str()) + (vertical ? " v " : " h ") +
                        bar->GetObjectName().c_str());
    }

    std::vector<std::string> calls;
    std::vector<ZRK::SmartPtr<FakeView>> views;
    std::vector<std::string> bound;
    bool needsGeneral = false;
    std::string generalTitle;
    int generalOrder = 0;
};

struct LogLine {
    int type;
    std::string text;
};

// Keeps every line that reaches the context's logger.
class LogRecorder {
public:
    explicit LogRecorder(ZFWidgetContext& context) {
        // The logger keeps this object's address, so a recorder must not be moved or copied, and
        // must live as long as lines can still arrive.
        context.GetLogger()->SetLogReporter(&Record, this);
    }
    std::vector<LogLine> lines;
    // The whole line must match here, whereas Count looks for a part of it.
    bool Has(const std::string& text) const {
        for (const LogLine& l : lines) {
            if (l.text == text)
                return true;
        }
        return false;
    }
    size_t Count(const std::string& part) const {
        size_t n = 0;
        // Each comparison adds 0 or 1, so a line that holds the part twice still counts once.
        for (const LogLine& l : lines)
            n += l.text.find(part) != std::string::npos;
        return n;
    }

private:
    // A static member has no object of its own; the recorder comes back through refcon, which the
    // constructor set to this.
    static void Record(ZFLogger::LogType type, const ZFString& text, void* refcon) {
        static_cast<LogRecorder*>(refcon)->lines.push_back({type, text.c_str()});
    }
};
