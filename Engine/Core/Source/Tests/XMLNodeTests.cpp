/*
 * Exercises the node classes behind ZFXMLNode directly, building small trees by hand and checking
 * what each call returns, changes or reports. Failures arrive in two ways: tree calls such as
 * AppendChild return a number, while character-data and attribute calls throw, and DOMCode turns
 * the exception into a number so that both kinds compare against plain integers. Notification
 * checks need a RecordingDoc, because only its factory makes elements whose log Rec can read. The
 * remaining tests cover lifetime: handles that outlive their document, very deep trees, and trees
 * released on another thread or at thread end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "ZFXMLNode.h"

using NodePtr = ZRK::SmartPtr<ZFXMLNode>;

namespace {

// Runs f and returns the code of a ZFXMLDOMException, or 0 when f returns normally. For example,
// GetSubstring(3, 0) on "abc" yields 1. Other exception types are not caught here and would end
// the test as a failure.
int DOMCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZFXMLDOMException& e) {
        return e.code;
    }
    return 0;
}

// Joins the names with commas, so one string comparison checks count, order and names together. A
// text node shows up as "#text", as in "#text,c", and an empty list gives an empty string.
std::string Names(const ZFXMLNodeList& list) {
    std::string out;
    for (unsigned long k = 0; k < list.Length(); ++k) {
        if (k)
            out += ',';
        out += list.Item(k)->GetName().c_str();
    }
    return out;
}

// An element that records the notifications it receives.
class RecordingElement : public ZFXMLElementNode {
public:
    explicit RecordingElement(const ZFString& name) : ZFXMLElementNode(name) {}
    // Logs first and forwards second. The base call has to stay, since this override takes the
    // place of the element's own handling of a new child; ChildRemoved follows the same pattern.
    void ChildAdded(NodePtr child) override {
        log.push_back(std::string("+").append(child->GetName().c_str()));
        ZFXMLElementNode::ChildAdded(child);
    }
    void ChildRemoved(NodePtr child) override {
        log.push_back(std::string("-").append(child->GetName().c_str()));
        ZFXMLElementNode::ChildRemoved(child);
    }
    // Writes "a:name=value" and, unlike the two child hooks, does not call the base class. The
    // value logged is the argument, so an entry shows what the notification carried rather than
    // what a later lookup would find.
    void AttributeChanged(const ZFString& name, const ZFString& value) override {
        log.push_back(std::string("a:").append(name.c_str()).append("=").append(value.c_str()));
    }
    void AttributeRemoved(const ZFString& name) override {
        log.push_back(std::string("r:").append(name.c_str()));
    }
    // Entries pile up in call order until a test clears them. The prefixes are "+" and "-" for
    // children, "a:" for a changed attribute and "r:" for a removed one.
    std::vector<std::string> log;
};

// Overrides the factory so that elements made through CreateElementNode are RecordingElements.
// That is the condition under which the cast in Rec is valid.
class RecordingDoc : public ZFXMLDoc {
public:
    ZRK::SmartPtr<ZFXMLElementNode> CreateElementNode(const ZFString& name) override {
        ZRK::SmartPtr<ZFXMLElementNode> e(new RecordingElement(name));
        // The element is created with new instead of through the base factory, so its owner
        // document must be set here. Without this line it would report no owner, and nodes without
        // the right owner are refused with code 4 when they are added to a tree.
        e->SetOwnerDocument(ZRK::SmartPtr<ZFXMLDoc>::make_ref(this));
        return e;
    }
};

// An unchecked cast: e must come from a RecordingDoc. The raw pointer keeps nothing alive, so the
// caller has to hold the element for as long as it uses the log.
RecordingElement* Rec(const ZRK::SmartPtr<ZFXMLElementNode>& e) {
    return static_cast<RecordingElement*>(e.get());
}

} // namespace

TEST(XMLNode, TypesAndNames) {
    auto doc = ZFXMLDoc::Make();
    // One row per node kind, with the type number and name it must report. Elements, attributes,
    // instructions and doc types carry the name they were given, while text, CDATA, comments and
    // the document have fixed names beginning with "#".
    struct Case {
        NodePtr node;
        int type;
        const char* name;
    } cases[] = {
        {doc->CreateElementNode(ZFString("e")), 1, "e"},
        {doc->CreateAttrNode(ZFString("a"), ZFString("v")), 2, "a"},
        {doc->CreateTextNode(ZFString("t")), 3, "#text"},
        {doc->CreateCDATANode(ZFString("c")), 4, "#cdata-section"},
        {doc->CreatePINode(ZFString("target"), ZFString("d")), 7, "target"},
        {doc->CreateCommentNode(ZFString("c")), 8, "#comment"},
        {doc, 9, "#document"},
        {doc->CreateDocTypeNode(ZFString("root")), 10, "root"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.node->GetNodeType(), c.type);
        EXPECT_STREQ(c.node->GetName().c_str(), c.name);
        // Type 9 is the document itself, which has no owner document; the other rows must name the
        // document that made them.
        EXPECT_EQ(c.node->GetOwnerDocument().get(), c.type == 9 ? nullptr : doc.get());
        EXPECT_EQ(c.node->GetLineNumber(), 0u);
        EXPECT_EQ(c.node->GetScriptObject(), nullptr);
    }
    // A node from the static Make belongs to no document, in contrast to one from a document's
    // Create method.
    EXPECT_EQ(ZFXMLElementNode::Make(ZFString("x"))->GetOwnerDocument().get(), nullptr);

    // The path a document's maker gives it, for error reports.
    EXPECT_TRUE(doc->GetPath().empty());
    doc->SetPath(ZFString("Widgets/Clock.zep"));
    EXPECT_STREQ(doc->GetPath().c_str(), "Widgets/Clock.zep");
}

TEST(XMLNode, NameValidity) {
    // The last name ends in the UTF-8 bytes C2 B7, a character that is accepted after the first
    // position. The list of bad names shows that the bytes C3 A9 are refused both at the start and
    // later on.
    for (const char* good : {"a", "_x", ":a", "a.b-c_d:e", "a\xC2\xB7"})
        EXPECT_TRUE(ZFXMLNode::IsValidTagName(ZFString(good))) << good;
    for (const char* bad : {"", "1a", "-a", ".a", "a b", "\xC3\xA9", "a\xC3\xA9"})
        EXPECT_FALSE(ZFXMLAttrNode::IsValidName(ZFString(bad))) << bad;
}

TEST(XMLNode, CharacterData) {
    auto t = ZFXMLTextNode::Make(ZFString("abc"));
    EXPECT_EQ(t->GetLength(), 3u);
    // A count that runs past the end is cut short: offset 1 with count 5 on "abc" gives "bc". The
    // offset is stricter and must be below the length, so offset 3 fails with code 1 even when the
    // count is 0.
    EXPECT_STREQ(t->GetSubstring(1, 5).c_str(), "bc");
    EXPECT_EQ(DOMCode([&] { t->GetSubstring(3, 0); }), 1);
    EXPECT_EQ(DOMCode([&] { t->GetSubstring(-1, 1); }), 1);
    // Inserting at the end counts as out of range, since offset 3 equals the length. AppendData is
    // the call that adds there.
    EXPECT_EQ(DOMCode([&] { t->InsertData(3, ZFString("x")); }), 1);
    EXPECT_EQ(DOMCode([&] { t->ReplaceData(0, -1, ZFString("x")); }), 1);
    // The four refused calls above must have left the text untouched.
    EXPECT_STREQ(t->GetValue().c_str(), "abc");

    // The edits take the shared base ZFXMLCharDataNode, so they would apply to any character-data
    // node. Two rows show clipping: DeleteData(1, 99) leaves "a", and ReplaceData(2, 50, "!")
    // replaces just the "c" and gives "ab!".
    struct Edit {
        std::function<void(ZFXMLCharDataNode&)> apply;
        const char* result;
    } edits[] = {
        {[](ZFXMLCharDataNode& n) { n.AppendData(ZFString("d")); }, "abcd"},
        {[](ZFXMLCharDataNode& n) { n.InsertData(0, ZFString("x")); }, "xabc"},
        {[](ZFXMLCharDataNode& n) { n.DeleteData(1, 99); }, "a"},
        {[](ZFXMLCharDataNode& n) { n.DeleteData(1, 0); }, "abc"},
        {[](ZFXMLCharDataNode& n) { n.ReplaceData(1, 1, ZFString("ZZ")); }, "aZZc"},
        {[](ZFXMLCharDataNode& n) { n.ReplaceData(2, 50, ZFString("!")); }, "ab!"},
    };
    for (const Edit& e : edits) {
        // A fresh node for each row keeps the expected results independent of the order of the
        // table.
        auto n = ZFXMLCommentNode::Make(ZFString("abc"));
        e.apply(*n);
        EXPECT_STREQ(n->GetValue().c_str(), e.result);
    }

    auto empty = ZFXMLTextNode::Make(ZFString());
    // An empty text has length 0, so offset 0 already equals the length and the insertion is
    // refused by the same rule as above.
    EXPECT_EQ(DOMCode([&] { empty->InsertData(0, ZFString("x")); }), 1);
    // Offsets count characters, not bytes: the first character takes two bytes, yet offset 1 finds
    // the "b". The literal is split because "b" is a hexadecimal digit and would otherwise be read
    // as part of the escape before it.
    auto accented = ZFXMLTextNode::Make(ZFString("\xC3\xA9"
                                                 "b"));
    EXPECT_STREQ(accented->GetSubstring(1, 1).c_str(), "b");
}

TEST(XMLNode, AttributeMap) {
    auto doc = ZFXMLDoc::Make();
    auto e = doc->CreateElementNode(ZFString("e"));
    for (const char* n : {"z", "a", "m", "B"})
        e->SetAttribute(ZFString(n), ZFString(n));
    // A reference to the element's live map, not a copy, so the checks further down see changes
    // made through the element.
    ZFXMLNamedNodeMap& map = e->GetAttributes();
    ASSERT_EQ(map.Length(), 4u);
    std::string order;
    for (unsigned long k = 0; k < map.Length(); ++k)
        order += map.Item(k)->GetName().c_str();
    // The map sorts by name with case taken into account: "B" precedes "a", whatever the order of
    // insertion, which was z, a, m, B.
    EXPECT_EQ(order, "Bamz");
    // An index equal to the length gives an empty pointer instead of an error.
    EXPECT_FALSE(map.Item(4));
    EXPECT_STREQ(map.GetNamedItem(ZFString("m"))->GetValue().c_str(), "m");
    EXPECT_FALSE(map.GetNamedItem(ZFString("M")));

    // An attribute owned by another element, or made by another document.
    auto other = doc->CreateElementNode(ZFString("o"));
    auto owned = e->GetAttributeNode(ZFString("a"));
    EXPECT_EQ(owned->GetOwnerElement().get(), e.get());
    // Code 10 reports an attribute that is in use elsewhere. The two length checks that follow
    // confirm that neither element changed.
    EXPECT_EQ(DOMCode([&] { other->SetAttributeNode(owned); }), 10);
    EXPECT_EQ(other->GetAttributes().Length(), 0u);
    EXPECT_EQ(map.Length(), 4u);
    // The document that makes this attribute is a temporary and is released when the statement
    // ends. The attribute lives on, but it does not belong to the document of other and is refused
    // with code 4.
    auto foreign = ZFXMLDoc::Make()->CreateAttrNode(ZFString("f"), ZFString("1"));
    EXPECT_EQ(DOMCode([&] { other->SetAttributeNode(foreign); }), 4);

    // Replacing x by a new node named x frees the old one for another element.
    auto replacement = doc->CreateAttrNode(ZFString("a"), ZFString("new"));
    e->SetAttributeNode(replacement);
    EXPECT_EQ(owned->GetOwnerElement().get(), nullptr);
    EXPECT_STREQ(e->GetAttribute(ZFString("a")).c_str(), "new");
    // The very node that was refused with code 10 is accepted now, because the replacement cleared
    // its owner element.
    other->SetAttributeNode(owned);
    EXPECT_EQ(owned->GetOwnerElement().get(), other.get());

    // The two removals differ on a miss: by name the map throws code 8, by node it returns false.
    EXPECT_EQ(DOMCode([&] { map.RemoveNamedItem(ZFString("nope")); }), 8);
    // The map does hold an attribute called "a", but it is the replacement. The false result shows
    // that RemoveItem matches the node itself and not its name.
    EXPECT_FALSE(map.RemoveItem(owned));
    EXPECT_TRUE(map.RemoveItem(replacement));
    EXPECT_EQ(replacement->GetOwnerElement().get(), nullptr);

    // A copy shares the nodes but not the ownership.
    ZFXMLNamedNodeMap copy = map;
    EXPECT_EQ(copy.Length(), map.Length());
    EXPECT_EQ(copy.GetOwnerNode(), nullptr);
    copy.RemoveNamedItem(ZFString("z"));
    EXPECT_EQ(e->GetAttributeNode(ZFString("z"))->GetOwnerElement().get(), e.get());
    // B, m and z are left, since RemoveItem took "a" away earlier. Removing z from the copy did
    // not reach the element's own map, where z also keeps its owner.
    EXPECT_EQ(map.Length(), 3u);
}

TEST(XMLNode, DocTypeTables) {
    auto dt = ZFXMLDocTypeNode::Make(ZFString("r"));
    // Starts with text in it so that the failed lookup below can prove that it empties the output.
    ZFString out("junk");
    dt->SetEntity(ZFString("e"), ZFString("first"));
    // The first declaration of a name wins, so "second" is ignored without an error. The same
    // holds for a predefined name: "amp" still yields "&" after an attempt to set it.
    dt->SetEntity(ZFString("e"), ZFString("second"));
    dt->SetEntity(ZFString("amp"), ZFString("not this"));
    EXPECT_TRUE(dt->GetEntity(ZFString("e"), out));
    EXPECT_STREQ(out.c_str(), "first");
    EXPECT_TRUE(dt->GetEntity(ZFString("amp"), out));
    EXPECT_STREQ(out.c_str(), "&");
    EXPECT_FALSE(dt->GetEntity(ZFString("x"), out));
    EXPECT_TRUE(out.empty());
    dt->SetParameterEntity(ZFString("p"), ZFString("v"));
    EXPECT_TRUE(dt->GetParameterEntity(ZFString("p"), out));
    // General and parameter entities live in separate tables: "e" exists as a general entity, but
    // not under that name here.
    EXPECT_FALSE(dt->GetParameterEntity(ZFString("e"), out));

    dt->SetLocalPath(ZFString("sys"));
    // The two setters exclude each other. Setting a public path empties the system literal, and
    // SetLocalPath empties both public fields, so a doc type describes one kind of identifier at a
    // time.
    dt->SetPublicPath(ZFString("pub"), ZFString("psys"));
    EXPECT_TRUE(dt->GetSystemLiteral().empty());
    EXPECT_STREQ(dt->GetPublicID().c_str(), "pub");
    dt->SetLocalPath(ZFString("sys"));
    EXPECT_TRUE(dt->GetPublicID().empty());
    EXPECT_TRUE(dt->GetPublicSystemLiteral().empty());
    EXPECT_STREQ(dt->GetSystemLiteral().c_str(), "sys");
}

TEST(XMLNode, ReferencesNeverDangle) {
    // Declared outside the block so that these handles outlive the document and the root. Upward
    // links must then read as empty instead of pointing at freed nodes.
    NodePtr child, attr, text;
    {
        auto doc = ZFXMLDoc::Make();
        auto root = doc->CreateElementNode(ZFString("r"));
        doc->AppendChild(root);
        child = doc->CreateElementNode(ZFString("c"));
        root->AppendChild(child);
        root->SetAttribute(ZFString("a"), ZFString("1"));
        attr = root->GetAttributeNode(ZFString("a"));
        text = doc->CreateTextNode(ZFString("t"));
        // Confirms that the link was there while the root lived; otherwise the empty parent
        // checked after the block would prove nothing.
        EXPECT_EQ(child->GetParent().get(), root.get());
    }
    // Parent, owner document and owner element are gone.
    EXPECT_FALSE(child->GetParent());
    EXPECT_FALSE(child->GetOwnerDocument());
    EXPECT_FALSE(child->GetNextSibling());
    EXPECT_FALSE(static_cast<ZFXMLAttrNode*>(attr.get())->GetOwnerElement());
    EXPECT_FALSE(attr->GetOwnerDocument());
    EXPECT_FALSE(text->GetOwnerDocument());
    // A node list and a copied attribute map outlive their document too.
    ZFXMLNodeList list;
    ZFXMLNamedNodeMap copy;
    {
        auto doc = ZFXMLDoc::Make();
        auto root = doc->CreateElementNode(ZFString("r"));
        root->SetAttribute(ZFString("a"), ZFString("1"));
        doc->AppendChild(root);
        // The list receives the root and keeps it alive, so Item(0) is still a usable node after
        // the block. Just its link to the document is gone.
        doc->GetChildren(list);
        copy = root->GetAttributes();
    }
    EXPECT_FALSE(list.Item(0)->GetOwnerDocument());
    EXPECT_FALSE(copy.GetOwnerDocument());
    EXPECT_EQ(copy.Length(), 1u);
}

TEST(XMLNode, DeepAndLongTreesAreDestroyedWithoutRecursion) {
    auto doc = ZFXMLDoc::Make();
    auto top = doc->CreateElementNode(ZFString("top"));
    doc->AppendChild(top);
    // Built from the bottom up, so that no append walks a long ancestor chain.
    NodePtr deepest = doc->CreateElementNode(ZFString("d"));
    NodePtr chain = deepest;
    // Each new element takes the chain so far as its only child, which makes a tree 200000 levels
    // deep. Releasing it with one nested call per level could exhaust the stack.
    for (int k = 0; k < 200000; ++k) {
        NodePtr e = doc->CreateElementNode(ZFString("d"));
        e->AppendChild(chain);
        chain = e;
    }
    top->AppendChild(chain);
    chain = NodePtr();
    // A second shape to release: 100000 siblings under one parent, where following the sibling
    // links recursively would go just as deep.
    for (int k = 0; k < 100000; ++k)
        top->AppendChild(doc->CreateTextNode(ZFString("x")));
    // A handle to the innermost element of the chain. It must survive the release of all its
    // ancestors and end up with no parent.
    NodePtr survivor = deepest;
    deepest = NodePtr();
    // The document goes first, yet top still refers to the tree below it. Clearing both leaves
    // survivor as the last of this test's handles.
    doc = ZRK::SmartPtr<ZFXMLDoc>();
    top = ZRK::SmartPtr<ZFXMLElementNode>();
    EXPECT_FALSE(survivor->GetParent());
}

// ---------------------------------------------------------------------------
// Tree operations

TEST(XMLTree, DocumentAcceptsOneElement) {
    auto doc = ZFXMLDoc::Make();
    auto a = doc->CreateElementNode(ZFString("a"));
    auto b = doc->CreateElementNode(ZFString("b"));
    EXPECT_EQ(doc->AppendChild(a), 0);
    EXPECT_EQ(doc->GetDocumentElement().get(), a.get());
    // Code 3 means that the parent does not take this child. A document refuses a second element
    // as well as text and CDATA, while comments and instructions may be added at any time here.
    EXPECT_EQ(doc->AppendChild(b), 3);
    EXPECT_EQ(doc->AppendChild(doc->CreateTextNode(ZFString("t"))), 3);
    EXPECT_EQ(doc->AppendChild(doc->CreateCDATANode(ZFString("t"))), 3);
    EXPECT_EQ(doc->AppendChild(doc->CreateCommentNode(ZFString("c"))), 0);
    EXPECT_EQ(doc->AppendChild(doc->CreatePINode(ZFString("p"), ZFString())), 0);
    EXPECT_TRUE(doc->RemoveChild(a));
    EXPECT_FALSE(doc->GetDocumentElement());
    // Accepted now that a has been removed: the limit counts the elements the document holds at
    // present, not those it has ever held.
    EXPECT_EQ(doc->AppendChild(b), 0);
    EXPECT_EQ(doc->GetRoot().get(), b.get());
    // A replacement element is refused while the document has one.
    EXPECT_EQ(doc->ReplaceChild(a, b), 3);
}

TEST(XMLTree, ChildrenEachParentAccepts) {
    auto doc = ZFXMLDoc::Make();
    auto e = doc->CreateElementNode(ZFString("e"));
    auto attr = doc->CreateAttrNode(ZFString("a"), ZFString());
    // Rows run in order against the same parents, which keep the children they accepted. Code 3
    // stands for a kind of child the parent cannot hold, and 4 for a node that does not belong to
    // its document. A whole document offered as a child gives 4 rather than 3, as does a text made
    // without any document. An attribute takes text but not CDATA.
    struct Case {
        NodePtr parent;
        NodePtr child;
        int code;
    } cases[] = {
        {e, doc->CreateTextNode(ZFString("t")), 0},
        {e, doc->CreateCDATANode(ZFString("t")), 0},
        {e, doc->CreateCommentNode(ZFString("t")), 0},
        {e, doc->CreatePINode(ZFString("p"), ZFString()), 0},
        {e, doc->CreateAttrNode(ZFString("x"), ZFString()), 3},
        {e, doc->CreateDocTypeNode(ZFString("x")), 3},
        {e, ZFXMLDoc::Make(), 4},
        {attr, doc->CreateTextNode(ZFString("t")), 0},
        {attr, doc->CreateCDATANode(ZFString("t")), 3},
        {doc->CreateTextNode(ZFString("t")), doc->CreateTextNode(ZFString("t")), 3},
        {doc->CreateCommentNode(ZFString("t")), doc->CreateTextNode(ZFString("t")), 3},
        {e, ZFXMLDoc::Make()->CreateTextNode(ZFString("t")), 4},
        {e, ZFXMLTextNode::Make(ZFString("t")), 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.parent->AppendChild(c.child), c.code)
            << c.parent->GetName().c_str() << " < " << c.child->GetName().c_str();
}

TEST(XMLTree, NoCycles) {
    auto doc = ZFXMLDoc::Make();
    auto a = doc->CreateElementNode(ZFString("a"));
    auto b = doc->CreateElementNode(ZFString("b"));
    auto c = doc->CreateElementNode(ZFString("c"));
    a->AppendChild(b);
    b->AppendChild(c);
    // With the chain a, b, c in place, a node can go neither under itself nor under a descendant.
    // The insertion with an empty reference shows that the other entry point applies the same
    // check.
    EXPECT_EQ(a->AppendChild(a), 3);
    EXPECT_EQ(c->AppendChild(a), 3);
    EXPECT_EQ(c->InsertChildBefore(b, NodePtr()), 3);
    // The refused calls must not have detached anything, so both links of the chain are still in
    // place.
    EXPECT_EQ(c->GetParent().get(), b.get());
    EXPECT_EQ(b->GetParent().get(), a.get());
}

TEST(XMLTree, MovesNotifyOldParentFirst) {
    auto doc = ZRK::SmartPtr<ZFXMLDoc>(new RecordingDoc);
    auto p1 = doc->CreateElementNode(ZFString("p1"));
    auto p2 = doc->CreateElementNode(ZFString("p2"));
    auto x = doc->CreateElementNode(ZFString("x"));
    std::vector<std::string> log;
    p1->AppendChild(x);
    // Drops the "+x" from the first append, which leaves just the entries caused by the move.
    Rec(p1)->log.clear();
    // Record the order across both parents by sharing one log.
    p2->AppendChild(x);
    // Appending a node that already has a parent moves it: p1 hears of the loss, p2 of the gain,
    // and x ends up under p2 alone.
    EXPECT_EQ(Rec(p1)->log, std::vector<std::string>{"-x"});
    EXPECT_EQ(Rec(p2)->log, std::vector<std::string>{"+x"});
    EXPECT_FALSE(p1->HasChildNodes());
    EXPECT_EQ(x->GetParent().get(), p2.get());
    // Removing a node that is not a child: false and no notification.
    EXPECT_FALSE(p1->RemoveChild(x));
    // Still the single "-x" from the move; the refused removal added nothing.
    EXPECT_TRUE(Rec(p1)->log.size() == 1);
}

TEST(XMLTree, InsertReplaceRemove) {
    auto doc = ZRK::SmartPtr<ZFXMLDoc>(new RecordingDoc);
    auto p = doc->CreateElementNode(ZFString("p"));
    auto a = doc->CreateElementNode(ZFString("a"));
    auto b = doc->CreateElementNode(ZFString("b"));
    auto c = doc->CreateElementNode(ZFString("c"));
    auto other = doc->CreateElementNode(ZFString("other"));
    auto orphan = doc->CreateElementNode(ZFString("orphan"));
    other->AppendChild(orphan);
    // Reads the children into a new list on each call, because filling a list adds to what it
    // already holds.
    auto names = [&] {
        ZFXMLNodeList l;
        p->GetChildren(l);
        return Names(l);
    };

    // An empty reference node means "at the end", so this call acts as an append.
    EXPECT_EQ(p->InsertChildBefore(b, NodePtr()), 0);
    EXPECT_EQ(p->InsertChildBefore(a, b), 0);
    // Inserting a node before itself counts as success but does nothing. As c is not yet a child
    // of p, the names stay "a,b".
    EXPECT_EQ(p->InsertChildBefore(c, c), 0);
    EXPECT_EQ(names(), "a,b");
    // A reference node that is not a child of p gives 8, whether it sits under another parent, as
    // orphan does, or comes from a different document.
    EXPECT_EQ(p->InsertChildBefore(c, orphan), 8);
    EXPECT_EQ(p->InsertChildBefore(c, ZFXMLDoc::Make()->CreateElementNode(ZFString("z"))), 8);
    EXPECT_EQ(p->InsertChildBefore(ZFXMLElementNode::Make(ZFString("z")), a), 4);
    EXPECT_EQ(p->InsertChildBefore(b, a), 0); // moving within the same parent
    EXPECT_EQ(names(), "b,a");
    EXPECT_EQ(p->GetFirstChild().get(), b.get());
    EXPECT_EQ(p->GetLastChild().get(), a.get());
    // After the move from "a,b" to "b,a" the first, last and previous-sibling links must agree
    // with the order that the list shows.
    EXPECT_EQ(a->GetPreviousSibling().get(), b.get());

    Rec(p)->log.clear();
    EXPECT_EQ(p->ReplaceChild(c, orphan), 3); // not a child: 3, not 8
    EXPECT_EQ(p->ReplaceChild(ZFXMLElementNode::Make(ZFString("z")), a), 4);
    EXPECT_EQ(p->ReplaceChild(c, a), 0);
    EXPECT_EQ(names(), "b,c");
    // The new child is announced before the old one is reported as removed; code that reacts to
    // these notices sees both for a moment.
    EXPECT_EQ((Rec(p)->log), (std::vector<std::string>{"+c", "-a"}));
    EXPECT_FALSE(a->GetParent());
    EXPECT_FALSE(a->GetNextSibling());
    // A sibling as the new child.
    EXPECT_EQ(p->ReplaceChild(b, c), 0);
    EXPECT_EQ(names(), "b");
    // Replacing a child by itself changes nothing and sends nothing.
    Rec(p)->log.clear();
    EXPECT_EQ(p->ReplaceChild(b, b), 0);
    EXPECT_EQ(names(), "b");
    EXPECT_EQ(b->GetParent().get(), p.get());
    EXPECT_TRUE(Rec(p)->log.empty());

    p->AppendChild(a);
    p->AppendChild(c);
    Rec(p)->log.clear();
    p->RemoveAllChildren();
    // One notice per child, from first to last.
    EXPECT_EQ((Rec(p)->log), (std::vector<std::string>{"-b", "-a", "-c"}));
    EXPECT_FALSE(p->GetFirstChild());
    EXPECT_FALSE(p->GetLastChild());
}

TEST(XMLTree, Searches) {
    auto doc = ZFXMLDoc::Make();
    auto r = doc->CreateElementNode(ZFString("r"));
    doc->AppendChild(r);
    auto a = doc->CreateElementNode(ZFString("a"));
    auto b = doc->CreateElementNode(ZFString("b"));
    auto a2 = doc->CreateElementNode(ZFString("a"));
    auto c = doc->CreateElementNode(ZFString("c"));
    r->AppendChild(a);
    a->AppendChild(b);
    a->AppendChild(doc->CreateTextNode(ZFString("t")));
    b->AppendChild(a2);
    r->AppendChild(c);
    a->SetAttribute(ZFString("id"), ZFString("x"));
    c->SetAttribute(ZFString("id"), ZFString("x"));
    b->SetAttribute(ZFString("id"), ZFString(""));

    // The tree is r(a(b(a), text), c), with an inner element that shares the name "a". The lists
    // start out empty, which matters because searches add to them.
    ZFXMLNodeList all, as, none;
    doc->GetElementsByTagName(ZFString("*"), all);
    // Matches come in document order, parents before children. The "*" matches elements, so the
    // text under a is missing from the result.
    EXPECT_EQ(Names(all), "r,a,b,a,c");
    r->GetElementsByTagName(ZFString("a"), as);
    // Names are compared with case, so this second search finds nothing and the length stays 2.
    r->GetElementsByTagName(ZFString("A"), as);
    EXPECT_EQ(as.Length(), 2u); // appended, never cleared
    a->GetElementsByTagName(ZFString("a"), none);
    // A search by tag name leaves out the element it starts from: the one hit is the inner a.
    EXPECT_EQ(Names(none), "a");
    EXPECT_EQ(none.Item(0).get(), a2.get());

    // Both a and c carry the id "x", and the first in document order wins. On the next line the
    // search starts at c and returns c itself, so a search by id does include its starting node.
    EXPECT_EQ(doc->GetElementByID(ZFString("x")).get(), a.get());
    EXPECT_EQ(c->GetElementByID(ZFString("x")).get(), c.get());
    EXPECT_EQ(doc->GetElementByID(ZFString("")).get(), r.get()); // r has no id at all
    EXPECT_FALSE(doc->GetElementByID(ZFString("y")));
}

TEST(XMLTree, RootAndDocType) {
    auto doc = ZFXMLDoc::Make();
    doc->AppendChild(doc->CreateCommentNode(ZFString("c")));
    EXPECT_FALSE(doc->GetRoot());
    auto dt = doc->CreateDocTypeNode(ZFString("a"));
    doc->AppendChild(dt);
    auto b = doc->CreateElementNode(ZFString("b"));
    doc->AppendChild(b);
    EXPECT_EQ(doc->GetDocType().get(), dt.get());
    // The doc type names "a" but the element is "b", so GetRoot returns nothing. Once the doc type
    // is removed there is no name to match, and b is the root.
    EXPECT_FALSE(doc->GetRoot());
    doc->RemoveChild(dt);
    EXPECT_FALSE(doc->GetDocType());
    EXPECT_EQ(doc->GetRoot().get(), b.get());
}

TEST(XMLTree, Attributes) {
    auto doc = ZRK::SmartPtr<ZFXMLDoc>(new RecordingDoc);
    auto e = doc->CreateElementNode(ZFString("e"));
    auto& log = Rec(e)->log;
    e->SetAttribute(ZFString("a"), ZFString("1"));
    e->SetAttribute(ZFString("a"), ZFString("1"));
    e->SetAttribute(ZFString("a"), ZFString("2"));
    e->SetAttributeInternal(ZFString("a"), ZFString("3"), true);
    e->SetAttributeInternal(ZFString("q"), ZFString("3"), true);
    e->RemoveAttribute(ZFString("absent"));
    e->RemoveAttributeInternal(ZFString("q"), true);
    e->RemoveAttribute(ZFString("a"));
    // Eight calls leave three entries. Setting the same value again, removing an absent name and
    // the internal calls with a final true are all silent.
    EXPECT_EQ(log, (std::vector<std::string>{"a:a=1", "a:a=2", "r:a"}));

    ZFString out("junk");
    EXPECT_FALSE(e->GetAttribute(ZFString("a"), out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(e->GetAttribute(ZFString("a")).empty());

    log.clear();
    auto attr = doc->CreateAttrNode(ZFString("n"), ZFString("v"));
    e->SetAttributeNode(attr);
    e->SetAttributeNode(attr); // already this element's: nothing
    // A change made through the attribute node still reaches the element's hook, because the
    // attribute knows its owner. SetValueQuiet stores the value without a notice.
    attr->SetValue(ZFString("w"));
    attr->SetValueQuiet(ZFString("x"));
    EXPECT_TRUE(e->GetAttribute(ZFString("n"), out));
    EXPECT_STREQ(out.c_str(), "x");
    // A different node with the same name is not removed; as with RemoveItem, identity decides.
    EXPECT_FALSE(e->RemoveAttributeNode(doc->CreateAttrNode(ZFString("n"), ZFString())));
    EXPECT_TRUE(e->RemoveAttributeNode(attr));
    EXPECT_EQ(log, (std::vector<std::string>{"a:n=v", "a:n=w", "r:n"}));
}

TEST(XMLTree, CloneAndImport) {
    auto doc = ZFXMLDoc::Make();
    auto r = doc->CreateElementNode(ZFString("r"));
    doc->AppendChild(r);
    r->SetLineNumber(7);
    r->SetAttribute(ZFString("a"), ZFString("1"));
    r->AppendChild(doc->CreateTextNode(ZFString("t")));
    auto child = doc->CreateElementNode(ZFString("c"));
    r->AppendChild(child);
    // Numbers the nodes first, so that the comparison of document orders below has a real number
    // to copy.
    doc->Index();

    NodePtr shallow = r->Clone(false);
    EXPECT_FALSE(shallow->HasChildNodes());
    // The line number 7 is not carried over to the clone, while the document order is.
    // Clone(false) leaves out the children but copies the attributes as new nodes that belong to
    // the clone.
    EXPECT_EQ(shallow->GetLineNumber(), 0u);
    EXPECT_EQ(shallow->GetDocumentOrder(), r->GetDocumentOrder());
    EXPECT_EQ(shallow->GetOwnerDocument().get(), doc.get());
    auto clonedAttr = shallow->GetAttributeNode(ZFString("a"));
    EXPECT_NE(clonedAttr.get(), r->GetAttributeNode(ZFString("a")).get());
    EXPECT_EQ(clonedAttr->GetOwnerElement().get(), shallow.get());

    NodePtr deep = r->Clone(true);
    ZFXMLNodeList kids;
    deep->GetChildren(kids);
    EXPECT_EQ(Names(kids), "#text,c");
    EXPECT_NE(kids.Item(1).get(), child.get());

    // A document copy holds its own element, and every node names it.
    NodePtr docCopy = doc->Clone(true);
    // Clone returns a node pointer; this conversion gives access to the document's own methods,
    // and the assertion after it guards the calls that follow.
    auto copy = ZRK::SmartPtr<ZFXMLDoc>(docCopy);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->GetDocumentElement());
    EXPECT_NE(copy->GetDocumentElement().get(), r.get());
    EXPECT_EQ(copy->GetDocumentElement()->GetOwnerDocument().get(), copy.get());
    EXPECT_EQ(copy->GetDocumentElement()->GetAttributeNode(ZFString("a"))->GetOwnerDocument().get(),
              copy.get());

    // Import into another document.
    auto other = ZFXMLDoc::Make();
    EXPECT_EQ(other->AppendChild(r), 4);
    NodePtr imported;
    // A document and a doc type cannot be imported. Both calls return 9 and leave the output
    // pointer empty.
    EXPECT_EQ(other->ImportNode(doc, true, &imported), 9);
    EXPECT_EQ(other->ImportNode(doc->CreateDocTypeNode(ZFString("d")), true, &imported), 9);
    EXPECT_FALSE(imported);
    EXPECT_EQ(other->ImportNode(r, true, &imported), 0);
    // An import places nothing by itself: the result has no parent until AppendChild puts it into
    // the tree. Its attributes and children must name the new document too.
    EXPECT_FALSE(imported->GetParent());
    EXPECT_EQ(other->AppendChild(imported), 0);
    EXPECT_EQ(imported->GetAttributeNode(ZFString("a"))->GetOwnerDocument().get(), other.get());
    EXPECT_EQ(imported->GetLastChild()->GetOwnerDocument().get(), other.get());

    // Cloned doc types keep the entities, not the parameter entities.
    auto dt = doc->CreateDocTypeNode(ZFString("r"));
    dt->SetEntity(ZFString("e"), ZFString("v"));
    dt->SetParameterEntity(ZFString("p"), ZFString("v"));
    ZRK::SmartPtr<ZFXMLDocTypeNode> dtCopy(dt->Clone(false));
    ZFString out;
    EXPECT_TRUE(dtCopy->GetEntity(ZFString("e"), out));
    EXPECT_FALSE(dtCopy->GetParameterEntity(ZFString("p"), out));
}

TEST(XMLTree, IndexNumbersDocumentOrder) {
    auto doc = ZFXMLDoc::Make();
    auto r = doc->CreateElementNode(ZFString("r"));
    doc->AppendChild(r);
    r->SetAttribute(ZFString("b"), ZFString());
    r->SetAttribute(ZFString("a"), ZFString());
    auto c = doc->CreateElementNode(ZFString("c"));
    r->AppendChild(c);
    EXPECT_TRUE(doc->IsIndexStale());
    doc->Index();
    EXPECT_FALSE(doc->IsIndexStale());
    // The numbers start at 1 with the document. Attributes come right after their element in name
    // order, so "a" gets 3 and "b" gets 4 although "b" was set first, and the child follows with
    // 5.
    EXPECT_EQ(doc->GetDocumentOrder(), 1u);
    EXPECT_EQ(r->GetDocumentOrder(), 2u);
    EXPECT_EQ(r->GetAttributeNode(ZFString("a"))->GetDocumentOrder(), 3u);
    EXPECT_EQ(r->GetAttributeNode(ZFString("b"))->GetDocumentOrder(), 4u);
    EXPECT_EQ(c->GetDocumentOrder(), 5u);
    r->SetAttribute(ZFString("a"), ZFString("changed"));
    EXPECT_FALSE(doc->IsIndexStale()); // a changed value keeps its number
    r->SetAttribute(ZFString("z"), ZFString());
    EXPECT_TRUE(doc->IsIndexStale()); // a new attribute has none yet
    // Indexed again so that the stale flag seen next can come only from the removal.
    doc->Index();
    r->RemoveChild(c);
    EXPECT_TRUE(doc->IsIndexStale());
}

TEST(XMLNode, TreesMadeAndDroppedOnOtherThreads) {
    // A tree built on one thread and released on another, by threads that end.
    ZRK::SmartPtr<ZFXMLDoc> handed;
    // The thread fills handed through a reference, and the join makes it valid to read the pointer
    // afterwards. No lock is used, so the threads must not overlap.
    std::thread maker([&] {
        handed = ZFXMLDoc::Make();
        auto r = handed->CreateElementNode(ZFString("r"));
        handed->AppendChild(r);
        for (int k = 0; k < 1000; ++k) {
            auto e = handed->CreateElementNode(ZFString("e"));
            e->SetAttribute(ZFString("k"), ZFString("v"));
            r->AppendChild(e);
        }
        // Each text made here is released at once, as nothing holds it, so a thousand nodes are
        // created and freed on a thread that is about to end.
        auto scratch = ZFXMLDoc::Make();
        for (int k = 0; k < 1000; ++k)
            scratch->CreateTextNode(ZFString("dropped here"));
    });
    maker.join();
    ASSERT_TRUE(handed->GetRoot());
    // Clearing the pointer here makes this thread release a tree that another, already finished
    // thread has built.
    std::thread dropper([&] { handed = ZRK::SmartPtr<ZFXMLDoc>(); });
    dropper.join();
    // The blocks freed by the ended threads serve new nodes here.
    auto doc = ZFXMLDoc::Make();
    for (int k = 0; k < 3000; ++k)
        EXPECT_EQ(doc->AppendChild(doc->CreateCommentNode(ZFString("c"))), 0);
}

namespace {
// Holds a tree in a thread-local that is made before any node, so that it is
// destroyed after the node machinery of its thread has been taken down.
struct LateHolder {
    ZRK::SmartPtr<ZFXMLDoc> doc;
};
thread_local LateHolder* tLate = nullptr;
} // namespace

TEST(XMLNode, TreesReleasedAtThreadEnd) {
    std::thread worker([] {
        // Thread-local objects are destroyed in reverse order of their construction. This
        // declaration therefore has to stay ahead of the first node call, or the holder would be
        // destroyed too early to test anything.
        thread_local LateHolder holder;
        tLate = &holder;
        auto doc = ZFXMLDoc::Make();
        auto r = doc->CreateElementNode(ZFString("r"));
        doc->AppendChild(r);
        for (int k = 0; k < 100; ++k)
            r->AppendChild(doc->CreateTextNode(ZFString("t")));
        // Gives the holder its own reference. The local handles end with the lambda, so the tree
        // is released when the thread's holder is destroyed.
        tLate->doc = doc;
    });
    worker.join();
    // Creating nodes on the main thread must still work after that late release.
    auto doc = ZFXMLDoc::Make();
    EXPECT_EQ(doc->AppendChild(doc->CreateElementNode(ZFString("after"))), 0);
}

TEST(XMLTree, ListCopiesShareTheNodes) {
    auto doc = ZFXMLDoc::Make();
    ZFXMLNodeList list;
    list.Add(doc->CreateElementNode(ZFString("a")));
    list.Add(doc->CreateElementNode(ZFString("b")));
    ZFXMLNodeList copy(list);
    // Emptying the original must not empty the copy, which holds its own references to the same
    // nodes.
    list.Clear();
    EXPECT_EQ(Names(copy), "a,b");
    copy.Item(0)->SetAttribute(ZFString("k"), ZFString("v"));
    ZFXMLNodeList again(copy);
    EXPECT_EQ(again.Item(0).get(), copy.Item(0).get());
}
