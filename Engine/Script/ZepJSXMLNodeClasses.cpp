/*
 * Gives script typed objects for XML nodes: each kind has a null-terminated set of property rows,
 * a method list and static natives that unwrap this, call the engine node and wrap the result.
 * Property reads and writes arrive with an integer row id; reads a class does not handle itself go
 * on to ZepJSXMLNode. The natives check and convert their arguments first and look at this
 * afterwards, so bad arguments fail the call even on a foreign object, while good arguments on a
 * foreign object give undefined. Single nodes that the engine makes or finds reach script through
 * GetNodeObject. A native returns false only for a failed call and true with undefined for nothing
 * to do.
 */
#include "ZepJSXMLNodeClasses.h"

#include "ZepJSArgs.h"

namespace {

// The plain sets carry no source for the value. The tables below use only the combined sets, which
// add either the fresh or the stored flag.
constexpr uint8_t kReadOnly = kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent;
// Lacks only the read-only flag: a writable row is still enumerable and permanent.
constexpr uint8_t kWritable = kZepJSEnumerate | kZepJSPermanent;
// Values and lengths: computed from the node at every read.
constexpr uint8_t kReadOnlyFresh = kReadOnly | kZepJSBaseFresh;
// A row with these flags needs a SetProperty override in its class that knows the row id, as
// attributes, character data and processing instructions have. There is no writable stored set, so
// no row here is both kept in the object and open to assignment.
constexpr uint8_t kWritableFresh = kWritable | kZepJSBaseFresh;
// Names: written when the object is made (ZepJSXMLNode::Attach).
constexpr uint8_t kReadOnlyStored = kReadOnly | kZepJSBaseStored;

// Null comes back both for a missing wrapper and for a wrapper without a node, so callers need one
// test for the two cases. The cast is unchecked: T must fit the class that ThisOf has already
// matched, for example ZFXMLDoc only with ZepJSXMLDoc.
template <class T> T* NodeOf(ZepJSXMLNode* wrapper) {
    return wrapper ? static_cast<T*>(wrapper->GetNode().get()) : nullptr;
}

// The wrapper of this when it is an object of class W, else null.
template <class W> ZepJSXMLNode* ThisOf(const JS::CallArgs& args) {
    // The isObject test must come first, because toObject may only be used on an object value. A
    // method borrowed and called on undefined or a number therefore yields null here.
    return args.thisv().isObject() ? W::FromObject(&args.thisv().toObject()) : nullptr;
}

// The wrapper of this when it is character data, else null.
ZepJSXMLNode* CharDataOf(const JS::CallArgs& args) {
    // The three classes are tried in turn because their common base ZepJSXMLCharData has no class
    // record of its own to match against. A new kind of character data has to be added here, or
    // the range methods will do nothing on it.
    if (ZepJSXMLNode* text = ThisOf<ZepJSXMLText>(args))
        return text;
    if (ZepJSXMLNode* cdata = ThisOf<ZepJSXMLCDATA>(args))
        return cdata;
    return ThisOf<ZepJSXMLComment>(args);
}

// Converts only; negative numbers pass through, so range checks are up to the caller or the
// engine. False means that the conversion failed and the native must return false at once.
bool Int32Arg(JSContext* cx, const JS::CallArgs& args, unsigned index, int32_t& out) {
    return ZepJSValueToInt32(cx, args[index], out);
}

} // namespace

// ---- DOMDocument ----

const JSClass ZepJSXMLDoc::kClass =
    ZepJSClass<ZepJSXMLDoc, ZepJSXMLNode>::ClassRecord("DOMDocument");

// Both rows are looked up again at each read, so script sees the current root and document type
// after the tree has changed. The entry with the null name ends the table.
const ZepJSBasePropSpec ZepJSXMLDoc::kDocTable[] = {
    {"documentElement", kDocIdDocumentElement, kReadOnlyFresh},
    {"doctype", kDocIdDoctype, kReadOnlyFresh},
    {nullptr, 0, 0},
};
// The common node rows come first, then the rows of this class. The final null ends the list, so a
// further table has to go before it.
const ZepJSBasePropSpec* const ZepJSXMLDoc::kTables[] = {kNodeTable, kDocTable, nullptr};

