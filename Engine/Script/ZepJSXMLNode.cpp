/*
 * Shows native XML trees to scripts. A node has at most one live script object, which
 * GetNodeObject finds through the node's pointer to its wrapper, or builds with Wrap, Attach and
 * Attached. Names, types and owner documents are stored in slots at that moment; values, relatives
 * and collections are computed from the node at each read. Tree methods check their arguments, run
 * inside ZepJSXMLGuard and turn DOM codes into exceptions. For lifetimes, a node object holds its
 * document's object by a slot, Preserve makes the document hold the node object, and collections
 * hold the document too.
 */
#include "ZepJSXMLNode.h"

#include <js/Array.h>
#include <js/Conversions.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>

#include "ZFXMLParser.h"
#include "ZFXPath.h"
#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSXMLNodeClasses.h"

namespace {

constexpr uint8_t kReadOnly = kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent;
constexpr uint8_t kWritable = kZepJSEnumerate | kZepJSPermanent;
// Values and lists: computed from the node at every read.
constexpr uint8_t kReadOnlyFresh = kReadOnly | kZepJSBaseFresh;
constexpr uint8_t kWritableFresh = kWritable | kZepJSBaseFresh;
// What never changes for a node (its type and name) and collection lengths:
// written when the object is made, read by compiled code without a call.
constexpr uint8_t kReadOnlyStored = kReadOnly | kZepJSBaseStored;

// The address of this record is the key under which InitClasses registers the prototype and
// ZepJSThrowDOMException looks it up. It reserves no slots: the code is an ordinary property.
const JSClass kDOMExceptionClass = {"DOMException", 0, nullptr, nullptr, nullptr, nullptr};
const JSClass kXMLDOMClass = {"XMLDOM", 0, nullptr, nullptr, nullptr, nullptr};

// A collection holding nodes keeps the document of its first node alive
// through a plain "document" property (permanent, not enumerable, writable).
// Walks make a collection per element and seldom read it: the object keeps the
// document in its spare slot and the property is made on first use (any
// look-up of the name, an enumeration of its keys, or before the object is
// made non-extensible), when the slot hands the document over to it.
constexpr uint32_t kCollectionDocumentSlot = 2;
// A row added to either collection moves the first slot after the rows; the build then stops until
// the constant above is moved as well, instead of the document overwriting a row's value.
static_assert(ZepJSRowSlots(ZepJSXMLNodeList::kMaxRowId) == kCollectionDocumentSlot &&
                  ZepJSRowSlots(ZepJSXMLNamedNodeMap::kMaxRowId) == kCollectionDocumentSlot,
              "the spare slot follows the rows of both collection classes");

// For a collection just made, whose spare slot was never written.
bool KeepDocument(JSContext* cx, JS::HandleObject collection,
                  const ZRK::SmartPtr<ZFXMLNode>& first) {
    // An empty collection has no node to keep alive; its slot stays undefined and no "document"
    // property will appear.
    if (!first)
        return true;
    ZRK::SmartPtr<ZFXMLDoc> doc = first->GetOwnerDocument();
    if (!doc)
        return true;
    JS::RootedValue docValue(cx);
    if (!ZepJSXMLNode::GetNodeObject(cx, doc, &docValue))
        return false;
    // GetNodeObject succeeds with null when it has no object to give, so the value is tested
    // before it is stored: later code takes an object in the slot as the sign that the property is
    // still to be made.
    if (docValue.isObject())
        ZepJSInitSlot<kCollectionDocumentSlot>(collection, docValue);
    return true;
}

bool IsDocumentKey(jsid id) {
    // The atom test guards the conversion: integer and symbol ids have no string to read. The
    // comparison takes the whole name, so "documents" does not match.
    return id.isAtom() && JS_LinearStringEqualsLiteral(id.toLinearString(), "document");
}

// Makes the "document" property from the spare slot, once.
bool DefineDocument(JSContext* cx, JS::HandleObject collection, JS::HandleId key, bool* defined) {
    *defined = false;
    // No object here means that nothing was ever kept or that the property was already made. Both
    // are a success with nothing defined.
    JS::RootedValue docValue(cx, JS::GetReservedSlot(collection, kCollectionDocumentSlot));
    if (!docValue.isObject())
        return true;
    if (!JS_DefinePropertyById(cx, collection, key, docValue, JSPROP_PERMANENT))
        return false;
    // Cleared after the definition has succeeded, so the document is held by the slot or by the
    // property at every moment, and a failed attempt can be repeated. The empty slot also prevents
    // a second definition, which would overwrite a value that a script has since assigned.
    JS::SetReservedSlot(collection, kCollectionDocumentSlot, JS::UndefinedValue());
    *defined = true;
    return true;
}

bool ResolveCollection(JSContext* cx, JS::HandleObject obj, JS::HandleId id, bool* resolved) {
    *resolved = false;
    // Leaving resolved false tells the engine that the object has no such own property, and the
    // look-up goes on to the prototype. This is how item and other inherited names are found.
    return !IsDocumentKey(id) || DefineDocument(cx, obj, id, resolved);
}

bool MayResolveCollection(const JSAtomState&, jsid id, JSObject*) {
    // Must answer true for each id that ResolveCollection could define, since the engine may skip
    // that hook, and compile the look-up without it, when this says false. It may say true for a
    // collection whose slot is empty: the hook then simply defines nothing.
    return IsDocumentKey(id);
}

bool EnumerateCollection(JSContext* cx, JS::HandleObject obj) {
    // Spares the making of the key when there is no property left to define, as in a second
    // enumeration.
    if (!JS::GetReservedSlot(obj, kCollectionDocumentSlot).isObject())
        return true;
    JS::RootedString name(cx, JS_AtomizeString(cx, "document"));
    JS::RootedId key(cx);
    bool defined;
    // Each step runs if the one before it succeeded; a failed step leaves its exception pending.
    // Whether a property was made does not matter here.
    return name && JS_StringToId(cx, name, &key) && DefineDocument(cx, obj, key, &defined);
}

// Collections keep no script values outside their slots either: no trace
// hook, as for nodes.
const JSClassOps kCollectionClassOps = {
    nullptr,           nullptr,           EnumerateCollection,
    nullptr,           ResolveCollection, MayResolveCollection,
    ZepJSBaseFinalize, nullptr,           nullptr,
    nullptr,
};

// An ASCII name as an interned script string.
bool AtomResult(JSContext* cx, const char* chars, size_t n, JS::MutableHandleValue vp) {
    // Prefers the context's own name table and falls back on the engine's when there is no owner
    // context. The length is passed separately and must match the characters: "#text" goes with 5,
    // "#comment" with 8.
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    JSString* str = context ? context->AtomizeName(chars, n) : JS_AtomizeStringN(cx, chars, n);
    if (!str)
        return false;
    vp.setString(str);
    return true;
}

// A node name as a script string: names repeat throughout a document, so
// plain ASCII names are interned instead of made anew for every node.
bool NameResult(JSContext* cx, const ZFString& name, JS::MutableHandleValue vp) {
    // Characters are compared with bytes: the two counts agree for plain ASCII. A name of 4
    // characters in 5 bytes holds one that takes two bytes, and has to go through the full
    // conversion.
    if (name.length() != name.size())
        return ZepJSSetStringResult(cx, name, vp);
    return AtomResult(cx, name.c_str(), name.size(), vp);
}

// The index argument of item(); false with an exception pending.
bool ItemIndex(JSContext* cx, const JS::CallArgs& args, int32_t& index) {
    // The count is checked before args[0] is read. Negative numbers pass; the callers deal with
    // them in their range test.
    return ZepJSCheckArgCount(cx, args.length(), 1, "item") &&
           ZepJSValueToInt32(cx, args[0], index);
}

} // namespace

