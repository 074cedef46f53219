/*
 * Builds the window and content elements of a widget description as script objects. A window
 * element is recorded in the loader while its children are built, then filed with the program
 * under its finished name; other elements go through a table that picks a builder by element name.
 * Scroll bars link in two steps: frames queue the names they want and finished bars are entered by
 * name, and once the description is read ZepAttachScrollBar joins each pair through a replaceable
 * function pointer. The loader carries the state these steps share: the current window, the queued
 * bindings and the bars by name.
 */
#include "ZepContentElements.h"

#include <cstring>
#include <vector>

#include <js/Array.h>

#include "ZFWidgetContext.h"
#include "ZFWidgetWindow.h"
#include "ZepJSArgs.h"
#include "ZepJSButton.h"
#include "ZepJSCanvas.h"
#include "ZepJSContext.h"
#include "ZepJSFrame.h"
#include "ZepJSHost.h"
#include "ZepJSImage.h"
#include "ZepJSMenuItem.h"
#include "ZepJSText.h"
#include "ZepJSTextArea.h"
#include "ZepJSWindow.h"
#include "ZepObjectBuilder.h"
#include "ZepProgramAdapters.h"

namespace {

// A frame takes a bar the way a script assignment gives it one, so the
// frame's vScrollBar or hScrollBar then reads back the bar.
void AttachFrameScrollBar(ZepJSObject* frame, bool vertical, ZepJSObject* scrollBar) {
    // A pair of the wrong classes, or a bar with no script object, is dropped without a message.
    // The script object is needed because the bar is passed on as a script value.
    auto* scrollView = dynamic_cast<ZepJSFrame*>(frame);
    auto* bar = dynamic_cast<ZepJSScrollBar*>(scrollBar);
    if (!scrollView || !bar || !bar->GetScriptObject())
        return;
    // The value is rooted because setting a property can allocate and so start a collection.
    JSContext* cx = frame->GetContext();
    JS::RootedValue value(cx, JS::ObjectValue(*bar->GetScriptObject()));
    // A refused assignment can leave an exception pending on the context. It is reported or
    // cleared below, so it does not surface in whatever script call comes next.
    if (frame->SetValueProperty(vertical ? "vScrollBar" : "hScrollBar", value))
        return;
    // The loader goes on without the binding; the error goes to the widget's log.
    if (ZepJSContext* context = frame->GetScriptContext())
        context->ReportPendingException();
    else
        ZepJSClearException(cx, "a frame outside any context has no log to report to");
}

// Not null at any time: ZepSetScrollBarAttacher turns a null argument back into the default.
ZepScrollBarAttacher sScrollBarAttacher = &AttachFrameScrollBar;

// Part pictures a script gives a scroll bar resolve as the widget's images do.
ZRK::SmartPtr<ZFImageLoader> MakeScrollBarPartLoader(ZepJSHost* host, const ZFString& path) {
    // With a host, the host decides how the path resolves; without one, the path is taken as a
    // plain file path.
    ZFImageSource source;
    source.path = path;
    if (host)
        return host->MakeImageLoader(source);
    return ZFFileImageLoader::Create(ZFPath(path));
}

// The current picture of an Image object, for a canvas that draws it.
bool FindImagePicture(JSObject* obj, ZRK::SmartPtr<ZFImage>& image) {
    // The result says whether the object is an Image, not whether it has a picture. An Image with
    // no view or nothing loaded gives true and a null picture, while any other object gives false
    // and leaves the output untouched.
    ZepJSImage* wrapper = obj ? ZepJSImage::FromObject(obj) : nullptr;
    if (!wrapper)
        return false;
    // Holds a reference so the wrapper stays alive while its view and picture are read.
    auto hold = ZRK::SmartPtr<ZepJSImage>::make_ref(wrapper);
    ZFImageView* view = wrapper->GetImageView();
    image = view ? view->GetImage() : nullptr;
    return true;
}

JSContext* ScriptContextOf(ZepDescriptionLoader& loader) {
    return ZepLoaderScriptContext(loader);
}

// The rows of the content kinds, tried in this order: image, text, textArea,
// textarea, frame, canvas, scrollbar and button with exact case, then
// menuItem in any case.
// clang-format off
const ZepContentElementRow kRows[] = {
    {"image", false, &ZepAddImage},         {"text", false, &ZepAddText},
    {"textArea", false, &ZepAddTextArea},   {"textarea", false, &ZepAddTextArea},
    {"frame", false, &ZepAddFrame},         {"canvas", false, &ZepAddCanvas},
    {"scrollbar", false, &ZepAddScrollBar}, {"button", false, &ZepAddButton},
    {"menuItem", true, &ZepAddMenuItem},    {nullptr, false, nullptr},
};
// clang-format on

} // namespace