// The macros bring in what the node kinds share. The search by name borrows the native of
// ZepJSXMLElement, which accepts a document as this as well.
const JSFunctionSpec ZepJSXMLDoc::kMethods[] = {
    ZEP_JS_XML_NODE_METHODS,
    ZEP_JS_XML_NODE_CONVERSION,
    JS_FN("createElement", CreateElement, 1, JSPROP_ENUMERATE),
    JS_FN("createTextNode", CreateTextNode, 1, JSPROP_ENUMERATE),
    JS_FN("createComment", CreateComment, 1, JSPROP_ENUMERATE),
    JS_FN("createCDATASection", CreateCDATASection, 1, JSPROP_ENUMERATE),
    JS_FN("createProcessingInstruction", CreateProcessingInstruction, 2, JSPROP_ENUMERATE),
    JS_FN("createAttribute", CreateAttribute, 1, JSPROP_ENUMERATE),
    JS_FN("getElementsByName", ZepJSXMLElement::GetElementsByTagName, 1, JSPROP_ENUMERATE),
    JS_FN("getElementById", GetElementById, 1, JSPROP_ENUMERATE),
    JS_FN("importNode", ImportNode, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

// Matches the class of this exactly as ThisOf does, but keeps the type ZepJSXMLDoc, so that its
// private Doc() can be called on the result.
ZepJSXMLDoc* ZepJSXMLDoc::DocFromThis(const JS::CallArgs& args) {
    return args.thisv().isObject() ? FromObject(&args.thisv().toObject()) : nullptr;
}

bool ZepJSXMLDoc::GetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    // Rows arrive as integer ids, and named properties do not. Without a node, even this class's
    // own rows are left to the base class.
    if (id.isInt() && fNode) {
        switch (id.toInt()) {
        case kDocIdDocumentElement:
            return GetNodeObject(cx, Doc()->GetRoot(), vp);
        case kDocIdDoctype: {
            ZRK::SmartPtr<ZFXMLNode> type = Doc()->GetDocType();
            // The engine may hand back a node of another type here. Such a node is treated as no
            // document type, so script never gets it under this property.
            if (type && type->GetNodeType() != ZFXMLNode::kDocTypeNode)
                type = nullptr;
            return GetNodeObject(cx, type, vp);
        }
        }
    }
    // Reached by common node rows, by ids of other rows and by named properties.
    return ZepJSXMLNode::GetProperty(cx, id, vp);
}

namespace {

// A create method taking one text: the count check, the text, the document.
template <class Make>
bool CreateFromText(JSContext* cx, unsigned argc, JS::Value* vp, const char* name, Make make) {
    // The lambda passed as make gets the document, the converted text and the result slot, and its
    // return value decides the call. Only the name used in messages and the engine call differ
    // between the five methods built on this.
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // Set before anything can return, so each early return of true below leaves undefined as the
    // result.
    args.rval().setUndefined();
    ZFString text;
    if (!ZepJSCheckArgCount(cx, argc, 1, name) || !ZepJSGetStringArg(cx, args[0], 1, name, text))
        return false;
    // Fetched after the string conversion, so no raw node pointer is held across it.
    ZFXMLDoc* doc = NodeOf<ZFXMLDoc>(ThisOf<ZepJSXMLDoc>(args));
    if (!doc)
        return true;
    // The engine call and the wrapping both run inside the guard, so an exception code thrown by
    // make and a failure to wrap take the same way out.
    return ZepJSXMLGuard(cx, [&] { return make(doc, text, args.rval()); });
}

} // namespace

bool ZepJSXMLDoc::CreateElement(JSContext* cx, unsigned argc, JS::Value* vp) {
    // The name is tested before the engine is called, so an invalid tag name raises a DOM
    // exception and no element is made.
    return CreateFromText(cx, argc, vp, "createElement",
                          [cx](ZFXMLDoc* doc, const ZFString& name, JS::MutableHandleValue rval) {
                              if (!ZFXMLNode::IsValidTagName(name))
                                  return ZepJSThrowDOMException(cx, 5);
                              return GetNodeObject(cx, doc->CreateElementNode(name), rval);
                          });
}

bool ZepJSXMLDoc::CreateTextNode(JSContext* cx, unsigned argc, JS::Value* vp) {
    // The text is handed to the engine as it is; unlike an element or attribute name, it is not
    // tested first.
    return CreateFromText(cx, argc, vp, "createTextNode",
                          [cx](ZFXMLDoc* doc, const ZFString& text, JS::MutableHandleValue rval) {
                              return GetNodeObject(cx, doc->CreateTextNode(text), rval);
                          });
}

bool ZepJSXMLDoc::CreateComment(JSContext* cx, unsigned argc, JS::Value* vp) {
    // Follows the same path as createTextNode and differs only in the kind of node made; the text
    // gets no check here.
    return CreateFromText(cx, argc, vp, "createComment",
                          [cx](ZFXMLDoc* doc, const ZFString& text, JS::MutableHandleValue rval) {
                              return GetNodeObject(cx, doc->CreateCommentNode(text), rval);
                          });
}

bool ZepJSXMLDoc::CreateCDATASection(JSContext* cx, unsigned argc, JS::Value* vp) {
    // The object script gets back is of the CDATA class, which has splitText in addition to the
    // range methods.
    return CreateFromText(cx, argc, vp, "createCDATASection",
                          [cx](ZFXMLDoc* doc, const ZFString& text, JS::MutableHandleValue rval) {
                              return GetNodeObject(cx, doc->CreateCDATANode(text), rval);
                          });
}

bool ZepJSXMLDoc::CreateAttribute(JSContext* cx, unsigned argc, JS::Value* vp) {
    // Uses the attribute name rule of ZFXMLAttrNode, not the tag name rule of createElement. The
    // new attribute starts with a default-constructed string as its value and belongs to no
    // element until setAttributeNode is called.
    return CreateFromText(cx, argc, vp, "createAttribute",
                          [cx](ZFXMLDoc* doc, const ZFString& name, JS::MutableHandleValue rval) {
                              if (!ZFXMLAttrNode::IsValidName(name))
                                  return ZepJSThrowDOMException(cx, 5);
                              return GetNodeObject(cx, doc->CreateAttrNode(name, ZFString()), rval);
                          });
}

// Takes two texts, so it cannot use CreateFromText and repeats its steps: count, both conversions,
// then this. The || chain stops at the first failure, so the second argument is not converted when
// the first one fails.
bool ZepJSXMLDoc::CreateProcessingInstruction(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    const char* name = "createProcessingInstruction";
    ZFString target, data;
    if (!ZepJSCheckArgCount(cx, argc, 2, name) ||
        !ZepJSGetStringArg(cx, args[0], 1, name, target) ||
        !ZepJSGetStringArg(cx, args[1], 2, name, data))
        return false;
    ZepJSXMLDoc* self = DocFromThis(args);
    if (!self)
        return true;
    return GetNodeObject(cx, self->Doc()->CreatePINode(target, data), args.rval());
}

bool ZepJSXMLDoc::GetElementById(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString id;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getElementById") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getElementById", id))
        return false;
    ZepJSXMLDoc* self = DocFromThis(args);
    if (!self)
        return true;
    // The smart pointer keeps the found node alive until it has been wrapped.
    ZRK::SmartPtr<ZFXMLNode> found = self->fNode->GetElementByID(id);
    // An unknown id is no error: the call succeeds and the result stays undefined, because
    // GetNodeObject is not called for it.
    return !found || GetNodeObject(cx, found, args.rval());
}