// ---- DOMException ----

bool ZepJSXMLNameResult(JSContext* cx, const ZFString& name, JS::MutableHandleValue vp) {
    // Makes the interning of NameResult, which is local to this source file, available to the
    // other node class sources.
    return NameResult(cx, name, vp);
}

namespace {

// The name of a node of the given type.
bool NodeNameResult(JSContext* cx, const ZFXMLNode& node, int type, JS::MutableHandleValue vp) {
    // Walks read the name of every node: the names are read in place rather
    // than copied out of the node first.
    switch (type) {
    // The cast relies on type being this node's own GetNodeType value, which callers must pass. A
    // wrong type would read the node as a class it is not.
    case ZFXMLNode::kElementNode:
        return NameResult(cx, static_cast<const ZFXMLElementNode&>(node).NameRef(), vp);
    case ZFXMLNode::kAttributeNode:
        return NameResult(cx, static_cast<const ZFXMLAttrNode&>(node).NameRef(), vp);
    case ZFXMLNode::kTextNode:
        return AtomResult(cx, "#text", 5, vp);
    case ZFXMLNode::kCommentNode:
        return AtomResult(cx, "#comment", 8, vp);
    // The remaining kinds, such as documents and processing instructions, have their name fetched
    // through the general accessor.
    default:
        return NameResult(cx, node.GetName(), vp);
    }
}

} // namespace

bool ZepJSXMLNodeNameResult(JSContext* cx, const ZFXMLNode& node, JS::MutableHandleValue vp) {
    return NodeNameResult(cx, node, node.GetNodeType(), vp);
}

bool ZepJSXMLNodeValueResult(JSContext* cx, const ZFXMLNode& node, JS::MutableHandleValue vp) {
    switch (node.GetNodeType()) {
    // These three kinds share the character data base class, so one cast serves them all and the
    // text is converted from where it lies in the node.
    case ZFXMLNode::kTextNode:
    case ZFXMLNode::kCDATANode:
    case ZFXMLNode::kCommentNode:
        return ZepJSSetStringResult(cx, static_cast<const ZFXMLCharDataNode&>(node).DataRef(), vp);
    case ZFXMLNode::kAttributeNode:
        // An attribute without a plain value gives null here and falls through to GetValue below,
        // which every other kind of node uses as well.
        if (const ZFString* value = static_cast<const ZFXMLAttrNode&>(node).PlainValueRef())
            return ZepJSSetStringResult(cx, *value, vp);
        break;
    default:
        break;
    }
    return ZepJSSetStringResult(cx, node.GetValue(), vp);
}

// Returns false on every path, so a native can end with "return ZepJSThrowDOMException(...)". Some
// exception is pending afterwards in each case: the object with its code or, if that could not be
// built, null.
bool ZepJSThrowDOMException(JSContext* cx, int code) {
    ZepJSContext* context = ZepJSGetOwnerContext(cx);
    // Found by class record in the context, not through the global name: a script that assigns
    // something else to DOMException does not change what is thrown here.
    JS::RootedObject proto(cx, context ? context->FindPrototype(&kDOMExceptionClass) : nullptr);
    JS::RootedObject error(cx);
    if (proto)
        error = JS_NewObjectWithGivenProto(cx, &kDOMExceptionClass, proto);
    // The code of a thrown exception is read-only, unlike that of one a script constructs itself.
    if (!error || !JS_DefineProperty(cx, error, "code", code,
                                     JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT)) {
        // A failed step may have left its own exception, for instance for lack of memory. It is
        // cleared first so that the script catches the null and not a mixture of both.
        ZepJSClearException(cx, "replaced by the null thrown below");
        JS::RootedValue none(cx, JS::NullValue());
        JS_SetPendingException(cx, none);
        return false;
    }
    JS::RootedValue v(cx, JS::ObjectValue(*error));
    JS_SetPendingException(cx, v);
    return false;
}

