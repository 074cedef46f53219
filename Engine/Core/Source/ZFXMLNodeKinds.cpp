// The node kinds over ZFXMLNode: attributes, elements, character data,
// processing instructions, document types and the document itself. The node
// base, its block allocator and the collections stay in ZFXMLNode.cpp.
#include "ZFXMLNode.h"

#include <cstring>
#include <string>

#include "ZFXMLNodeSupport.h"

using NodePtr = ZRK::SmartPtr<ZFXMLNode>;
using ZFXMLNodeSupport::IsValidXMLName;
using ZFXMLNodeSupport::SameBytes;

// ---------------------------------------------------------------------------
// ZFXMLAttrNode

ZFXMLAttrNode::ZFXMLAttrNode(const ZFString& name, const ZFString& value) : fName(name) {
    fKind = kKindAttr;
    fValue = value;
}

ZFXMLAttrNode::ZFXMLAttrNode(const ZFXMLNodeName& name) : fName(name) {
    fKind = kKindAttr;
}

// The copy rebuilds its name from the string that Get returns instead of taking over the
// ZFXMLNodeName. The element and attribute copies follow the same pattern, and CloneSelf relies on
// them.
ZFXMLAttrNode::ZFXMLAttrNode(const ZFXMLAttrNode& other)
    : ZFXMLNode(other), fName(other.fName.Get()) {}

ZRK::SmartPtr<ZFXMLAttrNode> ZFXMLAttrNode::Make(const ZFString& name, const ZFString& value) {
    return ZRK::SmartPtr<ZFXMLAttrNode>(new ZFXMLAttrNode(name, value));
}

bool ZFXMLAttrNode::IsValidName(const ZFString& name) {
    return IsValidXMLName(name);
}

void ZFXMLAttrNode::SetValue(const ZFString& value) {
    SetValueInternal(value, false);
}

void ZFXMLAttrNode::SetValueQuiet(const ZFString& value) {
    SetValueInternal(value, true);
}

// SetValue and SetValueQuiet both end here and differ only in the flag. The owner element hears of
// a change only if there is an owner, the caller did not ask for quiet, and the bytes really
// differ, so writing "5" over "5" raises no notice.
void ZFXMLAttrNode::SetValueInternal(const ZFString& value, bool quiet) {
    bool notify = fOwnerElement && !quiet;
    ZFString old;
    // The old value has to be read before the children and fValue are replaced. It is not fetched
    // at all when nobody will be told.
    if (notify)
        old = GetValue();
    RemoveAllChildren();
    // The new value is stored before the notice goes out, so an AttributeChanged handler that
    // reads the attribute back sees the new value.
    fValue = value;
    if (notify && fOwnerElement && !SameBytes(old, value))
        fOwnerElement->AttributeChanged(fName.Get(), value);
}

// The raw text becomes a single text child instead of going into fValue. The document's factory
// makes that child when there is an owner document, so a document subclass can supply its own text
// node. No AttributeChanged notice is sent from here.
void ZFXMLAttrNode::SetUnparsedValue(const ZFString& raw) {
    RemoveAllChildren();
    ZRK::SmartPtr<ZFXMLTextNode> text;
    if (ZFXMLDoc* doc = OwnerDoc())
        text = doc->CreateTextNode(raw);
    else
        text = ZFXMLTextNode::Make(raw);
    AppendChild(text);
}

// An attribute accepts plain text nodes and nothing else; a null child is refused before its type
// is read.
bool ZFXMLAttrNode::AllowChild(NodePtr child) {
    return child && child->GetNodeType() == kTextNode;
}

NodePtr ZFXMLAttrNode::CloneSelf() const {
    return NodePtr(new ZFXMLAttrNode(*this));
}

// ---------------------------------------------------------------------------
// ZFXMLElementNode

ZFXMLElementNode::ZFXMLElementNode(const ZFString& name) : fName(name) {
    fKind = kKindElement;
}

ZFXMLElementNode::ZFXMLElementNode(const ZFXMLNodeName& name) : fName(name) {
    fKind = kKindElement;
}

ZFXMLElementNode::ZFXMLElementNode(const ZFXMLElementNode& other)
    : ZFXMLNode(other), fName(other.fName.Get()) {}

