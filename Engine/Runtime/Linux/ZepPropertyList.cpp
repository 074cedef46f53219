/*
 * Converts between a tree of typed values and its XML text. Reading parses the text into nodes,
 * checks the root and lets ReadValue descend through arrays and dictionaries; the helpers report
 * bad input by throwing PlistError, which ZepReadPropertyList turns into false and a reason.
 * Writing goes the other way, with WriteValue appending to one string and recursing in the same
 * manner. The two sides must stay matched: a change to the escaping, number, date or base64 form
 * on one side needs the same change on the other. Each value keeps its content in the field for
 * its kind, and fKind tells which field counts.
 */
#include "ZepPropertyList.h"

#include "ZFXMLParser.h"

#include <cerrno>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>

namespace {

// Numbers in the file use a point whatever the user's locale: with a decimal comma, plain strtod
// would stop at the point in "1.5". The locale is built on first use and kept for the life of the
// process.
locale_t CLocale() {
    static locale_t sLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return sLocale;
}

// Thrown by the reading helpers. It keeps only the pointer, so the text must outlive the
// exception, as string literals do.
class PlistError {
public:
    explicit PlistError(const char* what) : fWhat(what) {}
    const char* fWhat;
};

// The text of a node's text and CDATA children, joined.
std::string NodeText(const ZRK::SmartPtr<ZFXMLNode>& node) {
    // Node types other than text, CDATA and elements are passed over, so text split by a comment
    // is joined again.
    std::string text;
    for (auto child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        int type = child->GetNodeType();
        if (type == ZFXMLNode::kTextNode || type == ZFXMLNode::kCDATANode) {
            ZFString value = child->GetValue();
            text.append(value.c_str(), value.size());
        } else if (type == ZFXMLNode::kElementNode) {
            throw PlistError("element inside a scalar value");
        }
    }
    // Characters XML 1.0 does not allow, even where a lenient parser let them in.
    for (char c : text) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // count as below 0x20.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            throw PlistError("control character in text");
    }
    return text;
}

