#include "ScriptTestSupport.h"

#include <cstring>
#include <iterator>
#include <string>

#include <js/GCAPI.h>
#include <js/GCVector.h>
#include <js/PropertyAndElement.h>
#include <js/SliceBudget.h>
#include <js/shadow/Zone.h>

#include "ZFXMLNode.h"
#include "ZFXMLParser.h"
#include "ZepJSXMLNode.h"

namespace {

struct Case {
    const char* script;
    const char* expected;
};

class XMLDOMTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_TRUE(Eval("var doc = XMLDOM.parse('<?xml version=\"1.0\"?>"
                         "<!DOCTYPE root><root a=\"1\" b=\"2\"><x id=\"one\">t1</x>"
                         "<!--c--><y><x id=\"two\"/></y><![CDATA[cd]]><?pi data?></root>');"
                         "var root = doc.documentElement;"
                         // Runs f and gives the exception: a DOMException's code, else its text.
                         "function caught(f) { try { f(); return 'none'; } catch (e) {"
                         "  return e instanceof DOMException ? 'code ' + e.code : String(e); } }"));
    }

    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(EvalToString(c.script), c.expected) << c.script;
    }
};

TEST_F(XMLDOMTest, TraversalAndNodeProperties) {
    RunCases({
        {"doc.nodeType + ':' + doc.nodeName + ':' + typeof doc.ownerDocument",
         "9:#document:undefined"},
        {"root.tagName + ':' + root.nodeType + ':' + (root.parentNode === doc)", "root:1:true"},
        {"root.childNodes.length", "5"},
        {"var k = []; for (var n = root.firstChild; n; n = n.nextSibling) k.push(n.nodeType);"
         "k.join()",
         "1,8,1,4,7"},
        {"root.lastChild.target + '|' + root.lastChild.data", "pi|data"},
        {"root.lastChild.previousSibling.data + ':' + root.lastChild.previousSibling.length",
         "cd:2"},
        {"root.firstChild.firstChild.nodeValue", "t1"},
        {"doc.doctype.name + ':' + doc.doctype.nodeType", "root:10"},
        {"String(XMLDOM.createDocument().doctype)", "null"},
        {"root.ownerDocument === doc && root.firstChild.firstChild.ownerDocument === doc", "true"},
        {"root.attributes.length + ':' + root.attributes.item(1).name + ':' +"
         " root.attributes.getNamedItem('a').value + ':' + root.attributes.item(2) + ':' +"
         " root.attributes.item(-1)",
         "2:b:1:null:null"},
        {"String(root.firstChild.firstChild.attributes)", "null"},
        {"var m = doc.createElement('e').attributes; m.length + ':' + ('document' in m)",
         "0:false"},
        {"root.childNodes.document === doc", "true"},
        // A collection's document is an own data property: writable, neither
        // enumerable nor deletable.
        {"[root.childNodes, root.attributes].map(function(c) {"
         "  var d = Object.getOwnPropertyDescriptor(c, 'document');"
         "  return [d.value === doc, d.writable, d.enumerable, d.configurable,"
         "          c.hasOwnProperty('document'), Object.keys(c).indexOf('document'),"
         "          delete c.document, (c.document = 7, c.document)].join();"
         "}).join('|')",
         "true,true,false,false,true,-1,false,7|true,true,false,false,true,-1,false,7"},
        {"root.getAttribute('missing') === '' && root.getAttributeNode('missing') === undefined",
         "true"},
        {"doc.getElementById('two').parentNode.nodeName", "y"},
        {"typeof doc.getElementById('none')", "undefined"},
        {"doc.getElementsByName('x').length + ':' + "
         "root.getElementsByTagName('x').item(1).getAttribute('id')",
         "2:two"},
        {"String(root.firstChild)", "\n<x id=\"one\">t1</x>"},
        {"root.firstChild.toXML() === '' + root.firstChild", "true"},
        {"root.hasChildNodes() + ':' + root.firstChild.firstChild.hasChildNodes()", "true:false"},
        {"XMLDOM = 1; root.nodeName = 'z'; typeof XMLDOM + ':' + root.nodeName", "object:root"},
    });
}

// A collection's "document" is a plain own property (permanent, hidden from
// enumeration, writable) of collections that hold nodes, however a script
// looks at it first.
TEST_F(XMLDOMTest, CollectionDocumentIsAnOwnProperty) {
    RunCases({
        {"var d = Object.getOwnPropertyDescriptor(root.attributes, 'document');"
         "(d.value === doc) + ':' + d.writable + ':' + d.enumerable + ':' + d.configurable",
         "true:true:false:false"},
        {"Object.getOwnPropertyNames(root.childNodes).join() + '|' +"
         " Object.keys(root.attributes).join() + '|' +"
         " Object.getOwnPropertyNames(doc.createElement('e').attributes).join()",
         "document||"},
        {"var k = []; for (var p in root.attributes) k.push(p); k.indexOf('document') + ':' +"
         " root.attributes.hasOwnProperty('document') + ':' + ('document' in root.childNodes)",
         "-1:true:true"},
        {"var m = root.attributes; m.document = 5; var gone = delete m.document;"
         " m.document + ':' + gone",
         "5:false"},
        {"var f = Object.freeze(root.childNodes); (f.document === doc) + ':' + Object.isFrozen(f)",
         "true:true"},
        {"var e = Object.preventExtensions(root.attributes); e.document === doc", "true"},
    });
}