namespace {

bool ConstructDOMException(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedObject obj(cx, JS_NewObjectForConstructor(cx, &kDOMExceptionClass, args));
    if (!obj)
        return false;
    JS::RootedValue code(cx, JS::Int32Value(0));
    // Exactly one argument is used as the code; with none, or with two or more, the code is 0.
    if (args.length() == 1) {
        double ignored;
        // The conversion is a test, and its number is thrown away: the property keeps the value as
        // passed, so "8" passes and stays a string.
        if (!JS::ToNumber(cx, args[0], &ignored)) {
            ZepJSClearException(cx, "replaced by our own message");
            return ZepJSThrowString(cx, ZFString("Unable to convert parameter 1 to a number"));
        }
        code = args[0];
    }
    if (!JS_DefineProperty(cx, obj, "code", code, JSPROP_ENUMERATE | JSPROP_PERMANENT))
        return false;
    args.rval().setObject(*obj);
    return true;
}

// ---- XMLDOM ----

bool Parse(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString text;
    if (!ZepJSCheckArgCount(cx, argc, 1, "parse") ||
        !ZepJSGetStringArg(cx, args[0], 1, "parse", text))
        return false;
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    ZFXMLError error = parser.Parse(text, doc);
    // A parse error raises its description and the partly built document is released with doc. The
    // XMLHttpRequest answer is treated differently: there the part that was parsed is kept.
    if (error.code != ZFXMLError::kNoError)
        return ZepJSThrowString(cx, error.GetDescription());
    return ZepJSXMLNode::GetNodeObject(cx, doc, args.rval());
}

bool CreateDocument(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 0, "createDocument"))
        return false;
    // The smart pointer to the new document is a temporary; the reference that Attach stores in
    // fNode keeps the document alive after this call.
    return ZepJSXMLNode::GetNodeObject(cx, ZFXMLDoc::Make(), args.rval());
}

const JSFunctionSpec kXMLDOMMethods[] = {
    JS_FN("parse", Parse, 1, JSPROP_ENUMERATE),
    JS_FN("createDocument", CreateDocument, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

} // namespace

// Has to run before the first DOM exception is raised: until the prototype is registered with the
// context, ZepJSThrowDOMException finds none and throws null. XMLDOM itself is a single object
// with two functions, not a constructor.
bool ZepJSXMLDOM::InitClasses(JSContext* cx, JS::HandleObject global) {
    JS::RootedObject xmldom(cx, JS_NewObject(cx, &kXMLDOMClass));
    if (!xmldom || !JS_DefineFunctions(cx, xmldom, kXMLDOMMethods) ||
        !JS_DefineProperty(cx, global, "XMLDOM", xmldom, JSPROP_ENUMERATE | JSPROP_READONLY))
        return false;
    JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, &kDOMExceptionClass,
                                            ConstructDOMException, 1, nullptr, nullptr, nullptr,
                                            nullptr));
    if (!proto)
        return false;
    if (ZepJSContext* context = ZepJSGetOwnerContext(cx))
        context->AddPrototype(&kDOMExceptionClass, proto);
    return true;
}

// ---- node objects ----

const JSClassOps ZepJSXMLNode::kClassOps = {
    AddPropertyHook, nullptr,           nullptr, nullptr, nullptr,
    nullptr,         ZepJSBaseFinalize, nullptr, nullptr, nullptr,
};

// The engine calls this when a property is added to a node's object, which is when losing the
// object would begin to matter: a new one made later for the same node would lack that property.
bool ZepJSXMLNode::AddPropertyHook(JSContext* cx, JS::HandleObject obj, JS::HandleId,
                                   JS::HandleValue) {
    ZepJSXMLNode* self = FromNodeObject(obj);
    return !self || self->Preserve(cx, obj);
}

// Keeps obj by appending it to an array that the document's object holds in kDocKeptSlot. The node
// object in turn holds the document's object in its ownerDocument slot, so the two form a cycle
// that the collector can free as a whole once nothing else refers to it.
bool ZepJSXMLNode::Preserve(JSContext* cx, JS::HandleObject obj) {
    // The document's object is what keeps the others; it needs no keeper.
    if (fPreserved || IsDocumentObject(obj))
        return true;
    // A node with no document object has nothing to be kept by. fPreserved stays false in that
    // case, so a later call tries again.
    JS::RootedValue doc(cx, JS::GetReservedSlot(obj, kNodeIdOwnerDocument));
    if (!doc.isObject() || !IsDocumentObject(&doc.toObject()))
        return true;
    JS::RootedObject docObject(cx, &doc.toObject());
    JS::RootedValue kept(cx, JS::GetReservedSlot(docObject, ZepJSXMLDoc::kDocKeptSlot));
    // The array is made for the first object that needs it and reused afterwards. Most documents
    // whose nodes get no script properties thus carry no array.
    JS::RootedObject list(cx, kept.isObject() ? &kept.toObject() : JS::NewArrayObject(cx, 0));
    if (!list)
        return false;
    // Stored in the document before the append: if the append fails, the empty array is simply
    // used the next time.
    if (!kept.isObject())
        JS::SetReservedSlot(docObject, ZepJSXMLDoc::kDocKeptSlot, JS::ObjectValue(*list));
    uint32_t length;
    // Defined, not set: a setter a script put on the array prototype must
    // never see the list.
    if (!JS::GetArrayLength(cx, list, &length) ||
        !JS_DefineElement(cx, list, length, obj, JSPROP_ENUMERATE))
        return false;
    // Set after the append has succeeded, so that a failure can be retried and an object given ten
    // properties still takes one place in the array.
    fPreserved = true;
    return true;
}

