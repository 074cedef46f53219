/*
 * Turns the parts of a widget description that carry script into evaluated scripts, event
 * handlers, accepted API hosts and global actions. Script text comes from a file of the widget, an
 * attribute or a text child, and travels with a file name and line. The context's compatibility
 * word decides how the text is read: whether entities are decoded, whether comments count as text
 * and whether a handler text may name a file. It must therefore be set before these functions run.
 */
#include "ZepScriptElements.h"

#include "ZFPath.h"
#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZepPelmoHosts.h"

namespace {

// Old widgets in lenient descriptions wrote script files with entities.
bool DecodesFileEntities(ZepDescriptionLoader& loader) {
    // Both conditions must hold: a strict description, or a minimum version of 3.0 or more, leaves
    // file contents untouched.
    return !loader.context->IsStrictXML() &&
           !loader.context->HasCompatibility(kZepCompatNoEntityDecode);
}

bool CommentsHoldText(ZepDescriptionLoader& loader) {
    return !loader.context->HasCompatibility(kZepCompatNoCommentText);
}

// Hosts from the security block and from the metadata both pass through here, so the service-host
// test applies to either source. A refused host is logged and the loader goes on.
void AcceptHost(ZepDescriptionLoader& loader, const ZFString& host, const ZFString& name) {
    if (ZepIsPelmoServiceHost(host))
        loader.context->AddAllowedAPIHost(host, name);
    else
        loader.context->Log(ZFWidgetContext::LogKind::kError,
                            "Error: security block: API host '%s' is not allowed.", host.c_str());
}

} // namespace

// The table order matters: "&amp;" comes after "&lt;", so "&amp;lt;" ends as "&lt;" and not as
// "<".
void ZepDecodeEntities(ZFString& text) {
    static const char* const kEntities[][2] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}};
    for (const auto& entity : kEntities)
        text.replace(ZFString(entity[0]), ZFString(entity[1]));
}

// On failure text keeps its old value. An existing but empty file counts as success, so callers
// that need content must test the text too.
bool ZepLoadScriptFile(ZepDescriptionLoader& loader, const ZFString& path, const ZFString& charset,
                       ZFString& text) {
    ZFString trimmed = path;
    trimmed.trim();
    if (trimmed.empty())
        return false;
    ZRK::SmartPtr<ZFWidget> widget = loader.context->GetWidget();
    ZFString loaded;
    if (!widget || !widget->LoadTextFile(trimmed, charset, loaded))
        return false;
    if (DecodesFileEntities(loader))
        ZepDecodeEntities(loaded);
    text = loaded;
    return true;
}

void ZepAddScript(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element) {
    ZFString src = element->GetAttribute(ZFString("src"));
    ZFString charset = element->GetAttribute(ZFString("charset"));
    ZFString text;
    ZFString file;
    int line = 0;
    if (!src.empty()) {
        // The result can be ignored because a failed load leaves text empty, which ends the
        // function below. The element's inline text is not tried in that case.
        ZepLoadScriptFile(loader, src, charset, text);
        file = src;
        line = 1;
    } else {
        ZepReadElementText(loader, element, text);
        file = loader.path;
        line = static_cast<int>(element->GetLineNumber());
    }
    if (text.empty())
        return;
    if (ZepWidgetScripting* scripting = loader.context->GetScripting())
        scripting->EvaluateScript(text, file, line);
}

// Accepts the handler as an attribute or as an element. For an element, a "function" attribute
// wins over any text and is stored as a lazy reference, so the named global need not exist yet.
// False means that nothing was found to set.
bool ZepReadHandlerText(ZepDescriptionLoader& loader, ZepProgramObject* object,
                        const ZFString& handler, const ZRK::SmartPtr<ZFXMLNode>& node) {
    ZFString text;
    int line = 0;
    if (node->GetNodeType() == ZFXMLNode::kAttributeNode) {
        text = node->GetValue();
        line = static_cast<int>(node->GetLineNumber());
    } else {
        ZFString function = node->GetAttribute(ZFString("function"));
        if (!function.empty()) {
            object->SetLazyReference(handler, function);
            return true;
        }
        ZRK::SmartPtr<ZFXMLNode> child = ZepFindTextChild(node, CommentsHoldText(loader));
        if (child) {
            text = child->GetValue();
            line = static_cast<int>(child->GetLineNumber());
        }
    }
    if (text.empty())
        return false;
    // Trimmed after the emptiness test, so a text of blanks goes on as an empty handler text and
    // the result is still true.
    text.trim();

    if (loader.context->HasCompatibility(kZepCompatNoHandlerFiles)) {
        object->AddHandler(handler, text, loader.path, line);
        return true;
    }
    ZFString content;
    // Below 3.0 the text is first tried as a file path, exactly as written; only when no file
    // loads is it decoded and taken as the script itself. Contents of a file were already decoded,
    // where that applies, by ZepLoadScriptFile.
    if (ZepLoadScriptFile(loader, text, ZFString(), content)) {
        object->AddHandler(handler, content, text, 1);
    } else {
        ZepDecodeEntities(text);
        object->AddHandler(handler, text, loader.path, line);
    }
    return true;
}