// A collection must answer every way of looking at, changing or locking its
// "document" exactly as an object with the property defined up front does,
// whichever comes first. The one difference kept: names a script adds before
// the first use come before "document" in the own names (sorted here).
TEST_F(XMLDOMTest, CollectionDocumentActsAsIfDefinedWhenMade) {
    ASSERT_TRUE(Eval(
        "function upFront(c) { var o = Object.create(Object.getPrototypeOf(c));"
        "  Object.defineProperty(o, 'document', {value: doc, writable: true}); return o; }"
        "function outcome(f, o) { try { return String(f(o)); } catch (e) { return e.name; } }"
        "var looks = ["
        " function(o) { o[0] = 1; o.x = 1; return Reflect.ownKeys(o).sort() + '|' +"
        "   Object.getOwnPropertySymbols(o).length; },"
        " function(o) { return Object.keys(Object.getOwnPropertyDescriptors(o)).join(); },"
        " function(o) { var k = []; for (var p in o) k.push(p);"
        "   return k + '|' + Object.entries(o).length + '|' + JSON.stringify(o) + '|' +"
        "   JSON.stringify(o, ['document']) + '|' + Object.keys(Object.assign({}, o, {...o})); },"
        " function(o) { return o.propertyIsEnumerable('document') + ':' +"
        "   o.__lookupGetter__('document'); },"
        " function(o) { with (o) { return document === doc; } },"
        " function(o) { var c = Object.create(o); var seen = c.document === doc;"
        "   c.document = 8;"
        "   return seen + ':' + c.hasOwnProperty('document') + ':' + (o.document === doc); },"
        " function(o) { var p = new Proxy(o, {}); return Reflect.ownKeys(p) + ':' +"
        "   Object.getOwnPropertyDescriptor(p, 'document').enumerable + ':' + ('document' in p); },"
        " function(o) { var r = 0; for (var i = 0; i < 200; i++)"
        "   r += o.hasOwnProperty('document') && 'document' in o; return r; },"
        " function(o) { Object.defineProperty(o, 'document', {get: function() { return 1; }}); },"
        " function(o) { Object.defineProperty(o, 'document', {enumerable: true}); },"
        " function(o) { return Reflect.defineProperty(o, 'document', {configurable: true}); },"
        " function(o) { Object.defineProperty(o, 'document', {value: 7});"
        "   return o.document + ':' + Object.getOwnPropertyDescriptor(o, 'document').writable; },"
        " function(o) { Object.defineProperty(o, 'document', {writable: false});"
        "   return Reflect.set(o, 'document', 4) + ':' + (o.document === doc); },"
        " function(o) { 'use strict'; o.document = 9; return o.document; },"
        " function(o) { 'use strict'; delete o.document; },"
        " function(o) { return Reflect.deleteProperty(o, 'document'); },"
        " function(o) { Object.freeze(new Proxy(o, {})); return Object.isFrozen(o) + ':' +"
        "   Object.getOwnPropertyDescriptor(o, 'document').writable; },"
        " function(o) { Object.seal(o); return Object.isSealed(o) + ':' + Object.isFrozen(o); },"
        " function(o) { Object.preventExtensions(o); return Object.getOwnPropertyNames(o) + ':' +"
        "   Object.isSealed(o) + ':' + Reflect.set(o, 'y', 1); },"
        " function(o) { return Object.isSealed(o) + ':' + Object.isFrozen(o); },"
        " function(o) { Object.setPrototypeOf(o, null); return Object.getOwnPropertyNames(o); },"
        "];"
        "function differences() {"
        "  var found = [];"
        "  for (var i = 0; i < looks.length; i++) {"
        "    [root.childNodes, root.attributes].forEach(function(c, j) {"
        "      var lazy = outcome(looks[i], c), made = outcome(looks[i], upFront(c));"
        "      if (lazy !== made) found.push(i + '/' + j + ': ' + lazy + ' != ' + made);"
        "    });"
        "  }"
        "  return found.join('; ');"
        "}"));
    EXPECT_EQ(EvalToString("differences()"), "");
}

// The document stays alive while a collection lives, whether it still waits
// in the object or the property was made, over a moving collection; a mark on
// the document object shows it is the same object.
TEST_F(XMLDOMTest, CollectionKeepsItsDocumentBeforeAndAfterThePropertyIsMade) {
    const Case firstUses[] = {
        {"0", "never"},
        {"kept.document", "read"},
        {"Object.getOwnPropertyNames(kept)", "names"},
        {"Object.freeze(kept)", "freeze"},
    };
    for (const char* collection : {"childNodes", "attributes"}) {
        for (const Case& use : firstUses) {
            std::string make = std::string("var kept = (function() {"
                                           " var d = XMLDOM.parse('<a x=\"1\"><b/></a>');"
                                           " d.mark = 'm'; return d.documentElement.") +
                               collection + "; })(); " + use.script + ";";
            ASSERT_TRUE(Eval(make.c_str())) << collection << ' ' << use.expected;
            context->CollectGarbage();
            context->CompactGarbage();
            EXPECT_EQ(EvalToString("kept.item(0).ownerDocument.mark + ':' +"
                                   " (kept.document === kept.item(0).ownerDocument)"),
                      "m:true")
                << collection << ' ' << use.expected;
        }
    }
}

TEST_F(XMLDOMTest, NodeObjectsKeepTheirIdentity) {
    EXPECT_EQ(EvalToString("root.firstChild === root.childNodes.item(0) &&"
                           " root.firstChild.parentNode === root &&"
                           " root.lastChild.parentNode.firstChild === root.firstChild &&"
                           " doc.evaluate('/root/x').item(0) === root.firstChild"),
              "true");
    // A collected object is replaced by a new one for the same node.
    ASSERT_TRUE(Eval("root.firstChild.marker = 1; var x = root.firstChild.firstChild.data;"));
    EXPECT_EQ(EvalToString("var before = root.firstChild; delete before; before = null; 'ok'"),
              "ok");
    context->CollectGarbage();
    EXPECT_EQ(EvalToString("root.firstChild.getAttribute('id') + ':' + root.firstChild.nodeName"),
              "one:x");
}

TEST_F(XMLDOMTest, CollectedWrapperIsNeverHandedOut) {
    // Objects made and dropped over many collections: every read answers a
    // live object for the node, even right after its old object died.
    ASSERT_TRUE(Eval("var big = '<r>'; for (var i = 0; i < 300; i++) big += '<i n=\"' + i + '\"/>';"
                     "big = XMLDOM.parse(big + '</r>');"));
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(EvalToString("var s = 0; for (var n = big.documentElement.firstChild; n;"
                               " n = n.nextSibling) s += +n.getAttribute('n'); s"),
                  "44850");
        ASSERT_TRUE(Eval("big.documentElement.childNodes;"));
        context->CollectGarbage();
        context->CompactGarbage();
    }
}

