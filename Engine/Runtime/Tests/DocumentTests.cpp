// The value helpers, the description document's active elements and the
// strict-XML switch of descriptions.
#include "RuntimeTestSupport.h"

#include "ZFWidgetDocument.h"
#include "ZFXMLParser.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>

namespace {

// Parses the text as a description and hands back only its root node. Both the parse error and the
// strict flag are dropped, so callers must pass text that yields a document. The static list holds
// each document until the process ends.
ZRK::SmartPtr<ZFXMLNode> Root(const char* text) {
    ZRK::SmartPtr<ZFXMLDoc> doc;
    bool strict = false;
    ZepParseDescription(text, "test.zep", doc, strict);
    static std::vector<ZRK::SmartPtr<ZFXMLDoc>> sKeep; // the nodes need their document
    sKeep.push_back(doc);
    return doc->GetRoot();
}

// What the evaluate hook saw on its latest run. The count carries over from run to run until a
// test resets it.
struct Ran {
    std::string text;
    std::string file;
    int line = 0;
    int count = 0;
};
Ran sRan;

} // namespace

TEST(NodeValues, TextsBooleansAndNumbers) {
    // The value stops at the first child element: neither the "x" inside b nor the "B" after it is
    // taken.
    EXPECT_EQ(Text(ZepGetNodeValue(Root("<a>A<b>x</b>B</a>"))), "A");
    EXPECT_EQ(Text(ZepGetNodeValue(Root("<a><b>x</b></a>"))), "");
    EXPECT_EQ(Text(ZepGetNodeValue(Root("<a><![CDATA[c]]></a>"))), "c");
    ZRK::SmartPtr<ZFXMLNode> withAttr = Root("<a name=\"v\"/>");
    EXPECT_EQ(Text(ZepGetNodeValue(withAttr->GetAttributeNode("name"))), "v");

    // Case is ignored but spaces are not trimmed, so " yes" is false. Of the numbers here, "1" is
    // true and "2" is not.
    struct {
        const char* text;
        bool value;
    } bools[] = {{"TRUE", true},  {"on", true}, {"1", true},    {"Yes", true},
                 {" yes", false}, {"", false},  {"off", false}, {"2", false}};
    for (const auto& c : bools)
        EXPECT_EQ(ZepParseBool(c.text), c.value) << c.text;

    // The base matters only to per-cents, and fractions are cut off: 33% of 10 is 3.3 and gives 3.
    // A lone "%" counts as zero. 2000000000% of 300 would be 6000000000, hence the limit.
    struct {
        const char* text;
        int base;
        int value;
    } ints[] = {{"100%", 300, 300},
                {"150%", 10, 15},
                {"50%", 200, 100},
                {"33%", 10, 3},
                {"%", 10, 0},
                {"0%", 10, 0},
                {"On", 0, 1},
                {"no", 5, 0},
                {"12", 0, 12},
                {"-3", 0, -3},
                {"abc", 0, 0},
                // Per-cents beyond what an int holds stop at its limits.
                {"2000000000%", 300, INT_MAX},
                {"2000000000%", -300, INT_MIN}};
    for (const auto& c : ints)
        EXPECT_EQ(ZepParseBoolOrInt(c.text, c.base), c.value) << c.text;

    // Numbers are read with a decimal point, whatever the locale.
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    // German writes a decimal comma, so a locale-bound read of "2.5" would stop at 2.
    setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_FLOAT_EQ(ZepGetFloatValue(Root("<a>2.5x</a>")), 2.5f);
    // The locale belongs to the whole process, so it goes back before anything else runs.
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(ZepGetFloatValue(Root("<a></a>")), 0.0f);
    EXPECT_EQ(ZepGetIntValue(Root("<a>25%</a>"), 200), 50);
    EXPECT_TRUE(ZepGetBoolValue(Root("<a>yes</a>")));
}

