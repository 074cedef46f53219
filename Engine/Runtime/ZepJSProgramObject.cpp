/*
 * Passes the program's name, handler and lazy reference calls straight on to one wrapped script
 * object. The wrapped pointer is dereferenced without a check, so it must not be null: Make keeps
 * that rule by answering null for a null object, while the constructor takes whatever it is given.
 */
#include "ZepJSProgramObject.h"

ZepJSProgramObject::ZepJSProgramObject(const ZRK::SmartPtr<ZepJSObject>& object)
    : fObject(object) {}

ZepJSProgramObject::~ZepJSProgramObject() = default;

ZRK::SmartPtr<ZepJSProgramObject>
ZepJSProgramObject::Make(const ZRK::SmartPtr<ZepJSObject>& object) {
    if (!object)
        return nullptr;
    return ZRK::SmartPtr<ZepJSProgramObject>(new ZepJSProgramObject(object));
}

ZFString ZepJSProgramObject::GetObjectName() const {
    return fObject->GetName();
}

void ZepJSProgramObject::SetObjectName(const ZFString& name) {
    fObject->SetName(name);
}

bool ZepJSProgramObject::HasHandler(const ZFString& name) {
    return fObject->HasHandler(name.c_str());
}

void ZepJSProgramObject::AddHandler(const ZFString& name, const ZFString& text,
                                    const ZFString& file, int line) {
    fObject->AddHandler(name, text, file, line);
}

void ZepJSProgramObject::MoveHandler(const ZFString& name, ZepProgramObject* target) {
    // With a null target, or one that has no script object, the handler stays where it is.
    if (ZepJSObject* script = target ? target->GetScriptObject() : nullptr)
        fObject->MoveHandler(name, script);
}

void ZepJSProgramObject::SetLazyReference(const ZFString& property, const ZFString& global) {
    fObject->SetLazyReference(property, global);
}