// A walk makes its node objects young and keeps none of them: those it drops
// die in the young generation, their wrappers are released and the nodes
// forget them; one held on to moves out with its properties and identity.
TEST_F(XMLDOMTest, NodeObjectsThatDieYoungAreReleased) {
    ASSERT_TRUE(Eval("var big = '<r>'; for (var i = 0; i < 2000; i++)"
                     "  big += '<i n=\"' + i + '\">t' + i + '</i>';"
                     "big = XMLDOM.parse(big + '</r>');"
                     "function walk() { var s = 0; for (var n = big.documentElement.firstChild; n;"
                     "  n = n.nextSibling) s += +n.attributes.item(0).value + n.firstChild.length;"
                     "  return s; }"
                     "function churn() { var a; for (var i = 0; i < 200000; i++) a = {i: i};"
                     "  return a.i; }"));
    context->CollectGarbage();
    const size_t registered = context->CountWeakObjects();
    EXPECT_EQ(EvalToString("var kept = big.documentElement.firstChild.nextSibling; kept.mark = 'm';"
                           "walk()"),
              "2007890");
    EXPECT_GT(context->CountYoungWrappers(), 0u);
    for (int i = 0; i < 20 && context->CountYoungWrappers(); ++i)
        ASSERT_TRUE(Eval("churn()"));
    ASSERT_EQ(context->CountYoungWrappers(), 0u);
    // Of the 8,000 objects the walk made, only the kept element and the few
    // in use when a young collection came joined the old objects.
    EXPECT_LE(context->CountWeakObjects(), registered + 20);
    JS::RootedValue bigValue(cx);
    JS::RootedObject global(cx, context->GetGlobal());
    ASSERT_TRUE(JS_GetProperty(cx, global, "big", &bigValue));
    ZepJSXMLNode* docWrapper = ZepJSXMLNode::FromNodeObject(&bigValue.toObject());
    ASSERT_NE(docWrapper, nullptr);
    ZRK::SmartPtr<ZFXMLNode> first = docWrapper->GetNode()->GetFirstChild()->GetFirstChild();
    EXPECT_EQ(first->GetScriptObject(), nullptr);
    EXPECT_NE(first->GetNextSibling()->GetScriptObject(), nullptr);
    const char* check = "kept.mark + ':' + (kept === big.documentElement.firstChild.nextSibling) +"
                        " ':' + kept.getAttribute('n') + ':' + big.documentElement.firstChild.mark"
                        " + ':' + walk()";
    EXPECT_EQ(EvalToString(check), "m:true:1:undefined:2007890");
    context->CollectGarbage();
    context->CompactGarbage();
    EXPECT_EQ(EvalToString(check), "m:true:1:undefined:2007890");
}

// A node object that a script gave properties, or made a weak key, stays the
// object of its node while its document lives: reading the node through any
// link after any collection gives it back.
TEST_F(XMLDOMTest, NodeObjectsWithPropertiesOrWeakKeysAreKept) {
    ASSERT_TRUE(Eval("var d = XMLDOM.parse('<a><b><c/></b><z/></a>');"
                     "d.documentElement.lastChild.note = 'z';"
                     "var c = d.documentElement.firstChild.firstChild; c.parentNode.note = 'b';"
                     "d.documentElement.removeChild(d.documentElement.firstChild);"
                     "Object.defineProperty(d.documentElement, 'fixed', {value: 'a'});"
                     "var wm = new WeakMap(), ws = new WeakSet();"
                     "wm.set(d.documentElement.lastChild, 1); ws.add(c);"
                     "wm.set(d.documentElement.childNodes, 2);"
                     "function churn() { var a; for (var i = 0; i < 300000; i++) a = {i: i};"
                     "  return a.i; }"
                     "function state() { var a = d.documentElement;"
                     "  return [a.fixed, a.lastChild.note, c.parentNode && c.parentNode.note,"
                     "    wm.get(a.lastChild), ws.has(c), wm.has(a.firstChild)].join(); }"));
    const char* expected = "a,z,b,1,true,true";
    EXPECT_EQ(EvalToString("state()"), expected);
    // The keeping is no business of scripts: a setter on the array
    // prototype neither sees it nor stops it.
    ASSERT_TRUE(Eval("var seen = null; Object.defineProperty(Array.prototype, '0',"
                     "  {configurable: true, set: function(v) { seen = this; }});"
                     "var d2 = XMLDOM.parse('<a><b/></a>'); d2.documentElement.firstChild.m = 'm';"
                     "delete Array.prototype[0];"));
    EXPECT_EQ(EvalToString("String(seen)"), "null");
    for (const char* step : {"young", "full", "compacting"}) {
        if (!strcmp(step, "young"))
            ASSERT_TRUE(Eval("churn(); churn();"));
        else if (!strcmp(step, "full"))
            context->CollectGarbage();
        else
            context->CompactGarbage();
        EXPECT_EQ(EvalToString("state()"), expected) << step;
        EXPECT_EQ(EvalToString("d2.documentElement.firstChild.m"), "m") << step;
    }
}

TEST_F(XMLDOMTest, DocumentKeptAliveOnlyByANode) {
    ASSERT_TRUE(
        Eval("var kept = XMLDOM.parse('<a><b>deep</b><c/></a>').documentElement.firstChild;"));
    context->CollectGarbage();
    context->CompactGarbage();
    EXPECT_EQ(EvalToString("kept.ownerDocument.documentElement.lastChild.nodeName + ':' +"
                           " kept.parentNode.nodeName + ':' + kept.firstChild.data"),
              "c:a:deep");
    // A node list alone keeps its document too.
    ASSERT_TRUE(Eval("kept = XMLDOM.parse('<a><b/><c/></a>').documentElement.childNodes;"));
    context->CollectGarbage();
    EXPECT_EQ(EvalToString("kept.item(1).parentNode.parentNode.nodeType"), "9");
}

