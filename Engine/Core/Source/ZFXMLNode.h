// The XML document model: reference-counted nodes in a tree, the attribute
// map, the node list and the document. The parser builds these trees, XPath
// walks them, and the runtime and the script bindings subclass the element and
// the document.
//
// Ownership: a parent holds its first child, and every child holds its next
// sibling, so a tree is kept alive from its top. Parent, previous sibling, last
// child, owner document and owner element are plain back references; each of
// them reads as null once the node it named is gone.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ZFString.h"
#include "ZFXMLError.h"
#include "ZRKSmartPtr.h"

class ZFXMLNode;
class ZFXMLAttrNode;
class ZFXMLElementNode;
class ZFXMLTextNode;
class ZFXMLCDATANode;
class ZFXMLCommentNode;
class ZFXMLPINode;
class ZFXMLDocTypeNode;
class ZFXMLDoc;
class ZFXMLParser;

// A non-owning reference to a document that reads as null once the document
// has been destroyed.
class ZFXMLDocRef {
public:
    ZFXMLDocRef() = default;
    ZFXMLDocRef(const ZFXMLDocRef& o);
    ZFXMLDocRef& operator=(const ZFXMLDocRef& o);
    ~ZFXMLDocRef();

    ZFXMLDoc* Get() const;
    void Set(ZFXMLDoc* doc);

    struct Link {
        uint32_t fRefs;
        ZFXMLDoc* fDoc;
    };

private:
    static void Drop(Link* link);
    Link* fLink = nullptr;
};

// The name of an element or attribute, held once for every node that carries
// it: a parsed document repeats a few names over hundreds of thousands of
// nodes, and the parser hands each of them the same one. Copies share; counted
// without a lock, like the nodes themselves (a tree belongs to one thread at a
// time). A clone takes a name of its own, so that sharing stays within the
// nodes of one parse.
class ZFXMLNodeName {
public:
    explicit ZFXMLNodeName(const ZFString& text);
    ZFXMLNodeName(const char* bytes, unsigned long n);
    ZFXMLNodeName(const ZFXMLNodeName& o) : fShared(o.fShared) { ++fShared->fRefs; }
    ZFXMLNodeName& operator=(const ZFXMLNodeName& o);
    ~ZFXMLNodeName() { Drop(fShared); }

    const ZFString& Get() const { return fShared->fText; }

private:
    struct Shared {
        uint32_t fRefs;
        ZFString fText;
    };
    static void Drop(Shared* shared) {
        if (--shared->fRefs == 0)
            delete shared;
    }
    Shared* fShared;
};

// A snapshot list of nodes, in the order they were added.
class ZFXMLNodeList {
public:
    unsigned long Length() const { return fNodes.size(); }
    ZRK::SmartPtr<ZFXMLNode> Item(unsigned long index) const;
    void Add(ZRK::SmartPtr<ZFXMLNode> node) { fNodes.push_back(node); }
    void Clear() { fNodes.clear(); }

private:
    std::vector<ZRK::SmartPtr<ZFXMLNode>> fNodes;
};

// The attributes of a node, always in name order (ZFString's case-sensitive
// order). A copy shares the node objects and the owner document, never the
// owner node.
class ZFXMLNamedNodeMap {
public:
    ZFXMLNamedNodeMap() = default;
    ZFXMLNamedNodeMap(const ZFXMLNamedNodeMap& o);
    ZFXMLNamedNodeMap& operator=(const ZFXMLNamedNodeMap& o);
    ~ZFXMLNamedNodeMap();

    unsigned long Length() const { return fEntries.size(); }
    // The entry at that position in name order, or null.
    ZRK::SmartPtr<ZFXMLNode> Item(unsigned long index) const;
    ZRK::SmartPtr<ZFXMLNode> GetNamedItem(const ZFString& name) const;
    // Throws ZFXMLDOMException 10 (attribute owned by an element) or 4 (other document).
    void SetNamedItem(ZRK::SmartPtr<ZFXMLNode> node);
    // Throws ZFXMLDOMException 8 when there is no entry of that name.
    bool RemoveNamedItem(const ZFString& name);
    bool RemoveItem(ZRK::SmartPtr<ZFXMLNode> node);
    ZFXMLNamedNodeMap Clone() const;

