// ZFXMLParser: reads decoded XML text into a ZFXMLDoc. Non-validating; the
// internal subset of a document type declaration is read for its entities,
// nothing outside the text is ever fetched. Parsing stops at the first error,
// which Parse returns; it never throws.
//
// Strict mode (the default) follows XML closely; lax mode accepts a few common
// faults of hand-written files (unquoted attribute values, stray ampersands,
// unknown entities, end tags in another case, "<--" comments) and trims text.
// A document switches strict mode on for itself with
// <?zephyrantine xml-strict="yes"?>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZFNameHash.h"
#include "ZFScanner.h"
#include "ZFXMLError.h"
#include "ZFXMLNode.h"

class ZFXMLParser {
public:
    enum TokenKind : int32_t {
        kTokenNone = 0,
        kTokenPIStart,
        kTokenPIEnd,
        kTokenEndTagStart,
        kTokenCDATAStart,
        kTokenDoctype,
        kTokenElementDecl,
        kTokenEntityDecl,
        kTokenAttListDecl,
        kTokenNotationDecl,
        kTokenCommentStart,
        kTokenLess,
        kTokenGreater,
        kTokenOpenBracket,
        kTokenCloseBracket,
        kTokenEmptyTagEnd,
        kTokenEquals,
        kTokenOpenParen,
        kTokenCloseParen,
        kTokenStar,
        kTokenPlus,
        kTokenQuestion,
        kTokenComma,
        kTokenBar,
        kTokenPERef,
        kTokenPercent,
        kTokenName,
        kTokenString,
        kTokenPCDATA
    };

    struct Token {
        TokenKind kind = kTokenNone;
        uint32_t line = 0;
        ZFString text;
    };

    enum LiteralType : int32_t { kSystemLiteral = 0, kPubIDLiteral = 1 };

    struct ExternalID {
        ZFString publicID;
        ZFString systemID;
    };

    // Limits that keep hostile documents from exhausting memory or the stack.
    static constexpr unsigned kMaxNestingDepth = 512;
    static constexpr unsigned kMaxEntityDepth = 40;
    static_assert(kMaxEntityDepth + 1 < 64, "an expansion's position fits in its tag");
    // Every element checks the attributes declared for its type.
    static constexpr unsigned kMaxAttributeDecls = 512;
    // Entity replacement texts may add up to this many characters, plus
    // kExpansionFactor times the length of the document.
    static constexpr unsigned long kMaxExpandedChars = 4UL * 1024 * 1024;
    static constexpr unsigned long kExpansionFactor = 8;
    // Text inserted for a parameter-entity reference stays in memory until the
    // internal subset has been copied, so each insertion also counts this many
    // characters: the bookkeeping would otherwise outweigh short texts by far.
    static constexpr unsigned long kKeptInsertionCost = 64;

    ZFXMLParser();
    ~ZFXMLParser();
    ZFXMLParser(const ZFXMLParser&) = delete;
    ZFXMLParser& operator=(const ZFXMLParser&) = delete;

    void SetStrict(bool strict) { fStrict = strict ? 1 : 0; }
    bool IsStrict() const { return fStrict != 0; }

    // Parses the whole of text into doc. text is read in place and must stay
    // alive and unchanged until Parse returns.
    ZFXMLError Parse(const ZFString& text, ZRK::SmartPtr<ZFXMLDoc> doc);

protected:
    using NodePtr = ZRK::SmartPtr<ZFXMLNode>;
    using DocTypePtr = ZRK::SmartPtr<ZFXMLDocTypeNode>;

    // Tokens.
    bool GetToken(Token& token);
    bool MatchToken(TokenKind kind);
    bool MatchToken(TokenKind kind, Token& token);
    void MatchExpectedToken(TokenKind kind, Token& token, const ZFString& what);
    void MatchExpectedWhitespace(const ZFString& what);
    // plainValue, when given, tells whether the string holds no byte that
    // attribute-value normalisation would look at (false when unsure).
    bool MatchString(ZFString& out, bool* plainValue = nullptr);
    bool MatchAttributeString(ZFString& out);
    ZFString NormalizeAttributeString(const ZFString& raw, int line);
    ZFString GetAttribute();
    void ReadAttributeValue(ZFString& out);
    bool NormalizeSimpleValue(const ZFString& raw, std::string& out);
    ZFString GetEntityReplacementText(const ZFString& name, unsigned long line, bool& isPredefined);

    // Content.
    void ParsePI(NodePtr parent);
    void ParseCDATA(NodePtr parent);
    void ParseText(NodePtr parent);
    void ParseComment(NodePtr parent);
    void ParseElement(NodePtr parent);

