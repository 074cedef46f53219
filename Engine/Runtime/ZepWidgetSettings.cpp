/*
 * Applies the attributes, simple child elements and settings block of a widget description to the
 * widget context. ZepApplyWidgetElement passes attributes and then child elements to
 * ZepApplyWidgetAttributes, which handles the older forms and sends a settings element on to
 * ZepApplySettings. The loader carries what both need: the target context, whether the description
 * gets the 4.0 deprecation notices, and whether the debug mode is forced from outside.
 */
#include "ZepWidgetSettings.h"

#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZepNodeValues.h"

namespace {

bool NameIs(const ZFString& name, const char* expected) {
    return name.compare(expected, ZFString::kCaseInsensitive) == 0;
}

// A context without a widget counts as having no metadata file.
bool HasMetadataFile(ZepDescriptionLoader& loader) {
    ZRK::SmartPtr<ZFWidget> widget = loader.context->GetWidget();
    return widget && widget->HasMetadataFile();
}

// The value is itself the name of a flag, and naming it can only turn that flag on; turning one
// off takes a setting element with a false value. The deprecation notice does not stop the option
// from being applied.
void ApplyOption(ZepDescriptionLoader& loader, const ZFString& value) {
    ZFWidgetContext* context = loader.context;
    if (NameIs(value, "allowCustomObjectAttributes")) {
        if (loader.version40)
            ZepDeprecationNotice(loader, ZFString("allowCustomObjectAttributes"), ZFString("4.0"),
                                 ZFString("<settings>"));
        context->SetAllowCustomObjectAttributes(true);
    } else if (NameIs(value, "dontRememberWindowPosition")) {
        if (loader.version40)
            ZepDeprecationNotice(loader, ZFString("dontRememberWindowPosition"), ZFString("4.0"),
                                 ZFString("<settings>"));
        context->SetDontRememberWindowPosition(true);
    } else {
        context->Log(ZFWidgetContext::LogKind::kDebug, "Warning: '%s' is not a valid Widget option",
                     value.c_str());
    }
}

} // namespace

void ZepApplyWidgetElement(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element) {
    // A copy: reading an attribute may not change the map under us.
    ZFXMLNamedNodeMap::Entries attributes = element->GetAttributes().GetEntries();
    // Attributes come before child elements, so where both give the same item, such as debug, the
    // child's value is applied last.
    for (const auto& attribute : attributes) {
        if (!ZepApplyWidgetAttributes(loader, attribute))
            ZepWarnUnrecognized(loader, attribute);
    }
    for (ZRK::SmartPtr<ZFXMLNode> child = element->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        // The result is ignored for children: an element unknown here passes without a warning,
        // whereas an unknown attribute is reported.
        if (child->GetNodeType() == ZFXMLNode::kElementNode)
            ZepApplyWidgetAttributes(loader, child);
    }
}