ZRK::SmartPtr<ZFXMLElementNode> ZFXMLElementNode::Make(const ZFString& name) {
    return ZRK::SmartPtr<ZFXMLElementNode>(new ZFXMLElementNode(name));
}

// The type is checked first, because only an element can close a cycle: the other accepted kinds
// are let in without the walk. For an element the cost grows with the depth of this node, as each
// ancestor up to the top is compared.
bool ZFXMLElementNode::AllowChild(NodePtr child) {
    if (!child)
        return false;
    switch (child->GetNodeType()) {
    case kElementNode:
        // Neither the element itself nor one of its ancestors: that would make a cycle.
        for (ZFXMLNode* a = this; a; a = a->fParent) {
            if (a == child.get())
                return false;
        }
        return true;
    case kTextNode:
    case kCDATANode:
    case kPINode:
    case kCommentNode:
        return true;
    default:
        return false;
    }
}

NodePtr ZFXMLElementNode::CloneSelf() const {
    return NodePtr(new ZFXMLElementNode(*this));
}

// Walks the subtree through its links rather than by a call per level, since
// trees that scripts build have no depth limit; the elements are visited in
// the same order as before and only the text runs among their children change.
void ZFXMLElementNode::Normalize() {
    // The parent variable is the node whose child list is being walked and c is the current child.
    // Together they replace a call stack, so memory use does not grow with depth. The attributes
    // of the elements are not visited, only the child links.
    ZFXMLNode* parent = this;
    ZFXMLNode* c = fFirstChild;
    for (;;) {
        if (!c) {
            // A child list has run out. If it was the list of the starting element, the work is
            // done. This test must come before the climb, or the walk would go on into the
            // siblings of the starting element.
            if (parent == this)
                return;
            // The sibling is read before parent moves up; swapping these two lines would skip from
            // the grandparent instead.
            c = parent->fNextSibling;
            parent = parent->fParent;
            continue;
        }
        // Going down leaves nothing to remember: when the child's own list ends, its fNextSibling
        // and fParent lead back to this level.
        if (c->fKind == kKindElement) {
            parent = c;
            c = c->fFirstChild;
            continue;
        }
        if (c->GetNodeType() != kTextNode) {
            c = c->fNextSibling;
            continue;
        }
        // This reference keeps the surviving text node alive while its neighbours are removed and
        // its value is set, as c itself is a bare pointer.
        NodePtr first = NodePtr::make_ref(c);
        std::string joined;
        bool merged = false;
        // Neighbours are joined in one string and written back once, so a long run costs time in
        // proportion to its text. For the siblings "a", "b", "c" the loop builds "abc", removes
        // two nodes, and SetValue is then called once on the first.
        while (c->fNextSibling && c->fNextSibling->GetNodeType() == kTextNode) {
            // The reference must be taken before RemoveChild, which drops the parent's hold on the
            // node.
            NodePtr follower = NodePtr::make_ref(c->fNextSibling);
            if (!merged) {
                ZFString v = c->GetValue();
                joined.assign(v.c_str(), v.size());
                merged = true;
            }
            ZFString fv = follower->GetValue();
            joined.append(fv.c_str(), fv.size());
            parent->RemoveChild(follower);
        }
        // A text node without a text neighbour is left untouched, even if it is empty.
        if (merged)
            c->SetValue(ZFString(joined.data(), joined.size()));
        c = c->fNextSibling;
    }
}

// ---------------------------------------------------------------------------
// Character data

ZFXMLCharDataNode::ZFXMLCharDataNode(const ZFString& data) {
    // The parser makes its nodes empty and fills them after: the value starts
    // out empty, no need to assign an empty one.
    if (!data.empty())
        fValue = data;
}

// The offset must name an existing character, so it runs from 0 to length minus 1. A negative
// count is refused, but a count that reaches past the end passes here and is left to the caller.
// The sign is tested before the cast, which would turn -1 into a huge number.
void ZFXMLCharDataNode::CheckRange(int offset, int count) const {
    if (offset < 0 || static_cast<unsigned long>(offset) >= fValue.length() || count < 0)
        throw ZFXMLDOMException(ZFXMLDOMException::kIndexSizeErr);
}

// The range is checked even when count is 0, so a bad offset is reported in that case too.
ZFString ZFXMLCharDataNode::GetSubstring(int offset, int count) const {
    CheckRange(offset, count);
    if (count == 0)
        return ZFString();
    return fValue.substr(static_cast<unsigned long>(offset), count);
}