bool ZepJSXMLDoc::ImportNode(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 2, "importNode"))
        return false;
    // The first argument must be a node object; anything else fails the call here, before this is
    // looked at.
    ZepJSXMLNode* imported = NodeFromValue(cx, args[0], "importNode");
    if (!imported)
        return false;
    // Converted by truthiness, so a script may pass 1 or 0 in place of true or false.
    bool deep = ZepJSValueToBool(cx, args[1]);
    ZepJSXMLDoc* self = DocFromThis(args);
    if (!self)
        return true;
    return ZepJSXMLGuard(cx, [&] {
        ZRK::SmartPtr<ZFXMLNode> copy;
        // The engine reports a refusal as a return code and not by throwing. Zero means success;
        // any other code is passed on unchanged as the code of the DOM exception, and copy is not
        // used then.
        int code = self->Doc()->ImportNode(imported->GetNode(), deep, &copy);
        if (code != 0)
            return ZepJSThrowDOMException(cx, code);
        return GetNodeObject(cx, copy, args.rval());
    });
}

// ---- DOMElement ----

const JSClass ZepJSXMLElement::kClass =
    ZepJSClass<ZepJSXMLElement, ZepJSXMLNode>::ClassRecord("DOMElement");

// A stored row: this class has no GetProperty of its own, so the tag name has to be in the object
// from the time it is attached to its node.
const ZepJSBasePropSpec ZepJSXMLElement::kElementTable[] = {
    {"tagName", kElementIdTagName, kReadOnlyStored},
    {nullptr, 0, 0},
};
// Elements add a single row to the common ones; their other features are methods.
const ZepJSBasePropSpec* const ZepJSXMLElement::kTables[] = {kNodeTable, kElementTable, nullptr};