    ZRK::SmartPtr<ZFXMLDoc> GetOwnerDocument() const;
    ZFXMLNode* GetOwnerNode() const { return fOwnerNode; }

    // The entries in name order, each filed under its node's name.
    using Entries = std::vector<ZRK::SmartPtr<ZFXMLNode>>;
    const Entries& GetEntries() const { return fEntries; }

private:
    friend class ZFXMLNode;
    friend class ZFXMLParser;
    // The position of name, or of the first entry after it.
    size_t LowerBound(const ZFString& name, bool& found) const;
    ZFXMLNode* Find(const ZFString& name) const;
    void Disown(ZFXMLNode* node) const;
    void DisownAll() const;

    // The owner document and the entries' bounds come first, so that they
    // fall within the part of a node that walks read (see ZFXMLNode's fields).
    ZFXMLDocRef fOwnerDoc;
    Entries fEntries;
    ZFXMLNode* fOwnerNode = nullptr;
};

class ZFXMLNode : public ZRK::Retainable {
public:
    enum NodeType : int {
        kElementNode = 1,
        kAttributeNode = 2,
        kTextNode = 3,
        kCDATANode = 4,
        kPINode = 7,
        kCommentNode = 8,
        kDocumentNode = 9,
        kDocTypeNode = 10
    };

    ~ZFXMLNode() override;

    // Nodes come from a pool of fixed-size blocks: trees are made and dropped
    // by the hundred thousand, and the general allocator serves such churn poorly.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    // Virtual operations, in slot order.
    virtual int GetNodeType() const = 0;
    virtual ZFString GetName() const = 0;
    virtual void SetAttribute(const ZFString& name, const ZFString& value);
    virtual void SetAttributeNode(ZRK::SmartPtr<ZFXMLAttrNode> attr);
    virtual void SetValue(const ZFString& value);
    virtual ZFString GetValue() const;
    virtual int AppendChild(ZRK::SmartPtr<ZFXMLNode> child);
    virtual bool IsDocumentCorrect(ZRK::SmartPtr<ZFXMLNode> child);
    virtual ZFString GetAsString(int indent);
    virtual bool AllowChild(ZRK::SmartPtr<ZFXMLNode> child);
    virtual void ChildAdded(ZRK::SmartPtr<ZFXMLNode> child);
    virtual void ChildRemoved(ZRK::SmartPtr<ZFXMLNode> child);
    virtual void AttributeChanged(const ZFString& name, const ZFString& value);
    virtual void AttributeRemoved(const ZFString& name);
    virtual ZRK::SmartPtr<ZFXMLNode> CloneSelf() const = 0;

    static bool IsValidTagName(const ZFString& name);
    bool HasChildNodes() const { return fFirstChild != nullptr; }

    // Children. The int results are DOM codes, 0 for success.
    int InsertChildBefore(ZRK::SmartPtr<ZFXMLNode> newChild, ZRK::SmartPtr<ZFXMLNode> refChild);
    int ReplaceChild(ZRK::SmartPtr<ZFXMLNode> newChild, ZRK::SmartPtr<ZFXMLNode> oldChild);
    bool RemoveChild(ZRK::SmartPtr<ZFXMLNode> child);
    void RemoveAllChildren();
    void GetChildren(ZFXMLNodeList& out);
    void GetElementsByTagName(const ZFString& name, ZFXMLNodeList& out);
    ZRK::SmartPtr<ZFXMLNode> GetElementByID(const ZFString& id);
    ZRK::SmartPtr<ZFXMLNode> Clone(bool deep) const;
    void SetOwnerDocument(ZRK::SmartPtr<ZFXMLDoc> doc);
    void SetOwnerDocumentForSubtree(ZRK::SmartPtr<ZFXMLDoc> doc);
    void IndexSubtree(unsigned long& next);

    // Attributes.
    void SetAttributeInternal(const ZFString& name, const ZFString& value, bool quiet);
    ZFString GetAttribute(const ZFString& name) const;
    bool GetAttribute(const ZFString& name, ZFString& out) const;
    ZRK::SmartPtr<ZFXMLAttrNode> GetAttributeNode(const ZFString& name) const;
    void RemoveAttribute(const ZFString& name);
    void RemoveAttributeInternal(const ZFString& name, bool quiet);
    bool RemoveAttributeNode(ZRK::SmartPtr<ZFXMLAttrNode> attr);