// True means that the name is known here, not that its value was used: metadata names and a debug
// value under a forced mode return true without changing the context. Names match in any letter
// case.
bool ZepApplyWidgetAttributes(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) {
    ZFWidgetContext* context = loader.context;
    ZFString name = node->GetName();
    bool isAttribute = node->GetNodeType() == ZFXMLNode::kAttributeNode;

    // Accepted both as attribute and as element. The value is not read here in either case; a
    // metadata file only adds the message.
    if (NameIs(name, "minimumVersion") || NameIs(name, "version") ||
        NameIs(name, "requiredPlatform")) {
        if (HasMetadataFile(loader))
            context->Log(ZFWidgetContext::LogKind::kError,
                         "Warning: '%s' element in widget definition ignored as there is a "
                         "widget.xml file present.",
                         name.c_str());
        return true;
    }
    static const char* const kMetadataAttributes[] = {"id",      "name",      "author",
                                                      "company", "copyright", "image"};
    for (const char* metadata : kMetadataAttributes) {
        if (NameIs(name, metadata)) {
            // These names count only as attributes. A child element called "name" or "image"
            // returns false and, coming from ZepApplyWidgetElement, is passed over.
            if (!isAttribute)
                return false;
            if (HasMetadataFile(loader))
                context->Log(ZFWidgetContext::LogKind::kError,
                             "Warning: '%s' attribute in widget definition ignored as there "
                             "is a widget.xml file present.",
                             name.c_str());
            return true;
        }
    }
    if (NameIs(name, "debug")) {
        if (loader.version40)
            ZepDeprecationNotice(loader, ZFString("debug"), ZFString("4.0"),
                                 ZFString("<settings>"));
        // A forced mode wins over the description, yet the name still counts as known, so no
        // warning follows.
        if (!loader.forcedDebug)
            context->SetDebugModeByName(ZepReadNodeValue(loader, node));
        return true;
    }
    if (NameIs(name, "defaultTracking")) {
        if (loader.version40)
            ZepDeprecationNotice(loader, ZFString("defaultTracking"), ZFString("4.0"),
                                 ZFString("<settings>"));
        context->SetDefaultTracking(ZepReadNodeValue(loader, node));
        return true;
    }
    if (NameIs(name, "settings")) {
        // Only the element form has children to read; an attribute of this name is accepted
        // without effect.
        if (!isAttribute)
            ZepApplySettings(loader, node);
        return true;
    }
    if (NameIs(name, "option")) {
        ApplyOption(loader, ZepReadNodeValue(loader, node));
        return true;
    }
    return false;
}

// Goes through the children once, in document order, so a setting given twice is applied twice and
// the later one comes last. Names and values are compared exactly as written, without the
// case-insensitive match used for the attributes. A bad entry is logged and the loop goes on with
// the next.
void ZepApplySettings(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element) {
    ZFWidgetContext* context = loader.context;
    for (ZRK::SmartPtr<ZFXMLNode> child = element->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        // Both tests are needed: the name alone would let through a node that is not an element,
        // and such a node has no name and value attributes to read.
        if (child->GetName() != ZFString("setting") ||
            child->GetNodeType() != ZFXMLNode::kElementNode) {
            ZepWarnUnrecognized(loader, child);
            continue;
        }
        ZFString name = child->GetAttribute(ZFString("name"));
        ZFString value = child->GetAttribute(ZFString("value"));
        if (name == "defaultAntiAlias") {
            // Any other value is logged and leaves the present mode as it was.
            if (value == "system")
                context->SetAntiAliasMode(ZFWidgetContext::kAntiAliasSystem);
            else if (value == "smooth")
                context->SetAntiAliasMode(ZFWidgetContext::kAntiAliasSmooth);
            else
                context->Log(ZFWidgetContext::LogKind::kError,
                             "Error: Invalid value for defaultAntiAlias setting. Must be "
                             "'system' or 'smooth'.");
        } else if (name == "allowCustomObjectAttributes") {
            // Unlike the option form, this can also set the flag to false.
            context->SetAllowCustomObjectAttributes(ZepParseBool(value));
        } else if (name == "dontRememberWindowPosition") {
            context->SetDontRememberWindowPosition(ZepParseBool(value));
        } else if (name == "defaultTracking") {
            if (value == "rectangle" || value == "opacity")
                context->SetDefaultTracking(value);
            else
                context->Log(ZFWidgetContext::LogKind::kError,
                             "Error: Invalid value for defaultTracking setting. Must be "
                             "'opacity' or 'rectangle'.");
        } else if (name == "debug") {
            // A forced mode skips the setting before its value is looked at, so even an invalid
            // value is not reported then.
            if (loader.forcedDebug)
                continue;
            if (value == "on" || value == "off" || value == "verbose")
                context->SetDebugModeByName(value);
            else
                context->Log(ZFWidgetContext::LogKind::kError,
                             "Error: Invalid value for debug setting. Must be 'on', 'off' or "
                             "'verbose'.");
        } else {
            // Reached only when no known name matched, which includes a known name in different
            // letter case, such as "Debug".
            context->Log(ZFWidgetContext::LogKind::kError, "Error: unknown setting name '%s'.",
                         name.c_str());
        }
    }
}