// The attribute methods come in two families: by name with strings, and by node with attribute
// objects.
const JSFunctionSpec ZepJSXMLElement::kMethods[] = {
    ZEP_JS_XML_NODE_METHODS,
    ZEP_JS_XML_NODE_CONVERSION,
    JS_FN("getAttribute", GetAttribute, 1, JSPROP_ENUMERATE),
    JS_FN("setAttribute", SetAttribute, 0, JSPROP_ENUMERATE),
    JS_FN("removeAttribute", RemoveAttribute, 1, JSPROP_ENUMERATE),
    JS_FN("getAttributeNode", GetAttributeNode, 1, JSPROP_ENUMERATE),
    JS_FN("setAttributeNode", SetAttributeNode, 1, JSPROP_ENUMERATE),
    JS_FN("removeAttributeNode", RemoveAttributeNode, 2, JSPROP_ENUMERATE),
    JS_FN("getElementsByTagName", GetElementsByTagName, 1, JSPROP_ENUMERATE),
    JS_FN("normalize", Normalize, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

// Serves two classes, so it tries this as an element first and then as a document; one object can
// match only one of them.
bool ZepJSXMLElement::GetElementsByTagName(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString name;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getElementsByName") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getElementsByName", name))
        return false;
    ZepJSXMLNode* self = ThisOf<ZepJSXMLElement>(args);
    if (!self)
        self = ThisOf<ZepJSXMLDoc>(args);
    if (!self)
        return true;
    // The search fills a local list, which is then turned into a list object. There is no test for
    // an empty list, so a search without matches still goes through Create and does not return
    // undefined early.
    ZFXMLNodeList found;
    self->GetNode()->GetElementsByTagName(name, found);
    return ZepJSXMLNodeList::Create(cx, found, args.rval());
}

bool ZepJSXMLElement::GetAttribute(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString name;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getAttribute") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getAttribute", name))
        return false;
    ZFXMLNode* node = NodeOf<ZFXMLNode>(ThisOf<ZepJSXMLElement>(args));
    if (!node)
        return true;
    // The engine's answer becomes the string result directly; a missing attribute gets no separate
    // treatment here.
    return ZepJSSetStringResult(cx, node->GetAttribute(name), args.rval());
}

bool ZepJSXMLElement::SetAttribute(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString name, value;
    if (!ZepJSCheckArgCount(cx, argc, 2, "setAttribute") ||
        !ZepJSGetStringArg(cx, args[0], 1, "setAttribute", name) ||
        !ZepJSGetStringArg(cx, args[1], 2, "setAttribute", value))
        return false;
    // Taken only after both strings have been converted, so the raw pointer is not held while
    // arguments are still being processed.
    ZFXMLNode* node = NodeOf<ZFXMLNode>(ThisOf<ZepJSXMLElement>(args));
    if (!node)
        return true;
    return ZepJSXMLGuard(cx, [&] {
        // The result stays undefined; success is reported only by the absence of an exception.
        node->SetAttribute(name, value);
        return true;
    });
}

bool ZepJSXMLElement::RemoveAttribute(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString name;
    if (!ZepJSCheckArgCount(cx, argc, 1, "removeAttribute") ||
        !ZepJSGetStringArg(cx, args[0], 1, "removeAttribute", name))
        return false;
    // The engine's call is made without asking whether the attribute exists, and its outcome is
    // not reported to script.
    if (ZFXMLNode* node = NodeOf<ZFXMLNode>(ThisOf<ZepJSXMLElement>(args)))
        node->RemoveAttribute(name);
    return true;
}