TEST_F(XMLDOMTest, CollectionAloneKeepsItsDocument) {
    ASSERT_TRUE(
        Eval("var kept = XMLDOM.parse('<a x=\"1\" y=\"2\"><b/></a>').documentElement.attributes;"));
    context->CollectGarbage();
    context->CompactGarbage();
    EXPECT_EQ(EvalToString("kept.item(1).ownerDocument.documentElement.getAttribute('x') + ':' +"
                           " kept.document.nodeType + ':' + kept.getNamedItem('y').value + ':' +"
                           " (kept.item(0).ownerDocument === kept.document)"),
              "1:9:2:true");
}

// A document that lives on natively while no script reaches an object of it:
// node objects and collections (which keep the document of their first node)
// are made for its elements between the slices of an incremental collection,
// from when it marks (reading the document's object through the back pointer
// must keep that object) or from when it sweeps (the object is dead by then
// and must never be handed out). Right after the collection, and after a
// compacting one moved everything, every one of them names the document's one
// live object.
TEST_F(XMLDOMTest, NodesMadeDuringAnIncrementalCollectionNameTheLiveDocument) {
    std::string text = "<r>";
    for (int i = 0; i < 300; ++i)
        text += "<i n=\"" + std::to_string(i) + "\"/>";
    text += "</r>";
    ZRK::SmartPtr<ZFXMLDoc> native = ZFXMLDoc::Make();
    ZFXMLParser parser;
    ASSERT_EQ(parser.Parse(ZFString(text.c_str()), native).code, ZFXMLError::kNoError);
    std::vector<ZRK::SmartPtr<ZFXMLNode>> elements;
    for (auto n = native->GetDocumentElement()->GetFirstChild(); n; n = n->GetNextSibling())
        elements.push_back(n);
    ASSERT_EQ(elements.size(), 300u);
    // What is made for each element, and the property naming its document.
    struct Maker {
        bool isNode;
        const char* documentKey;
        bool (*make)(JSContext* cx, const ZRK::SmartPtr<ZFXMLNode>& element,
                     JS::MutableHandleValue out);
    };
    const Maker makers[] = {
        {true, "ownerDocument",
         [](JSContext* cx, const ZRK::SmartPtr<ZFXMLNode>& e, JS::MutableHandleValue out) {
             return ZepJSXMLNode::GetNodeObject(cx, e, out);
         }},
        {false, "document",
         [](JSContext* cx, const ZRK::SmartPtr<ZFXMLNode>& e, JS::MutableHandleValue out) {
             return ZepJSXMLNamedNodeMap::Create(cx, e->GetAttributes(), out);
         }},
        {false, "document",
         [](JSContext* cx, const ZRK::SmartPtr<ZFXMLNode>& e, JS::MutableHandleValue out) {
             ZFXMLNodeList list;
             list.Add(e);
             return ZepJSXMLNodeList::Create(cx, list, out);
         }},
    };
    const size_t kMakers = std::size(makers);

    const uint32_t incremental = JS_GetGCParameter(cx, JSGC_INCREMENTAL_GC_ENABLED);
    JS_SetGCParameter(cx, JSGC_INCREMENTAL_GC_ENABLED, 1);
    JS::shadow::Zone* zone = JS::shadow::Zone::from(JS::GetObjectZone(context->GetGlobal()));
    int madeWhile[2] = {0, 0}; // marking, sweeping
    for (int sweeping = 0; sweeping < 2; ++sweeping) {
        for (int64_t budget : {1, 10, 100, 1000}) {
            auto inPhase = [&] { return sweeping ? zone->isGCSweeping() : zone->isGCMarking(); };
            auto slice = [&] {
                // Making an object may itself have ended the collection.
                if (JS::IsIncrementalGCInProgress(cx))
                    JS::IncrementalGCSlice(cx, JS::GCReason::API,
                                           js::SliceBudget(js::WorkBudget(budget)));
            };
            JS::RootedValueVector made(cx);
            {
                // Reached from nothing but the back pointer from here on.
                JS::RootedValue docObject(cx);
                ASSERT_TRUE(ZepJSXMLNode::GetNodeObject(cx, native, &docObject));
            }
            JS::PrepareForFullGC(cx);
            JS::StartIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API,
                                   js::SliceBudget(js::WorkBudget(budget)));
            for (int n = 0; n < 20000 && JS::IsIncrementalGCInProgress(cx) && !inPhase(); ++n)
                slice();
            for (size_t i = 0; i < elements.size() && JS::IsIncrementalGCInProgress(cx); ++i) {
                if (inPhase())
                    ++madeWhile[sweeping];
                for (const Maker& maker : makers) {
                    JS::RootedValue value(cx);
                    ASSERT_TRUE(maker.make(cx, elements[i], &value));
                    ASSERT_TRUE(made.append(value));
                    slice();
                }
            }
            if (JS::IsIncrementalGCInProgress(cx))
                JS::FinishIncrementalGC(cx, JS::GCReason::API);

            // A document object found dead is finalised by now, and its
            // wrapper gone from the native back pointer.
            for (bool moved : {false, true}) {
                if (made.empty())
                    break; // the collection ended before any was made
                if (moved) {
                    context->CollectGarbage();
                    context->CompactGarbage();
                }
                auto* docWrapper = static_cast<ZepJSXMLNode*>(native->GetScriptObject());
                ASSERT_NE(docWrapper, nullptr) << "budget " << budget;
                JS::RootedObject docObject(cx, docWrapper->GetScriptObject());
                ASSERT_NE(docObject, nullptr) << "budget " << budget;
                for (size_t i = 0; i < made.length(); ++i) {
                    const size_t element = i / kMakers, kind = i % kMakers;
                    JS::RootedObject object(cx, &made[i].toObject());
                    JS::RootedValue owner(cx);
                    ASSERT_TRUE(JS_GetProperty(cx, object, makers[kind].documentKey, &owner));
                    ASSERT_TRUE(owner.isObject() && &owner.toObject() == docObject)
                        << (sweeping ? "sweeping" : "marking") << ", budget " << budget
                        << ", element " << element << ", made " << kind << (moved ? ", moved" : "");
                    if (makers[kind].isNode) {
                        ASSERT_EQ(ZepJSXMLNode::FromNodeObject(object)->GetNode().get(),
                                  elements[element].get());
                    }
                }
            }
            made.clear();
            // The node objects go, and with them the document's object.
            context->CollectGarbage();
        }
    }
    JS_SetGCParameter(cx, JSGC_INCREMENTAL_GC_ENABLED, incremental);
    EXPECT_GT(madeWhile[0], 0);
    EXPECT_GT(madeWhile[1], 0);
}