const ZepJSBasePropSpec ZepJSXMLNode::kNodeTable[] = {
    {"nodeName", kNodeIdNodeName, kReadOnlyStored},
    {"nodeValue", kNodeIdNodeValue, kWritableFresh},
    {"nodeType", kNodeIdNodeType, kReadOnlyStored},
    {"parentNode", kNodeIdParentNode, kReadOnlyFresh},
    // childNodes and attributes give a new collection at every read, which
    // keeps its document alive by itself: nothing needs the node to hold the
    // last one.
    {"childNodes", kNodeIdChildNodes, kReadOnlyFresh},
    {"firstChild", kNodeIdFirstChild, kReadOnlyFresh},
    {"lastChild", kNodeIdLastChild, kReadOnlyFresh},
    {"previousSibling", kNodeIdPreviousSibling, kReadOnlyFresh},
    {"nextSibling", kNodeIdNextSibling, kReadOnlyFresh},
    {"attributes", kNodeIdAttributes, kReadOnlyFresh},
    {"ownerDocument", kNodeIdOwnerDocument, kReadOnly},
    {nullptr, 0, 0},
};

// The node may name another wrapper by now: Detach cleared the pointer when the old object died,
// and a later request can have made a new one before this destructor ran. The comparison keeps the
// old wrapper from erasing the new one's entry.
ZepJSXMLNode::~ZepJSXMLNode() {
    if (fNode && fNode->GetScriptObject() == this)
        fNode->SetScriptObject(nullptr);
}

void ZepJSXMLNode::Detach() {
    // The object is going: the next request for the node makes a new one.
    if (fNode && fNode->GetScriptObject() == this)
        fNode->SetScriptObject(nullptr);
}

// Fills the new object's slots and makes the node point to it as the last step. Any failure
// returns before that step, so a half-filled object is dropped and the node stays free for a fresh
// attempt.
bool ZepJSXMLNode::Attach(const ZRK::SmartPtr<ZFXMLNode>& node, int type) {
    fNode = node;
    // A node's type and name never change: its object carries them from the
    // start, and a walk reading them calls nothing.
    static_assert(kNodeIdNodeType < kZepJSFixedSlots && kNodeIdNodeName < kZepJSFixedSlots,
                  "stored inside every node object");
    // The object was just made (Wrap): its slots are written for the first time.
    JS::RootedObject object(fContext, fScriptObject.unbarrieredGet());
    ZepJSInitSlot<kNodeIdNodeType>(object, JS::Int32Value(type));
    JS::RootedValue name(fContext);
    // Making the name may allocate and fail, with the exception pending.
    if (!NodeNameResult(fContext, *node, type, &name))
        return false;
    ZepJSInitSlot<kNodeIdNodeName>(object, name);
    // An element's tag name and an attribute's name are its node name.
    static_assert(int(ZepJSXMLElement::kElementIdTagName) == int(kNodeIdClassSlot) &&
                      int(ZepJSXMLAttribute::kAttributeIdName) == int(kNodeIdClassSlot),
                  "one slot names elements and attributes");
    // The same string goes into the slot read as tagName on elements and as name on attributes.
    // Other kinds of node leave that slot to their own class.
    if (type == ZFXMLNode::kElementNode || type == ZFXMLNode::kAttributeNode)
        ZepJSInitSlot<kNodeIdClassSlot>(object, name);
    // A document has no owner, so its ownerDocument slot is left unwritten. Returning here also
    // ends the recursion below: making a document's object does not ask for another document.
    if (type == ZFXMLNode::kDocumentNode)
        return Attached();
    static_assert(kNodeIdOwnerDocument < kZepJSFixedSlots, "stored inside every node object");
    // Every node of a walk asks for the same document object: while it
    // lives, it goes straight into the new object's slot.
    ZRK::SmartPtr<ZFXMLDoc> owner = node->GetOwnerDocument();
    // Both steps can come up empty: the document may have no wrapper yet, or a wrapper whose
    // object is already dead. Then, or when the node has no document, the slower path below
    // decides.
    if (auto* docWrapper = owner ? static_cast<ZepJSXMLNode*>(owner->GetScriptObject()) : nullptr)
        if (JSObject* docObject = docWrapper->GetScriptObject()) {
            ZepJSInitSlot<kNodeIdOwnerDocument>(object, JS::ObjectValue(*docObject));
            return Attached();
        }
    JS::RootedValue doc(fContext);
    // Creates the document's object if needed, so the first node of a document to be wrapped may
    // make two objects. Without an owner the result is null, and ownerDocument reads as null.
    if (!GetNodeObject(fContext, owner, &doc))
        return false;
    SetStoredValue(kNodeIdOwnerDocument, doc);
    return Attached();
}