bool ZepJSXMLElement::GetAttributeNode(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString name;
    if (!ZepJSCheckArgCount(cx, argc, 1, "getAttributeNode") ||
        !ZepJSGetStringArg(cx, args[0], 1, "getAttributeNode", name))
        return false;
    ZFXMLNode* node = NodeOf<ZFXMLNode>(ThisOf<ZepJSXMLElement>(args));
    if (!node)
        return true;
    ZRK::SmartPtr<ZFXMLNode> attr = node->GetAttributeNode(name);
    // A missing attribute leaves undefined, since the wrapping is skipped for a null pointer.
    return !attr || GetNodeObject(cx, attr, args.rval());
}

bool ZepJSXMLElement::SetAttributeNode(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 1, "setAttributeNode"))
        return false;
    // Accepts attribute objects only. The unchecked cast to ZFXMLAttrNode further down depends on
    // this test.
    ZepJSXMLNode* attr = AttributeFromValue(cx, args[0], "setAttributeNode");
    if (!attr)
        return false;
    ZFXMLNode* node = NodeOf<ZFXMLNode>(ThisOf<ZepJSXMLElement>(args));
    if (!node)
        return true;
    // Makes a counted reference from the wrapper's raw pointer, so the attribute is held by this
    // call as well as by its script object.
    auto newAttr =
        ZRK::SmartPtr<ZFXMLAttrNode>::make_ref(static_cast<ZFXMLAttrNode*>(attr->GetNode().get()));
    // Has to be read before the new node is set, because afterwards the same name would find the
    // new node. Example: on an element with id="a", setting an attribute node id="b" returns the
    // old node with the value "a".
    ZRK::SmartPtr<ZFXMLNode> previous = node->GetAttributeNode(newAttr->GetName());
    return ZepJSXMLGuard(cx, [&] {
        node->SetAttributeNode(newAttr);
        return GetNodeObject(cx, previous, args.rval());
    });
}

bool ZepJSXMLElement::RemoveAttributeNode(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 1, "removeAttributeNode"))
        return false;
    ZepJSXMLNode* attr = AttributeFromValue(cx, args[0], "removeAttributeNode");
    if (!attr)
        return false;
    ZFXMLNode* node = NodeOf<ZFXMLNode>(ThisOf<ZepJSXMLElement>(args));
    if (!node)
        return true;
    auto old =
        ZRK::SmartPtr<ZFXMLAttrNode>::make_ref(static_cast<ZFXMLAttrNode*>(attr->GetNode().get()));
    return ZepJSXMLGuard(cx, [&] {
        // Matching is by node, not by name. When the engine refuses, because the element does not
        // have this node, script gets a not-found exception.
        if (!node->RemoveAttributeNode(old))
            return ZepJSThrowDOMException(cx, ZFXMLDOMException::kNotFoundErr);
        // Returns the very object that was passed in, so script keeps its identity and no new
        // wrapper is looked up.
        args.rval().set(args[0]);
        return true;
    });
}

bool ZepJSXMLElement::Normalize(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (!ZepJSCheckArgCount(cx, argc, 0, "normalize"))
        return false;
    // Normalize is called through the element type, so the cast here is to ZFXMLElementNode and
    // not to the general node type as in the methods above.
    if (auto* element = NodeOf<ZFXMLElementNode>(ThisOf<ZepJSXMLElement>(args)))
        element->Normalize();
    return true;
}

// ---- DOMAttribute ----

const JSClass ZepJSXMLAttribute::kClass =
    ZepJSClass<ZepJSXMLAttribute, ZepJSXMLNode>::ClassRecord("DOMAttribute");

// The name is stored because it is fixed when the object is made, while the value can change and
// is computed at each read.
const ZepJSBasePropSpec ZepJSXMLAttribute::kAttributeTable[] = {
    {"name", kAttributeIdName, kReadOnlyStored},
    {"specified", kAttributeIdSpecified, kReadOnlyFresh},
    {"value", kAttributeIdValue, kWritableFresh},
    {nullptr, 0, 0},
};
// Common rows first, then the three attribute rows, then the null that ends the list.
const ZepJSBasePropSpec* const ZepJSXMLAttribute::kTables[] = {kNodeTable, kAttributeTable,
                                                               nullptr};