JSContext* ZepLoaderScriptContext(ZepDescriptionLoader& loader) {
    // Each link may be missing: the loader's context, its scripting, or the script context. The
    // builders take null as a sign to make no object.
    ZepWidgetScripting* scripting = loader.context ? loader.context->GetScripting() : nullptr;
    return scripting ? scripting->GetJSContext() : nullptr;
}

const ZepContentElementRow* ZepGetContentElementRows() {
    return kRows;
}

void ZepSetScrollBarAttacher(ZepScrollBarAttacher attacher) {
    sScrollBarAttacher = attacher ? attacher : &AttachFrameScrollBar;
}

// Stores plain function pointers in the two script classes. They are shared by the whole process
// rather than kept per widget, and a repeated call just stores the same functions again.
void ZepInstallContentHooks() {
    ZepJSScrollBar::SetLoaderMaker(&MakeScrollBarPartLoader);
    ZepJSCanvasContext::SetImageLookup(&FindImagePicture);
}

// Returns null when there is no script context or the Window object cannot be made; in that case
// nothing is filed and the loader's window is left alone.
ZRK::SmartPtr<ZepJSObject> ZepAddWindow(ZepDescriptionLoader& loader,
                                        const ZRK::SmartPtr<ZFXMLNode>& element) {
    JSContext* cx = ScriptContextOf(loader);
    ZRK::SmartPtr<ZepJSWindow> window = cx ? ZepJSWindow::Make(cx) : nullptr;
    if (!window)
        return nullptr;
    // The loader must know the window before its children are built: ZepApplyWindowReference looks
    // at loader.window to refuse a 'window' attribute on a view nested here.
    ZRK::SmartPtr<ZepProgramWindow> filed = ZepMakeProgramWindow(window);
    loader.window = filed;
    // Children are handed over as they are built and scripts run where they
    // stand, so a script sees the views above it.
    ZepBuildObject(loader, window.get(), element, nullptr);
    // The builder lets go of its root at the end; the program keeps one.
    window->Root();
    // Filed only now because the name is final once the element's items are read. As a result,
    // ZepFindWindowFor cannot find this window by name while its own children are being built.
    loader.context->AddWindow(window->GetName(), filed);
    // Filing comes first because the first window filed becomes the main one, and IsMainWindow is
    // asked here. A main window does not get its name set on the native side. A native window of
    // another class skips both the name and the saved position.
    if (auto* native = dynamic_cast<ZFWidgetWindow*>(window->GetWindow())) {
        if (!native->IsMainWindow())
            native->SetName(window->GetName());
        native->RestorePosition();
    }
    loader.context->Log(ZFWidgetContext::LogKind::kTrace, "Adding window: %s\n",
                        window->GetName().c_str());
    // Cleared so that views built after this element are not taken for children of this window.
    loader.window = nullptr;
    return window;
}

ZRK::SmartPtr<ZepJSObject> ZepAddWindowContent(ZepDescriptionLoader& loader,
                                               const ZRK::SmartPtr<ZFXMLNode>& element) {
    // Walks the table to the null name and stops at the first match. "IMAGE" matches no row
    // because that row compares case, while "MENUITEM" reaches the menu item row.
    const ZFString name = element->GetName();
    for (const ZepContentElementRow* row = kRows; row->name; ++row) {
        bool match = row->ignoreCase ? name.compare(row->name, ZFString::kCaseInsensitive) == 0
                                     : name == row->name;
        if (!match)
            continue;
        // Once a row matches, its result is final even when null, and no later row is tried. The
        // caller therefore cannot tell an unknown name from an object that could not be made.
        ZRK::SmartPtr<ZepJSObject> object = row->build(loader, element);
        // Frames find their scroll bars by the name each finally got.
        if (object && std::strcmp(row->name, "scrollbar") == 0)
            ZepRegisterScrollBar(loader, object.get());
        return object;
    }
    return nullptr;
}

