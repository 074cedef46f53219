// Text form of XML nodes, attribute values with references, and the
// descriptions of parse errors.
#include <cstring>
#include <string>

#include "ZFScanner.h"
#include "ZFXMLNode.h"

namespace {

// Turns XML nodes back into markup, works out attribute values with their entity references
// replaced, and puts parse errors into words. Node kinds write themselves through GetAsString: a
// document calls its children in turn, while an element walks its whole subtree and asks the nodes
// in it that are not elements for their text. Text and attribute values are escaped on the way
// out; CDATA, comment and processing instruction contents are copied unchanged. An indent counts
// levels of two spaces.
void AppendIndent(std::string& out, int indent) {
    // Zero or less writes nothing, so a negative indent serves as the way to ask for no leading
    // spaces.
    for (int k = 0; k < indent; ++k)
        out += "  ";
}

void Append(std::string& out, const ZFString& s) {
    out.append(s.c_str(), s.size());
}

ZFString ToZF(const std::string& s) {
    return ZFString(s.data(), s.size());
}

// Works byte by byte: the bytes of a multi-byte UTF-8 character match no case and are copied
// unchanged. Both quote characters are replaced, so the result also fits inside a quoted value.
void AppendEscaped(std::string& out, const ZFString& text, bool escapeWhitespace) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    for (; p < end; ++p) {
        switch (*p) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        // An XML parser turns a literal line break or tab in an attribute value into a space, but
        // keeps one written as a character reference. Attribute values therefore ask for
        // references, while element text keeps its whitespace as it is.
        case '\n':
            out += escapeWhitespace ? "&#10;" : "\n";
            break;
        case '\r':
            out += escapeWhitespace ? "&#13;" : "\r";
            break;
        case '\t':
            out += escapeWhitespace ? "&#9;" : "\t";
            break;
        default:
            out += *p;
        }
    }
}

inline bool EndsReferenceName(char c) {
    return c == '&' || c == '<' || c == '/' || c == '>' || c == ' ' || c == '\t' || c == '\r' ||
           c == '\n';
}

} // namespace

ZFString IndentString(int indent, const ZFString& text) {
    std::string out;
    AppendIndent(out, indent);
    Append(out, text);
    return ToZF(out);
}

ZFString Escape(const ZFString& text, bool escapeWhitespace) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, escapeWhitespace);
    return ToZF(out);
}

ZFString CharToHexString(unsigned long c) {
    static const char kHex[] = "0123456789ABCDEF";
    char digits[32];
    int n = 0;
    // Digits come out lowest first and are written in reverse: 0x1F gives 'F', then '1', and ends
    // as "0x1F". Testing after the first round makes zero "0x0" rather than a bare prefix.
    do {
        digits[n++] = kHex[c & 0xF];
        c >>= 4;
    } while (c);
    std::string out = "0x";
    while (n > 0)
        out += digits[--n];
    return ToZF(out);
}

ZFString ZFXMLDoc::GetAsString(int indent) {
    std::string out;
    AppendIndent(out, indent);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    for (ZFXMLNode* c = fFirstChild; c; c = c->fNextSibling)
        Append(out, c->GetAsString(indent));
    return ToZF(out);
}

// The text of an element and everything under it. Trees that scripts build
// have no depth limit, so the subtree is walked through its links rather than
// by a call per level: entering an element writes its start tag, leaving it
// writes its end tag, and every other node writes itself.
ZFString ZFXMLElementNode::GetAsString(int indent) {
    std::string out;
    // n is the node being written and level its indent. The steps down and up change level only
    // while it is not negative, so a negative indent holds for the whole subtree.
    ZFXMLNode* n = this;
    int level = indent;
    for (;;) {
        if (n->fKind == kKindElement) {
            auto* element = static_cast<ZFXMLElementNode*>(n);
            out += '\n';
            AppendIndent(out, level);
            out += '<';
            Append(out, element->NameRef());
            for (unsigned long k = 0; k < element->fAttributes.Length(); ++k) {
                ZRK::SmartPtr<ZFXMLAttrNode> attr = element->fAttributes.Item(k);
                if (!attr)
                    continue;
                out += ' ';
                Append(out, attr->GetAsString(level));
            }
            if (n->fFirstChild) {
                out += '>';
                n = n->fFirstChild;
                if (level >= 0)
                    ++level;
                continue;
            }
            out += "/>";
        } else {
            Append(out, n->GetAsString(level));
        }
        // Close every element whose last child is now written, up to the
        // first one with a sibling still to come.
        while (n != this && !n->fNextSibling) {
            // The walk goes down only from elements, so this parent is an element and the cast
            // below holds. The loop tests for the starting element first, which keeps the walk
            // from climbing out of the subtree.
            n = n->fParent;
            if (level >= 0)
                --level;
            bool markup = false;
            // The end tag goes on a line of its own only when some child is markup. With nothing
            // but text inside, as in <a>text</a>, a line break here would become part of that
            // text.
            for (ZFXMLNode* c = n->fFirstChild; c && !markup; c = c->fNextSibling) {
                int type = c->GetNodeType();
                markup = type == kElementNode || type == kCDATANode || type == kCommentNode ||
                         type == kPINode;
            }
            if (markup) {
                out += '\n';
                AppendIndent(out, level);
            }
            out += "</";
            Append(out, static_cast<ZFXMLElementNode*>(n)->NameRef());
            out += '>';
        }
        if (n == this)
            return ToZF(out);
        n = n->fNextSibling;
    }
}

ZFString ZFXMLAttrNode::GetAsString(int) {
    std::string out;
    Append(out, fName.Get());
    out += "=\"";
    // GetValue has already replaced the references, so their characters are escaped anew: a&amp;b
    // is read as a&b and written as a&amp;b again.
    AppendEscaped(out, GetValue(), true);
    out += '"';
    return ToZF(out);
}