    // Links and fields.
    ZRK::SmartPtr<ZFXMLNode> GetParent() const {
        return ZRK::SmartPtr<ZFXMLNode>::make_ref(fParent);
    }
    ZRK::SmartPtr<ZFXMLNode> GetFirstChild() const {
        return ZRK::SmartPtr<ZFXMLNode>::make_ref(fFirstChild);
    }
    ZRK::SmartPtr<ZFXMLNode> GetLastChild() const {
        return ZRK::SmartPtr<ZFXMLNode>::make_ref(fLastChild);
    }
    ZRK::SmartPtr<ZFXMLNode> GetNextSibling() const {
        return ZRK::SmartPtr<ZFXMLNode>::make_ref(fNextSibling);
    }
    ZRK::SmartPtr<ZFXMLNode> GetPreviousSibling() const {
        return ZRK::SmartPtr<ZFXMLNode>::make_ref(fPrevSibling);
    }
    ZRK::SmartPtr<ZFXMLDoc> GetOwnerDocument() const;
    ZFXMLNamedNodeMap& GetAttributes() { return fAttributes; }
    const ZFXMLNamedNodeMap& GetAttributes() const { return fAttributes; }
    uint32_t GetLineNumber() const { return fLineNumber; }
    void SetLineNumber(uint32_t line) { fLineNumber = line; }
    // Reserved for the script bindings: the script object wrapping this node.
    void* GetScriptObject() const { return fScriptObject; }
    void SetScriptObject(void* object) { fScriptObject = object; }
    uint32_t GetDocumentOrder() const { return fDocumentOrder; }
    // This node as an attribute, or null.
    ZFXMLAttrNode* AsAttr();
    const ZFXMLAttrNode* AsAttr() const;

protected:
    // Which base class a node derives from, for quick internal tests.
    enum Kind : uint8_t { kKindOther, kKindAttr, kKindElement, kKindDoc };

    ZFXMLNode();
    // For CloneSelf: name and value, owner document, document-order number and
    // a deep copy of the attributes; no links, line 0, no script object.
    ZFXMLNode(const ZFXMLNode& other);
    ZFXMLNode& operator=(const ZFXMLNode&) = delete;

    ZFXMLDoc* OwnerDoc() const { return fAttributes.fOwnerDoc.Get(); }
    void SetOwnerDoc(ZFXMLDoc* doc) { fAttributes.fOwnerDoc.Set(doc); }
    static bool SameOwner(const ZFXMLNode* a, const ZFXMLNode* b) {
        return a->OwnerDoc() == b->OwnerDoc();
    }
    void LinkLast(ZFXMLNode* child);
    // The node after n in a preorder walk of the subtree under root, or null.
    static ZFXMLNode* NextInSubtree(ZFXMLNode* n, ZFXMLNode* root);

    // What a walk reads of every node, apart from its name or text, lies in
    // its first 64 bytes (one cache line when the block starts one, else two:
    // blocks are only 16-byte aligned): the table pointer and the count, the
    // links down and across, the script object, the owner document and the
    // attribute entries' bounds.
    // The parent link, read when a walk climbs, follows. Nodes far outnumber
    // what the caches hold, so each line a visit touches is a likely miss.
    Kind fKind = kKindOther;
    ZFXMLNode* fFirstChild = nullptr;  // owning
    ZFXMLNode* fNextSibling = nullptr; // owning
    void* fScriptObject = nullptr;
    ZFXMLNamedNodeMap fAttributes;
    ZFXMLNode* fLastChild = nullptr;
    ZFXMLNode* fPrevSibling = nullptr;
    ZFXMLNode* fParent = nullptr;
    // The two numbers side by side, so that no padding follows either.
    uint32_t fLineNumber = 0;
    uint32_t fDocumentOrder = 0;
    ZFString fValue;

    friend class ZFXMLNamedNodeMap;
    friend class ZFXMLDoc;
    friend class ZFXMLAttrNode;
    friend class ZFXMLElementNode;
    friend class ZFXMLTextNode;
    friend class ZFXMLParser;
};

