// The description loader: turns a widget's description text into the widget's
// live objects. It parses the text, checks the root element, the minimum
// engine version and the required platform, reads the widget element, hands
// each top-level child to its builder in document order (a script element runs
// as soon as it is reached) and finishes with the steps that need everything
// built. Bad attributes and elements are reported and passed over; only the
// four failures of ZepLoadResult stop a load.
//
// The builders of windows, views, preferences, timers, hot keys and the about
// box belong to the object builder, which installs itself with
// ZepSetDescriptionBuilders; until then such elements build nothing.
#pragma once

#include <map>
#include <vector>

#include "ZFString.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"
#include "ZepProgramObjects.h"

class ZFWidgetContext;

enum ZepLoadResult : int {
    kZepLoadOK = 0,
    kZepLoadParseError = 1,
    kZepLoadNeedsNewerEngine = 2,
    kZepLoadBadRoot = 3,
    kZepLoadWrongPlatform = 4,
};

// The platform name a description's requiredPlatform must match.
extern const char* const kZepPlatformName;

// The state of one load, passed to every builder.
struct ZepDescriptionLoader {
    struct ScrollBarBinding {
        ZRK::SmartPtr<ZepProgramObject> frame;
        bool vertical = false;
        ZFString scrollBarName;
    };

    ZFString path;
    // The fatal error of results 1 and 3, for the caller's alert.
    ZFString errorText;
    // Window preferences still wanted: 1 level, 2 lock position, 4 opacity,
    // 0x10 ignore mouse.
    int systemWindowPrefMask = 0x17;
    bool version40 = false;
    ZFWidgetContext* context = nullptr;
    ZRK::SmartPtr<ZepProgramObject> window;
    ZRK::SmartPtr<ZFXMLNode> currentElement;
    bool forcedDebug = false;
    std::vector<ScrollBarBinding> scrollBarBindings;
    std::map<ZFString, ZRK::SmartPtr<ZepProgramObject>> scrollBarsByName;
    std::vector<ZFString> optionLabels;
    std::vector<ZFString> optionValues;
};

// The object builder's side of the loader.
class ZepDescriptionBuilders {
public:
    virtual ~ZepDescriptionBuilders() = default;
    virtual void AddWindow(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) = 0;
    virtual void AddHotKey(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) = 0;
    virtual void AddPreference(ZepDescriptionLoader& loader,
                               const ZRK::SmartPtr<ZFXMLNode>& node) = 0;
    virtual void AddAboutBox(ZepDescriptionLoader& loader,
                             const ZRK::SmartPtr<ZFXMLNode>& node) = 0;
    virtual void AddPrefGroup(ZepDescriptionLoader& loader,
                              const ZRK::SmartPtr<ZFXMLNode>& node) = 0;
    virtual void AddTimer(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) = 0;
    // A view element outside a window: the view made, or null when the
    // element names no kind of view.
    virtual ZRK::SmartPtr<ZepProgramView>
    AddWindowContent(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node) = 0;
    // The engine's Window preference group.
    virtual void AddSystemPrefGroup(ZepDescriptionLoader& loader) = 0;
    // Whether the preference form has a group and a shown preference of the
    // group "_generalPrefGroup".
    virtual bool NeedsGeneralPrefGroup(ZepDescriptionLoader& loader) = 0;
    // Makes, names and publishes the group "_generalPrefGroup".
    virtual void AddGeneralPrefGroup(ZepDescriptionLoader& loader, const ZFString& title,
                                     int order) = 0;
    // Gives the frame's scroll view the scroll bar's view.
    virtual void SetScrollBar(const ZRK::SmartPtr<ZepProgramObject>& frame, bool vertical,
                              const ZRK::SmartPtr<ZepProgramObject>& scrollBar) = 0;
};

// Not owned; null removes them.
void ZepSetDescriptionBuilders(ZepDescriptionBuilders* builders);
ZepDescriptionBuilders* ZepGetDescriptionBuilders();

// Loads the description text of `path` into the context. `requiredVersion`
// receives the widget's minimum version for kZepLoadNeedsNewerEngine.
ZepLoadResult ZepLoadWidgetDescription(ZepDescriptionLoader& loader, const ZFString& text,
                                       const ZFString& path, ZFWidgetContext* context,
                                       const ZFString& engineVersion, ZFString& requiredVersion,
                                       bool forcedDebug);

// ---- helpers of the builders
// "Warning: Unrecognized attribute|element '<name>'" at the node's line.
void ZepWarnUnrecognized(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node);
void ZepDeprecationNotice(ZepDescriptionLoader& loader, const ZFString& name,
                          const ZFString& version, const ZFString& replacement);
// The first text or CDATA child; else, when allowed, the last comment child.
ZRK::SmartPtr<ZFXMLNode> ZepFindTextChild(const ZRK::SmartPtr<ZFXMLNode>& element,
                                          bool commentsAllowed);
bool ZepReadElementText(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element,
                        ZFString& text);
ZFString ZepReadNodeValue(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node);
int ZepParseIntText(ZepDescriptionLoader& loader, const ZFString& text, int base);
float ZepParseFloat(ZepDescriptionLoader& loader, const ZFString& text);
// Unknown values are false, with a warning at the current element's line.
bool ZepParseBoolValue(ZepDescriptionLoader& loader, const ZFString& value, const ZFString& name);
// Checks the object's name and registers it when valid.
bool ZepRegisterObjectName(ZepDescriptionLoader& loader, ZepProgramObject* object,
                           const ZRK::SmartPtr<ZFXMLNode>& node);
void ZepAddScrollBarBinding(ZepDescriptionLoader& loader,
                            const ZRK::SmartPtr<ZepProgramObject>& frame, bool vertical,
                            const ZFString& scrollBarName);
void ZepBindScrollBars(ZepDescriptionLoader& loader);