    // Document type declaration.
    void ParseDOCTYPE(NodePtr parent);
    void ParseEntities(DocTypePtr docType);
    void ParseEntityDecl(DocTypePtr docType, bool inInternalSubset);
    void ParseEntityRef(DocTypePtr docType, Token& token);
    ZFString NormalizeEntityValue(const ZFString& value, int line, bool inInternalSubset);
    void ParseElementDecl(DocTypePtr docType);
    void ParseAttListDecl(DocTypePtr docType);
    void ParseNotationDecl(DocTypePtr docType);
    void ParseContentParticle();
    void ParseChoiceOrSequence();
    void ParseNameChoices(const ZFString& closing);
    void ParseNameTokenChoices();
    bool MatchLiteral(LiteralType type, ZFString& out);

private:
    // The expansions whose replacement text is being read, innermost last. A
    // segment's tag is a serial number of its expansion times kTagIndexes plus
    // the expansion's position here (0: the document).
    struct Expansion {
        ZFString name; // "&name;" or "%name;"
        long parent;   // position of the text the reference stood in
        unsigned depth;
    };
    static constexpr long kTagIndexes = 64; // above kMaxEntityDepth + 1
    class DepthGuard;
    // An attribute declared for an element type in the internal subset.
    struct AttributeDecl {
        ZFString name;
        bool isCDATA = true;
        bool hasDefault = false;
        ZFString defaultValue;
    };
    using AttributeDecls = std::vector<AttributeDecl>;

    [[noreturn]] void Fail(ZFXMLError::Error code, const ZFString& message);
    [[noreturn]] void FailAt(ZFXMLError::Error code, const ZFString& message, unsigned long line);
    [[noreturn]] void FailSyntax(const char* message);
    // Registers the expansion of reference (written "&name;" or "%name;") found
    // in text tagged `tag`, and gives the tag for its replacement text; an error
    // for a reference to itself and beyond the limits.
    long BeginExpansion(const ZFString& reference, long tag, unsigned long length);
    void CountExpansion(unsigned long length, const char* what = "Entity expansion limit exceeded");
    void HandleTextReference(std::string& buffer);
    bool HandleSimpleReference(std::string& buffer);
    // Adds a node just made as the last child of parent.
    void AppendParsed(ZFXMLNode* parent, const NodePtr& child);
    void SetParsedAttribute(ZFXMLElementNode* element, const ZRK::SmartPtr<ZFXMLAttrNode>& attr,
                            bool plainElement);
    bool LookupEntity(const ZFString& name, ZFString& out, bool& isPredefined) const;
    // Appends the text up to terminator (read past, not appended) or the end of
    // the data to out; gives the number of characters appended.
    unsigned long ReadDelimited(const char* terminator, bool checkHyphens, std::string& out);
    unsigned long PeekSecond();
    // An ASCII name that lies wholly in the current segment: its bytes, not
    // consumed; null when the slower general path must read it.
    const char* PeekSimpleName(size_t& length);
    // The same shared name for the same bytes, so that the nodes of a
    // document carry each distinct name once.
    ZFXMLNodeName NameFor(const char* bytes, size_t length);
    void ParseEndTag(ZFXMLElementNode* element, long startTag);
    // Strict mode: markup that began in one entity's replacement text (or in
    // the document) must end there too.
    void CheckSameEntity(long startTag, long tag);
    void CheckXMLDeclaration(const std::string& data);
    void CheckCharRef(unsigned long code);
    void ApplyAttributeDecls(ZFXMLElementNode* element, const AttributeDecls& decls);

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return static_cast<size_t>(ZFHashName(s)); }
    };

    ZRK::SmartPtr<ZFXMLDoc> fDoc;
    Token fToken;
    int32_t fStrict;
    ZFXMLScanner fScanner;

    long fTokenTag = 0; // segment tag where the last token began
    long fExpansionSerial = 0;
    unsigned fDepth = 0;
    unsigned long fExpandedChars = 0;
    unsigned long fExpansionLimit = kMaxExpandedChars;
    std::unordered_map<std::string, ZFXMLNodeName, NameHash, std::equal_to<>> fNames;
    // Entries of fNames found or added lately (the table's entries never move).
    using NameEntry = std::pair<const std::string, ZFXMLNodeName>;
    static constexpr unsigned kRecentNameBits = 7;
    const NameEntry* fRecentNames[size_t{1} << kRecentNameBits] = {};
    // Declared entities referenced in content whose replacement text reads as
    // the characters it holds, by name: each later reference costs a lookup.
    static constexpr size_t kMaxPlainEntities = 256;
    std::unordered_map<std::string, ZFString, NameHash, std::equal_to<>> fPlainEntities;
    std::vector<Expansion> fExpansions;
    std::vector<ZFString> fAttributeEntities; // entities being expanded in an attribute value
    std::string fText;                        // scratch for character data
    std::vector<ZRK::SmartPtr<ZFXMLAttrNode>> fGathered; // scratch for a start tag's attributes
    long fMarkupTag = 0;       // segment tag of the "<" that opened the element being read
    bool fDeclAllowed = false; // the text begins with an XML declaration, not yet read
    bool fSawRoot = false;
    bool fPlainDoc = false; // the document is a ZFXMLDoc, no subclass
    bool fSawDocType = false;
    bool fSubsetEndFound = false;
    ZFScanner::Pos fSubsetEnd; // the "]" that closed the internal subset
    std::unordered_map<std::string, AttributeDecls> fAttributeDecls; // by element name
};
