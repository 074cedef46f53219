// Parses one generated XML document of about 10 MB into a tree with
// ZFXMLParser and with libxml2's xmlReadMemory, in one run, several rounds
// each; prints the best times and the speed ratio (libxml2 time divided by
// ours: 1.0 means as fast, 0.5 means half as fast).
//
//   bench_xml_parse [megabytes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <malloc.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "ZFXMLParser.h"

namespace {

constexpr int kRounds = 7;

double Seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A catalogue of items: nested elements with attributes, text with references,
// comments and CDATA sections, indented as files usually are.
std::string MakeDocument(size_t bytes) {
    static const char* const kWords[] = {"widget", "clock",  "weather", "battery", "calendar",
                                         "notes",  "stocks", "picture", "radio",   "mail"};
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalog version=\"2\">\n";
    unsigned n = 0;
    while (doc.size() < bytes) {
        const char* w = kWords[n % 10];
        const char* v = kWords[(n * 7 + 3) % 10];
        char item[1024];
        std::snprintf(item, sizeof item,
                      "  <item id=\"i%u\" name=\"%s %u\" price=\"%u.%02u\" available=\"%s\">\n"
                      "    <title>The %s &amp; %s, edition %u</title>\n"
                      "    <description lang=\"en\">A small %s that shows the %s in a window "
                      "of its own; version %u.%u &#8212; r&eacute;sum&#233;.</description>\n"
                      "    <!-- item %u -->\n"
                      "    <tags><tag>%s</tag><tag>%s</tag><tag>n%u</tag></tags>\n"
                      "    <size width=\"%u\" height=\"%u\"/>\n"
                      "    <script><![CDATA[if (a < b && c) { go(%u); }]]></script>\n"
                      "  </item>\n",
                      n, w, n, n % 100, n % 97, (n & 1) ? "yes" : "no", w, v, n % 9, w, v, n % 7,
                      n % 13, n, w, v, n, 100 + n % 300, 50 + n % 200, n);
        doc += item;
        ++n;
    }
    doc += "</catalog>\n";
    // The document declares the one entity it uses beyond the predefined ones.
    doc.insert(doc.find('\n') + 1, "<!DOCTYPE catalog [ <!ENTITY eacute \"&#233;\"> ]>\n");
    return doc;
}

struct Times {
    double parse = 1e9;
    double free = 1e9;
};

// One parse and one release of the tree with each library.
bool RoundOurs(const ZFString& text, Times& t, unsigned long* nodes) {
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLError error;
    t.parse = std::min(t.parse, Seconds([&] {
                           ZFXMLParser parser;
                           error = parser.Parse(text, doc);
                       }));
    if (error.code != ZFXMLError::kNoError) {
        std::printf("ZFXMLParser failed: %s\n", error.GetDescription().c_str());
        return false;
    }
    if (nodes) {
        unsigned long next = 1;
        doc->IndexSubtree(next);
        *nodes = next - 1;
    }
    t.free = std::min(t.free, Seconds([&] { doc = ZRK::SmartPtr<ZFXMLDoc>(); }));
    return true;
}

bool RoundLibxml2(const std::string& bytes, Times& t) {
    xmlDocPtr doc = nullptr;
    t.parse = std::min(t.parse, Seconds([&] {
                           doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()),
                                               nullptr, nullptr, 0);
                       }));
    if (!doc) {
        std::printf("xmlReadMemory failed\n");
        return false;
    }
    t.free = std::min(t.free, Seconds([&] { xmlFreeDoc(doc); }));
    return true;
}

void Report(const char* title, const Times& ours, const Times& theirs, size_t bytes) {
    std::printf("%s\n", title);
    std::printf("  ZFXMLParser:   parse %7.1f ms (%4.0f MB/s), free %6.1f ms\n", ours.parse * 1e3,
                bytes / ours.parse / 1e6, ours.free * 1e3);
    std::printf("  xmlReadMemory: parse %7.1f ms (%4.0f MB/s), free %6.1f ms\n", theirs.parse * 1e3,
                bytes / theirs.parse / 1e6, theirs.free * 1e3);
    std::printf("  speed ratio (libxml2 time / ours): parse %.2f, parse+free %.2f\n",
                theirs.parse / ours.parse, (theirs.parse + theirs.free) / (ours.parse + ours.free));
}

} // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
    const std::string bytes = MakeDocument(megabytes * 1024 * 1024);
    const ZFString text(bytes.data(), bytes.size());
    unsigned long nodes = 0;

    // Cold: every parse starts from a trimmed heap, so that neither parser
    // reuses (or has to consolidate) memory the other one freed.
    Times coldOurs, coldTheirs;
    for (int round = 0; round < kRounds; ++round) {
        malloc_trim(0);
        if (!RoundOurs(text, coldOurs, round == 0 ? &nodes : nullptr))
            return 1;
        malloc_trim(0);
        if (!RoundLibxml2(bytes, coldTheirs))
            return 1;
    }
    // Warm: each parser runs its rounds back to back, reusing what it freed.
    Times warmOurs, warmTheirs;
    malloc_trim(0);
    for (int round = 0; round < kRounds; ++round) {
        if (!RoundOurs(text, warmOurs, nullptr))
            return 1;
    }
    malloc_trim(0);
    for (int round = 0; round < kRounds; ++round) {
        if (!RoundLibxml2(bytes, warmTheirs))
            return 1;
    }
    xmlCleanupParser();

    std::printf("document: %zu bytes, %lu nodes in our tree\n", bytes.size(), nodes);
    Report("cold heap:", coldOurs, coldTheirs, bytes.size());
    Report("warm heap:", warmOurs, warmTheirs, bytes.size());
    return 0;
}
