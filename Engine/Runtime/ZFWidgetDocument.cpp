/*
 * Gives a description document its live behaviour. The document makes special elements for the
 * widget and script tags, and when a script element is appended to the widget element, the widget
 * element runs it. Running goes through two callbacks kept in one process-wide host, which the
 * widget context installs with ZepSetScriptElementHost; while there is no evaluate callback,
 * scripts are passed over silently. ZepParseDescription stands apart: it fills a plain ZFXMLDoc,
 * so the element factory here is not used and no script runs from it.
 */
#include "ZFWidgetDocument.h"

#include "ZFXMLParser.h"

#include <mutex>

namespace {

// Guards sHost and is held only while the struct is copied in or out.
std::mutex sHostLock;
ZepScriptElementHost sHost;

// Returns a copy so that the callbacks run without the lock. std::mutex is not recursive, so a
// script that led back to ZepSetScriptElementHost would otherwise hang.
ZepScriptElementHost Host() {
    std::lock_guard<std::mutex> guard(sHostLock);
    return sHost;
}

bool NameIs(const ZRK::SmartPtr<ZFXMLNode>& node, const char* name) {
    return node->GetName().compare(name, ZFString::kCaseInsensitive) == 0;
}

} // namespace

void ZepSetScriptElementHost(const ZepScriptElementHost& host) {
    std::lock_guard<std::mutex> guard(sHostLock);
    sHost = host;
}

ZFWidgetDocument::ZFWidgetDocument(ZFWidgetContext* context) : fContext(context) {}

ZFWidgetDocument::~ZFWidgetDocument() = default;

ZRK::SmartPtr<ZFWidgetDocument> ZFWidgetDocument::Make(ZFWidgetContext* context) {
    return ZRK::SmartPtr<ZFWidgetDocument>(new ZFWidgetDocument(context));
}

ZRK::SmartPtr<ZFXMLElementNode> ZFWidgetDocument::CreateElementNode(const ZFString& tag) {
    ZRK::SmartPtr<ZFXMLElementNode> element;
    // Any letter case matches, but the element's own name is the lower-case one its constructor
    // passes, so "WIDGET" gives an element named "widget".
    if (tag.compare("widget", ZFString::kCaseInsensitive) == 0)
        element = ZFWidgetElement::Make(fContext);
    else if (tag.compare("script", ZFString::kCaseInsensitive) == 0)
        element = ZFScriptElement::Make(fContext);
    else
        return ZFXMLDoc::CreateElementNode(tag);
    // ZFScriptElement::Run asks the owner document for the path it reports, so the owner must be
    // set before the element is appended.
    element->SetOwnerDocument(ZRK::SmartPtr<ZFXMLDoc>::make_ref(this));
    return element;
}

ZFWidgetElement::ZFWidgetElement(ZFWidgetContext* context)
    : ZFXMLElementNode("widget"), fContext(context) {}

ZFWidgetElement::~ZFWidgetElement() = default;

ZRK::SmartPtr<ZFWidgetElement> ZFWidgetElement::Make(ZFWidgetContext* context) {
    return ZRK::SmartPtr<ZFWidgetElement>(new ZFWidgetElement(context));
}

void ZFWidgetElement::SetAttribute(const ZFString& name, const ZFString& value) {
    ZFXMLElementNode::SetAttribute(name, value);
}

void ZFWidgetElement::SetAttributeNode(ZRK::SmartPtr<ZFXMLAttrNode> attr) {
    ZFXMLElementNode::SetAttributeNode(attr);
}

int ZFWidgetElement::AppendChild(ZRK::SmartPtr<ZFXMLNode> child) {
    if (child) {
        // The attribute takes the spelling of this list, whatever the case of the child's tag: a
        // VERSION child holding 1.2 sets version to 1.2. The child itself still goes on to the
        // base's AppendChild.
        for (const char* name :
             {"debug", "version", "minimumVersion", "requiredPlatform", "defaultTracking"}) {
            if (NameIs(child, name))
                SetAttribute(name, ZepGetNodeValue(child));
        }
        // The script runs before the base appends it, so it is not yet among this element's
        // children while it executes. A script node of another class fails the cast and is only
        // appended.
        if (NameIs(child, "script")) {
            if (auto* script = dynamic_cast<ZFScriptElement*>(child.get()))
                script->Run();
        }
    }
    return ZFXMLElementNode::AppendChild(child);
}

bool ZFWidgetElement::AllowChild(ZRK::SmartPtr<ZFXMLNode> child) {
    // Null and non-element nodes such as text are left to the base's rule; the name list below
    // restricts elements alone.
    if (!child || child->GetNodeType() != ZFXMLNode::kElementNode)
        return ZFXMLElementNode::AllowChild(child);
    return NameIs(child, "script") || NameIs(child, "preference") ||
           NameIs(child, "preferenceGroup");
}

ZFScriptElement::ZFScriptElement(ZFWidgetContext* context)
    : ZFXMLElementNode("script"), fContext(context) {}

ZFScriptElement::~ZFScriptElement() = default;

ZRK::SmartPtr<ZFScriptElement> ZFScriptElement::Make(ZFWidgetContext* context) {
    return ZRK::SmartPtr<ZFScriptElement>(new ZFScriptElement(context));
}

void ZFScriptElement::Run() {
    ZepScriptElementHost host = Host();
    if (!host.evaluate)
        return;
    ZFString src = GetAttribute("src");
    ZFString charset = GetAttribute("charset");
    ZFString text;
    ZFString fileName;
    int line = 1;
    // A "src" wins over inline text. If its file can't be loaded the text is cleared, so nothing
    // is evaluated and the inline text is not used instead.
    if (!src.empty()) {
        if (!host.loadScriptFile || !host.loadScriptFile(fContext, src, charset, text))
            text.clear();
        fileName = src;
    } else {
        ZepGetElementText(ZRK::SmartPtr<ZFXMLNode>::make_ref(this), text);
        if (ZRK::SmartPtr<ZFXMLDoc> doc = GetOwnerDocument())
            fileName = doc->GetPath();
        // Inline text is reported from the element's own line in the description, so that script
        // errors point there; a script file counts from 1.
        line = static_cast<int>(GetLineNumber());
    }
    if (!text.empty())
        host.evaluate(fContext, text, fileName, line);
}

ZFXMLError ZepParseDescription(const ZFString& text, const ZFString& path,
                               ZRK::SmartPtr<ZFXMLDoc>& doc, bool& strict) {
    // The new document is handed to the caller even if the parse fails, so the returned error must
    // be checked, not the pointer.
    doc = ZFXMLDoc::Make();
    doc->SetPath(path);
    ZFXMLParser parser;
    parser.SetStrict(false);
    ZFXMLError error = parser.Parse(text, doc);
    // Read only after Parse, because the text itself can switch the parser from lenient to strict.
    strict = parser.IsStrict();
    return error;
}