void ZFXMLCharDataNode::AppendData(const ZFString& data) {
    fValue += data;
}

// The value is rebuilt from three pieces. For "abcd", offset 2 and data "XY" the pieces are "ab",
// "XY" and "cd", giving "abXYcd". A length of -1 asks substr for the rest of the string.
void ZFXMLCharDataNode::InsertData(int offset, const ZFString& data) {
    CheckRange(offset, 0);
    ZFString v = offset > 0 ? fValue.substr(0, offset) : ZFString();
    v += data;
    v += fValue.substr(static_cast<unsigned long>(offset), -1);
    fValue = v;
}

// Deleting is replacing with nothing, so the range rules are those of ReplaceData: "abcdef" with
// offset 1 and count 3 becomes "aef".
void ZFXMLCharDataNode::DeleteData(int offset, int count) {
    ReplaceData(offset, count, ZFString());
}

void ZFXMLCharDataNode::ReplaceData(int offset, int count, const ZFString& data) {
    CheckRange(offset, count);
    ZFString v = offset > 0 ? fValue.substr(0, offset) : ZFString();
    v += data;
    // The sum is taken in unsigned long because two large int values could overflow an int. For
    // "abcdef", offset 1, count 3 and data "X" it is 4, and the result is "aXef".
    unsigned long after = static_cast<unsigned long>(offset) + static_cast<unsigned long>(count);
    // A count that reaches the end or beyond leaves no tail. With count 10 in the same example,
    // after is 11, which is past the length 6, and the result is "aX".
    if (after < fValue.length())
        v += fValue.substr(after, -1);
    fValue = v;
}

ZFXMLTextNode::ZFXMLTextNode(const ZFString& data) : ZFXMLCharDataNode(data) {}

ZRK::SmartPtr<ZFXMLTextNode> ZFXMLTextNode::Make(const ZFString& data) {
    return ZRK::SmartPtr<ZFXMLTextNode>(new ZFXMLTextNode(data));
}

NodePtr ZFXMLTextNode::CloneSelf() const {
    return NodePtr(new ZFXMLTextNode(*this));
}

// Cuts this node in two at the offset and returns the new second half. Here the offset may equal
// the length, which gives an empty tail; offset 0 moves the whole text into the tail. For "hello"
// and offset 2 this node keeps "he" and the tail holds "llo".
ZRK::SmartPtr<ZFXMLTextNode> ZFXMLTextNode::SplitText(int offset) {
    if (offset < 0 || static_cast<unsigned long>(offset) > fValue.length())
        throw ZFXMLDOMException(ZFXMLDOMException::kIndexSizeErr);
    // The tail's text is copied out before fValue is shortened below.
    ZFString rest = fValue.substr(static_cast<unsigned long>(offset), -1);
    ZRK::SmartPtr<ZFXMLTextNode> tail = ZFXMLTextNode::Make(rest);
    tail->SetOwnerDoc(OwnerDoc());
    fValue = offset > 0 ? fValue.substr(0, offset) : ZFString();
    // The tail goes in directly behind this node, so the text reads the same across both. A node
    // without a parent is still split, and the caller then holds the only reference to the tail.
    if (fParent)
        fParent->InsertChildBefore(tail, NodePtr::make_ref(fNextSibling));
    return tail;
}

ZFXMLCDATANode::ZFXMLCDATANode(const ZFString& data) : ZFXMLTextNode(data) {}

ZRK::SmartPtr<ZFXMLCDATANode> ZFXMLCDATANode::Make(const ZFString& data) {
    return ZRK::SmartPtr<ZFXMLCDATANode>(new ZFXMLCDATANode(data));
}

NodePtr ZFXMLCDATANode::CloneSelf() const {
    return NodePtr(new ZFXMLCDATANode(*this));
}

ZFXMLCommentNode::ZFXMLCommentNode(const ZFString& data) : ZFXMLCharDataNode(data) {}

ZRK::SmartPtr<ZFXMLCommentNode> ZFXMLCommentNode::Make(const ZFString& data) {
    return ZRK::SmartPtr<ZFXMLCommentNode>(new ZFXMLCommentNode(data));
}

NodePtr ZFXMLCommentNode::CloneSelf() const {
    return NodePtr(new ZFXMLCommentNode(*this));
}