void ZepReadSecurityBlock(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element) {
    // From 4.0 on hosts come from the metadata, so the whole block is skipped, not merged.
    if (loader.version40) {
        loader.context->Log(
            ZFWidgetContext::LogKind::kError,
            "Error: Security block should be in metadata file in 4.0 or later. Ignored!");
        return;
    }
    for (ZRK::SmartPtr<ZFXMLNode> child = element->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        if (child->GetNodeType() != ZFXMLNode::kElementNode ||
            child->GetName() != ZFString("api")) {
            ZepWarnUnrecognized(loader, child);
            continue;
        }
        ZFString host;
        if (!ZepReadElementText(loader, child, host))
            continue;
        AcceptHost(loader, host, child->GetAttribute(ZFString("name")));
    }
}

void ZepAddMetadataAPIHosts(ZepDescriptionLoader& loader) {
    ZRK::SmartPtr<ZFWidget> widget = loader.context->GetWidget();
    if (!widget)
        return;
    for (const ZFWidgetFile::WebAPI& api : widget->GetUnfilteredPelmoAPIs())
        AcceptHost(loader, api.host, api.name);
}

// Serves attributes and child elements alike, matching names without regard to case. False tells
// the caller that the name is unknown.
bool ZepReadActionAttributes(ZepDescriptionLoader& loader, ZepActionRecord& record,
                             const ZRK::SmartPtr<ZFXMLNode>& node) {
    ZFString name = node->GetName();
    if (name.compare("javascript", ZFString::kCaseInsensitive) == 0)
        record.script = ZepReadNodeValue(loader, node);
    else if (name.compare("trigger", ZFString::kCaseInsensitive) == 0)
        record.trigger = ZepReadNodeValue(loader, node);
    else if (name.compare("file", ZFString::kCaseInsensitive) == 0)
        record.file = ZepReadNodeValue(loader, node);
    else if (name.compare("interval", ZFString::kCaseInsensitive) == 0)
        record.interval = ZepParseFloat(loader, ZepReadNodeValue(loader, node));
    else
        return false;
    return true;
}

void ZepAddAction(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element) {
    ZFWidgetContext* context = loader.context;
    ZepActionRecord record;
    ZFXMLNamedNodeMap::Entries attributes = element->GetAttributes().GetEntries();
    for (const auto& attribute : attributes) {
        if (!ZepReadActionAttributes(loader, record, attribute))
            ZepWarnUnrecognized(loader, attribute);
    }
    // Children are read after the attributes and overwrite them, so a "file" child replaces a
    // "file" attribute. Text nodes are passed over without a warning, since they may hold the
    // script.
    for (ZRK::SmartPtr<ZFXMLNode> child = element->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        if (child->GetNodeType() == ZFXMLNode::kElementNode &&
            !ZepReadActionAttributes(loader, record, child))
            ZepWarnUnrecognized(loader, child);
    }

    ZFString text;
    ZFString file = loader.path;
    int line = 0;
    // A file wins over a script value, and that over the text child. When the file cannot be
    // loaded, the others are not tried and text stays empty.
    if (!record.file.empty()) {
        ZepLoadScriptFile(loader, record.file, ZFString(), text);
        file = ZFPath(record.file).leaf();
        line = 1;
    } else if (!record.script.empty()) {
        text = record.script;
    } else {
        ZRK::SmartPtr<ZFXMLNode> child = ZepFindTextChild(element, CommentsHoldText(loader));
        if (child) {
            text = child->GetValue();
            line = static_cast<int>(child->GetLineNumber());
        }
        if (!text.empty() && !context->HasCompatibility(kZepCompatNoEntityDecode)) {
            ZepDecodeEntities(text);
            ZFString content;
            if (ZepLoadScriptFile(loader, text, ZFString(), content))
                text = content;
        }
    }

    ZFString event;
    // The trigger is checked before anything is stored, so an invalid one leaves both the interval
    // and the handlers as they were.
    if (!context->LookupEventTarget(record.trigger, ZFString("widget"), event)) {
        context->Log(
            ZFWidgetContext::LogLine::At(loader.path, static_cast<int>(element->GetLineNumber())),
            "Error: invalid action trigger name '%s'", record.trigger.c_str());
        return;
    }
    context->Log(ZFWidgetContext::LogKind::kTrace, "Adding global action: %s\n", event.c_str());
    // The program has a single interval, so the last valid action decides it.
    context->SetTimerInterval(record.interval);
    // The widget object must be set before actions are read; without it the handler is dropped,
    // though the interval has been stored.
    if (ZRK::SmartPtr<ZepProgramObject> widget = context->GetWidgetObject())
        widget->AddHandler(event, text, file, line);
}
