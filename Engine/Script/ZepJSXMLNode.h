// The script view of the core XML document model. One script object stands
// for one native node at a time: the node's back pointer names its wrapper,
// whose own pointer to the script object is weak and swept by the collector
// before the object is finalised, so a node never hands out a dying object.
// The wrapper holds the node; a non-document node object keeps its
// document's object (and so the whole native document) alive through its
// ownerDocument row, which is filled once when the object is made.
//
// Node classes share one row table (the common properties) and add their own
// rows; the rows that keep a value have the smallest ids, and node objects
// reserve slots for those only.
#pragma once

#include <cstdint>

#include <jsapi.h>

#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"
#include "ZepJSBase.h"
#include "ZepJSClass.h"

// Raises a DOMException object with the code as the pending exception;
// always false, which the native returns.
[[nodiscard]] bool ZepJSThrowDOMException(JSContext* cx, int code);

// A node, attribute or tag name as a script string (interned when ASCII).
[[nodiscard]] bool ZepJSXMLNameResult(JSContext* cx, const ZFString& name,
                                      JS::MutableHandleValue vp);
// A node's name (GetName) and value (GetValue) as script strings.
[[nodiscard]] bool ZepJSXMLNodeNameResult(JSContext* cx, const ZFXMLNode& node,
                                          JS::MutableHandleValue vp);
[[nodiscard]] bool ZepJSXMLNodeValueResult(JSContext* cx, const ZFXMLNode& node,
                                           JS::MutableHandleValue vp);

class ZepJSXMLNode : public ZepJSBase {
public:
    // The rows that keep a value come first: node objects reserve slots for
    // them only (the links and collections are fresh, answered at every read
    // and kept nowhere), so that the objects a walk makes are small.
    enum NodeRowId : int8_t {
        kNodeIdNodeType = 1,
        kNodeIdNodeName = 2,
        kNodeIdOwnerDocument = 3,
        // The one slot of each node class: the element's tag name, the
        // attribute's name, the document's kept node objects.
        kNodeIdClassSlot = 4,
        kNodeIdFirstChild = 5,
        kNodeIdNextSibling = 6,
        kNodeIdNodeValue = 7,
        kNodeIdParentNode = 8,
        kNodeIdLastChild = 9,
        kNodeIdPreviousSibling = 10,
        kNodeIdChildNodes = 11,
        kNodeIdAttributes = 12,
        // The fresh rows of each node class (see ZepJSXMLNodeClasses.h).
        kNodeIdClassFirst = 13,
        kNodeIdClassSecond = 14,
    };
    // Every node class takes the ids of all node rows; the classes with a
    // slot of their own (kNodeIdClassSlot) say so with their kMaxSlotRowId.
    static constexpr int kMaxRowId = kNodeIdClassSecond;
    static constexpr int kMaxSlotRowId = kNodeIdOwnerDocument;
    static const ZepJSBasePropSpec kNodeTable[];
    // The light base's hooks but no trace hook: node wrappers keep no script
    // values outside their slots, and a call per node object in every
    // collection adds up over a large document.
    static const JSClassOps kClassOps;
    // Walks make a node object for every node they read and drop it at once:
    // node objects are made young (see ZepJSWrapper.h).
    static constexpr bool kYoungObjects = true;

    ~ZepJSXMLNode() override;

    // A walk makes a wrapper for every node it reads and a collection drops
    // them all again: wrappers share the nodes' pool of fixed-size blocks.
    static void* operator new(size_t size) { return ZFXMLNode::operator new(size); }
    static void operator delete(void* block, size_t size) {
        ZFXMLNode::operator delete(block, size);
    }

    const ZRK::SmartPtr<ZFXMLNode>& GetNode() const { return fNode; }

    // The script object of a native node: the living one when there is one,
    // else a new object of the class matching the node's type. out is null for
    // a null node or a type without class; false with an exception pending
    // when the engine cannot make the object.
    [[nodiscard]] static bool GetNodeObject(JSContext* cx, const ZRK::SmartPtr<ZFXMLNode>& node,
                                            JS::MutableHandleValue out);
    // The wrapper of a value that is a node object (not a document type), or
    // null with the wrong-type message pending under the function's name.
    [[nodiscard]] static ZepJSXMLNode* NodeFromValue(JSContext* cx, JS::HandleValue v,
                                                     const char* name);
    // The same for attribute objects only.
    [[nodiscard]] static ZepJSXMLNode* AttributeFromValue(JSContext* cx, JS::HandleValue v,
                                                          const char* name);
    [[nodiscard]] static bool IsDocumentObject(JSObject* obj);
    // The wrapper of an object of any node class, or null.
    [[nodiscard]] static ZepJSXMLNode* FromNodeObject(JSObject* obj);

    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    void Detach() override;
    // A node object that a script gave properties of its own (or made a weak
    // key) is kept by its document's object from then on, so that the node
    // keeps answering it wherever it is reached from; it goes with the
    // document. Others live while scripts reach them.
    [[nodiscard]] bool Preserve(JSContext* cx, JS::HandleObject obj) override;