ZRK::SmartPtr<ZepJSObject> ZepAddImage(ZepDescriptionLoader& loader,
                                       const ZRK::SmartPtr<ZFXMLNode>& element) {
    return ZepBuildContent<ZepJSImage>(loader, element);
}

ZRK::SmartPtr<ZepJSObject> ZepAddText(ZepDescriptionLoader& loader,
                                      const ZRK::SmartPtr<ZFXMLNode>& element) {
    // The object is built completely first, so text set by the element's own items wins. Inner
    // text only fills a view that is still empty after that, and ZepReadInnerText limits this to
    // version-4 widgets.
    ZRK::SmartPtr<ZepJSObject> object = ZepBuildContent<ZepJSText>(loader, element);
    auto* text = dynamic_cast<ZepJSText*>(object.get());
    ZFTextView* view = text ? text->GetTextView() : nullptr;
    ZFString inner;
    if (view && view->GetText().empty() && ZepReadInnerText(loader, element, inner))
        view->SetText(inner);
    return object;
}

ZRK::SmartPtr<ZepJSObject> ZepAddTextArea(ZepDescriptionLoader& loader,
                                          const ZRK::SmartPtr<ZFXMLNode>& element) {
    // Follows the same rule as ZepAddText: inner text is a fallback, looked up only after the
    // items have left the view empty.
    ZRK::SmartPtr<ZepJSObject> object = ZepBuildContent<ZepJSTextArea>(loader, element);
    auto* area = dynamic_cast<ZepJSTextArea*>(object.get());
    ZFTextArea* view = area ? area->GetTextArea() : nullptr;
    ZFString inner;
    if (view && view->GetText().empty() && ZepReadInnerText(loader, element, inner))
        view->SetText(inner);
    return object;
}

ZRK::SmartPtr<ZepJSObject> ZepAddFrame(ZepDescriptionLoader& loader,
                                       const ZRK::SmartPtr<ZFXMLNode>& element) {
    // The second template argument gives the object builder the frame's own reader, which queues
    // scroll bar names instead of resolving them at once. A frame may thus stand before the bar it
    // names.
    return ZepBuildContent<ZepJSFrame, &ZepReadFrameScrollBarNames>(loader, element);
}

ZRK::SmartPtr<ZepJSObject> ZepAddCanvas(ZepDescriptionLoader& loader,
                                        const ZRK::SmartPtr<ZFXMLNode>& element) {
    return ZepBuildContent<ZepJSCanvas>(loader, element);
}

ZRK::SmartPtr<ZepJSObject> ZepAddScrollBar(ZepDescriptionLoader& loader,
                                           const ZRK::SmartPtr<ZFXMLNode>& element) {
    return ZepBuildContent<ZepJSScrollBar>(loader, element);
}

ZRK::SmartPtr<ZepJSObject> ZepAddButton(ZepDescriptionLoader& loader,
                                        const ZRK::SmartPtr<ZFXMLNode>& element) {
    return ZepBuildContent<ZepJSButton>(loader, element);
}

ZRK::SmartPtr<ZepJSObject> ZepAddMenuItem(ZepDescriptionLoader& loader,
                                          const ZRK::SmartPtr<ZFXMLNode>& element) {
    return ZepBuildContent<ZepJSMenuItem>(loader, element);
}

void ZepReadContextMenuItems(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node,
                             ZepJSObject* object) {
    // Without a script context no array can be made, so the node is skipped before its children
    // are looked at.
    JSContext* cx = ScriptContextOf(loader);
    if (!cx || !object)
        return;
    // Keeps every built item referenced until the array has been handed to the object.
    std::vector<ZRK::SmartPtr<ZepJSObject>> items;
    for (ZRK::SmartPtr<ZFXMLNode> child = node->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        if (child->GetNodeType() != ZFXMLNode::kElementNode)
            continue;
        // A foreign child is reported and skipped; the items around it still make up the menu.
        if (child->GetName().compare("menuItem", ZFString::kCaseInsensitive) != 0) {
            ZepWarnUnrecognized(loader, child);
            continue;
        }
        if (ZRK::SmartPtr<ZepJSObject> item = ZepAddMenuItem(loader, child))
            items.push_back(item);
    }
    if (items.empty())
        return;
    // Sized up front and rooted, since storing elements can allocate. Three items fill indexes 0
    // to 2 in document order.
    JS::RootedObject list(cx, JS::NewArrayObject(cx, items.size()));
    if (!list)
        return;
    for (size_t i = 0; i < items.size(); ++i) {
        JS::RootedObject item(cx, items[i]->GetScriptObject());
        // One failed store gives up the whole list, so the object never receives a partly filled
        // menu.
        if (!JS_SetElement(cx, list, static_cast<uint32_t>(i), item))
            return;
    }
    JS::RootedValue value(cx, JS::ObjectValue(*list));
    // As for the other rows the loader sets: a refusal leaves the row as it was.
    static_cast<void>(object->SetValueProperty("contextMenuItems", value));
}

