// Window and content elements of a widget description: the window element, the
// dispatch that turns a content element (image, text, frame, menu item, ...)
// into a script object of its class, context-menu item lists, frames' scroll-bar
// names and the version-4 inner text of texts. Every content kind is one row of
// the table in ZepContentElements.cpp: its element name, whether the name is
// compared without regard to case, and its builder. Main thread only, while
// the description loads.
#pragma once

#include "ZFString.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"
#include "ZepDescriptionLoader.h"
#include "ZepObjectBuilder.h"

class ZepJSObject;
struct JSContext;

// The script context that the loader's objects are made in; null when
// scripts do not run.
JSContext* ZepLoaderScriptContext(ZepDescriptionLoader& loader);

// Builds one content element; null when the object cannot be made.
using ZepContentBuilder = ZRK::SmartPtr<ZepJSObject> (*)(ZepDescriptionLoader& loader,
                                                         const ZRK::SmartPtr<ZFXMLNode>& element);

struct ZepContentElementRow {
    const char* name;
    bool ignoreCase;
    ZepContentBuilder build;
};

// The rows in the order they are tried; the last row's name is null.
const ZepContentElementRow* ZepGetContentElementRows();

// A builder of a kind whose script class is T: a fresh object of the class,
// built with the object builder and the reader (frames read their scroll-bar
// names with ZepReadFrameScrollBarNames).
template <class T, ZepStringListReader Reader = nullptr>
ZRK::SmartPtr<ZepJSObject> ZepBuildContent(ZepDescriptionLoader& loader,
                                           const ZRK::SmartPtr<ZFXMLNode>& element) {
    JSContext* cx = ZepLoaderScriptContext(loader);
    ZRK::SmartPtr<T> object = cx ? T::Make(cx) : nullptr;
    if (!object)
        return nullptr;
    ZepBuildObject(loader, object.get(), element, Reader);
    return object;
}

// The top-level "window" element: a Window object filed with the program (the
// first becomes the main window), its saved position restored.
ZRK::SmartPtr<ZepJSObject> ZepAddWindow(ZepDescriptionLoader& loader,
                                        const ZRK::SmartPtr<ZFXMLNode>& element);
// The content element built by the first row matching its name; null when no
// row does. Reports nothing: the caller decides whether that is an error.
ZRK::SmartPtr<ZepJSObject> ZepAddWindowContent(ZepDescriptionLoader& loader,
                                               const ZRK::SmartPtr<ZFXMLNode>& element);
// The builders of the rows: each a fresh object of its class built from the
// element. Texts and text areas of version-4 widgets take their inner text
// when nothing else set one; frames read their scroll-bar names.
ZRK::SmartPtr<ZepJSObject> ZepAddImage(ZepDescriptionLoader& loader,
                                       const ZRK::SmartPtr<ZFXMLNode>& element);
ZRK::SmartPtr<ZepJSObject> ZepAddText(ZepDescriptionLoader& loader,
                                      const ZRK::SmartPtr<ZFXMLNode>& element);
ZRK::SmartPtr<ZepJSObject> ZepAddTextArea(ZepDescriptionLoader& loader,
                                          const ZRK::SmartPtr<ZFXMLNode>& element);
ZRK::SmartPtr<ZepJSObject> ZepAddFrame(ZepDescriptionLoader& loader,
                                       const ZRK::SmartPtr<ZFXMLNode>& element);
ZRK::SmartPtr<ZepJSObject> ZepAddCanvas(ZepDescriptionLoader& loader,
                                        const ZRK::SmartPtr<ZFXMLNode>& element);
ZRK::SmartPtr<ZepJSObject> ZepAddScrollBar(ZepDescriptionLoader& loader,
                                           const ZRK::SmartPtr<ZFXMLNode>& element);
ZRK::SmartPtr<ZepJSObject> ZepAddButton(ZepDescriptionLoader& loader,
                                        const ZRK::SmartPtr<ZFXMLNode>& element);
// A "menuItem" element (in any case).
ZRK::SmartPtr<ZepJSObject> ZepAddMenuItem(ZepDescriptionLoader& loader,
                                          const ZRK::SmartPtr<ZFXMLNode>& element);

// The reader of menu-item lists: the "menuItem" children of the node (any
// case) become the object's context menu; other children are reported. No
// items leaves the object's menu as it was.
void ZepReadContextMenuItems(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node,
                             ZepJSObject* object);
// The string-list reader of frames: "vScrollBar" and "hScrollBar" queue a
// binding to the scroll bar of that name, made once the description is read.
void ZepReadFrameScrollBarNames(ZepDescriptionLoader& loader, ZepJSObject* frame,
                                const ZRK::SmartPtr<ZFXMLNode>& node);
// Enters a built scroll bar under its final name; an earlier one of the same
// name stays.
void ZepRegisterScrollBar(ZepDescriptionLoader& loader, ZepJSObject* scrollBar);
// For texts and text areas of version-4 widgets whose text is still empty:
// the element's first text or CDATA child, as written. False in older widgets
// and when there is none.
bool ZepReadInnerText(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element,
                      ZFString& text);

// The view-reference row "window": outside window elements the view moves into
// the named window, which must be defined earlier; inside one the attribute
// is refused.
void ZepApplyWindowReference(ZepDescriptionLoader& loader, ZepJSObject* view,
                             const ZRK::SmartPtr<ZFXMLNode>& node);
bool ZepFindWindowFor(ZepDescriptionLoader& loader, ZepJSObject* view, const ZFString& windowName,
                      int line);

// Binds a queued frame to the scroll bar found under its name.
void ZepAttachScrollBar(const ZRK::SmartPtr<ZepProgramObject>& frame, bool vertical,
                        const ZRK::SmartPtr<ZepProgramObject>& scrollBar);
// Hands the scroll bar's view to the frame's scroll view, as its vertical or
// horizontal bar. The engine's own gives a Frame its ScrollBar as a script
// assignment of vScrollBar or hScrollBar would; null puts it back.
using ZepScrollBarAttacher = void (*)(ZepJSObject* frame, bool vertical, ZepJSObject* scrollBar);
void ZepSetScrollBarAttacher(ZepScrollBarAttacher attacher);

// Ties the element classes to the widget: scroll-bar part pictures named by
// scripts load as the widget's images do, and canvases draw Image objects.
// The widget's script runtime calls it when it starts.
void ZepInstallContentHooks();
