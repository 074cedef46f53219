/*
 * Turns the text of description nodes into strings, booleans, integers and floats. The node
 * functions first fetch the text through ZepGetNodeValue, which takes an attribute's own value or
 * an element's first text child, and then pass it to a parser. A missing node counts as empty
 * text, so it reads as false or 0 and callers need no null check of their own.
 */
#include "ZepNodeValues.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>

bool ZepParseBool(const ZFString& text) {
    ZFString lower(text);
    lower.to_lower();
    return lower == "true" || lower == "yes" || lower == "on" || lower == "1";
}

int ZepParseBoolOrInt(const ZFString& text, int base) {
    ZFString lower(text);
    lower.to_lower();
    int n = atoi(lower.c_str());
    // With a base of 255, "50%" gives 127.5 and is cut to 127. "0%" skips this branch and still
    // ends as 0 through the leading integer.
    if (n >= 1 && lower.contains("%")) {
        float scaled = static_cast<float>(n) / 100.0f * static_cast<float>(base);
        // A description may ask for any per-cent; beyond what an int holds the
        // conversion would be undefined, so it stops at the limits.
        if (!(scaled < 2147483648.0f))
            return INT_MAX;
        // Reached only with a negative base, since n is at least 1 here.
        if (!(scaled >= -2147483648.0f))
            return INT_MIN;
        return static_cast<int>(scaled);
    }
    if (lower == "yes" || lower == "true" || lower == "on")
        return 1;
    if (lower == "no" || lower == "false" || lower == "off")
        return 0;
    return n;
}

bool ZepGetElementText(const ZRK::SmartPtr<ZFXMLNode>& element, ZFString& text) {
    if (!element)
        return false;
    // The first text or CDATA child decides alone, even when it is blank; later ones are not
    // joined to it.
    for (ZRK::SmartPtr<ZFXMLNode> child = element->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        int type = child->GetNodeType();
        if (type == ZFXMLNode::kTextNode || type == ZFXMLNode::kCDATANode) {
            text = child->GetValue();
            return true;
        }
    }
    return false;
}

ZFString ZepGetNodeValue(const ZRK::SmartPtr<ZFXMLNode>& node) {
    if (!node)
        return ZFString();
    if (node->GetNodeType() == ZFXMLNode::kAttributeNode)
        return node->GetValue();
    ZFString text;
    ZepGetElementText(node, text);
    return text;
}

bool ZepGetBoolValue(const ZRK::SmartPtr<ZFXMLNode>& node) {
    return ZepParseBool(ZepGetNodeValue(node));
}

float ZepGetFloatValue(const ZRK::SmartPtr<ZFXMLNode>& node) {
    // Descriptions write numbers with a decimal point whatever the user's locale.
    static locale_t sCLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return static_cast<float>(strtod_l(ZepGetNodeValue(node).c_str(), nullptr, sCLocale));
}

int ZepGetIntValue(const ZRK::SmartPtr<ZFXMLNode>& node, int base) {
    return ZepParseBoolOrInt(ZepGetNodeValue(node), base);
}
