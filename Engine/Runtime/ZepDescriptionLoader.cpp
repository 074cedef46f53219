/*
 * Loads a widget description from XML text: parses it, checks the root element, the minimum
 * version and the platform, then hands each child element to a reader and finishes with the work
 * that needs the whole document. Scripts, actions and security blocks are read directly; other
 * kinds go to a set of builders registered beforehand through ZepSetDescriptionBuilders. The
 * loader object carries the path, context, current element, current window and queued scroll bars
 * between these steps. The smaller functions turn node text into numbers, flags and names, and log
 * problems with their place in the source.
 */
#include "ZepDescriptionLoader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZFWidgetDocument.h"
#include "ZFXMLError.h"
#include "ZepLocalizedStrings.h"
#include "ZepScriptElements.h"
#include "ZepUtils.h"
#include "ZepWidgetSettings.h"

// Matched without regard to case against the platform the widget asks for.
const char* const kZepPlatformName = "linux";

namespace {

// Null until builders are registered. It is one pointer for all loads and is not owned here.
ZepDescriptionBuilders* sBuilders = nullptr;

// The list must end with a null pointer, which is what stops the loop. An empty list matches
// nothing.
bool IsNamed(const ZFString& name, const char* const* names, bool ignoreCase) {
    for (; *names; ++names) {
        if (ignoreCase ? name.compare(*names, ZFString::kCaseInsensitive) == 0 : name == *names)
            return true;
    }
    return false;
}

// Chooses a reader by element name. The main names are matched with exact case, the passed-over
// ones in any case. Without builders, the kinds that need them are skipped silently, whereas names
// left to the last branch are reported as unrecognized.
void DispatchChild(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& child) {
    static const char* const kPassedOver[] = {
        "option",           "defaultTracking", "version",  "minimumVersion",
        "requiredPlatform", "debug",           "settings", nullptr};
    ZepDescriptionBuilders* builders = sBuilders;
    ZFString name = child->GetName();
    if (name == "script") {
        ZepAddScript(loader, child);
    } else if (name == "window") {
        if (builders)
            builders->AddWindow(loader, child);
    } else if (name == "hotkey" || name == "hotKey") {
        if (builders)
            builders->AddHotKey(loader, child);
    } else if (name == "action") {
        ZepAddAction(loader, child);
    } else if (name == "preference") {
        if (builders)
            builders->AddPreference(loader, child);
    } else if (name == "about-box") {
        if (builders)
            builders->AddAboutBox(loader, child);
    } else if (name == "prefGroup" || name == "preferenceGroup") {
        if (builders)
            builders->AddPrefGroup(loader, child);
    } else if (name == "timer") {
        if (builders)
            builders->AddTimer(loader, child);
    } else if (name == "security") {
        ZepReadSecurityBlock(loader, child);
    } else if (IsNamed(name, kPassedOver, true)) {
        // Read with the widget element.
    } else {
        // Whatever is left is tried as window content standing outside a window. The view is built
        // either way; the compatibility setting only decides whether it is also queued for
        // AttachUnattachedViews at the end of the load.
        ZRK::SmartPtr<ZepProgramView> view;
        if (builders)
            view = builders->AddWindowContent(loader, child);
        if (!view)
            ZepWarnUnrecognized(loader, child);
        else if (!loader.context->HasCompatibility(kZepCompatNoUnattachedViews))
            loader.context->AddUnattachedView(view);
    }
}

} // namespace

// Keeps the pointer without copying, so the builders must outlive every load that uses them. Null
// unregisters them.
void ZepSetDescriptionBuilders(ZepDescriptionBuilders* builders) {
    sBuilders = builders;
}

ZepDescriptionBuilders* ZepGetDescriptionBuilders() {
    return sBuilders;
}

