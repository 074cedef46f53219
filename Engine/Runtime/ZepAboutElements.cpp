/*
 * Builds a widget's about box from its description element and hands it to the context. One
 * generic walk feeds each attribute and child element to a reader function for the record being
 * filled, and a reader returns false for a name it does not know, which the walk reports as a
 * warning. Text entries and their shadows are read by the same walk, nested one level deeper each
 * time.
 */
#include "ZepAboutElements.h"

#include <algorithm>

#include "ZFWidget.h"
#include "ZFWidgetContext.h"
#include "ZepJSShadow.h"
#include "ZepTextValues.h"

namespace {

bool Named(const ZRK::SmartPtr<ZFXMLNode>& node, const char* name) {
    return node->GetName().compare(name, ZFString::kCaseInsensitive) == 0;
}

// Every attribute in order, then every child element in document order; an
// item its reader does not know is reported and skipped.
template <class Record, class Reader>
void BuildRecord(ZepDescriptionLoader& loader, Record& record,
                 const ZRK::SmartPtr<ZFXMLNode>& element, Reader reader) {
    // Because attributes are read first, a child element overrides an attribute of the same name:
    // size="10" with a child size element of 14 ends as 14.
    const ZFXMLNamedNodeMap& attributes = element->GetAttributes();
    for (unsigned long i = 0; i < attributes.Length(); ++i) {
        ZRK::SmartPtr<ZFXMLNode> attribute = attributes.Item(i);
        if (attribute && !reader(loader, record, attribute))
            ZepWarnUnrecognized(loader, attribute);
    }
    for (ZRK::SmartPtr<ZFXMLNode> child = element->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        if (child->GetNodeType() != ZFXMLNode::kElementNode)
            continue;
        if (!reader(loader, record, child))
            ZepWarnUnrecognized(loader, child);
    }
}

ZFColor ParseColor(const ZFString& text) {
    // The starting value is the default text colour of ZepDefaultAboutText, so the colour is
    // defined before parsing begins.
    ZFColor color(255, 0, 0, 0);
    ZepParseColor(color, text);
    return color;
}

} // namespace

// The values an entry keeps for each item its element does not mention.
ZepAboutText ZepDefaultAboutText() {
    ZepAboutText text;
    text.font = "Arial";
    text.size = 12;
    text.colour = ZFColor(255, 0, 0, 0);
    text.shadow = ZepEmptyShadow();
    return text;
}

void ZepAddAboutBox(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& element) {
    // The first about box wins: a further one is logged as an error and dropped without being
    // read.
    if (loader.context->GetAboutBox()) {
        loader.context->Log(
            ZFWidgetContext::LogKind::kError,
            "There are multiple about box objects in your .zep file. Only one is allowed.");
        return;
    }
    ZRK::SmartPtr<ZepObjAboutBox> box(new ZepObjAboutBox());
    BuildRecord(loader, *box, element, &ZepReadAboutBox);
    loader.context->SetAboutBox(box);
    loader.context->Log(ZFWidgetContext::LogKind::kTrace, "Adding about box\n");
}

bool ZepReadAboutBox(ZepDescriptionLoader& loader, ZepObjAboutBox& box,
                     const ZRK::SmartPtr<ZFXMLNode>& node) {
    // Accepted but not stored; returning true only keeps the walk from warning about it.
    if (Named(node, "name"))
        return true;
    if (Named(node, "image") || Named(node, "about-image")) {
        box.AddImage(ZepReadNodeValue(loader, node));
        return true;
    }
    if (Named(node, "about-version") || Named(node, "about-text")) {
        ZepAddAboutTextElement(loader, box, node);
        return true;
    }
    return false;
}