// Attributes keep the engine's own conversion.
const JSFunctionSpec ZepJSXMLAttribute::kMethods[] = {
    ZEP_JS_XML_NODE_METHODS,
    JS_FS_END,
};

bool ZepJSXMLAttribute::GetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && fNode) {
        switch (id.toInt()) {
        // A constant: each attribute that has a node reports true, whatever way it was created.
        case kAttributeIdSpecified:
            vp.setBoolean(true);
            return true;
        case kAttributeIdValue:
            return ZepJSXMLNodeValueResult(cx, *fNode, vp);
        }
    }
    // The name ends up here too, since it is a stored row and has no case above.
    return ZepJSXMLNode::GetProperty(cx, id, vp);
}

bool ZepJSXMLAttribute::SetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    // Assignments to other ids are accepted and change nothing, so no error reaches script.
    if (!id.isInt() || id.toInt() != kAttributeIdValue || !fNode)
        return true;
    ZFString value;
    // A value that cannot become a string fails the assignment. Character data behaves
    // differently: there such a value is ignored.
    if (!ZepJSPropertyToString(cx, vp, "value", value))
        return false;
    return ZepJSXMLGuard(cx, [&] {
        // The text goes to the engine's unparsed setter, which takes it as source text; the guard
        // covers what that setter may throw.
        static_cast<ZFXMLAttrNode*>(fNode.get())->SetUnparsedValue(value);
        return true;
    });
}

// ---- character data ----

const ZepJSBasePropSpec ZepJSXMLCharData::kCharDataTable[] = {
    {"data", kCharDataIdData, kWritableFresh},
    {"length", kCharDataIdLength, kReadOnlyFresh},
    {nullptr, 0, 0},
};

// Serves text, CDATA and comments alike, because the classes inherit it and do not override it.
bool ZepJSXMLCharData::GetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && fNode) {
        switch (id.toInt()) {
        case kCharDataIdData:
            return ZepJSXMLNodeValueResult(cx, *fNode, vp);
        case kCharDataIdLength:
            // Goes through double, so a length beyond the int32 range still gives a correct
            // number.
            vp.setNumber(double(static_cast<ZFXMLCharDataNode*>(fNode.get())->GetLength()));
            return true;
        }
    }
    return ZepJSXMLNode::GetProperty(cx, id, vp);
}

bool ZepJSXMLCharData::SetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    // Only data can be assigned. Any other id, or an object without a node, returns true with
    // nothing changed.
    if (!id.isInt() || id.toInt() != kCharDataIdData || !fNode)
        return true;
    ZFString value;
    // Values without a text change nothing.
    if (ZepJSGetStringValue(cx, vp, value))
        fNode->SetValue(value);
    return true;
}

// Offset and count are passed on as signed numbers without a range check here; the engine call is
// inside the guard for that reason.
bool ZepJSXMLCharData::SubstringData(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    int32_t offset, count;
    if (!ZepJSCheckArgCount(cx, argc, 2, "substringData") || !Int32Arg(cx, args, 0, offset) ||
        !Int32Arg(cx, args, 1, count))
        return false;
    auto* data = NodeOf<ZFXMLCharDataNode>(CharDataOf(args));
    if (!data)
        return true;
    return ZepJSXMLGuard(cx, [&] {
        return ZepJSSetStringResult(cx, data->GetSubstring(offset, count), args.rval());
    });
}

// Needs no offset, so there is no range to check. On a this that is not character data nothing is
// changed.
bool ZepJSXMLCharData::AppendData(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    ZFString text;
    if (!ZepJSCheckArgCount(cx, argc, 1, "appendData") ||
        !ZepJSGetStringArg(cx, args[0], 1, "appendData", text))
        return false;
    if (auto* data = NodeOf<ZFXMLCharDataNode>(CharDataOf(args)))
        data->AppendData(text);
    return true;
}