// ---------------------------------------------------------------------------
// Processing instructions and document types

ZFXMLPINode::ZFXMLPINode(const ZFString& target, const ZFString& data) : fName(target) {
    fValue = data;
}

ZFXMLPINode::ZFXMLPINode(const ZFXMLPINode& other) : ZFXMLNode(other), fName(other.fName) {}

ZRK::SmartPtr<ZFXMLPINode> ZFXMLPINode::Make(const ZFString& target, const ZFString& data) {
    return ZRK::SmartPtr<ZFXMLPINode>(new ZFXMLPINode(target, data));
}

NodePtr ZFXMLPINode::CloneSelf() const {
    return NodePtr(new ZFXMLPINode(*this));
}

ZFXMLDocTypeNode::ZFXMLDocTypeNode(const ZFString& name) : fName(name) {}

ZFXMLDocTypeNode::ZFXMLDocTypeNode(const ZFXMLDocTypeNode& other)
    : ZFXMLNode(other), fName(other.fName), fInternalSubset(other.fInternalSubset),
      fSystemLiteral(other.fSystemLiteral), fPublicID(other.fPublicID),
      fPublicSystemLiteral(other.fPublicSystemLiteral), fEntities(other.fEntities) {}

ZRK::SmartPtr<ZFXMLDocTypeNode> ZFXMLDocTypeNode::Make(const ZFString& name) {
    return ZRK::SmartPtr<ZFXMLDocTypeNode>(new ZFXMLDocTypeNode(name));
}

NodePtr ZFXMLDocTypeNode::CloneSelf() const {
    return NodePtr(new ZFXMLDocTypeNode(*this));
}

// A document type is located either by a system literal alone or by a public identifier with its
// own system literal. This setter and SetPublicPath each clear the other's fields, so the two
// forms never stand side by side.
void ZFXMLDocTypeNode::SetLocalPath(const ZFString& system) {
    fSystemLiteral = system;
    fPublicID.clear();
    fPublicSystemLiteral.clear();
}

void ZFXMLDocTypeNode::SetPublicPath(const ZFString& publicId, const ZFString& system) {
    fSystemLiteral.clear();
    fPublicID = publicId;
    fPublicSystemLiteral = system;
}

// emplace leaves an existing entry alone, so the first declaration of an entity name is the one
// that counts, as XML asks. A later call with the same name changes nothing.
void ZFXMLDocTypeNode::SetEntity(const ZFString& name, const ZFString& text) {
    fEntities.emplace(name, text);
}

void ZFXMLDocTypeNode::SetParameterEntity(const ZFString& name, const ZFString& text) {
    fParameterEntities.emplace(name, text);
}

namespace {
// Maps the five names that XML defines itself to their characters, or returns null. The comparison
// stops at the first zero byte, so callers first check that the name holds none inside.
const char* PredefinedEntity(const ZFString& name) {
    const char* n = name.c_str();
    if (!std::strcmp(n, "lt"))
        return "<";
    if (!std::strcmp(n, "gt"))
        return ">";
    if (!std::strcmp(n, "amp"))
        return "&";
    if (!std::strcmp(n, "quot"))
        return "\"";
    if (!std::strcmp(n, "apos"))
        return "'";
    return nullptr;
}
} // namespace

// The predefined names are tried before the declared ones, so a document that declares its own
// "lt" still gets the usual character. On failure out is left empty, not at its old value.
bool ZFXMLDocTypeNode::GetEntity(const ZFString& name, ZFString& out) const {
    out.clear();
    // The two lengths differ when the name holds a zero byte. Without this test a name made of
    // "lt", a zero byte and more text would be taken for "lt".
    if (name.size() == std::strlen(name.c_str())) {
        if (const char* p = PredefinedEntity(name)) {
            out = p;
            return true;
        }
    }
    auto it = fEntities.find(name);
    if (it == fEntities.end())
        return false;
    out = it->second;
    return true;
}

bool ZFXMLDocTypeNode::GetParameterEntity(const ZFString& name, ZFString& out) const {
    out.clear();
    auto it = fParameterEntities.find(name);
    if (it == fParameterEntities.end())
        return false;
    out = it->second;
    return true;
}

// ---------------------------------------------------------------------------
// ZFXMLDoc

ZFXMLDoc::ZFXMLDoc() {
    fKind = kKindDoc;
}