bool ZepJSXMLNode::Attached() {
    // Only a complete object is handed out: the node names it last.
    fNode->SetScriptObject(this);
    return true;
}

template <class W>
bool ZepJSXMLNode::Wrap(JSContext* cx, const ZRK::SmartPtr<ZFXMLNode>& node, int type,
                        JS::MutableHandleValue out) {
    ZRK::SmartPtr<W> wrapper = W::Make(cx);
    if (!wrapper)
        return false;
    // The wrapper's pointer to its object is weak, so this root is what keeps the object alive
    // while Attach allocates strings or the document's object.
    JS::RootedObject obj(cx, wrapper->GetScriptObject());
    if (!static_cast<ZepJSXMLNode*>(wrapper.get())->Attach(node, type))
        return false;
    out.setObject(*obj);
    return true;
}

// Gives a node the same object for as long as that object lives, so comparing node.firstChild with
// itself by === holds. A null node gives null and success, which lets callers pass a missing
// parent or sibling straight in.
bool ZepJSXMLNode::GetNodeObject(JSContext* cx, const ZRK::SmartPtr<ZFXMLNode>& node,
                                 JS::MutableHandleValue out) {
    out.setNull();
    if (!node)
        return true;
    // The node stores the wrapper, not the engine object, so a second step is needed to reach the
    // object.
    if (auto* wrapper = static_cast<ZepJSXMLNode*>(node->GetScriptObject())) {
        // Null once the collector has found the object dead.
        if (JSObject* obj = wrapper->GetScriptObject()) {
            out.setObject(*obj);
            return true;
        }
    }
    const int type = node->GetNodeType();
    switch (type) {
    case ZFXMLNode::kElementNode:
        return Wrap<ZepJSXMLElement>(cx, node, type, out);
    case ZFXMLNode::kAttributeNode:
        return Wrap<ZepJSXMLAttribute>(cx, node, type, out);
    case ZFXMLNode::kTextNode:
        return Wrap<ZepJSXMLText>(cx, node, type, out);
    case ZFXMLNode::kCDATANode:
        return Wrap<ZepJSXMLCDATA>(cx, node, type, out);
    case ZFXMLNode::kPINode:
        return Wrap<ZepJSXMLPI>(cx, node, type, out);
    case ZFXMLNode::kCommentNode:
        return Wrap<ZepJSXMLComment>(cx, node, type, out);
    case ZFXMLNode::kDocumentNode:
        return Wrap<ZepJSXMLDoc>(cx, node, type, out);
    case ZFXMLNode::kDocTypeNode:
        return Wrap<ZepJSXMLDocType>(cx, node, type, out);
    // A node type with no script class gives the null set at the start and no exception.
    default:
        return true;
    }
}

// ZepJSWrapper::FromObject answers for any of our DOM classes, collections and requests included,
// so the exact class is compared before the cast to a node. A new node class must be added here
// and in GetNodeObject, or its objects will be treated as foreign.
ZepJSXMLNode* ZepJSXMLNode::FromNodeObject(JSObject* obj) {
    if (!obj)
        return nullptr;
    const JSClass* clasp = JS::GetClass(obj);
    if (clasp == &ZepJSXMLElement::kClass || clasp == &ZepJSXMLCDATA::kClass ||
        clasp == &ZepJSXMLComment::kClass || clasp == &ZepJSXMLPI::kClass ||
        clasp == &ZepJSXMLText::kClass || clasp == &ZepJSXMLDoc::kClass ||
        clasp == &ZepJSXMLAttribute::kClass || clasp == &ZepJSXMLDocType::kClass)
        return static_cast<ZepJSXMLNode*>(ZepJSWrapper::FromObject(obj));
    return nullptr;
}

// Checks nodes passed as arguments. A document type object is a node for FromNodeObject but is
// turned away here, so appendChild with one raises the message about the wrong type.
ZepJSXMLNode* ZepJSXMLNode::NodeFromValue(JSContext* cx, JS::HandleValue v, const char* name) {
    if (v.isObject() && JS::GetClass(&v.toObject()) != &ZepJSXMLDocType::kClass)
        if (ZepJSXMLNode* node = FromNodeObject(&v.toObject()))
            return node;
    ZFString msg;
    msg.format("%s(): Wrong type passed. Expected DOMNode or subclass, got %s", name,
               ZepJSGetTypeName(cx, v));
    // The null result says that the message is pending.
    static_cast<void>(ZepJSThrowString(cx, msg));
    return nullptr;
}

// The stricter form of NodeFromValue, for methods that take an attribute: an element or a text
// node is refused with a message as well.
ZepJSXMLNode* ZepJSXMLNode::AttributeFromValue(JSContext* cx, JS::HandleValue v, const char* name) {
    if (v.isObject())
        if (ZepJSXMLAttribute* attr = ZepJSXMLAttribute::FromObject(&v.toObject()))
            return attr;
    ZFString msg;
    msg.format("%s(): Wrong type passed. Expected Attribute node, got %s", name,
               ZepJSGetTypeName(cx, v));
    // The null result says that the message is pending.
    static_cast<void>(ZepJSThrowString(cx, msg));
    return nullptr;
}

bool ZepJSXMLNode::IsDocumentObject(JSObject* obj) {
    return obj && JS::GetClass(obj) == &ZepJSXMLDoc::kClass;
}

// Null for a foreign this, in which case the methods return undefined without an exception.
// Document type objects do count here, though NodeFromValue refuses them as arguments.
ZepJSXMLNode* ZepJSXMLNode::NodeFromThis(const JS::CallArgs& args) {
    return args.thisv().isObject() ? FromNodeObject(&args.thisv().toObject()) : nullptr;
}