    // Natives every node object has.
    static bool HasChildNodes(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool AppendChild(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RemoveChild(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool InsertBefore(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ReplaceChild(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool CloneNode(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Evaluate(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ToXML(JSContext* cx, unsigned argc, JS::Value* vp);

protected:
    ZepJSXMLNode(JSContext* cx, JS::HandleObject obj) : ZepJSBase(cx, obj) {}
    // Takes the node (of the given type), writes its type and name and, for
    // every node but a document, the document's object into the object, then
    // points the node's back pointer here. False with an exception pending, the back pointer
    // left as it was.
    [[nodiscard]] bool Attach(const ZRK::SmartPtr<ZFXMLNode>& node, int type);
    // Points the node's back pointer here once the object is complete; true.
    bool Attached();

    // The wrapper of a native's this, or null (natives then do nothing).
    [[nodiscard]] static ZepJSXMLNode* NodeFromThis(const JS::CallArgs& args);

    ZRK::SmartPtr<ZFXMLNode> fNode;

private:
    [[nodiscard]] static bool AddPropertyHook(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                                              JS::HandleValue v);
    bool fPreserved = false;

    template <class W>
    [[nodiscard]] static bool Wrap(JSContext* cx, const ZRK::SmartPtr<ZFXMLNode>& node, int type,
                                   JS::MutableHandleValue out);
};

// The node methods, for the method tables of the node classes; the node
// conversion (toString) is left out for attributes.
#define ZEP_JS_XML_NODE_METHODS                                                                    \
    JS_FN("hasChildNodes", ZepJSXMLNode::HasChildNodes, 0, JSPROP_ENUMERATE),                      \
        JS_FN("appendChild", ZepJSXMLNode::AppendChild, 1, JSPROP_ENUMERATE),                      \
        JS_FN("removeChild", ZepJSXMLNode::RemoveChild, 1, JSPROP_ENUMERATE),                      \
        JS_FN("insertBefore", ZepJSXMLNode::InsertBefore, 2, JSPROP_ENUMERATE),                    \
        JS_FN("replaceChild", ZepJSXMLNode::ReplaceChild, 2, JSPROP_ENUMERATE),                    \
        JS_FN("cloneNode", ZepJSXMLNode::CloneNode, 1, JSPROP_ENUMERATE),                          \
        JS_FN("evaluate", ZepJSXMLNode::Evaluate, 1, JSPROP_ENUMERATE),                            \
        JS_FN("toXML", ZepJSXMLNode::ToXML, 0, JSPROP_ENUMERATE)
#define ZEP_JS_XML_NODE_CONVERSION JS_FN("toString", ZepJSXMLNode::ToXML, 0, 0)

// A snapshot list of nodes ("DOMNodeList").
class ZepJSXMLNodeList final : public ZepJSClass<ZepJSXMLNodeList, ZepJSBase> {
public:
    enum ListRowId : int8_t { kListIdLength = 1 };
    static constexpr int kMaxRowId = kListIdLength;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSXMLNodeList(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    // From the nodes' block pool, as node wrappers are.
    static void* operator new(size_t size) { return ZFXMLNode::operator new(size); }
    static void operator delete(void* block, size_t size) {
        ZFXMLNode::operator delete(block, size);
    }
    // A new list object holding the nodes; false with an exception pending
    // when it cannot be made.
    [[nodiscard]] static bool Create(JSContext* cx, const ZFXMLNodeList& nodes,
                                     JS::MutableHandleValue out);

private:
    static bool Item(JSContext* cx, unsigned argc, JS::Value* vp);
    ZFXMLNodeList fNodes;
};

// A copy of an element's attribute map ("DOMNamedNodeMap"); changes made
// through it stay in the copy.
class ZepJSXMLNamedNodeMap final : public ZepJSClass<ZepJSXMLNamedNodeMap, ZepJSBase> {
public:
    enum MapRowId : int8_t { kMapIdLength = 1 };
    static constexpr int kMaxRowId = kMapIdLength;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSXMLNamedNodeMap(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    // From the nodes' block pool, as node wrappers are.
    static void* operator new(size_t size) { return ZFXMLNode::operator new(size); }
    static void operator delete(void* block, size_t size) {
        ZFXMLNode::operator delete(block, size);
    }
    [[nodiscard]] static bool Create(JSContext* cx, const ZFXMLNamedNodeMap& map,
                                     JS::MutableHandleValue out);

private:
    // The length row follows the map copy.
    void StoreLength();
    static bool Item(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetNamedItem(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool SetNamedItem(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RemoveNamedItem(JSContext* cx, unsigned argc, JS::Value* vp);
    ZFXMLNamedNodeMap fMap;
};

// Runs a native's body; a DOM error the core throws becomes a DOMException.
template <class F> bool ZepJSXMLGuard(JSContext* cx, F&& body) {
    try {
        return body();
    } catch (const ZFXMLDOMException& e) {
        return ZepJSThrowDOMException(cx, e.GetCode());
    }
}

// The global XMLDOM object and the DOMException class.
namespace ZepJSXMLDOM {
[[nodiscard]] bool InitClasses(JSContext* cx, JS::HandleObject global);
}