class ZFXMLAttrNode : public ZFXMLNode {
public:
    ZFXMLAttrNode(const ZFString& name, const ZFString& value);
    // Shares name; the value starts empty.
    explicit ZFXMLAttrNode(const ZFXMLNodeName& name);
    ZFXMLAttrNode(const ZFXMLAttrNode& other);
    static ZRK::SmartPtr<ZFXMLAttrNode> Make(const ZFString& name, const ZFString& value);
    static bool IsValidName(const ZFString& name);

    int GetNodeType() const override { return kAttributeNode; }
    ZFString GetName() const override { return fName.Get(); }
    void SetValue(const ZFString& value) override;
    // The value field, or the text of the children with references expanded once.
    ZFString GetValue() const override;
    ZFString GetAsString(int indent) override;
    bool AllowChild(ZRK::SmartPtr<ZFXMLNode> child) override;
    ZRK::SmartPtr<ZFXMLNode> CloneSelf() const override;
    virtual void SetValueQuiet(const ZFString& value);

    void SetValueInternal(const ZFString& value, bool quiet);
    // Keeps raw as written (references unexpanded) in one text child.
    void SetUnparsedValue(const ZFString& raw);
    ZRK::SmartPtr<ZFXMLNode> GetOwnerElement() const {
        return ZRK::SmartPtr<ZFXMLNode>::make_ref(fOwnerElement);
    }
    // The name without a copy.
    const ZFString& NameRef() const { return fName.Get(); }
    // The value without a copy, or null when children hold it (GetValue then
    // joins and expands them).
    const ZFString* PlainValueRef() const { return fFirstChild ? nullptr : &fValue; }

protected:
    ZFXMLNodeName fName;
    ZFXMLNode* fOwnerElement = nullptr;

    friend class ZFXMLNamedNodeMap;
    friend class ZFXMLNode;
    friend class ZFXMLParser;
};

inline ZFXMLAttrNode* ZFXMLNode::AsAttr() {
    return fKind == kKindAttr ? static_cast<ZFXMLAttrNode*>(this) : nullptr;
}
inline const ZFXMLAttrNode* ZFXMLNode::AsAttr() const {
    return fKind == kKindAttr ? static_cast<const ZFXMLAttrNode*>(this) : nullptr;
}

class ZFXMLElementNode : public ZFXMLNode {
public:
    explicit ZFXMLElementNode(const ZFString& name);
    // Shares name.
    explicit ZFXMLElementNode(const ZFXMLNodeName& name);
    ZFXMLElementNode(const ZFXMLElementNode& other);
    static ZRK::SmartPtr<ZFXMLElementNode> Make(const ZFString& name);

    int GetNodeType() const override { return kElementNode; }
    ZFString GetName() const override { return fName.Get(); }
    ZFString GetAsString(int indent) override;
    bool AllowChild(ZRK::SmartPtr<ZFXMLNode> child) override;
    ZRK::SmartPtr<ZFXMLNode> CloneSelf() const override;

    // Merges each run of adjacent text nodes below this element into one.
    void Normalize();
    // The name without a copy.
    const ZFString& NameRef() const { return fName.Get(); }

protected:
    ZFXMLNodeName fName;
    friend class ZFXMLParser;
};

class ZFXMLCharDataNode : public ZFXMLNode {
public:
    // Offsets and counts are in characters (code points). All but AppendData
    // throw ZFXMLDOMException 1 unless 0 <= offset < length and count >= 0.
    unsigned long GetLength() const { return fValue.length(); }
    // The data (what GetValue gives) without a copy.
    const ZFString& DataRef() const { return fValue; }
    ZFString GetSubstring(int offset, int count) const;
    void AppendData(const ZFString& data);
    void InsertData(int offset, const ZFString& data);
    void DeleteData(int offset, int count);
    void ReplaceData(int offset, int count, const ZFString& data);

protected:
    explicit ZFXMLCharDataNode(const ZFString& data);
    ZFXMLCharDataNode(const ZFXMLCharDataNode& other) = default;
    void CheckRange(int offset, int count) const;
};