bool ZepJSXMLNode::GetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt() || !fNode)
        return true;
    switch (id.toInt()) {
    case kNodeIdNodeValue:
        return ZepJSXMLNodeValueResult(cx, *fNode, vp);
    // The relatives go through GetNodeObject, so a missing one reads as null, and walking back and
    // forth meets the same objects while they live.
    case kNodeIdParentNode:
        return GetNodeObject(cx, fNode->GetParent(), vp);
    case kNodeIdFirstChild:
        return GetNodeObject(cx, fNode->GetFirstChild(), vp);
    case kNodeIdLastChild:
        return GetNodeObject(cx, fNode->GetLastChild(), vp);
    case kNodeIdPreviousSibling:
        return GetNodeObject(cx, fNode->GetPreviousSibling(), vp);
    case kNodeIdNextSibling:
        return GetNodeObject(cx, fNode->GetNextSibling(), vp);
    case kNodeIdChildNodes: {
        // The children are gathered at the time of the read and handed to a new collection. A
        // separate rooted value takes the result so that vp changes once the collection is
        // complete.
        ZFXMLNodeList children;
        fNode->GetChildren(children);
        JS::RootedValue list(cx);
        if (!ZepJSXMLNodeList::Create(cx, children, &list))
            return false;
        vp.set(list);
        return true;
    }
    case kNodeIdAttributes:
        // Only elements have a map; for all other kinds the property is null, not an empty map.
        if (fNode->GetNodeType() != ZFXMLNode::kElementNode) {
            vp.setNull();
            return true;
        }
        return ZepJSXMLNamedNodeMap::Create(cx, fNode->GetAttributes(), vp);
    default:
        // ownerDocument, nodeType and nodeName keep the values stored when
        // this object was made.
        return true;
    }
}

// nodeValue is the one writable row at this level; writes to other ids succeed without touching
// the node.
bool ZepJSXMLNode::SetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    if (!id.isInt() || id.toInt() != kNodeIdNodeValue || !fNode)
        return true;
    ZFString value;
    // The value is converted before the guarded change, so a failed conversion leaves the node as
    // it was.
    if (!ZepJSPropertyToString(cx, vp, "nodeValue", value))
        return false;
    return ZepJSXMLGuard(cx, [&] {
        fNode->SetValue(value);
        return true;
    });
}

// ---- node methods ----

bool ZepJSXMLNode::HasChildNodes(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    // The count is checked before this is: a wrong call raises an exception even on a foreign
    // object.
    if (!ZepJSCheckArgCount(cx, argc, 0, "hasChildNodes"))
        return false;
    if (ZepJSXMLNode* self = NodeFromThis(args))
        args.rval().setBoolean(self->fNode->HasChildNodes());
    return true;
}

namespace {

// The DOM code of a tree operation: 0 gives the result value, any other code
// is raised.
bool TreeResult(JSContext* cx, int code, JS::HandleValue result, JS::MutableHandleValue rval) {
    if (code != 0)
        return ZepJSThrowDOMException(cx, code);
    rval.set(result);
    return true;
}

} // namespace

// Checks run in a fixed order, also used by the tree methods below: argument count, argument type,
// then this. A wrong argument is thus reported even when this is foreign. child and self are bare
// pointers, which hold because args keeps both script objects alive during the call.
bool ZepJSXMLNode::AppendChild(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 1, "appendChild"))
        return false;
    ZepJSXMLNode* child = NodeFromValue(cx, args[0], "appendChild");
    if (!child)
        return false;
    ZepJSXMLNode* self = NodeFromThis(args);
    if (!self)
        return true;
    return ZepJSXMLGuard(cx, [&] {
        // The result is args[0] itself, so the script gets back the very object it passed in.
        return TreeResult(cx, self->fNode->AppendChild(child->fNode), args[0], args.rval());
    });
}

bool ZepJSXMLNode::RemoveChild(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 1, "removeChild"))
        return false;
    ZepJSXMLNode* child = NodeFromValue(cx, args[0], "removeChild");
    if (!child)
        return false;
    ZepJSXMLNode* self = NodeFromThis(args);
    if (!self)
        return true;
    return ZepJSXMLGuard(cx, [&] {
        // The tree answers with a bool here instead of a code; false, when the node is not a child
        // of this one, becomes the not-found exception.
        bool removed = self->fNode->RemoveChild(child->fNode);
        return TreeResult(cx, removed ? 0 : ZFXMLDOMException::kNotFoundErr, args[0], args.rval());
    });
}

bool ZepJSXMLNode::InsertBefore(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 2, "insertBefore"))
        return false;
    ZepJSXMLNode* child = NodeFromValue(cx, args[0], "insertBefore");
    if (!child)
        return false;
    ZepJSXMLNode* ref = nullptr;
    // Null is a valid reference and means the end of the children. Undefined is not null: it goes
    // to NodeFromValue and raises the message about the wrong type.
    if (!args[1].isNull() && !(ref = NodeFromValue(cx, args[1], "insertBefore")))
        return false;
    ZepJSXMLNode* self = NodeFromThis(args);
    if (!self)
        return true;
    return ZepJSXMLGuard(cx, [&] {
        // Without a reference node this is a plain append, with the same codes and the same
        // result.
        int code = ref ? self->fNode->InsertChildBefore(child->fNode, ref->fNode)
                       : self->fNode->AppendChild(child->fNode);
        return TreeResult(cx, code, args[0], args.rval());
    });
}