void ZepReadFrameScrollBarNames(ZepDescriptionLoader& loader, ZepJSObject* frame,
                                const ZRK::SmartPtr<ZFXMLNode>& node) {
    const ZFString name = node->GetName();
    // Names other than the two scroll bar rows are ignored here without a warning.
    bool vertical = name.compare("vScrollBar", ZFString::kCaseInsensitive) == 0;
    if (!vertical && name.compare("hScrollBar", ZFString::kCaseInsensitive) != 0)
        return;
    // The queued binding outlives this call, so it takes a counted reference to the frame rather
    // than the bare pointer.
    ZRK::SmartPtr<ZepJSObject> held = ZRK::SmartPtr<ZepJSObject>::make_ref(frame);
    ZepAddScrollBarBinding(loader, ZepMakeProgramView(held), vertical,
                           ZepReadNodeValue(loader, node));
}

void ZepRegisterScrollBar(ZepDescriptionLoader& loader, ZepJSObject* scrollBar) {
    if (!scrollBar)
        return;
    // ZepAddWindowContent calls this after the build, when the name is settled. A bar made by
    // calling ZepAddScrollBar directly is not entered, and frames would not find it.
    ZRK::SmartPtr<ZepJSObject> held = ZRK::SmartPtr<ZepJSObject>::make_ref(scrollBar);
    loader.scrollBarsByName.emplace(scrollBar->GetName(), ZepMakeProgramView(held));
}

bool ZepReadInnerText(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element,
                      ZFString& text) {
    // The version is tested first, so in older widgets the element is not searched and the output
    // keeps its value.
    return loader.version40 && ZepReadElementText(loader, element, text);
}

void ZepApplyWindowReference(ZepDescriptionLoader& loader, ZepJSObject* view,
                             const ZRK::SmartPtr<ZFXMLNode>& node) {
    // An empty value is ignored both inside and outside a window, without a message. The result of
    // the lookup is not used: a missing window is logged and loading goes on.
    ZFString text = ZepReadNodeValue(loader, node);
    if (loader.window && !text.empty()) {
        loader.context->Log(ZFWidgetContext::LogKind::kError,
                            "'window' attribute specified for %s '%s', but it's a "
                            "subelement of window '%s'. Attribute ignored.",
                            view->GetClassName().c_str(), view->GetName().c_str(),
                            loader.window->GetObjectName().c_str());
        return;
    }
    if (!text.empty())
        ZepFindWindowFor(loader, view, text, static_cast<int>(node->GetLineNumber()));
}

bool ZepFindWindowFor(ZepDescriptionLoader& loader, ZepJSObject* view, const ZFString& windowName,
                      int line) {
    ZRK::SmartPtr<ZepProgramWindow> window;
    // A window that is filed but has no script object counts as not found, because the view is
    // added through that object. The line number only serves the message.
    if (!loader.context->FindWindow(windowName, window) || !window || !window->GetScriptObject()) {
        loader.context->Log(ZFWidgetContext::LogKind::kError,
                            "Error: window '%s' not found for %s '%s' (at line %d)",
                            windowName.c_str(), view->GetClassName().c_str(),
                            view->GetName().c_str(), line);
        return false;
    }
    window->GetScriptObject()->AddChild(view);
    return true;
}

// The end of the load: each queued binding finds its scroll bar by name.
void ZepAttachScrollBar(const ZRK::SmartPtr<ZepProgramObject>& frame, bool vertical,
                        const ZRK::SmartPtr<ZepProgramObject>& scrollBar) {
    // Frame and bar are checked both as program objects and for their script objects, because the
    // attacher works on the latter. A pair lacking either is skipped silently.
    if (!sScrollBarAttacher || !frame || !scrollBar)
        return;
    if (frame->GetScriptObject() && scrollBar->GetScriptObject())
        sScrollBarAttacher(frame->GetScriptObject(), vertical, scrollBar->GetScriptObject());
}