ZFString ZFXMLTextNode::GetAsString(int) {
    return Escape(GetValue(), false);
}

ZFString ZFXMLCDATANode::GetAsString(int indent) {
    std::string out = "\n";
    AppendIndent(out, indent);
    out += "<![CDATA[\n";
    Append(out, GetValue());
    AppendIndent(out, indent);
    out += "]]>\n";
    return ToZF(out);
}

ZFString ZFXMLCommentNode::GetAsString(int indent) {
    std::string out;
    AppendIndent(out, indent);
    out += "<!--";
    Append(out, GetValue());
    out += "-->";
    return ToZF(out);
}

ZFString ZFXMLPINode::GetAsString(int indent) {
    std::string out;
    AppendIndent(out, indent);
    out += "<?";
    Append(out, fName);
    out += ' ';
    Append(out, GetValue());
    out += "?>\n";
    return ToZF(out);
}

ZFString ZFXMLDocTypeNode::GetAsString(int indent) {
    std::string out;
    AppendIndent(out, indent);
    out += "<!DOCTYPE ";
    Append(out, fName);
    // A system literal takes precedence. The public form is written only without one, and has its
    // own field for the system part.
    if (!fSystemLiteral.empty()) {
        out += " SYSTEM \"";
        Append(out, fSystemLiteral);
        out += '"';
    } else if (!fPublicID.empty()) {
        out += " PUBLIC \"";
        Append(out, fPublicID);
        out += "\" \"";
        Append(out, fPublicSystemLiteral);
        out += '"';
    }
    if (!fInternalSubset.empty()) {
        out += " [";
        Append(out, fInternalSubset);
        out += ']';
    }
    out += '>';
    return ToZF(out);
}

ZFString ZFXMLAttrNode::GetValue() const {
    // Without children the stored string is the value as it stands; references are looked for only
    // in the text of child nodes.
    if (!fFirstChild)
        return fValue;
    // Joining first lets a reference be recognised even when it is split between two children.
    std::string joined;
    for (ZFXMLNode* c = fFirstChild; c; c = c->fNextSibling)
        Append(joined, c->GetValue());

    // Expand the references once; a replacement text is not scanned again.
    ZFXMLDoc* doc = OwnerDoc();
    std::string out;
    out.reserve(joined.size());
    size_t i = 0;
    const size_t n = joined.size();
    while (i < n) {
        if (joined[i] != '&') {
            out += joined[i++];
            continue;
        }
        // In "a&b c" the scan stops at the space and the result is "a c". The character that
        // stopped it is left for the next round, so "&&amp;" still gives one ampersand.
        size_t j = i + 1;
        while (j < n && joined[j] != ';' && !EndsReferenceName(joined[j]))
            ++j;
        if (j < n && joined[j] == ';') {
            ZFString name(joined.data() + i + 1, j - i - 1);
            ZFString text;
            // A node without a document still knows the built-in entities. A name that is not
            // found stays in the value as written, ampersand and semicolon included.
            bool found = doc ? doc->GetEntityReplacementText(name, text)
                             : ZFXMLDoc::GetBuiltinReplacementText(name, text);
            if (found)
                Append(out, text);
            else
                out.append(joined, i, j - i + 1);
            i = j + 1;
        } else {
            // Cut short: the ampersand and the name read so far are dropped.
            i = j;
        }
    }
    return ToZF(out);
}

// ---------------------------------------------------------------------------
// ZFXMLError

namespace {

// The numeric error code is the index, so each format must stay at the position of its code.
const char* const kErrorFormats[] = {
    "No error",
    "Syntax Error (%s) on line %d.",
    "Unterminated string on line %d",
    "Unexpected EOF at line %d",
    "Mismatched end tag: %s at line %d.",
    "Malformed entity '%s' at line %d",
    "Unknown entity '%s' at line %d",
    "Double hyphens are illegal in comments except as part of the end tag \"-->\" (line %d)",
    "Only one root element allowed (line %d)",
    "Illegal element encountered at line %d",
    "Illegal character encountered (%s) at line %d",
    "Illegal attribute encountered at line %d",
    "Unexpected token '%s' encountered at line %d",
    "Expected token (%s) at line %d",
    "Invalid PubID Literal",
    "The parameter entity '%%%s;' cannot appear in markup in the internal DTD subset.",
    "DOM Exception: (%)",
};

} // namespace

ZFString ZFXMLError::GetDescription() const {
    int c = static_cast<int>(code);
    if (c < 0 || c >= static_cast<int>(sizeof kErrorFormats / sizeof kErrorFormats[0]))
        return ZFString("Unknown error");
    if (code == kDOMException) {
        // The message holds one character whose code is the DOM exception code.
        std::string out = "DOM Exception: (";
        unsigned long domCode = message.empty() ? 0 : message[0];
        out += std::to_string(domCode);
        out += ')';
        return ToZF(out);
    }
    // The formats hold only %s (the message), %d (the line) and %%; the message
    // is copied in as it is and never read as a format.
    const char* fmt = kErrorFormats[c];
    bool hasMessage = std::strstr(fmt, "%s") != nullptr;
    std::string out;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // At the last character this reads the terminating zero, which matches no case. In "%%%s;"
        // the first pair gives a percent sign and the next the message, so the message x yields
        // "%x;".
        char next = p[1];
        if (next == 's' && hasMessage) {
            Append(out, message);
            ++p;
        } else if (next == 'd') {
            out += std::to_string(line);
            ++p;
        } else if (next == '%') {
            out += '%';
            ++p;
        } else {
            out += '%';
        }
    }
    return ToZF(out);
}