TEST(WidgetDocument, ActiveElements) {
    // Only an address to compare: no context stands behind it, so nothing reached from here may
    // dereference it.
    auto* context = reinterpret_cast<ZFWidgetContext*>(0x1);
    ZepScriptElementHost host;
    host.evaluate = [](ZFWidgetContext* c, const ZFString& text, const ZFString& file, int line) {
        EXPECT_EQ(c, reinterpret_cast<ZFWidgetContext*>(0x1));
        // The old count is read while the new record is built, before the assignment replaces it.
        sRan = {Text(text), Text(file), line, sRan.count + 1};
    };
    host.loadScriptFile = [](ZFWidgetContext*, const ZFString& path, const ZFString& charset,
                             ZFString& text) {
        // Path and charset are woven into the text, so the evaluated script shows that both
        // arrived.
        text = ZFString("loaded ") + path + ZFString(" ") + charset;
        return true;
    };
    ZepSetScriptElementHost(host);

    auto doc = ZFWidgetDocument::Make(context);
    doc->SetPath("/w/x.zep");
    // Asked for in capitals, the element still gets its own class and a lower-case name.
    auto widget = doc->CreateElementNode("WIDGET");
    ASSERT_TRUE(dynamic_cast<ZFWidgetElement*>(widget.get()));
    EXPECT_EQ(Text(widget->GetName()), "widget");
    EXPECT_EQ(doc->AppendChild(widget), 0);

    // An old-style child becomes an attribute, and is itself refused.
    auto debug = doc->CreateElementNode("Debug");
    // The text has to be in place first, since appending the element is what reads it.
    debug->AppendChild(doc->CreateTextNode("on"));
    EXPECT_NE(widget->AppendChild(debug), 0);
    EXPECT_EQ(Text(widget->GetAttribute("debug")), "on");
    EXPECT_FALSE(widget->HasChildNodes());
    EXPECT_EQ(widget->AppendChild(doc->CreateElementNode("preferenceGroup")), 0);

    // Scripts run when appended: inline text, or the file that src names.
    sRan = {};
    // With neither text nor src the element is accepted, but nothing is evaluated.
    auto empty = doc->CreateElementNode("script");
    EXPECT_EQ(widget->AppendChild(empty), 0);
    EXPECT_EQ(sRan.count, 0);
    auto inlineScript = doc->CreateElementNode("Script");
    inlineScript->AppendChild(doc->CreateTextNode("x = 1;"));
    // Set before the append, which runs the script at once and passes this line on.
    inlineScript->SetLineNumber(7);
    widget->AppendChild(inlineScript);
    EXPECT_EQ(sRan.text, "x = 1;");
    EXPECT_EQ(sRan.file, "/w/x.zep");
    EXPECT_EQ(sRan.line, 7);
    auto fileScript = doc->CreateElementNode("script");
    fileScript->SetAttribute("src", "main.js");
    fileScript->SetAttribute("charset", "utf-8");
    widget->AppendChild(fileScript);
    EXPECT_EQ(sRan.text, "loaded main.js utf-8");
    EXPECT_EQ(sRan.file, "main.js");
    EXPECT_EQ(sRan.line, 1);
    // Two runs for three script elements: the empty one added none.
    EXPECT_EQ(sRan.count, 2);
    ZepSetScriptElementHost(ZepScriptElementHost());
}

TEST(WidgetDocument, DescriptionsAreLenientUnlessTheyAskForStrictXML) {
    // ok is whether the parse succeeds, strict what it reports. The third case fails on its
    // unquoted attribute yet still reports strict. The last stays lenient because "TRUE" is not
    // accepted here, unlike in ZepParseBool.
    struct Case {
        const char* text;
        bool ok;
        bool strict;
    } cases[] = {
        {"<widget a=b>\n  <x>1 & 2</x>\n</widget>", true, false},
        {"<?zephyrantine xml-strict=\"true\"?><widget>\n  <x>1</x>\n</widget>", true, true},
        {"<?Zephyrantine xml-strict=\"yes\"?><widget a=b/>", false, true},
        {"<?zephyrantine xml-strict=\"TRUE\"?><widget>\n  <x>1</x>\n</widget>", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZRK::SmartPtr<ZFXMLDoc> doc;
        // Starts as the opposite of the expected value, so a parse that never sets it fails the
        // check.
        bool strict = !c.strict;
        ZFXMLError error = ZepParseDescription(c.text, "/p/d.zep", doc, strict);
        EXPECT_EQ(error.code == ZFXMLError::kNoError, c.ok);
        EXPECT_EQ(strict, c.strict);
        // Holds for the failing case too: a document with its path comes back even on an error.
        EXPECT_EQ(Text(doc->GetPath()), "/p/d.zep");
        if (c.ok) {
            // Lenient text is trimmed; "1 & 2" keeps its lone ampersand.
            auto x = doc->GetRoot()->GetFirstChild();
            // Steps over any text node made from the line break and indent before the x element.
            while (x && x->GetNodeType() != ZFXMLNode::kElementNode)
                x = x->GetNextSibling();
            ASSERT_TRUE(x);
            // The cases share this check: the first holds "1 & 2", the other parsed ones "1".
            EXPECT_TRUE(Text(ZepGetNodeValue(x)) == "1" || Text(ZepGetNodeValue(x)) == "1 & 2");
        }
    }
}
