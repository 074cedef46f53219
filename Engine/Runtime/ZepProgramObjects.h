// The script objects of a widget as its program and description loader see
// them. The classes behind them (windows, views, timers, hot keys, the widget
// object) live in the script bindings and are built by the object builders;
// the runtime only names them, hands them handlers and looks them up, so it
// reaches them through these small interfaces. Every object is reference
// counted: the program's maps and the loader's lists hold one reference each.
#pragma once

#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

class ZepJSObject;

class ZepProgramObject : public ZRK::Retainable {
public:
    ~ZepProgramObject() override = default;

    virtual ZFString GetObjectName() const = 0;
    // Sets the name and clears the generated mark.
    virtual void SetObjectName(const ZFString& name) = 0;

    // The script core's wrapper behind the object; null for objects that
    // are not script objects.
    virtual ZepJSObject* GetScriptObject() const { return nullptr; }

    // Handlers: a property holding script text or a function. The defaults
    // serve objects that take no handlers.
    virtual bool HasHandler(const ZFString& /*name*/) { return false; }
    // A non-empty text becomes the handler, remembered with its file and line
    // when the file is not empty; an empty text only drops that record.
    virtual void AddHandler(const ZFString& /*name*/, const ZFString& /*text*/,
                            const ZFString& /*file*/, int /*line*/) {}
    // Moves the handler of that name, when there is one, to the other object.
    virtual void MoveHandler(const ZFString& /*name*/, ZepProgramObject* /*target*/) {}
    // The property refers to the global of that name, read when first used.
    virtual void SetLazyReference(const ZFString& /*property*/, const ZFString& /*global*/) {}
};

class ZepProgramWindow : public ZepProgramObject {
public:
    // Marks the native window as the widget's main window and names the key
    // under which its position is saved.
    virtual void MarkAsMainWindow(const ZFString& positionName) = 0;
    virtual ZFString GetTitle() const = 0;
    virtual void SetVisible(bool visible) = 0;
};

// A view that a script made without a window.
class ZepProgramView : public ZepProgramObject {
public:
    // The script object was finalised: the view is no longer the script's.
    virtual bool IsFinalized() const = 0;
    virtual bool HasParentView() const = 0;
    // Puts the view into the root view of the window.
    virtual void SetWindow(ZepProgramWindow* window) = 0;
};

class ZepProgramTimer : public ZepProgramObject {
public:
    virtual ZFString GetID() const = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

class ZepProgramHotKey : public ZepProgramObject {
public:
    virtual ZFString GetID() const = 0;
    // The registration number of the system hot key; -1 when unregistered.
    virtual int GetRegistrationNumber() const = 0;
};