bool ZepJSXMLNode::ReplaceChild(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 2, "replaceChild"))
        return false;
    ZepJSXMLNode* newChild = NodeFromValue(cx, args[0], "replaceChild");
    if (!newChild)
        return false;
    ZepJSXMLNode* oldChild = NodeFromValue(cx, args[1], "replaceChild");
    if (!oldChild)
        return false;
    ZepJSXMLNode* self = NodeFromThis(args);
    if (!self)
        return true;
    return ZepJSXMLGuard(cx, [&] {
        // Returns the child that was taken out, args[1], and not the one put in.
        return TreeResult(cx, self->fNode->ReplaceChild(newChild->fNode, oldChild->fNode), args[1],
                          args.rval());
    });
}

bool ZepJSXMLNode::CloneNode(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    // With no argument the copy is shallow. The arguments are not counted, so extra ones are
    // ignored.
    bool deep = argc > 0 && ZepJSValueToBool(cx, args[0]);
    ZepJSXMLNode* self = NodeFromThis(args);
    if (!self)
        return true;
    return ZepJSXMLGuard(cx,
                         [&] { return GetNodeObject(cx, self->fNode->Clone(deep), args.rval()); });
}

bool ZepJSXMLNode::Evaluate(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString expression;
    if (!ZepJSCheckArgCount(cx, argc, 1, "evaluate") ||
        !ZepJSGetStringArg(cx, args[0], 1, "evaluate", expression))
        return false;
    ZepJSXMLNode* self = NodeFromThis(args);
    if (!self)
        return true;
    ZFXPath::Value result;
    // C++ exceptions must not pass through the engine's frames, so both kinds are caught here. An
    // expression error reaches the script as its message, a DOM error as a DOMException with its
    // code.
    try {
        result = ZFXPath::Evaluate(self->fNode, expression);
    } catch (const ZFXPath::Error& e) {
        return ZepJSThrowString(cx, e.GetMessage());
    } catch (const ZFXMLDOMException& e) {
        return ZepJSThrowDOMException(cx, e.GetCode());
    }
    // The script's result type follows the expression: a count gives a number, a comparison a
    // boolean, and a path a node list.
    switch (result.kind) {
    case ZFXPath::Value::kXPathNumber:
        args.rval().setNumber(result.number);
        return true;
    case ZFXPath::Value::kXPathBoolean:
        args.rval().setBoolean(result.boolean);
        return true;
    case ZFXPath::Value::kXPathString:
        return ZepJSSetStringResult(cx, result.string, args.rval());
    // The nodes are copied in the order of the result into the list type that Create takes. A path
    // that matches nothing gives a collection of length 0, not null.
    case ZFXPath::Value::kXPathNodeSet: {
        ZFXMLNodeList nodes;
        for (const ZRK::SmartPtr<ZFXMLNode>& node : result.nodes)
            nodes.Add(node);
        return ZepJSXMLNodeList::Create(cx, nodes, args.rval());
    }
    default:
        return ZepJSThrowString(cx, ZFString("XPath: Unexpected value kind"));
    }
}

bool ZepJSXMLNode::ToXML(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    // Scripts know this method as toString, so the complaint about extra arguments uses that name.
    if (!ZepJSCheckArgCount(cx, argc, 0, "toString"))
        return false;
    ZepJSXMLNode* self = NodeFromThis(args);
    if (!self)
        return true;
    return ZepJSSetStringResult(cx, self->fNode->GetAsString(0), args.rval());
}

// ---- DOMNodeList ----

// One spare slot: the document until the "document" property is made (as for
// maps below).
const JSClass ZepJSXMLNodeList::kClass = ZepJSYoungClassRecord(
    "DOMNodeList", ZepJSBase::ClassFlags(kMaxRowId + 1), &kCollectionClassOps);

const ZepJSBasePropSpec ZepJSXMLNodeList::kTable[] = {
    {"length", kListIdLength, kReadOnlyStored},
    {nullptr, 0, 0},
};