class ZFXMLTextNode : public ZFXMLCharDataNode {
public:
    explicit ZFXMLTextNode(const ZFString& data);
    ZFXMLTextNode(const ZFXMLTextNode& other) = default;
    static ZRK::SmartPtr<ZFXMLTextNode> Make(const ZFString& data);

    int GetNodeType() const override { return kTextNode; }
    ZFString GetName() const override { return ZFString("#text"); }
    ZFString GetAsString(int indent) override;
    ZRK::SmartPtr<ZFXMLNode> CloneSelf() const override;

    // Keeps the first offset characters and returns a new text node holding the
    // rest, placed right after this one when this node has a parent.
    ZRK::SmartPtr<ZFXMLTextNode> SplitText(int offset);
};

class ZFXMLCDATANode : public ZFXMLTextNode {
public:
    explicit ZFXMLCDATANode(const ZFString& data);
    ZFXMLCDATANode(const ZFXMLCDATANode& other) = default;
    static ZRK::SmartPtr<ZFXMLCDATANode> Make(const ZFString& data);

    int GetNodeType() const override { return kCDATANode; }
    ZFString GetName() const override { return ZFString("#cdata-section"); }
    ZFString GetAsString(int indent) override;
    ZRK::SmartPtr<ZFXMLNode> CloneSelf() const override;
};

class ZFXMLCommentNode : public ZFXMLCharDataNode {
public:
    explicit ZFXMLCommentNode(const ZFString& data);
    ZFXMLCommentNode(const ZFXMLCommentNode& other) = default;
    static ZRK::SmartPtr<ZFXMLCommentNode> Make(const ZFString& data);

    int GetNodeType() const override { return kCommentNode; }
    ZFString GetName() const override { return ZFString("#comment"); }
    ZFString GetAsString(int indent) override;
    ZRK::SmartPtr<ZFXMLNode> CloneSelf() const override;
};

class ZFXMLPINode : public ZFXMLNode {
public:
    ZFXMLPINode(const ZFString& target, const ZFString& data);
    ZFXMLPINode(const ZFXMLPINode& other);
    static ZRK::SmartPtr<ZFXMLPINode> Make(const ZFString& target, const ZFString& data);

    int GetNodeType() const override { return kPINode; }
    ZFString GetName() const override { return fName; }
    ZFString GetAsString(int indent) override;
    ZRK::SmartPtr<ZFXMLNode> CloneSelf() const override;

protected:
    ZFString fName;
};

class ZFXMLDocTypeNode : public ZFXMLNode {
public:
    explicit ZFXMLDocTypeNode(const ZFString& name);
    ZFXMLDocTypeNode(const ZFXMLDocTypeNode& other);
    static ZRK::SmartPtr<ZFXMLDocTypeNode> Make(const ZFString& name);

    int GetNodeType() const override { return kDocTypeNode; }
    ZFString GetName() const override { return fName; }
    ZFString GetAsString(int indent) override;
    ZRK::SmartPtr<ZFXMLNode> CloneSelf() const override;

    // The SYSTEM form; clears the PUBLIC form.
    void SetLocalPath(const ZFString& system);
    // The PUBLIC form; clears the SYSTEM form.
    void SetPublicPath(const ZFString& publicId, const ZFString& system);
    const ZFString& GetSystemLiteral() const { return fSystemLiteral; }
    const ZFString& GetPublicID() const { return fPublicID; }
    const ZFString& GetPublicSystemLiteral() const { return fPublicSystemLiteral; }
    const ZFString& GetInternalSubset() const { return fInternalSubset; }
    void SetInternalSubset(const ZFString& text) { fInternalSubset = text; }

    // The first definition of a name is kept; later ones are ignored.
    void SetEntity(const ZFString& name, const ZFString& text);
    void SetParameterEntity(const ZFString& name, const ZFString& text);
    // The five predefined entities answer whatever the table holds.
    bool GetEntity(const ZFString& name, ZFString& out) const;
    bool GetParameterEntity(const ZFString& name, ZFString& out) const;

protected:
    ZFString fName;
    ZFString fInternalSubset;
    ZFString fSystemLiteral;
    ZFString fPublicID;
    ZFString fPublicSystemLiteral;
    std::map<ZFString, ZFString> fEntities;
    std::map<ZFString, ZFString> fParameterEntities;
};