// The self link is not taken over: a link points back to one document, and sharing it would make
// the nodes of the copy find the other document.
ZFXMLDoc::ZFXMLDoc(const ZFXMLDoc& other)
    : ZFXMLNode(other), fDeclAttributes(other.fDeclAttributes), fIndexStale(other.fIndexStale) {}

ZFXMLDoc::~ZFXMLDoc() {
    // Nodes that outlive the document see no owner document from now on.
    if (fSelfLink) {
        fSelfLink->fDoc = nullptr;
        // One count belongs to the document itself. If others remain, the link lives on with fDoc
        // null and is freed by whoever drops the last count.
        if (--fSelfLink->fRefs == 0)
            delete fSelfLink;
        fSelfLink = nullptr;
    }
}

ZRK::SmartPtr<ZFXMLDoc> ZFXMLDoc::Make() {
    return ZRK::SmartPtr<ZFXMLDoc>(new ZFXMLDoc());
}

// The link is made on first use and starts with a count of 1, the document's own share, which the
// destructor gives back.
ZFXMLDocRef::Link* ZFXMLDoc::SelfLink() {
    if (!fSelfLink)
        fSelfLink = new ZFXMLDocRef::Link{1, this};
    return fSelfLink;
}

bool ZFXMLDoc::IsDocumentCorrect(NodePtr child) {
    return child && child->OwnerDoc() == this;
}

// The document takes one element at most, plus instructions, comments and document types. Text is
// refused at this level. Because fDocumentElement is set in ChildAdded, a second root element is
// turned away here.
bool ZFXMLDoc::AllowChild(NodePtr child) {
    if (!child)
        return false;
    switch (child->GetNodeType()) {
    case kElementNode:
        return !fDocumentElement;
    case kPINode:
    case kCommentNode:
    case kDocTypeNode:
        return true;
    default:
        return false;
    }
}

// Keeps the shortcuts fDocumentElement and fDocType in step with the child list; ChildRemoved is
// its counterpart. The base class is told first in both.
void ZFXMLDoc::ChildAdded(NodePtr child) {
    ZFXMLNode::ChildAdded(child);
    int type = child->GetNodeType();
    if (type == kElementNode && !fDocumentElement)
        fDocumentElement = child;
    else if (type == kDocTypeNode)
        fDocType = child;
}

// The child is compared by pointer, so removing a comment or an instruction leaves both shortcuts
// as they are. Once the root is removed, AllowChild accepts a new one.
void ZFXMLDoc::ChildRemoved(NodePtr child) {
    ZFXMLNode::ChildRemoved(child);
    if (fDocumentElement.get() == child.get())
        fDocumentElement.reset();
    if (fDocType.get() == child.get())
        fDocType.reset();
}

NodePtr ZFXMLDoc::CloneSelf() const {
    return NodePtr(new ZFXMLDoc(*this));
}