// The arguments are converted from left to right: a bad offset fails the call before the text is
// looked at. Nothing is inserted unless both conversions succeed.
bool ZepJSXMLCharData::InsertData(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    int32_t offset;
    ZFString text;
    if (!ZepJSCheckArgCount(cx, argc, 2, "insertData") || !Int32Arg(cx, args, 0, offset) ||
        !ZepJSGetStringArg(cx, args[1], 2, "insertData", text))
        return false;
    auto* data = NodeOf<ZFXMLCharDataNode>(CharDataOf(args));
    if (!data)
        return true;
    return ZepJSXMLGuard(cx, [&] {
        data->InsertData(offset, text);
        return true;
    });
}

// Takes the same offset and count pair as substringData, but changes the node and returns
// undefined.
bool ZepJSXMLCharData::DeleteData(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    int32_t offset, count;
    if (!ZepJSCheckArgCount(cx, argc, 2, "deleteData") || !Int32Arg(cx, args, 0, offset) ||
        !Int32Arg(cx, args, 1, count))
        return false;
    auto* data = NodeOf<ZFXMLCharDataNode>(CharDataOf(args));
    if (!data)
        return true;
    return ZepJSXMLGuard(cx, [&] {
        data->DeleteData(offset, count);
        return true;
    });
}

// Replaces in one engine call instead of a delete followed by an insert, so a refused range cannot
// leave the text half changed by this method itself.
bool ZepJSXMLCharData::ReplaceData(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    int32_t offset, count;
    ZFString text;
    if (!ZepJSCheckArgCount(cx, argc, 3, "replaceData") || !Int32Arg(cx, args, 0, offset) ||
        !Int32Arg(cx, args, 1, count) || !ZepJSGetStringArg(cx, args[2], 3, "replaceData", text))
        return false;
    auto* data = NodeOf<ZFXMLCharDataNode>(CharDataOf(args));
    if (!data)
        return true;
    return ZepJSXMLGuard(cx, [&] {
        data->ReplaceData(offset, count, text);
        return true;
    });
}

bool ZepJSXMLCharData::SplitText(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    int32_t offset;
    if (!ZepJSCheckArgCount(cx, argc, 1, "splitText") || !Int32Arg(cx, args, 0, offset))
        return false;
    // Text and CDATA only. Comments share the other range methods but cannot be split, so
    // CharDataOf would accept too much here.
    ZepJSXMLNode* self = ThisOf<ZepJSXMLText>(args);
    if (!self)
        self = ThisOf<ZepJSXMLCDATA>(args);
    auto* text = NodeOf<ZFXMLTextNode>(self);
    if (!text)
        return true;
    // Checked here and not left to the engine, because the catch below would turn the engine's
    // exception into undefined. The end itself is allowed: with a length of 5, offset 5 passes,
    // while 6 and -1 raise the index-size exception.
    if (offset < 0 || unsigned(offset) > text->GetLength())
        return ZepJSThrowDOMException(cx, ZFXMLDOMException::kIndexSizeErr);
    ZRK::SmartPtr<ZFXMLTextNode> rest;
    try {
        rest = text->SplitText(offset);
    } catch (const ZFXMLDOMException&) {
        return true; // any other failure leaves the result undefined
    }
    // Stands outside the try block, so a failure to wrap the new node still fails the call.
    return GetNodeObject(cx, rest, args.rval());
}

const JSClass ZepJSXMLText::kClass =
    ZepJSClass<ZepJSXMLText, ZepJSXMLCharData>::ClassRecord("DOMText");