// Every failure returns early, before SetLoaded, so only a complete load marks the context loaded.
// The error text is filled in for parse and root failures; the version and platform refusals speak
// through the result code, and the version one also through requiredVersion. The context must not
// be null.
ZepLoadResult ZepLoadWidgetDescription(ZepDescriptionLoader& loader, const ZFString& text,
                                       const ZFString& path, ZFWidgetContext* context,
                                       const ZFString& engineVersion, ZFString& requiredVersion,
                                       bool forcedDebug) {
    loader.path = path;
    loader.context = context;
    loader.forcedDebug = forcedDebug;
    // Switched on before parsing, so that it already applies when a parse error is logged.
    if (forcedDebug)
        context->SetDebugMode(ZFWidgetContext::kDebugOn);

    ZRK::SmartPtr<ZFXMLDoc> doc;
    bool strict = false;
    ZFXMLError error = ZepParseDescription(text, path, doc, strict);
    if (error.code != ZFXMLError::kNoError) {
        loader.errorText = error.GetDescription();
        context->Log(ZFWidgetContext::LogLine::At(loader.path, static_cast<int>(error.line)),
                     "XML Parse Error: %s", loader.errorText.c_str());
        return kZepLoadParseError;
    }
    ZRK::SmartPtr<ZFXMLNode> root = doc->GetDocumentElement();
    if (!root) {
        loader.errorText = "Widget is not a valid Pelmo Tessellar XML file. No root element found.";
        return kZepLoadBadRoot;
    }
    // The root name is accepted in any case, unlike most child names in DispatchChild.
    if (root->GetName().compare("widget", ZFString::kCaseInsensitive) != 0) {
        loader.errorText = "Error: <widget> must be the top level tag in a Widget";
        return kZepLoadBadRoot;
    }
    context->SetStrictXML(strict);

    ZFString minimumVersion;
    ZFString platform;
    ZRK::SmartPtr<ZFWidget> widget = context->GetWidget();
    // Without a widget both strings stay empty, and the platform check below is then passed over.
    if (widget) {
        minimumVersion = widget->GetMinVersion();
        platform = widget->GetPlatformOS();
    }
    // Decides two things later on: whether texts may take their inner text, and whether the
    // metadata API hosts are added at the end.
    loader.version40 = ZepCompareVersionNumbers(minimumVersion, ZFString("4.0")) >= 0;

    ZepApplyWidgetElement(loader, root);

    // An engine at 4.0 with a widget that needs 4.5 stops here and hands "4.5" back to the caller.
    // On all other paths requiredVersion is left as it was.
    if (ZepCompareVersionNumbers(engineVersion, minimumVersion) < 0) {
        requiredVersion = minimumVersion;
        return kZepLoadNeedsNewerEngine;
    }
    if (!minimumVersion.empty())
        context->Log(ZFWidgetContext::LogKind::kTrace,
                     "Widget requires a minimum of Pelmo Tessellar version %s",
                     minimumVersion.c_str());
    // A widget that names no platform runs anywhere; "Linux" passes as well as "linux".
    if (!platform.empty()) {
        if (platform.compare(kZepPlatformName, ZFString::kCaseInsensitive) != 0)
            return kZepLoadWrongPlatform;
        context->Log(ZFWidgetContext::LogKind::kTrace, "Widget requires the '%s' platform to run",
                     platform.c_str());
    }

    if (widget)
        context->SetWidgetName(widget->GetWidgetName(true));
    if (ZepWidgetScripting* scripting = context->GetScripting())
        context->SetWidgetObject(scripting->MakeWidgetObject());
    // Has to come before the child loop, since DispatchChild asks the context about compatibility
    // for views outside windows.
    context->SetCompatibility(minimumVersion);

    for (ZRK::SmartPtr<ZFXMLNode> child = root->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        if (child->GetNodeType() != ZFXMLNode::kElementNode)
            continue;
        // Reset for each child so that a view at the top level is not taken for part of a window,
        // and so that ZepParseBoolValue can give the line of the element being read.
        loader.window = nullptr;
        loader.currentElement = child;
        DispatchChild(loader, child);
    }

    // These groups come after all children, so the question whether a general group is needed is
    // put once the description's own preferences have been read.
    if (ZepDescriptionBuilders* builders = sBuilders) {
        builders->AddSystemPrefGroup(loader);
        if (builders->NeedsGeneralPrefGroup(loader))
            builders->AddGeneralPrefGroup(loader, ZepGetLocalizedString(ZFString("General")),
                                          -999999999);
    }

    // The closing steps need the finished document. Views collected in the loop are attached
    // first, and scroll bars are bound only now because a frame may name a bar that is defined
    // after it.
    context->AttachUnattachedViews();
    context->WireEventHandlers();
    ZepBindScrollBars(loader);
    if (loader.version40)
        ZepAddMetadataAPIHosts(loader);
    context->SetLoaded(true);
    return kZepLoadOK;
}