// Every node object names the document of its own node, whichever document
// was read last, also for documents built by script.
TEST_F(XMLDOMTest, NodesOfSeveralDocumentsNameTheirOwn) {
    RunCases({
        {"var d1 = XMLDOM.parse('<a><b/></a>'), d2 = XMLDOM.parse('<c><d/></c>');"
         "var b = d1.documentElement.firstChild, d = d2.documentElement.firstChild;"
         "(b.ownerDocument === d1) + ':' + (d.ownerDocument === d2) + ':' +"
         " (d1.documentElement.ownerDocument === d1)",
         "true:true:true"},
        {"var d3 = XMLDOM.createDocument(), e = d3.createElement('e');"
         "e.appendChild(d3.createTextNode('t'));"
         "(e.ownerDocument === d3) + ':' + (e.firstChild.ownerDocument === d3) + ':' +"
         " (d3.importNode(b, true).ownerDocument === d3) + ':' + (b.ownerDocument === d1)",
         "true:true:true:true"},
    });
}

// attributes and childNodes give a new snapshot at every read, also from
// compiled code, which may neither reuse one read for the next nor keep an
// old one across a change.
TEST_F(XMLDOMTest, CollectionsAreNewAtEveryReadInCompiledLoops) {
    HotJit hot(cx);
    ASSERT_TRUE(Eval("function churn(n) {"
                     "  var wrong = 0;"
                     "  for (var i = 0; i < n; i++) {"
                     "    var a = root.attributes, l = root.childNodes;"
                     "    root.setAttribute('k', 'v' + i);"
                     "    root.appendChild(doc.createElement('n'));"
                     "    var b = root.attributes, m = root.childNodes;"
                     "    root.removeAttribute('k');"
                     "    root.removeChild(root.lastChild);"
                     "    var c = root.attributes;"
                     "    if (a === b || b === c || a.length !== 2 || b.length !== 3 ||"
                     "        c.length !== 2 || b.getNamedItem('k').value !== 'v' + i ||"
                     "        l === m || m.length !== l.length + 1 || b.document !== doc)"
                     "      wrong++;"
                     "  }"
                     "  return wrong;"
                     "}"));
    EXPECT_EQ(EvalToString("churn(3000)"), "0");
}

// Types, names and collection lengths are written into the objects when they
// are made and read by compiled code without a call: they must be right for
// every kind of node read at one place, and a map's length must follow the
// changes made through the map between two reads.
TEST_F(XMLDOMTest, StoredRowsReadRightInCompiledLoops) {
    HotJit hot(cx);
    ASSERT_TRUE(
        Eval("var sd = XMLDOM.parse('<el a=\"1\" b=\"2\">t<!--c--><![CDATA[d]]><?p q?>"
             "<k/></el>');"
             "var se = sd.documentElement;"
             "function kinds(n) {"
             "  var k = '';"
             "  for (var i = 0; i < n; i++) {"
             "    var all = [sd, se, se.getAttributeNode('a'), se.getAttributeNode('b')];"
             "    for (var c = se.firstChild; c; c = c.nextSibling) all.push(c);"
             "    k = '';"
             "    for (var j = 0; j < all.length; j++)"
             "      k += all[j].nodeName + '/' + all[j].nodeType + ' ';"
             "    k += se.tagName + ' ' + all[2].name + ' ' + se.lastChild.tagName;"
             "  }"
             "  return k;"
             "}"
             "function lengths(n) {"
             "  var wrong = 0;"
             "  for (var i = 0; i < n; i++) {"
             "    var m = se.attributes, before = m.length;"
             "    m.setNamedItem(sd.createAttribute('q' + i));"
             "    var added = m.length;"
             "    m.removeNamedItem('q' + i);"
             "    m.removeNamedItem('b');"
             "    if (before !== 2 || added !== 3 || m.length !== 1 || se.attributes.length !== 2)"
             "      wrong++;"
             "  }"
             "  return wrong;"
             "}"));
    const char* expected = "#document/9 el/1 a/2 b/2 #text/3 #comment/8 "
                           "#cdata-section/4 p/7 k/1 el a k";
    EXPECT_EQ(EvalToString("kinds(3000)"), expected);
    EXPECT_EQ(EvalToString("lengths(3000)"), "0");
    // The same objects after a collection that moved them.
    context->CompactGarbage();
    EXPECT_EQ(EvalToString("kinds(10)"), expected);
    EXPECT_EQ(EvalToString("var l = se.getElementsByTagName('k'); l.length + ':' +"
                           " (se.appendChild(sd.createElement('k')), l.length) + ':' +"
                           " se.getElementsByTagName('k').length"),
              "1:1:2");
}