// Adds one text entry to the box. The order of steps decides the text: first the items of the
// element, then for about-version the widget's own version, then the element's text if nothing has
// been found. So an about-version with data "1.0" in a widget of version 2.1 shows 2.1. The entry
// is added even if its text ends up empty.
void ZepAddAboutTextElement(ZepDescriptionLoader& loader, ZepObjAboutBox& box,
                            const ZRK::SmartPtr<ZFXMLNode>& node) {
    ZepAboutText text = ZepDefaultAboutText();
    BuildRecord(loader, text, node, &ZepReadAboutTextItem);
    if (Named(node, "about-version")) {
        ZRK::SmartPtr<ZFWidget> widget = loader.context->GetWidget();
        // Replaces any data item read above, even with an empty string when there is no widget or
        // version; the element's own text can then still fill in.
        text.data = widget ? widget->GetVersion() : ZFString();
    }
    // An attribute has no children to take text from.
    if (text.data.empty() && loader.version40 && node->GetNodeType() == ZFXMLNode::kElementNode)
        ZepReadElementText(loader, node, text.data);
    box.AddText(text);
}

bool ZepReadAboutTextItem(ZepDescriptionLoader& loader, ZepAboutText& text,
                          const ZRK::SmartPtr<ZFXMLNode>& node) {
    if (Named(node, "data")) {
        // Of the values read here, only this one goes through the localized string lookup; the
        // others are used as written.
        text.data = loader.context->GetLocalizedString(ZepReadNodeValue(loader, node));
    } else if (Named(node, "url")) {
        text.url = ZepReadNodeValue(loader, node);
    } else if (Named(node, "hOffset")) {
        text.hOffset = ZepParseIntText(loader, ZepReadNodeValue(loader, node), 255);
    } else if (Named(node, "vOffset")) {
        text.vOffset = ZepParseIntText(loader, ZepReadNodeValue(loader, node), 255);
    } else if (Named(node, "size")) {
        text.size = ZepParseIntText(loader, ZepReadNodeValue(loader, node), 255);
    } else if (Named(node, "font")) {
        text.font = ZepReadNodeValue(loader, node);
    } else if (Named(node, "style")) {
        text.style = ZepReadNodeValue(loader, node);
    } else if (Named(node, "color") || Named(node, "colour")) {
        text.colour = ParseColor(ZepReadNodeValue(loader, node));
    } else if (Named(node, "shadow")) {
        // An attribute packs the whole shadow into one string, while an element spreads it over
        // its own attributes and children, so the two forms need different readers.
        if (node->GetNodeType() == ZFXMLNode::kAttributeNode)
            ZepParseShadow(text.shadow, node->GetValue());
        else
            ZepReadShadowElement(loader, node, text.shadow);
    } else {
        return false;
    }
    return true;
}

void ZepReadShadowElement(ZepDescriptionLoader& loader, const ZRK::SmartPtr<ZFXMLNode>& node,
                          ZFShadow& shadow) {
    // Set before any item is read, so an empty shadow element still changes the kind. Items that
    // are not given keep the values the shadow already had.
    shadow.kind = 1;
    if (node->GetNodeType() == ZFXMLNode::kElementNode)
        BuildRecord(loader, shadow, node, &ZepApplyShadow);
}

bool ZepApplyShadow(ZepDescriptionLoader& loader, ZFShadow& shadow,
                    const ZRK::SmartPtr<ZFXMLNode>& node) {
    if (Named(node, "hOffset")) {
        shadow.offset.x =
            static_cast<float>(ZepParseIntText(loader, ZepReadNodeValue(loader, node), 255));
    } else if (Named(node, "vOffset")) {
        shadow.offset.y =
            static_cast<float>(ZepParseIntText(loader, ZepReadNodeValue(loader, node), 255));
    } else if (Named(node, "color") || Named(node, "colour")) {
        shadow.color = ParseColor(ZepReadNodeValue(loader, node));
    } else if (Named(node, "opacity")) {
        int opacity = ZepParseIntText(loader, ZepReadNodeValue(loader, node), 255);
        // Clamped before the cast to unsigned, as -1 would otherwise become 4294967295; 300
        // becomes 255.
        shadow.opacity = static_cast<uint32_t>(std::clamp(opacity, 0, 255));
    } else {
        return false;
    }
    return true;
}
