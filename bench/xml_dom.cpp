// Parses a 1 MB XML text and visits every node (type, name, text of text
// nodes, attributes) three ways in one run: XMLDOM.parse and a walk over the
// node objects from a script; libxml2's xmlReadMemory and the same walk in C;
// and JSON.parse of a JSON copy of the tree with the same walk in plain
// JavaScript. Rounds are interleaved; min, median and max are printed in
// milliseconds with each median's ratio to libxml2's. Argument: the number
// of rounds (default 21: on a shared machine single rounds vary by a factor
// of two, and so do the medians of a few). The context is set up as in a
// widget process, where widget scripts (the only users of XMLDOM) run: no
// fence after calls from compiled code into natives; --engine-process
// measures the engine process's set-up instead.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "ZepJSArgs.h"
#include "ZepJSContext.h"
#include "ZepJSNullHost.h"

namespace {

// About 1 MB: items with attributes, a child element with text, a number and
// a comment, in groups.
std::string MakeDocument() {
    std::string xml = "<?xml version=\"1.0\"?>\n<catalog>";
    int i = 0;
    while (xml.size() < 1024 * 1024) {
        if (i % 50 == 0) {
            if (i)
                xml += "</group>";
            xml += "<group n=\"" + std::to_string(i) + "\">";
        }
        xml += "<item id=\"i" + std::to_string(i) + "\" kind=\"k" + std::to_string(i % 7) +
               "\"><name>Item number " + std::to_string(i) + "</name><price>" +
               std::to_string(i * 3 % 1000) + ".50</price><!-- note --></item>";
        ++i;
    }
    return xml + "</group></catalog>";
}

struct Totals {
    long nodes = 0;
    long chars = 0;
};

void WalkC(xmlNode* node, Totals& t) {
    for (; node; node = node->next) {
        ++t.nodes;
        // Names as the DOM gives them.
        if (node->type == XML_TEXT_NODE)
            t.chars += 5 + (node->content ? xmlStrlen(node->content) : 0); // "#text"
        else if (node->type == XML_COMMENT_NODE)
            t.chars += 8; // "#comment"
        else
            t.chars += node->name ? xmlStrlen(node->name) : 0;
        for (xmlAttr* a = node->type == XML_ELEMENT_NODE ? node->properties : nullptr; a;
             a = a->next) {
            ++t.nodes;
            t.chars += xmlStrlen(a->name);
            if (a->children && a->children->content)
                t.chars += xmlStrlen(a->children->content);
        }
        WalkC(node->children, t);
    }
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The script walks: over DOM node objects and over the JSON copy.
const char* const kScripts = R"JS(
function walkDOM(node, t) {
    for (; node; node = node.nextSibling) {
        t.nodes++;
        t.chars += node.nodeName.length;
        if (node.nodeType == 3) t.chars += node.nodeValue.length;
        if (node.nodeType == 1) {
            var attrs = node.attributes;
            for (var i = 0; i < attrs.length; i++) {
                var a = attrs.item(i);
                t.nodes++;
                t.chars += a.name.length + a.value.length;
            }
        }
        walkDOM(node.firstChild, t);
    }
}
function runDOM() {
    var t = {nodes: 0, chars: 0};
    walkDOM(XMLDOM.parse(text).documentElement, t);
    return t.nodes + ':' + t.chars;
}
function runParseOnly() {
    return XMLDOM.parse(text) ? 'ok' : '';
}
function walkJSON(node, t) {
    t.nodes++;
    t.chars += node.name.length;
    if (node.text !== undefined) t.chars += node.text.length;
    var attrs = node.attrs;
    if (attrs) for (var k in attrs) { t.nodes++; t.chars += k.length + attrs[k].length; }
    var kids = node.children;
    if (kids) for (var i = 0; i < kids.length; i++) walkJSON(kids[i], t);
}
function runJSON() {
    var t = {nodes: 0, chars: 0};
    walkJSON(JSON.parse(json), t);
    return t.nodes + ':' + t.chars;
}
function toJSON(node) {
    var o = {name: node.nodeName};
    if (node.nodeType == 3) o.text = node.nodeValue;
    if (node.nodeType == 1 && node.attributes.length) {
        o.attrs = {};
        for (var i = 0; i < node.attributes.length; i++)
            o.attrs[node.attributes.item(i).name] = node.attributes.item(i).value;
    }
    if (node.firstChild) {
        o.children = [];
        for (var c = node.firstChild; c; c = c.nextSibling) o.children.push(toJSON(c));
    }
    return o;
}
var json = JSON.stringify(toJSON(XMLDOM.parse(text).documentElement));
)JS";

std::string RunScript(ZepJSContext& context, const char* call, double& seconds) {
    JS::RootedValue result(context.GetContext());
    auto start = std::chrono::steady_clock::now();
    if (!context.EvaluateScript(ZFString(call), "bench.js", 1, &result)) {
        fprintf(stderr, "%s failed\n", call);
        std::exit(1);
    }
    seconds = Seconds(start);
    return ZepJSValueToString(context.GetContext(), result).c_str();
}

// Each timed step starts with the allocator settled. The small blocks freed
// when a tree is dropped (outside the timing) wait, unmerged, until a larger
// request merges them all at once: left alone, that bill falls to whichever
// step comes next, the other parser included. A request of this size pays it
// here instead.
void Settle() {
    void* volatile block = malloc(64 * 1024); // volatile: the pair must not be optimised away
    free(block);
}

void Print(const char* label, std::vector<double> times, double reference) {
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    printf("  %-30s %8.1f / %8.1f / %8.1f   x%.2f\n", label, times.front() * 1e3, median * 1e3,
           times.back() * 1e3, reference > 0 ? median / reference : 1.0);
}

} // namespace