// Short names come from a small table of the names last read: names that
// share a place in it and names too long for it read back as themselves, also
// when the table was the only holder of a name across a collection whose
// freed cells new strings then took.
TEST_F(XMLDOMTest, NamesReadBackThroughTheNameTable) {
    ASSERT_TRUE(Eval("var odd = ['abcdefghijklmnopqrstuvw', 'abcdefghijklmnopqrstuvwx', 'xyz'];"
                     "function build(n) {"
                     "  var s = '<r>';"
                     "  for (var i = 0; i < n; i++) s += '<n' + i + ' a' + i + '=\"v\"/>';"
                     "  return s + '<' + odd.join('/><') + '/></r>';"
                     "}"
                     "function check(n) {"
                     "  var wrong = 0, i = 0;"
                     "  for (var c = XMLDOM.parse(build(n)).documentElement.firstChild; c;"
                     "       c = c.nextSibling, i++) {"
                     "    var want = i < n ? 'n' + i : odd[i - n];"
                     "    if (c.nodeName !== want || c.tagName !== want) wrong++;"
                     "    if (i < n && c.attributes.item(0).name !== 'a' + i) wrong++;"
                     "  }"
                     "  return wrong + ':' + i;"
                     "}"));
    EXPECT_EQ(EvalToString("check(600)"), "0:603");
    context->CollectGarbage();
    context->CompactGarbage();
    ASSERT_TRUE(Eval("var junk = {}; for (var j = 0; j < 50000; j++) junk['m' + j] = j;"
                     "junk = null;"));
    EXPECT_EQ(EvalToString("check(600)"), "0:603");
}

TEST_F(XMLDOMTest, EditingAndEveryDOMExceptionCode) {
    RunCases({
        {"var e = doc.createElement('new'); root.appendChild(e) === e && root.lastChild === e",
         "true"},
        {"var list = root.childNodes; root.appendChild(doc.createTextNode(''));"
         " list.length + ':' + root.childNodes.length",
         "6:7"},
        {"var n = doc.createElement('first'); root.insertBefore(n, root.firstChild) === n &&"
         " root.firstChild === n",
         "true"},
        {"var n2 = doc.createElement('last'); root.insertBefore(n2, null); root.lastChild === n2",
         "true"},
        {"var old = root.firstChild; root.replaceChild(doc.createComment('r'), old) === old &&"
         " old.parentNode === null && root.firstChild.nodeType",
         "8"},
        {"var c = root.firstChild.nextSibling.cloneNode(); c.parentNode + ':' + c.hasChildNodes() +"
         " ':' + root.firstChild.nextSibling.cloneNode(true).firstChild.data",
         "null:false:t1"},
        {"root.removeChild(root.lastChild).nodeName", "last"},
        // Codes: 1 range, 3 hierarchy, 4 other document, 5 name, 8 not found,
        // 9 not supported, 10 attribute in use.
        {"caught(function() { root.firstChild.substringData(5, 1); })", "code 1"},
        {"caught(function() { root.appendChild(root); })", "code 3"},
        {"caught(function() { doc.appendChild(doc.createElement('second')); })", "code 3"},
        {"caught(function() { root.appendChild(XMLDOM.createDocument().createElement('o')); })",
         "code 4"},
        {"caught(function() { doc.createElement('1bad'); })", "code 5"},
        {"caught(function() { doc.createAttribute('a b'); })", "code 5"},
        {"caught(function() { root.removeChild(doc.createElement('stray')); })", "code 8"},
        {"caught(function() { root.insertBefore(doc.createElement('n'), doc.createElement('o')); "
         "})",
         "code 8"},
        {"caught(function() { "
         "root.removeAttributeNode(doc.getElementById('two').getAttributeNode('id')); })",
         "code 8"},
        {"caught(function() { root.attributes.removeNamedItem('zz'); })", "code 8"},
        {"caught(function() { doc.importNode(XMLDOM.createDocument(), true); })", "code 9"},
        {"caught(function() { "
         "root.setAttributeNode(doc.getElementById('two').getAttributeNode('id')); })",
         "code 10"},
        // Wrong types and counts.
        {"caught(function() { root.appendChild('s'); })",
         "appendChild(): Wrong type passed. Expected DOMNode or subclass, got string"},
        {"caught(function() { root.appendChild(doc.doctype); })",
         "appendChild(): Wrong type passed. Expected DOMNode or subclass, got DOMDocumentType"},
        {"caught(function() { root.insertBefore(doc.createElement('q'), undefined); })",
         "insertBefore(): Wrong type passed. Expected DOMNode or subclass, got undefined"},
        {"caught(function() { root.setAttributeNode(root); })",
         "setAttributeNode(): Wrong type passed. Expected Attribute node, got DOMElement"},
        {"caught(function() { root.setAttribute('a'); })",
         "setAttribute(): Wrong number of parameters. Got 1, expected 2"},
        {"root.setAttribute.length + ':' + doc.importNode.length + ':' + "
         "root.removeAttributeNode.length",
         "0:0:2"},
        {"caught(function() { root.getElementsByTagName(); })",
         "getElementsByName(): Wrong number of parameters. Got 0, expected 1"},
        {"caught(function() { doc.importNode(root); })",
         "importNode(): Wrong number of parameters. Got 1, expected 2"},
        {"caught(function() { XMLDOM.parse('<a>', 2); })",
         "parse(): Wrong number of parameters. Got 2, expected 1"},
        {"caught(function() { root.toXML(1); })",
         "toString(): Wrong number of parameters. Got 1, expected 0"},
        {"caught(function() { root.hasChildNodes.call({}); }) + ':' +"
         " typeof root.hasChildNodes.call({})",
         "none:undefined"},
    });
    EXPECT_NE(EvalToString("caught(function() { XMLDOM.parse('<a><b></a>'); })"), "none");
    EXPECT_EQ(EvalToString("caught(function() { XMLDOM.parse('<a><b></a>'); }).indexOf('code')"),
              "-1");
}