// The factories below work alike: make the node, tie it to this document, and return it
// unattached. Placing it in the tree is the caller's job.
ZRK::SmartPtr<ZFXMLElementNode> ZFXMLDoc::CreateElementNode(const ZFString& name) {
    ZRK::SmartPtr<ZFXMLElementNode> n = ZFXMLElementNode::Make(name);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLAttrNode> ZFXMLDoc::CreateAttrNode(const ZFString& name, const ZFString& value) {
    ZRK::SmartPtr<ZFXMLAttrNode> n = ZFXMLAttrNode::Make(name, value);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLTextNode> ZFXMLDoc::CreateTextNode(const ZFString& data) {
    ZRK::SmartPtr<ZFXMLTextNode> n = ZFXMLTextNode::Make(data);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLCDATANode> ZFXMLDoc::CreateCDATANode(const ZFString& data) {
    ZRK::SmartPtr<ZFXMLCDATANode> n = ZFXMLCDATANode::Make(data);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLCommentNode> ZFXMLDoc::CreateCommentNode(const ZFString& data) {
    ZRK::SmartPtr<ZFXMLCommentNode> n = ZFXMLCommentNode::Make(data);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLPINode> ZFXMLDoc::CreatePINode(const ZFString& target, const ZFString& data) {
    ZRK::SmartPtr<ZFXMLPINode> n = ZFXMLPINode::Make(target, data);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLDocTypeNode> ZFXMLDoc::CreateDocTypeNode(const ZFString& name) {
    ZRK::SmartPtr<ZFXMLDocTypeNode> n = ZFXMLDocTypeNode::Make(name);
    n->SetOwnerDoc(this);
    return n;
}

NodePtr ZFXMLDoc::GetRoot() {
    for (ZFXMLNode* c = fFirstChild; c; c = c->fNextSibling) {
        if (c->GetNodeType() != kElementNode)
            continue;
        // With a document type present, the element's name must match the declared one byte for
        // byte; otherwise the search goes on and may end in a null pointer.
        if (!fDocType || SameBytes(c->GetName(), fDocType->GetName()))
            return NodePtr::make_ref(c);
    }
    return NodePtr();
}

// Copies a node, possibly from another document, into this one's ownership without placing it in
// the tree. Problems come back as an error code and not as an exception; 0 means success. Null
// nodes, documents and document types are refused, and out is then not written.
int ZFXMLDoc::ImportNode(NodePtr node, bool deep, NodePtr* out) {
    if (!node)
        return ZFXMLDOMException::kNotSupportedErr;
    int type = node->GetNodeType();
    if (type == kDocumentNode || type == kDocTypeNode)
        return ZFXMLDOMException::kNotSupportedErr;
    NodePtr copy = node->Clone(deep);
    // The whole copied subtree changes owner, since a deep clone brings its descendants along.
    if (copy)
        copy->SetOwnerDocumentForSubtree(ZRK::SmartPtr<ZFXMLDoc>::make_ref(this));
    if (out)
        *out = copy;
    return 0;
}

// As with entities, the first value stored under a name stays. The parser calls this for the
// pseudo-attributes of the XML declaration.
void ZFXMLDoc::AddAttribute(const ZFString& name, const ZFString& value) {
    fDeclAttributes.emplace(name, value);
}

// When the name is unknown, value keeps what the caller had in it, unlike the entity look-ups,
// which clear their output.
bool ZFXMLDoc::GetAttributeValue(const ZFString& name, ZFString& value) const {
    auto it = fDeclAttributes.find(name);
    if (it == fDeclAttributes.end())
        return false;
    value = it->second;
    return true;
}

// Built-in names and character references come first, then the document type's declared entities.
// A document without a document type knows the built-in ones alone.
bool ZFXMLDoc::GetEntityReplacementText(const ZFString& name, ZFString& out) const {
    if (GetBuiltinReplacementText(name, out))
        return true;
    // A number sign marks a character reference. If the call above could not read it, it is
    // malformed, and no declared entity may stand in for it.
    if (name.size() > 0 && name.c_str()[0] == '#')
        return false;
    if (fDocType)
        return fDocType->GetEntity(name, out);
    return false;
}

bool ZFXMLDoc::GetBuiltinReplacementText(const ZFString& name, ZFString& out) {
    out.clear();
    const char* n = name.c_str();
    unsigned long size = name.size();
    if (size > 0 && n[0] == '#') {
        // A lone number sign names no character.
        if (size < 2)
            return false;
        bool hex = n[1] == 'x';
        uint32_t value = 0;
        // Reading starts behind "#x" or "#". For "#x41" the digits give 4, then 4 * 16 + 1 = 65;
        // for "#65" they give 6, then 6 * 10 + 5 = 65.
        for (unsigned long k = hex ? 2 : 1; k < size; ++k) {
            unsigned long c = static_cast<unsigned char>(n[k]);
            if (hex ? !IsHexDigit(c) : !IsDigit(c))
                return false;
            value = hex ? value * 16 + static_cast<uint32_t>(GetHexCharValue(c))
                        : value * 10 + static_cast<uint32_t>(c - '0');
        }
        out = static_cast<unsigned long>(value);
        return true;
    }
    if (size == std::strlen(n)) {
        if (const char* p = PredefinedEntity(name)) {
            out = p;
            return true;
        }
    }
    return false;
}

// Numbers the tree again only if it has changed since the last call. Code that alters the tree
// marks the index stale, so many changes in a row cost one numbering at the next request.
void ZFXMLDoc::Index() {
    if (!fIndexStale)
        return;
    // The counter starts at 1 and is handed on to IndexSubtree, which receives it as the running
    // number for the whole walk.
    unsigned long next = 1;
    IndexSubtree(next);
    fIndexStale = false;
}
