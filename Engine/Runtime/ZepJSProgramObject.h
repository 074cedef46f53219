// The program's view of a script object of the script core: its name and
// handlers are the wrapper's own. The program and the loader hold script
// objects through ZepProgramObject, so a wrapper class need not derive from
// it (both are reference counted); this adapter holds one reference to the
// wrapper instead, which keeps it alive as long as the program holds it.
#pragma once

#include "ZRKSmartPtr.h"
#include "ZepJSObject.h"
#include "ZepProgramObjects.h"

class ZepJSProgramObject : public ZepProgramObject {
public:
    explicit ZepJSProgramObject(const ZRK::SmartPtr<ZepJSObject>& object);
    ~ZepJSProgramObject() override;
    static ZRK::SmartPtr<ZepJSProgramObject> Make(const ZRK::SmartPtr<ZepJSObject>& object);

    ZepJSObject* GetScriptObject() const override { return fObject.get(); }

    ZFString GetObjectName() const override;
    void SetObjectName(const ZFString& name) override;
    bool HasHandler(const ZFString& name) override;
    void AddHandler(const ZFString& name, const ZFString& text, const ZFString& file,
                    int line) override;
    // Only to an object with a script object; others take nothing.
    void MoveHandler(const ZFString& name, ZepProgramObject* target) override;
    void SetLazyReference(const ZFString& property, const ZFString& global) override;

private:
    ZRK::SmartPtr<ZepJSObject> fObject;
};