TEST_F(XMLDOMTest, ElementsAttributesAndCharacterData) {
    RunCases({
        {"root.setAttribute('c', 'v'); root.getAttribute('c') + ':' + root.attributes.length",
         "v:3"},
        {"root.removeAttribute('c'); root.removeAttribute('nothing'); root.attributes.length", "2"},
        {"var at = doc.createAttribute('fresh'); at.value + ':' + at.specified + ':' +"
         " root.setAttributeNode(at) + ':' + (root.getAttributeNode('fresh') === at)",
         ":true:null:true"},
        {"var a2 = doc.createAttribute('fresh'); root.setAttributeNode(a2) === at", "true"},
        {"root.removeAttributeNode(a2) === a2 && root.getAttribute('fresh') === ''", "true"},
        {"var attr = root.getAttributeNode('a'); attr.value = 'x&amp;y'; attr.value + ':' +"
         " root.getAttribute('a') + ':' + attr.name + ':' + attr.nodeType",
         "x&y:x&y:a:2"},
        // A map is a copy: changes through it stay in it.
        {"var map = root.attributes; map.removeNamedItem('b').name + ':' + map.length + ':' +"
         " root.attributes.length",
         "b:1:2"},
        {"map.setNamedItem(doc.createAttribute('n')) + ':' + map.length + ':' + root.hasAttribute",
         "null:2:undefined"},
        {"var t = root.firstChild.firstChild; t.substringData(0, t.length)", "t1"},
        {"t.appendData('23'); t.insertData(0, '>'); t.data", ">t123"},
        {"t.deleteData(1, 1); t.replaceData(0, 1, '<<'); t.data", "<<123"},
        {"caught(function() { t.insertData(t.length, 'z'); })", "code 1"},
        {"caught(function() { t.deleteData(0, -1); })", "code 1"},
        {"var rest = t.splitText(t.length); rest.data.length + ':' + (rest.previousSibling === t)",
         "0:true"},
        {"caught(function() { t.splitText(t.length + 1); })", "code 1"},
        {"t.splitText(2).data + ':' + t.data", "123:<<"},
        {"t.data = undefined; t.data + ':' + (t.data = 5, t.data)", "<<:5"},
        {"var pi = root.lastChild; pi.data = 'new'; pi.data + ':' + pi.target", "new:pi"},
        {"root.normalize(); root.firstChild.firstChild.data + ':' +"
         " root.firstChild.childNodes.length",
         "5123:1"},
        {"var imp = XMLDOM.createDocument().importNode(root.firstChild, true);"
         " imp.parentNode + ':' + imp.firstChild.data + ':' + imp.ownerDocument.nodeType",
         "null:5123:9"},
        {"XMLDOM.createDocument().importNode(root.firstChild, false).hasChildNodes()", "false"},
        {"doc.createTextNode('').length + ':' + doc.createCDATASection('c').nodeName + ':' +"
         " doc.createProcessingInstruction('t', 'd').target",
         "0:#cdata-section:t"},
        {"var nd = XMLDOM.createDocument(); nd.appendChild(nd.createElement('top'));"
         " nd.documentElement.nodeName + ':' + (nd.toXML().indexOf('<top') > 0)",
         "top:true"},
    });
}

// Names and values are read in place for most kinds of node, and texts are
// copied as one-byte characters when plain ASCII: every kind must still give
// its own name and value, whatever the characters.
TEST_F(XMLDOMTest, NamesAndValuesOfEveryKindInAnyCharacters) {
    RunCases({
        {"var u = XMLDOM.parse('<el a=\"\u00fc&amp;\" b=\"plain\">\u00e7a"
         "<!--\u00f1--><![CDATA[\u00f8]]>text<!--c--><?p d?></el>').documentElement;"
         "var k = [u.nodeName, u.tagName];"
         "for (var n = u.firstChild; n; n = n.nextSibling) k.push(n.nodeName + '=' + n.nodeValue);"
         "k.join('|')",
         "el|el|#text=\u00e7a|#comment=\u00f1|#cdata-section=\u00f8|#text=text|"
         "#comment=c|p=d"},
        {"var m = u.attributes; m.item(0).name + '=' + m.item(0).value + ':' + m.item(0).nodeName +"
         " '=' + m.item(0).nodeValue + ':' + m.item(1).name + '=' + m.item(1).value",
         "a=\u00fc&:a=\u00fc&:b=plain"},
        // A value set through the attribute is kept unexpanded in a child and
        // expanded when read.
        {"var at = u.getAttributeNode('a'); at.value = 'x&lt;\u00e9'; at.value + ':' +"
         " at.nodeValue + ':' + u.getAttribute('a')",
         "x<\u00e9:x<\u00e9:x<\u00e9"},
        {"u.firstChild.data + ':' + u.firstChild.data.length + ':' + u.childNodes.item(2).data",
         "\u00e7a:2:\u00f8"},
    });
}

TEST_F(XMLDOMTest, XPathResultsOfEachType) {
    RunCases({
        {"doc.evaluate('count(//x)')", "2"},
        {"typeof doc.evaluate('count(//x)')", "number"},
        {"doc.evaluate('string(/root/*[2]/x/@id)')", "two"},
        {"doc.evaluate('count(//x) = 2')", "true"},
        {"var l = root.evaluate('y/x'); l.length + ':' + l.item(0).getAttribute('id')", "1:two"},
        {"root.evaluate('nothing').length", "0"},
        {"root.firstChild.evaluate('..').item(0) === root", "true"},
    });
    EXPECT_NE(EvalToString("caught(function() { doc.evaluate('//x[') })"), "none");
    EXPECT_EQ(EvalToString("caught(function() { doc.evaluate() })"),
              "evaluate(): Wrong number of parameters. Got 0, expected 1");
}

TEST_F(XMLDOMTest, DOMExceptionConstructor) {
    RunCases({
        {"new DOMException('abc').code", "abc"},
        {"new DOMException().code + ':' + new DOMException(1, 2).code", "0:0"},
        {"new DOMException(7).code", "7"},
        {"caught(function() { new DOMException({valueOf: function() { throw 1; }}); })",
         "Unable to convert parameter 1 to a number"},
        {"caught(function() { root.removeChild(doc.createElement('q')); }) + ':' +"
         " (function() { try { root.removeChild(doc.createElement('q')); } catch (e) {"
         " return e instanceof DOMException && Object.keys(e).join(); } })()",
         "code 8:code"},
    });
}

