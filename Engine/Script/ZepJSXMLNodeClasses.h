// The script classes of the kinds of XML nodes: what documents, elements,
// attributes, character data, processing instructions and document types
// add to the common node rows and methods of ZepJSXMLNode. Objects are made
// only by ZepJSXMLNode::GetNodeObject; no class is a script constructor.
#pragma once

#include "ZepJSXMLNode.h"

// The document object is both a node and the factory for new nodes. Both of its own rows are
// read-only, so it overrides GetProperty but not SetProperty.
class ZepJSXMLDoc final : public ZepJSClass<ZepJSXMLDoc, ZepJSXMLNode> {
public:
    // The ids come from the range that ZepJSXMLNode leaves to its classes. Other classes use the
    // same numbers for other rows, so an id has a meaning only together with the class of the
    // object.
    enum DocRowId : int8_t {
        kDocIdDocumentElement = kNodeIdClassFirst,
        kDocIdDoctype = kNodeIdClassSecond,
    };
    // Not a row: the list of the document's node objects kept for their own
    // properties (ZepJSXMLNode::Preserve).
    static constexpr int kDocKeptSlot = kNodeIdClassSlot;
    // The highest id that has a slot in the object. It has to cover the kept list although that is
    // no row, or there would be no slot for it.
    static constexpr int kMaxSlotRowId = kDocKeptSlot;
    static const JSClass kClass;
    static const ZepJSBasePropSpec* const kTables[];
    static const ZepJSBasePropSpec kDocTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSXMLDoc(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;

private:
    // Lets the base class reach the private members, since it makes the objects and works with the
    // kept list.
    friend class ZepJSXMLNode;
    // The cast relies on a document object being attached to document nodes only. Null when no
    // node is attached.
    ZFXMLDoc* Doc() const { return static_cast<ZFXMLDoc*>(fNode.get()); }
    // Null when this is not an object or is of another class; callers then return true and leave
    // undefined.
    [[nodiscard]] static ZepJSXMLDoc* DocFromThis(const JS::CallArgs& args);
    // Like the other natives, static with the engine's plain function signature: the object comes
    // from args.thisv() and not from a C++ this.
    static bool CreateElement(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool CreateTextNode(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool CreateComment(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool CreateCDATASection(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool CreateProcessingInstruction(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool CreateAttribute(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetElementById(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ImportNode(JSContext* cx, unsigned argc, JS::Value* vp);
};

// Declares no property overrides: its one row is stored in the object, so reads need no code here.
class ZepJSXMLElement final : public ZepJSClass<ZepJSXMLElement, ZepJSXMLNode> {
public:
    // Uses the slot id, which documents use for their kept list. The two cannot clash, as an
    // object is of one class only.
    enum ElementRowId : int8_t { kElementIdTagName = kNodeIdClassSlot };
    // The tag name is the last value kept in a slot, so it sets the upper limit.
    static constexpr int kMaxSlotRowId = kElementIdTagName;
    static const JSClass kClass;
    static const ZepJSBasePropSpec* const kTables[];
    static const ZepJSBasePropSpec kElementTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSXMLElement(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}

    // getElementsByTagName of elements and getElementsByName of documents.
    static bool GetElementsByTagName(JSContext* cx, unsigned argc, JS::Value* vp);

private:
    static bool GetAttribute(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool SetAttribute(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RemoveAttribute(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool GetAttributeNode(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool SetAttributeNode(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool RemoveAttributeNode(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool Normalize(JSContext* cx, unsigned argc, JS::Value* vp);
};

// The only class here that mixes a stored row with fresh ones, one of them writable; hence the
// overrides for both reading and writing.
class ZepJSXMLAttribute final : public ZepJSClass<ZepJSXMLAttribute, ZepJSXMLNode> {
public:
    // The name takes the slot id because it is stored; the other two take ids without a slot of
    // their own because they are computed. Changing a row from fresh to stored therefore means
    // changing its id as well as its flags.
    enum AttributeRowId : int8_t {
        kAttributeIdName = kNodeIdClassSlot,
        kAttributeIdSpecified = kNodeIdClassFirst,
        kAttributeIdValue = kNodeIdClassSecond,
    };
    // Covers the name only. The ids of specified and value are not counted, since nothing is
    // stored for them.
    static constexpr int kMaxSlotRowId = kAttributeIdName;
    static const JSClass kClass;
    static const ZepJSBasePropSpec* const kTables[];
    static const ZepJSBasePropSpec kAttributeTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSXMLAttribute(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
};

// Text, CDATA sections and comments: edited by character ranges.
class ZepJSXMLCharData : public ZepJSXMLNode {
public:
    // Shared by the three classes below, which have no stored rows and so set no slot limit of
    // their own.
    enum CharDataRowId : int8_t {
        kCharDataIdData = kNodeIdClassFirst,
        kCharDataIdLength = kNodeIdClassSecond,
    };
    // Public and defined once, so that each derived class can list it in its own kTables.
    static const ZepJSBasePropSpec kCharDataTable[];

    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;

    // The range methods are public because the method tables of the derived classes name them
    // through the macro below. Each one finds its node by trying the three classes in turn.
    static bool SubstringData(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool AppendData(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool InsertData(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool DeleteData(JSContext* cx, unsigned argc, JS::Value* vp);
    static bool ReplaceData(JSContext* cx, unsigned argc, JS::Value* vp);
    // Kept out of the macro: only text and CDATA list it, and it ignores other objects.
    static bool SplitText(JSContext* cx, unsigned argc, JS::Value* vp);

protected:
    using ZepJSXMLNode::ZepJSXMLNode;
};

// Entries for a JSFunctionSpec table. There is no comma after the last one, so the table that uses
// the macro has to write it.
#define ZEP_JS_XML_CHAR_DATA_METHODS                                                               \
    JS_FN("substringData", ZepJSXMLCharData::SubstringData, 2, JSPROP_ENUMERATE),                  \
        JS_FN("appendData", ZepJSXMLCharData::AppendData, 1, JSPROP_ENUMERATE),                    \
        JS_FN("insertData", ZepJSXMLCharData::InsertData, 2, JSPROP_ENUMERATE),                    \
        JS_FN("deleteData", ZepJSXMLCharData::DeleteData, 2, JSPROP_ENUMERATE),                    \
        JS_FN("replaceData", ZepJSXMLCharData::ReplaceData, 3, JSPROP_ENUMERATE)

// Derives from the template with ZepJSXMLCharData as the base, so it gets its own class record
// while properties and methods come from the shared code.
class ZepJSXMLText final : public ZepJSClass<ZepJSXMLText, ZepJSXMLCharData> {
public:
    static const JSClass kClass;
    static const ZepJSBasePropSpec* const kTables[];
    static const JSFunctionSpec kMethods[];
    ZepJSXMLText(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
};

// A separate class from text although the members are the same, so that script sees a different
// class name and ThisOf can tell the two apart.
class ZepJSXMLCDATA final : public ZepJSClass<ZepJSXMLCDATA, ZepJSXMLCharData> {
public:
    static const JSClass kClass;
    static const ZepJSBasePropSpec* const kTables[];
    static const JSFunctionSpec kMethods[];
    ZepJSXMLCDATA(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
};

// Differs from the two classes above in its method table, which has no splitText.
class ZepJSXMLComment final : public ZepJSClass<ZepJSXMLComment, ZepJSXMLCharData> {
public:
    static const JSClass kClass;
    static const ZepJSBasePropSpec* const kTables[];
    static const JSFunctionSpec kMethods[];
    ZepJSXMLComment(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
};

// Not based on ZepJSXMLCharData although it also has a data property: it offers no length and no
// editing by range, and so brings its own table and overrides.
class ZepJSXMLPI final : public ZepJSClass<ZepJSXMLPI, ZepJSXMLNode> {
public:
    // Both ids are for computed rows, so nothing is stored and no slot limit is declared.
    enum PIRowId : int8_t {
        kPIIdTarget = kNodeIdClassFirst,
        kPIIdData = kNodeIdClassSecond,
    };
    static const JSClass kClass;
    static const ZepJSBasePropSpec* const kTables[];
    static const ZepJSBasePropSpec kPITable[];
    static const JSFunctionSpec kMethods[];

    ZepJSXMLPI(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
    [[nodiscard]] bool SetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
};

// Read-only for script: its single row cannot be assigned, so there is no SetProperty override.
class ZepJSXMLDocType final : public ZepJSClass<ZepJSXMLDocType, ZepJSXMLNode> {
public:
    // Takes an id for a computed row, not the slot id that the attribute's name uses.
    enum DocTypeRowId : int8_t { kDocTypeIdName = kNodeIdClassFirst };
    static const JSClass kClass;
    static const ZepJSBasePropSpec* const kTables[];
    static const ZepJSBasePropSpec kDocTypeTable[];
    static const JSFunctionSpec kMethods[];

    ZepJSXMLDocType(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    [[nodiscard]] bool GetProperty(JSContext* cx, JS::HandleId id,
                                   JS::MutableHandleValue vp) override;
};