int main(int argc, char** argv) {
    ZepJSContext::Role role = ZepJSContext::Role::kWidgetProcess;
    int rounds = 21;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--engine-process")
            role = ZepJSContext::Role::kEngineProcess;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    std::string xml = MakeDocument();
    ZepJSNullHost host(stderr);
    ZepJSContext context(&host, role);
    context.SetGlobalString("text", ZFString(xml.c_str(), xml.size()));
    if (!context.EvaluateScript(ZFString(kScripts), "bench.js", 1))
        return 1;

    std::vector<double> dom, libxml, json, parseOnly;
    std::string domTotals, cTotals, jsonTotals;
    for (int r = 0; r < rounds; ++r) {
        double s;
        Settle();
        domTotals = RunScript(context, "runDOM()", s);
        dom.push_back(s);
        context.CollectGarbage();

        Settle();
        auto start = std::chrono::steady_clock::now();
        xmlDoc* doc = xmlReadMemory(xml.data(), int(xml.size()), "bench.xml", nullptr, 0);
        Totals t;
        WalkC(xmlDocGetRootElement(doc), t);
        libxml.push_back(Seconds(start));
        xmlFreeDoc(doc);
        cTotals = std::to_string(t.nodes) + ":" + std::to_string(t.chars);

        Settle();
        RunScript(context, "runParseOnly()", s);
        parseOnly.push_back(s);
        context.CollectGarbage();

        Settle();
        jsonTotals = RunScript(context, "runJSON()", s);
        json.push_back(s);
        context.CollectGarbage();
    }
    if (domTotals != cTotals || jsonTotals != cTotals)
        fprintf(stderr, "the walks disagree: DOM %s, libxml2 %s, JSON %s\n", domTotals.c_str(),
                cTotals.c_str(), jsonTotals.c_str());
    std::sort(libxml.begin(), libxml.end());
    double reference = libxml[libxml.size() / 2];
    printf("Set-up of %s process: calls from compiled code into natives %s\n",
           role == ZepJSContext::Role::kWidgetProcess ? "a widget" : "the engine",
           ZepJSContext::FencesCallsIntoNatives() ? "fenced" : "not fenced");
    printf("Parse and walk of %zu bytes (%s nodes:characters), %d rounds (min / median / max, "
           "ms; ratio of medians to libxml2)\n",
           xml.size(), cTotals.c_str(), rounds);
    Print("libxml2 parse + C walk", libxml, reference);
    Print("XMLDOM.parse + script walk", dom, reference);
    Print("  of which XMLDOM.parse", parseOnly, reference);
    Print("JSON.parse + script walk", json, reference);
    return 0;
}