// No rows of its own: the common rows and the shared character data rows are all there is.
const ZepJSBasePropSpec* const ZepJSXMLText::kTables[] = {kNodeTable, kCharDataTable, nullptr};
// Adds splitText by hand, since the shared macro leaves it out for the sake of comments.
const JSFunctionSpec ZepJSXMLText::kMethods[] = {
    ZEP_JS_XML_NODE_METHODS,
    ZEP_JS_XML_NODE_CONVERSION,
    ZEP_JS_XML_CHAR_DATA_METHODS,
    JS_FN("splitText", SplitText, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSClass ZepJSXMLCDATA::kClass =
    ZepJSClass<ZepJSXMLCDATA, ZepJSXMLCharData>::ClassRecord("DOMCDATASection");
// The same two tables as for text, so data and length behave the same on both kinds.
const ZepJSBasePropSpec* const ZepJSXMLCDATA::kTables[] = {kNodeTable, kCharDataTable, nullptr};
// Must stay in step with the list of ZepJSXMLText: SplitText accepts both classes as this.
const JSFunctionSpec ZepJSXMLCDATA::kMethods[] = {
    ZEP_JS_XML_NODE_METHODS,
    ZEP_JS_XML_NODE_CONVERSION,
    ZEP_JS_XML_CHAR_DATA_METHODS,
    JS_FN("splitText", SplitText, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSClass ZepJSXMLComment::kClass =
    ZepJSClass<ZepJSXMLComment, ZepJSXMLCharData>::ClassRecord("DOMComment");
// Comments have data and length like text; only the method list differs.
const ZepJSBasePropSpec* const ZepJSXMLComment::kTables[] = {kNodeTable, kCharDataTable, nullptr};
// Has no splitText, which matches SplitText itself: it would not recognize a comment as this.
const JSFunctionSpec ZepJSXMLComment::kMethods[] = {
    ZEP_JS_XML_NODE_METHODS,
    ZEP_JS_XML_NODE_CONVERSION,
    ZEP_JS_XML_CHAR_DATA_METHODS,
    JS_FS_END,
};

// ---- DOMProcessingInstruction ----

const JSClass ZepJSXMLPI::kClass =
    ZepJSClass<ZepJSXMLPI, ZepJSXMLNode>::ClassRecord("DOMProcessingInstruction");

// Both rows are fresh, so the object keeps no copy of either and always shows the node's current
// state.
const ZepJSBasePropSpec ZepJSXMLPI::kPITable[] = {
    {"target", kPIIdTarget, kReadOnlyFresh},
    {"data", kPIIdData, kWritableFresh},
    {nullptr, 0, 0},
};
const ZepJSBasePropSpec* const ZepJSXMLPI::kTables[] = {kNodeTable, kPITable, nullptr};
// No methods beyond the shared ones; processing instructions are edited through their data
// property.
const JSFunctionSpec ZepJSXMLPI::kMethods[] = {
    ZEP_JS_XML_NODE_METHODS,
    ZEP_JS_XML_NODE_CONVERSION,
    JS_FS_END,
};

bool ZepJSXMLPI::GetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    if (id.isInt() && fNode) {
        switch (id.toInt()) {
        case kPIIdTarget:
            // The target is the node's name and the data is the node's value, so no special node
            // type is needed for either.
            return ZepJSSetStringResult(cx, fNode->GetName(), vp);
        case kPIIdData:
            return ZepJSSetStringResult(cx, fNode->GetValue(), vp);
        }
    }
    return ZepJSXMLNode::GetProperty(cx, id, vp);
}

bool ZepJSXMLPI::SetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    // The target is read-only, so data is the only row handled here; other ids are accepted
    // without effect.
    if (!id.isInt() || id.toInt() != kPIIdData || !fNode)
        return true;
    ZFString value;
    // As with character data, a value without a text leaves the node as it was and raises no
    // error.
    if (ZepJSGetStringValue(cx, vp, value))
        fNode->SetValue(value);
    return true;
}

// ---- DOMDocumentType ----

const JSClass ZepJSXMLDocType::kClass =
    ZepJSClass<ZepJSXMLDocType, ZepJSXMLNode>::ClassRecord("DOMDocumentType");

// The name is fresh here, unlike the stored name of attributes, so it needs the GetProperty below.
const ZepJSBasePropSpec ZepJSXMLDocType::kDocTypeTable[] = {
    {"name", kDocTypeIdName, kReadOnlyFresh},
    {nullptr, 0, 0},
};
const ZepJSBasePropSpec* const ZepJSXMLDocType::kTables[] = {kNodeTable, kDocTypeTable, nullptr};
const JSFunctionSpec ZepJSXMLDocType::kMethods[] = {
    ZEP_JS_XML_NODE_METHODS,
    ZEP_JS_XML_NODE_CONVERSION,
    JS_FS_END,
};

bool ZepJSXMLDocType::GetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) {
    // One row only, so a plain test replaces the switch of the other classes. Everything else goes
    // to the base class.
    if (id.isInt() && id.toInt() == kDocTypeIdName && fNode)
        return ZepJSSetStringResult(cx, fNode->GetName(), vp);
    return ZepJSXMLNode::GetProperty(cx, id, vp);
}