void ZepWarnUnrecognized(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) {
    // Anything that is not an attribute node is called an element in the message.
    const char* kind = node->GetNodeType() == ZFXMLNode::kAttributeNode ? "attribute" : "element";
    loader.context->Log(
        ZFWidgetContext::LogLine::At(loader.path, static_cast<int>(node->GetLineNumber())),
        "Warning: Unrecognized %s '%s'", kind, node->GetName().c_str());
}

void ZepDeprecationNotice(ZepDescriptionLoader& loader, const ZFString& name,
                          const ZFString& version, const ZFString& replacement) {
    loader.context->Log(ZFWidgetContext::LogKind::kError,
                        "Deprecation Notice: '%s' is deprecated in version %s and later. Use "
                        "%s instead.",
                        name.c_str(), version.c_str(), replacement.c_str());
}

// The first text or CDATA child wins, even when comments stand before it. Failing that, and if
// comments are allowed, the last comment is returned: of two comments A and B, the caller gets B.
ZRK::SmartPtr<ZFXMLNode> ZepFindTextChild(const ZRK::SmartPtr<ZFXMLNode>& element,
                                          bool commentsAllowed) {
    ZRK::SmartPtr<ZFXMLNode> comment;
    for (ZRK::SmartPtr<ZFXMLNode> child = element->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        int type = child->GetNodeType();
        if (type == ZFXMLNode::kTextNode || type == ZFXMLNode::kCDATANode)
            return child;
        if (type == ZFXMLNode::kCommentNode)
            comment = child;
    }
    return commentsAllowed ? comment : ZRK::SmartPtr<ZFXMLNode>();
}

bool ZepReadElementText(ZepDescriptionLoader& /*loader*/, const ZRK::SmartPtr<ZFXMLNode>& element,
                        ZFString& text) {
    // Comments do not count as text here. On false the output is untouched; an empty CDATA section
    // still gives true, with an empty string.
    ZRK::SmartPtr<ZFXMLNode> child = ZepFindTextChild(element, false);
    if (!child)
        return false;
    text = child->GetValue();
    return true;
}

ZFString ZepReadNodeValue(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) {
    if (node->GetNodeType() == ZFXMLNode::kAttributeNode)
        return node->GetValue();
    // An element without text leaves this string empty, so callers cannot tell missing text from
    // empty text.
    ZFString text;
    ZepReadElementText(loader, node, text);
    return text;
}