std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// The element children of a container; text between them must be blank.
std::vector<ZRK::SmartPtr<ZFXMLNode>> Elements(const ZRK::SmartPtr<ZFXMLNode>& node) {
    std::vector<ZRK::SmartPtr<ZFXMLNode>> out;
    for (auto child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        int type = child->GetNodeType();
        if (type == ZFXMLNode::kElementNode) {
            out.push_back(child);
        } else if (type == ZFXMLNode::kTextNode || type == ZFXMLNode::kCDATANode) {
            // Blank text has to pass, since WriteValue itself puts line breaks and tabs between
            // elements.
            ZFString value = child->GetValue();
            if (!Trimmed(std::string(value.c_str(), value.size())).empty())
                throw PlistError("text between values");
        }
    }
    return out;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Each character adds six bits, and a byte is taken from the top as soon as eight are there.
// "TQ==" gives 19 and 16, so 12 bits: the upper eight are 0x4D, "M", and the four left over are
// dropped.
std::string DecodeBase64(const std::string& text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        int v = Base64Value(c);
        // Once a '=' was seen, only white space and more '=' may follow.
        if (v < 0 || padding)
            throw PlistError("bad data");
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string EncodeBase64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu". The test adds to i because
    // size() is unsigned, and size() - 2 would wrap around for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes remain: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// "YYYY-MM-DDTHH:MM:SSZ".
double ParseDate(const std::string& text) {
    int y, mo, d, h, mi, s;
    char z = 0;
    // The count is tested first, so fields that sscanf did not fill are not read. Second 60 is let
    // through for leap seconds, and timegm carries it into the next minute.
    if (sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
        z != 'Z' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || y < 1 ||
        h < 0 || mi < 0 || s < 0)
        throw PlistError("bad date");
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm takes the fields as UTC, where mktime would apply the local time zone:
    // 1970-01-02T00:00:00Z gives 86400.
    return static_cast<double>(timegm(&t));
}

// Picks the kind from the element name and calls itself for the contents of arrays and
// dictionaries. A throw at any depth abandons the whole document, so no partly read container
// comes back.
ZepPlistValue ReadValue(const ZRK::SmartPtr<ZFXMLNode>& node) {
    ZFString tag = node->GetName();
    if (tag == "string") {
        // Not trimmed, unlike numbers and dates: white space is part of a string.
        std::string text = NodeText(node);
        return ZepPlistValue::String(ZFString(text.c_str(), text.size()));
    }
    if (tag == "integer") {
        std::string text = Trimmed(NodeText(node));
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
        // refuse a good number.
        errno = 0;
        long long v = strtoll(text.c_str(), &end, 10);
        // Empty text needs its own test, because end then already points at the terminating zero.
        // Base 10 makes "0x10" stop at the 'x' and fail here.
        if (text.empty() || *end != '\0' || errno == ERANGE)
            throw PlistError("bad integer");
        return ZepPlistValue::Integer(v);
    }
    if (tag == "real") {
        std::string text = Trimmed(NodeText(node));
        char* end = nullptr;
        // This also accepts "nan", "+infinity" and "-infinity", the forms WriteValue uses for
        // those values.
        double v = strtod_l(text.c_str(), &end, CLocale());
        if (text.empty() || *end != '\0')
            throw PlistError("bad real");
        return ZepPlistValue::Real(v);
    }
    if (tag == "true" || tag == "false") {
        // Elements is called for its own check too: it throws on any text that is not blank.
        if (!Elements(node).empty())
            throw PlistError("element inside a boolean");
        return ZepPlistValue::Boolean(tag == "true");
    }
    if (tag == "date")
        return ZepPlistValue::Date(ParseDate(Trimmed(NodeText(node))));
    if (tag == "data") {
        std::string bytes = DecodeBase64(NodeText(node));
        return ZepPlistValue::Data(bytes.data(), bytes.size());
    }
    if (tag == "array") {
        ZepPlistValue::Array items;
        for (const auto& child : Elements(node))
            items.push_back(ReadValue(child));
        return ZepPlistValue::MakeArray(items);
    }
    if (tag == "dict") {
        ZepPlistValue::Dictionary entries;
        auto children = Elements(node);
        // The even count is what makes children[i + 1] valid in the loop.
        if (children.size() % 2 != 0)
            throw PlistError("key without value");
        for (size_t i = 0; i < children.size(); i += 2) {
            if (!(children[i]->GetName() == "key"))
                throw PlistError("value without key");
            // The value of a repeated key is read before it is discarded, so a malformed one still
            // fails the document.
            std::string key = NodeText(children[i]);
            // The first of a repeated key wins, as it would for a reader that stops there.
            entries.emplace(key, ReadValue(children[i + 1]));
        }
        return ZepPlistValue::MakeDictionary(entries);
    }
    throw PlistError("unknown value type");
}

// Text as XML character data. Our parser collapses runs of white space and
// drops it at the start of a text, so white space is written as character
// references, except a single blank between two other characters. Characters
// XML 1.0 cannot carry become U+FFFD, so that the file always reads back.
void AppendEscaped(std::string& out, const std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case ' ':
            // "a b" keeps its blank, while a blank at either end of the text, or next to other
            // white space, becomes a reference: both blanks of a double one are written as
            // "&#32;".
            if (i > 0 && i + 1 < text.size() && !blank(text[i - 1]) && !blank(text[i + 1]))
                out += ' ';
            else
                out += "&#32;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
}

// Appends one value with its line break, indented by one tab for each level of depth. Dictionary
// entries come out in the byte order of their keys, since they are kept in a std::map, so equal
// dictionaries give equal text.
void WriteValue(std::string& out, const ZepPlistValue& value, int depth) {
    std::string indent(static_cast<size_t>(depth), '\t');
    char number[64];
    switch (value.GetKind()) {
    // Nothing is written, so an empty value inside an array disappears and the items after it move
    // up by one when read back.
    case ZepPlistValue::kNone:
        break;
    case ZepPlistValue::kString:
        out += indent + "<string>";
        AppendEscaped(out, value.GetBytes());
        out += "</string>\n";
        break;
    case ZepPlistValue::kInteger:
        snprintf(number, sizeof number, "%" PRId64, value.GetInteger());
        out += indent + "<integer>" + number + "</integer>\n";
        break;
    case ZepPlistValue::kReal: {
        double v = value.GetReal();
        if (std::isnan(v))
            snprintf(number, sizeof number, "nan");
        else if (std::isinf(v))
            snprintf(number, sizeof number, v > 0 ? "+infinity" : "-infinity");
        else {
            // snprintf takes no locale argument, so the calling thread is switched to the "C" one
            // and back; other threads are not affected. 17 significant digits are enough to read
            // back the same double: 0.1 is written as 0.10000000000000001.
            locale_t old = uselocale(CLocale());
            snprintf(number, sizeof number, "%.17g", v);
            uselocale(old);
        }
        out += indent + "<real>" + number + "</real>\n";
        break;
    }
    case ZepPlistValue::kBoolean:
        out += indent + (value.GetBoolean() ? "<true/>\n" : "<false/>\n");
        break;
    case ZepPlistValue::kDate: {
        // The cast loses no fraction, because Date already rounded down to a whole second.
        time_t when = static_cast<time_t>(value.GetDate());
        struct tm t;
        gmtime_r(&when, &t);
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
        out += indent + "<date>" + text + "</date>\n";
        break;
    }
    case ZepPlistValue::kData:
        out += indent + "<data>" + EncodeBase64(value.GetBytes()) + "</data>\n";
        break;
    case ZepPlistValue::kArray:
        out += indent + "<array>\n";
        for (const auto& item : value.GetArray())
            WriteValue(out, item, depth + 1);
        out += indent + "</array>\n";
        break;
    case ZepPlistValue::kDictionary:
        out += indent + "<dict>\n";
        for (const auto& [key, item] : value.GetDictionary()) {
            // The key must be skipped along with its missing value: a lone key would break the
            // pairing that ReadValue checks.
            if (item.IsNone())
                continue;
            out += indent + "\t<key>";
            AppendEscaped(out, key);
            out += "</key>\n";
            WriteValue(out, item, depth + 1);
        }
        out += indent + "</dict>\n";
        break;
    }
}

} // namespace

ZepPlistValue ZepPlistValue::String(const ZFString& text) {
    ZepPlistValue v;
    v.fKind = kString;
    // Strings and data share fBytes, and only fKind tells them apart.
    v.fBytes.assign(text.c_str(), text.size());
    return v;
}

ZepPlistValue ZepPlistValue::Integer(int64_t value) {
    ZepPlistValue v;
    v.fKind = kInteger;
    v.fInteger = value;
    return v;
}

ZepPlistValue ZepPlistValue::Real(double value) {
    ZepPlistValue v;
    v.fKind = kReal;
    v.fReal = value;
    return v;
}

ZepPlistValue ZepPlistValue::Boolean(bool value) {
    ZepPlistValue v;
    v.fKind = kBoolean;
    v.fBool = value;
    return v;
}

ZepPlistValue ZepPlistValue::Date(double secondsSince1970) {
    ZepPlistValue v;
    v.fKind = kDate;
    // The file form has whole seconds only, so the fraction is dropped here and a date equals its
    // copy read back. floor rounds toward the past before 1970 as well: -0.5 becomes -1, which is
    // 23:59:59 on the last day of 1969.
    v.fReal = std::floor(secondsSince1970);
    return v;
}

ZepPlistValue ZepPlistValue::Data(const void* bytes, unsigned long length) {
    ZepPlistValue v;
    v.fKind = kData;
    // With length 0 the pointer is not used, so it may be null.
    if (length)
        v.fBytes.assign(static_cast<const char*>(bytes), length);
    return v;
}

ZepPlistValue ZepPlistValue::MakeArray(const Array& items) {
    ZepPlistValue v;
    v.fKind = kArray;
    v.fArray = items;
    return v;
}

ZepPlistValue ZepPlistValue::MakeDictionary(const Dictionary& entries) {
    ZepPlistValue v;
    v.fKind = kDictionary;
    v.fDictionary = entries;
    return v;
}

ZFString ZepPlistValue::GetString() const {
    // Data is refused although it also sits in fBytes: its bytes need not be UTF-8, which a
    // ZFString can reject with InvalidEncoding.
    if (fKind != kString)
        return ZFString();
    return ZFString(fBytes.data(), fBytes.size());
}

int64_t ZepPlistValue::GetInteger() const {
    switch (fKind) {
    case kInteger:
        return fInteger;
    case kReal:
        // Converting NaN or a real outside the int64_t range is undefined behaviour in C++, so
        // these are settled before the cast. The bounds lie slightly inside the real limits of
        // about 9.223e18, so 9.21e18 already gives INT64_MAX.
        if (std::isnan(fReal))
            return 0;
        if (fReal >= 9.2e18)
            return INT64_MAX;
        if (fReal <= -9.2e18)
            return INT64_MIN;
        return static_cast<int64_t>(fReal);
    case kBoolean:
        return fBool ? 1 : 0;
    // Dates end here too, even though their seconds are in fReal; those are read with GetDate.
    default:
        return 0;
    }
}

double ZepPlistValue::GetReal() const {
    switch (fKind) {
    case kInteger:
        // A double holds integers exactly only up to 2^53; larger ones may be rounded.
        return static_cast<double>(fInteger);
    case kReal:
        return fReal;
    case kBoolean:
        return fBool ? 1 : 0;
    default:
        return 0;
    }
}

bool ZepPlistValue::operator==(const ZepPlistValue& other) const {
    // Kinds are not converted for the comparison: Integer(1), Real(1) and Boolean(true) all
    // differ, though GetReal gives 1 for each.
    if (fKind != other.fKind)
        return false;
    switch (fKind) {
    case kNone:
        return true;
    case kString:
    case kData:
        return fBytes == other.fBytes;
    case kInteger:
        return fInteger == other.fInteger;
    case kReal:
    case kDate:
        // NaN is unequal to itself in C++; without the second test, a value holding one would
        // always look changed.
        return fReal == other.fReal || (std::isnan(fReal) && std::isnan(other.fReal));
    case kBoolean:
        return fBool == other.fBool;
    case kArray:
        // Containers compare item by item through this same operator, so the rules for kinds and
        // NaN hold at every depth.
        return fArray == other.fArray;
    case kDictionary:
        return fDictionary == other.fDictionary;
    }
    return false;
}

bool ZepReadPropertyList(const char* bytes, unsigned long length, ZepPlistValue& value,
                         std::string* error) {
    try {
        // Throws InvalidEncoding for bytes that are not UTF-8, caught below to give that reason.
        ZFString text(bytes, length);
        ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
        ZFXMLParser parser;
        ZFXMLError result = parser.Parse(text, doc);
        if (result.code != ZFXMLError::kNoError)
            throw PlistError("not well-formed XML");
        ZRK::SmartPtr<ZFXMLNode> root = doc->GetRoot();
        if (!root || !(root->GetName() == "plist"))
            throw PlistError("not a property list");
        auto children = Elements(root);
        // This refuses an empty "plist" element, which is also what ZepWritePropertyList produces
        // for a value of kind kNone.
        if (children.size() != 1)
            throw PlistError("a property list holds one value");
        // Assigned only after ReadValue has built the whole tree, which is what keeps the caller's
        // value unchanged when something deep inside throws.
        value = ReadValue(children[0]);
        return true;
    } catch (const PlistError& e) {
        if (error)
            *error = e.fWhat;
    } catch (const ZFString::InvalidEncoding&) {
        if (error)
            *error = "not UTF-8";
    } catch (...) {
        if (error)
            *error = "unreadable";
    }
    return false;
}

std::string ZepWritePropertyList(const ZepPlistValue& value) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    WriteValue(out, value, 0);
    out += "</plist>\n";
    return out;
}
