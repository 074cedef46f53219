#include "ZepProgramAdapters.h"

#include "ZFWidgetWindow.h"
#include "ZepJSProgramObject.h"
#include "ZepJSTimer.h"
#include "ZepJSView.h"
#include "ZepJSWindow.h"

namespace {

// Names and handlers are the wrapper's own.
template <class Base> class ScriptBacked : public Base {
public:
    explicit ScriptBacked(const ZRK::SmartPtr<ZepJSObject>& object)
        : fObject(ZepJSProgramObject::Make(object)) {}
    ZFString GetObjectName() const override { return fObject->GetObjectName(); }
    void SetObjectName(const ZFString& name) override { fObject->SetObjectName(name); }
    ZepJSObject* GetScriptObject() const override { return fObject->GetScriptObject(); }
    bool HasHandler(const ZFString& name) override { return fObject->HasHandler(name); }
    void AddHandler(const ZFString& name, const ZFString& text, const ZFString& file,
                    int line) override {
        fObject->AddHandler(name, text, file, line);
    }
    void MoveHandler(const ZFString& name, ZepProgramObject* target) override {
        fObject->MoveHandler(name, target);
    }
    void SetLazyReference(const ZFString& property, const ZFString& global) override {
        fObject->SetLazyReference(property, global);
    }

private:
    ZRK::SmartPtr<ZepJSProgramObject> fObject;
};

// A filed window or timer keeps its script object alive, so it is never
// collected (and never takes itself out of the program) while filed.
class ProgramWindow : public ScriptBacked<ZepProgramWindow> {
public:
    explicit ProgramWindow(const ZRK::SmartPtr<ZepJSWindow>& window)
        : ScriptBacked(window), fWindow(window) {
        fWindow->Root();
    }
    ~ProgramWindow() override { fWindow->Unroot(); }
    // The main window keeps its geometry under the store's main key and its
    // positions under its position name; a window without a name saves
    // and restores nothing, so an unnamed main window is "!!main!!".
    void MarkAsMainWindow(const ZFString& positionName) override {
        if (auto* native = dynamic_cast<ZFWidgetWindow*>(fWindow->GetWindow())) {
            native->SetIsMainWindow(true);
            native->SetName(positionName);
        }
    }
    ZFString GetTitle() const override { return fWindow->GetTitle(); }
    void SetVisible(bool visible) override { fWindow->SetVisible(visible); }

private:
    ZRK::SmartPtr<ZepJSWindow> fWindow;
};

class ProgramTimer : public ScriptBacked<ZepProgramTimer> {
public:
    explicit ProgramTimer(const ZRK::SmartPtr<ZepJSTimer>& timer)
        : ScriptBacked(timer), fTimer(timer) {
        fTimer->Root();
    }
    ~ProgramTimer() override { fTimer->Unroot(); }
    ZFString GetID() const override { return fTimer->GetID(); }
    void Pause() override { fTimer->GetTimer()->Pause(); }
    void Resume() override { fTimer->GetTimer()->Resume(); }

private:
    ZRK::SmartPtr<ZepJSTimer> fTimer;
};

class ProgramView : public ScriptBacked<ZepProgramView> {
public:
    explicit ProgramView(const ZRK::SmartPtr<ZepJSObject>& object) : ScriptBacked(object) {}
    // The program's reference keeps the wrapper; a view that was let go of
    // since (its script object finalised) waits for no window.
    bool IsFinalized() const override {
        auto* view = dynamic_cast<ZepJSView*>(GetScriptObject());
        return view && !view->IsPendingPlacement();
    }
    bool HasParentView() const override {
        auto* view = dynamic_cast<ZepJSView*>(GetScriptObject());
        return view && view->GetView() && view->GetView()->GetParent();
    }
    void SetWindow(ZepProgramWindow* window) override {
        ZepJSObject* target = window ? window->GetScriptObject() : nullptr;
        if (target && target->AcceptsChildren())
            target->AddChild(GetScriptObject());
    }
};

// A view a script made without a window: its script object stays alive
// while the program holds it, so that it still reaches the main window when
// no script variable refers to it any more.
class HeldProgramView : public ProgramView {
public:
    explicit HeldProgramView(const ZRK::SmartPtr<ZepJSObject>& object)
        : ProgramView(object), fHeld(object) {
        fHeld->Root();
    }
    ~HeldProgramView() override { fHeld->Unroot(); }

private:
    ZRK::SmartPtr<ZepJSObject> fHeld;
};

} // namespace

ZRK::SmartPtr<ZepProgramWindow> ZepMakeProgramWindow(const ZRK::SmartPtr<ZepJSWindow>& window) {
    return window ? ZRK::SmartPtr<ZepProgramWindow>(new ProgramWindow(window)) : nullptr;
}

ZRK::SmartPtr<ZepProgramTimer> ZepMakeProgramTimer(const ZRK::SmartPtr<ZepJSTimer>& timer) {
    return timer ? ZRK::SmartPtr<ZepProgramTimer>(new ProgramTimer(timer)) : nullptr;
}

ZRK::SmartPtr<ZepProgramView> ZepMakeProgramView(const ZRK::SmartPtr<ZepJSObject>& object) {
    return object ? ZRK::SmartPtr<ZepProgramView>(new ProgramView(object)) : nullptr;
}

ZRK::SmartPtr<ZepProgramView> ZepMakeHeldProgramView(const ZRK::SmartPtr<ZepJSObject>& object) {
    return object ? ZRK::SmartPtr<ZepProgramView>(new HeldProgramView(object)) : nullptr;
}