// Reads leading digits in base 10; the base parameter is the whole that a percentage refers to.
// "50%" with base 200 gives 100, "12px" gives 12 and "yes" gives 1. Text that is neither a number
// nor one of the words gives 0.
int ZepParseIntText(ZepDescriptionLoader& /*loader*/, const ZFString& text, int base) {
    const char* s = text.c_str();
    long n = std::strtol(s, nullptr, 10);
    // A long may be wider than an int, so the value is clamped before it is narrowed.
    if (n > INT32_MAX)
        n = INT32_MAX;
    if (n < INT32_MIN)
        n = INT32_MIN;
    // Only values from 1 up are treated as percentages, so "-5%" gives plain -5 whatever the base.
    // The sign may stand anywhere in the text.
    if (n >= 1 && std::strchr(s, '%') != nullptr) {
        // Single precision, as the stored values always were.
        float share = static_cast<float>(n) / 100.0f * static_cast<float>(base);
        // Converting a float beyond the int range is undefined, so such shares are pinned to the
        // limits. Within the range the fraction is cut off: "150%" of 3 is 4.5 and gives 4.
        if (!(std::fabs(share) < 2147483647.0f))
            return share < 0 ? INT32_MIN : INT32_MAX;
        return static_cast<int>(share);
    }
    // The words are reached with n at 0, because strtol finds no digits in them.
    static const char* const kTrue[] = {"yes", "true", "on", nullptr};
    static const char* const kFalse[] = {"no", "false", "off", nullptr};
    if (IsNamed(text, kTrue, true))
        return 1;
    if (IsNamed(text, kFalse, true))
        return 0;
    return static_cast<int>(n);
}

float ZepParseFloat(ZepDescriptionLoader& /*loader*/, const ZFString& text) {
    // Read in the C locale: widget processes call setlocale, and under a
    // locale with a decimal comma "2.5" would otherwise read as 2.
    return static_cast<float>(text.to_double());
}

// Stricter than ZepParseIntText: only the listed words and exactly "1" or "0" count, in any case.
// "2", "01" or an empty value logs a warning and gives false. The name serves only that message.
bool ZepParseBoolValue(ZepDescriptionLoader& loader, const ZFString& value, const ZFString& name) {
    static const char* const kTrue[] = {"true", "yes", "on", "1", nullptr};
    static const char* const kFalse[] = {"false", "no", "off", "0", nullptr};
    if (IsNamed(value, kTrue, true))
        return true;
    if (IsNamed(value, kFalse, true))
        return false;
    int line = loader.currentElement ? static_cast<int>(loader.currentElement->GetLineNumber()) : 0;
    loader.context->Log(ZFWidgetContext::LogLine::At(loader.path, line),
                        "Warning: invalid value for attribute/element '%s': '%s', setting "
                        "to false.",
                        name.c_str(), value.c_str());
    return false;
}

bool ZepRegisterObjectName(ZepDescriptionLoader& loader, ZepProgramObject* object,
                           const ZRK::SmartPtr<ZFXMLNode>& node) {
    ZFString name = object->GetObjectName();
    // The check comes before the registration, so a refused name is not entered. The node supplies
    // only the line for the check.
    if (!loader.context->CheckObjectName(name, loader.path, static_cast<int>(node->GetLineNumber()),
                                         true))
        return false;
    loader.context->RegisterObjectName(name);
    return true;
}

void ZepAddScrollBarBinding(ZepDescriptionLoader& loader,
                            const ZRK::SmartPtr<ZepProgramObject>& frame, bool vertical,
                            const ZFString& scrollBarName) {
    // Only the name is stored; whether such a bar exists is settled in ZepBindScrollBars.
    loader.scrollBarBindings.push_back({frame, vertical, scrollBarName});
}

void ZepBindScrollBars(ZepDescriptionLoader& loader) {
    for (const auto& binding : loader.scrollBarBindings) {
        // A name without a bar is logged and the remaining bindings go on. When bars share a name,
        // the first one registered is found, as ZepRegisterScrollBar does not replace an entry.
        auto found = loader.scrollBarsByName.find(binding.scrollBarName);
        if (found == loader.scrollBarsByName.end()) {
            ZFString frameName = binding.frame ? binding.frame->GetObjectName() : ZFString();
            loader.context->Log(ZFWidgetContext::LogKind::kError,
                                "Unable to set the %s scroll bar for %s to %s. %s was not "
                                "found.",
                                binding.vertical ? "vertical" : "horizontal", frameName.c_str(),
                                binding.scrollBarName.c_str(), binding.scrollBarName.c_str());
            continue;
        }
        // Without builders the found pair is left unbound and no message is written.
        if (sBuilders)
            sBuilders->SetScrollBar(binding.frame, binding.vertical, found->second);
    }
}