class ZFXMLDoc : public ZFXMLNode {
public:
    ZFXMLDoc();
    ZFXMLDoc(const ZFXMLDoc& other);
    ~ZFXMLDoc() override;
    static ZRK::SmartPtr<ZFXMLDoc> Make();

    int GetNodeType() const override { return kDocumentNode; }
    ZFString GetName() const override { return ZFString("#document"); }
    bool IsDocumentCorrect(ZRK::SmartPtr<ZFXMLNode> child) override;
    ZFString GetAsString(int indent) override;
    bool AllowChild(ZRK::SmartPtr<ZFXMLNode> child) override;
    void ChildAdded(ZRK::SmartPtr<ZFXMLNode> child) override;
    void ChildRemoved(ZRK::SmartPtr<ZFXMLNode> child) override;
    ZRK::SmartPtr<ZFXMLNode> CloneSelf() const override;
    // The element factory; subclasses choose their element classes here.
    virtual ZRK::SmartPtr<ZFXMLElementNode> CreateElementNode(const ZFString& name);

    ZRK::SmartPtr<ZFXMLAttrNode> CreateAttrNode(const ZFString& name, const ZFString& value);
    ZRK::SmartPtr<ZFXMLTextNode> CreateTextNode(const ZFString& data);
    ZRK::SmartPtr<ZFXMLCDATANode> CreateCDATANode(const ZFString& data);
    ZRK::SmartPtr<ZFXMLCommentNode> CreateCommentNode(const ZFString& data);
    ZRK::SmartPtr<ZFXMLPINode> CreatePINode(const ZFString& target, const ZFString& data);
    ZRK::SmartPtr<ZFXMLDocTypeNode> CreateDocTypeNode(const ZFString& name);

    // The first element child; with a document type, the first element named
    // after it.
    ZRK::SmartPtr<ZFXMLNode> GetRoot();
    ZRK::SmartPtr<ZFXMLNode> GetDocumentElement() const { return fDocumentElement; }
    ZRK::SmartPtr<ZFXMLDocTypeNode> GetDocType() const { return fDocType; }
    // 0, or 9 for a document or document-type node (then *out is untouched).
    int ImportNode(ZRK::SmartPtr<ZFXMLNode> node, bool deep, ZRK::SmartPtr<ZFXMLNode>* out);

    // The pseudo-attributes of the XML declaration; the first value of a name is kept.
    void AddAttribute(const ZFString& name, const ZFString& value);
    bool GetAttributeValue(const ZFString& name, ZFString& value) const;
    const std::map<ZFString, ZFString>& GetDeclarationAttributes() const { return fDeclAttributes; }

    // The file the document was read from, named in error reports and as the
    // file name of scripts taken from it; empty unless its maker sets it.
    const ZFString& GetPath() const { return fPath; }
    void SetPath(const ZFString& path) { fPath = path; }

    // Character references, the predefined entities and the internal entities.
    bool GetEntityReplacementText(const ZFString& name, ZFString& out) const;
    // The same for a text without document: character references and the
    // predefined entities only.
    static bool GetBuiltinReplacementText(const ZFString& name, ZFString& out);

    // Numbers the nodes in document order when the numbering is stale.
    void Index();
    bool IsIndexStale() const { return fIndexStale; }
    void MarkIndexStale() { fIndexStale = true; }

private:
    friend class ZFXMLDocRef;
    ZFXMLDocRef::Link* SelfLink();

    ZRK::SmartPtr<ZFXMLNode> fDocumentElement;
    ZRK::SmartPtr<ZFXMLDocTypeNode> fDocType;
    std::map<ZFString, ZFString> fDeclAttributes;
    bool fIndexStale = true;
    ZFString fPath;
    ZFXMLDocRef::Link* fSelfLink = nullptr;
};

// Text output helpers.
// indent copies of two spaces (none for indent < 1) followed by text.
ZFString IndentString(int indent, const ZFString& text);
// Markup characters, and in attribute values line feed, carriage return and
// tab, written as references.
ZFString Escape(const ZFString& text, bool escapeWhitespace);
// "0x" and the code in upper-case hexadecimal.
ZFString CharToHexString(unsigned long c);