const JSFunctionSpec ZepJSXMLNodeList::kMethods[] = {
    JS_FN("item", Item, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

// The script object is filled in before out is set, so a failure leaves the caller's value as it
// was. The root is needed because KeepDocument may create the document's object, which can start a
// collection while the wrapper holds its own object weakly.
bool ZepJSXMLNodeList::Create(JSContext* cx, const ZFXMLNodeList& nodes,
                              JS::MutableHandleValue out) {
    ZRK::SmartPtr<ZepJSXMLNodeList> list = Make(cx);
    if (!list)
        return false;
    JS::RootedObject obj(cx, list->GetScriptObject());
    list->fNodes = nodes;
    // The length goes through a double because it is unsigned; NumberValue turns it back into an
    // integer value where it fits, so 3 is stored as the integer 3.
    ZepJSInitSlot<kListIdLength>(obj, JS::NumberValue(double(nodes.Length())));
    // The first node stands for the whole list: keeping its document is enough when the nodes come
    // from one tree.
    if (!KeepDocument(cx, obj, nodes.Item(0)))
        return false;
    out.setObject(*obj);
    return true;
}

bool ZepJSXMLNodeList::Item(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    int32_t index;
    if (!ItemIndex(cx, args, index))
        return false;
    ZepJSXMLNodeList* self =
        args.thisv().isObject() ? FromObject(&args.thisv().toObject()) : nullptr;
    if (!self)
        return true;
    // One unsigned comparison covers both ends: -1 becomes 4294967295, which is past the end of
    // the list, so item(-1) gives null just as an index that is too large does.
    if (uint32_t(index) >= self->fNodes.Length()) {
        args.rval().setNull();
        return true;
    }
    return ZepJSXMLNode::GetNodeObject(cx, self->fNodes.Item(uint32_t(index)), args.rval());
}

// ---- DOMNamedNodeMap ----

const JSClass ZepJSXMLNamedNodeMap::kClass = ZepJSYoungClassRecord(
    "DOMNamedNodeMap", ZepJSBase::ClassFlags(kMaxRowId + 1), &kCollectionClassOps);

const ZepJSBasePropSpec ZepJSXMLNamedNodeMap::kTable[] = {
    {"length", kMapIdLength, kReadOnlyStored},
    {nullptr, 0, 0},
};

const JSFunctionSpec ZepJSXMLNamedNodeMap::kMethods[] = {
    JS_FN("getNamedItem", GetNamedItem, 1, JSPROP_ENUMERATE),
    JS_FN("setNamedItem", SetNamedItem, 1, JSPROP_ENUMERATE),
    JS_FN("removeNamedItem", RemoveNamedItem, 1, JSPROP_ENUMERATE),
    JS_FN("item", Item, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

bool ZepJSXMLNamedNodeMap::Create(JSContext* cx, const ZFXMLNamedNodeMap& map,
                                  JS::MutableHandleValue out) {
    ZRK::SmartPtr<ZepJSXMLNamedNodeMap> wrapper = Make(cx);
    if (!wrapper)
        return false;
    JS::RootedObject obj(cx, wrapper->GetScriptObject());
    // The wrapper works on its own fMap from here on; the named-item methods read and change that
    // member, and the stored length has to follow it.
    wrapper->fMap = map;
    ZepJSInitSlot<kMapIdLength>(obj, JS::NumberValue(double(map.Length())));
    if (!KeepDocument(cx, obj, map.Item(0)))
        return false;
    out.setObject(*obj);
    return true;
}

// Has to follow every change to fMap. The length row is a stored one that compiled code reads
// without calling anything, so a map that grows from 2 to 3 entries would go on showing 2. It is
// called from natives the script itself called, as SetStoredValue requires.
void ZepJSXMLNamedNodeMap::StoreLength() {
    SetStoredValue(kMapIdLength, JS::NumberValue(double(fMap.Length())));
}

bool ZepJSXMLNamedNodeMap::Item(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    int32_t index;
    if (!ItemIndex(cx, args, index))
        return false;
    auto* self = args.thisv().isObject() ? FromObject(&args.thisv().toObject()) : nullptr;
    if (!self)
        return true;
    // As in the node list, the cast turns a negative index into a very large one, which gives
    // null.
    if (uint32_t(index) >= self->fMap.Length()) {
        args.rval().setNull();
        return true;
    }
    return ZepJSXMLNode::GetNodeObject(cx, self->fMap.Item(uint32_t(index)), args.rval());
}

bool ZepJSXMLNamedNodeMap::GetNamedItem(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString name;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getNamedItem") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getNamedItem", name))
        return false;
    auto* self = args.thisv().isObject() ? FromObject(&args.thisv().toObject()) : nullptr;
    if (!self)
        return true;
    // An unknown name yields a null node and so null for the script; removeNamedItem raises an
    // exception in the same case.
    return ZepJSXMLNode::GetNodeObject(cx, self->fMap.GetNamedItem(name), args.rval());
}

bool ZepJSXMLNamedNodeMap::SetNamedItem(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 1, "setNamedItem"))
        return false;
    ZepJSXMLNode* node = ZepJSXMLNode::NodeFromValue(cx, args[0], "setNamedItem");
    if (!node)
        return false;
    auto* self = args.thisv().isObject() ? FromObject(&args.thisv().toObject()) : nullptr;
    if (!self)
        return true;
    // Looked up before the change, because afterwards the same name would find the new node. It is
    // returned to the script: the replaced attribute, or null when the name is new.
    ZRK::SmartPtr<ZFXMLNode> previous = self->fMap.GetNamedItem(node->GetNode()->GetName());
    return ZepJSXMLGuard(cx, [&] {
        self->fMap.SetNamedItem(node->GetNode());
        // The length is brought up to date before the result's object is made: that step can fail,
        // and the map has changed by then.
        self->StoreLength();
        return ZepJSXMLNode::GetNodeObject(cx, previous, args.rval());
    });
}

bool ZepJSXMLNamedNodeMap::RemoveNamedItem(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString name;
    if (!ZepJSCheckArgCount(cx, argc, 1, "removeNamedItem") ||
        !ZepJSGetStringArg(cx, args[0], 1, "removeNamedItem", name))
        return false;
    auto* self = args.thisv().isObject() ? FromObject(&args.thisv().toObject()) : nullptr;
    if (!self)
        return true;
    // The smart pointer keeps the node alive once the map has let go of it, so that it can still
    // be wrapped and returned.
    ZRK::SmartPtr<ZFXMLNode> node = self->fMap.GetNamedItem(name);
    // Tested before the guarded change, so a name that is not there raises the not-found exception
    // and leaves map and length alone.
    if (!node)
        return ZepJSThrowDOMException(cx, ZFXMLDOMException::kNotFoundErr);
    return ZepJSXMLGuard(cx, [&] {
        self->fMap.RemoveNamedItem(name);
        self->StoreLength();
        return ZepJSXMLNode::GetNodeObject(cx, node, args.rval());
    });
}