// A method used on an object of another class (another kind of node, a
// collection) does nothing and leaves both objects as they were.
TEST_F(XMLDOMTest, MethodsOfOneClassDoNothingOnAnother) {
    RunCases({
        {"var el = root.firstChild, tx = el.firstChild, cm = el.nextSibling,"
         " at = root.getAttributeNode('a');"
         "typeof doc.createElement.call(root, 'q') + ':' +"
         " typeof doc.getElementById.call(el, 'one')",
         "undefined:undefined"},
        {"typeof tx.appendData.call(el, 'x') + ':' + typeof tx.substringData.call(at, 0, 1) + ':' +"
         " typeof tx.splitText.call(cm, 1) + ':' + tx.data + ':' + cm.data + ':' + at.value",
         "undefined:undefined:undefined:t1:c:1"},
        {"typeof root.getAttribute.call(tx, 'a') + ':' +"
         " typeof root.setAttribute.call(at, 'b', 'x') + ':' +"
         " typeof root.getElementsByTagName.call(doc.doctype, 'x') + ':' + root.getAttribute('b')",
         "undefined:undefined:undefined:2"},
        {"var list = root.childNodes, map = root.attributes;"
         "typeof list.item.call(map, 0) + ':' + typeof map.item.call(list, 0) + ':' +"
         " typeof map.getNamedItem.call(list, 'a') + ':' + typeof map.getNamedItem.call(tx, 'a')"
         " + ':' + typeof list.item.call(root, 0)",
         "undefined:undefined:undefined:undefined:undefined"},
    });
}

// Names, values and lengths are asked of the node at every read, also from
// compiled code: a value changed by a setter, by a method or through another
// node, or a write the node ignores, must read back right once the loop is
// hot, for every kind of node, out of the tree and after a collection moved
// the objects.
TEST_F(XMLDOMTest, ChangedNodesReadBackRightInCompiledLoops) {
    HotJit hot(cx);
    ASSERT_TRUE(Eval(
        "var hd = XMLDOM.parse('<r a=\"0\"><e>x</e><!--c--><![CDATA[d]]><?p q?></r>');"
        "var hr = hd.documentElement, ht = hr.firstChild.firstChild, hc = hr.childNodes.item(1),"
        "    hcd = hr.childNodes.item(2), hpi = hr.lastChild;"
        "function mutate(n, from) {"
        "  var wrong = 0;"
        "  for (var i = from; i < from + n; i++) {"
        "    var s = 'v' + i, a = hr.getAttributeNode('a');"
        // A read before the write: it may not be reused after it.
        "    var before = ht.data;"
        "    ht.data = s;"
        "    if (ht.data !== s || ht.nodeValue !== s || ht.length !== s.length || before === s)"
        "      wrong++;"
        // A method changes the text between two reads of the same row.
        "    ht.appendData('z');"
        "    if (ht.data !== s + 'z' || ht.length !== s.length + 1) wrong++;"
        "    ht.deleteData(0, 1);"
        "    var now = s.substring(1) + 'z';"
        "    if (ht.nodeValue !== now) wrong++;"
        // Character data and attributes take no nodeValue writes: what was
        // written is no answer to the next read.
        "    ht.nodeValue = 'w' + i;"
        "    if (ht.nodeValue !== now || ht.data !== now) wrong++;"
        "    hc.data = s; if (hc.nodeValue !== s || hc.length !== s.length) wrong++;"
        "    hcd.data = s; hcd.nodeValue = 'w'; if (hcd.nodeValue !== s) wrong++;"
        "    hpi.data = s; if (hpi.nodeValue !== s || hpi.data !== s) wrong++;"
        "    a.value = s; if (a.nodeValue !== s || hr.getAttribute('a') !== s) wrong++;"
        "    a.nodeValue = 'w'; if (a.value !== s) wrong++;"
        // The attribute changed through its element.
        "    hr.setAttribute('a', s + 'e');"
        "    if (hr.getAttributeNode('a').nodeValue !== s + 'e') wrong++;"
        "  }"
        "  return wrong;"
        "}"
        // Reads of one row over objects of every node class at one place.
        "function names(nodes, n) {"
        "  var k = '';"
        "  for (var i = 0; i < n; i++) {"
        "    var o = nodes[i % nodes.length];"
        "    k = o.nodeName + '=' + o.nodeValue + '/' + o.nodeType;"
        "  }"
        "  return k;"
        "}"));
    EXPECT_EQ(EvalToString("mutate(3000, 0)"), "0");
    EXPECT_EQ(EvalToString("ht.data + ':' + hc.data + ':' + hcd.data + ':' + hpi.data + ':' +"
                           " hr.getAttribute('a') + ':' + hd.documentElement.firstChild.firstChild"
                           ".data"),
              "2999z:v2999:v2999:v2999:v2999e:2999z");
    // Out of the tree, and after a collection that moved the objects: the
    // same compiled loop still reads the nodes' values.
    // The removed element is kept by its object alone (a node does not own
    // its parent).
    ASSERT_TRUE(Eval("var he = hr.removeChild(hr.firstChild); hr.removeChild(hpi); hd = null;"));
    context->CollectGarbage();
    context->CompactGarbage();
    EXPECT_EQ(EvalToString("mutate(3000, 5000)"), "0");
    EXPECT_EQ(EvalToString("ht.data + ':' + hpi.data + ':' + (hpi.parentNode === null) + ':' +"
                           " (ht.parentNode === he) + ':' + ht.parentNode.parentNode + ':' +"
                           " ht.ownerDocument.nodeType"),
              "7999z:v7999:true:true:null:9");
    EXPECT_EQ(EvalToString("ht.data = 'T'; hc.data = 'C'; hcd.data = 'D'; hpi.data = 'P';"
                           "hr.setAttribute('a', 'A');"
                           "names([ht, hc, hcd, hpi, hr.getAttributeNode('a')], 3000)"),
              "a=A/2");
    EXPECT_EQ(EvalToString("names([hcd, hpi, ht, hc], 3001)"), "#cdata-section=D/4");
    EXPECT_EQ(EvalToString("ht.data = 'U'; names([hc, ht], 3000)"), "#text=U/3");
}

} // namespace
