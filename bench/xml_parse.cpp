// ZFXMLParser against libxml2, both building a tree of the same nodes: libxml2
// drops white-space-only text and substitutes entities (XML_PARSE_NOBLANKS |
// XML_PARSE_NOENT), as our parser does. Two workloads:
//  - one generated document of about 10 MB, already in memory; our timer
//    includes turning its bytes into our string type;
//  - 1,000 small documents of 0.1 to 5 KB read from files, each timed from
//    the file's name to its tree: reading, decoding (every tenth file is
//    ISO-8859-1), parsing and releasing the tree, for both libraries.
// Cold figures run every parse in a fresh process (so that neither our node
// pool nor either heap is warm); warm figures run the rounds of the two
// libraries interleaved in this process. Reports min/median/max of each and the
// speed ratio, libxml2's time divided by ours (1.0: as fast; above: faster).
//
//   bench_xml_parse [megabytes [--keep]]   (--keep: write the inputs and stop)
//   bench_xml_parse --once big|small ours|libxml2 <file or folder>   (internal)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "ZFXMLParser.h"
#include "ZepTextEncoding.h"

// Compares the speed of two XML parsers by running the same four timing functions (large or small
// input, ours or libxml2) in two settings. main generates the inputs, writes them to a temporary
// folder and makes one counting pass. It then starts its own executable again with --once for each
// cold figure, and calls the functions directly for the warm ones. A child's times travel as two
// numbers on its standard output, printed by RunOnce and read back by SpawnOnce. Each Result is
// then sorted into a Series per measurement, and PrintSeries turns these into statistics once all
// rounds are done.
extern char** environ;

namespace {

constexpr int kWarmRounds = 9;
constexpr int kColdRounds = 7;
// Parent and child both build the list of small files from this count, so the folder given to
// --once must hold that many.
constexpr int kSmallDocuments = 1000;
// XML_PARSE_NONET bars network access. It does not change the tree here, as the generated
// documents refer to nothing external.
constexpr int kLibxml2Options = XML_PARSE_NOBLANKS | XML_PARSE_NOENT | XML_PARSE_NONET;

// The call through std::function is paid once per measurement, not once per document. Whatever is
// local to the lambda is also destroyed before the second clock reading, so its clean-up counts.
double Seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A catalogue of items: nested elements with attributes, text with references,
// comments and CDATA sections, indented as files usually are.
std::string MakeDocument(size_t bytes) {
    // The two indices used below, n % 10 and (n * 7 + 3) % 10, never meet: for n = 0 they are 0
    // and 3, for n = 1 they are 1 and 0. An item therefore always names two different words.
    static const char* const kWords[] = {"widget", "clock",  "weather", "battery", "calendar",
                                         "notes",  "stocks", "picture", "radio",   "mail"};
    // The first newline must stay right after the XML declaration: the document type is inserted
    // behind it at the end, since it has to come after the declaration and before the root
    // element.
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalog version=\"2\">\n";
    unsigned n = 0;
    // The size is tested before an item is added, so the result runs past the request by up to one
    // item plus the closing tag and the document type. A request of 0 gives a catalogue with no
    // items.
    while (doc.size() < bytes) {
        const char* w = kWords[n % 10];
        const char* v = kWords[(n * 7 + 3) % 10];
        // A whole item has to fit in here. snprintf cuts longer text short, which would lose
        // closing tags and make the document ill-formed.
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

// A small widget description of about `bytes` bytes; Latin-1 when asked.
std::string MakeSmallDocument(unsigned index, size_t bytes, bool latin1) {
    // One byte in Latin-1, two in UTF-8. The bytes must agree with the encoding declared below,
    // because the parsing side is given no other hint of it.
    const char* u = latin1 ? "\xFC" : "\xC3\xBC";   // u with diaeresis
    const char* deg = latin1 ? "\xB0" : "\xC2\xB0"; // degree sign
    std::string doc = std::string("<?xml version=\"1.0\" encoding=\"") +
                      (latin1 ? "ISO-8859-1" : "utf-8") + "\"?>\n<widget version=\"1." +
                      std::to_string(index % 10) + "\">\n";
    unsigned n = 0;
    // The 10 is the length of the closing tag with its newline. The smallest request, 100 bytes,
    // still gets an item: the UTF-8 header takes 62, and 62 + 10 is below 100.
    while (doc.size() + 10 < bytes) {
        char item[768];
        // The kinds take turns, beginning with a window, so the shortest files hold a window only
        // and longer ones mix all four.
        switch (n % 4) {
        case 0:
            std::snprintf(item, sizeof item,
                          "  <window name=\"w%u\" title=\"Z%sri&amp;ch\" width=\"%u\" "
                          "height=\"%u\">\n    <image src=\"Resources/i%u.png\" hOffset=\"%u\"/>\n"
                          "  </window>\n",
                          n, u, 100 + n, 50 + n, n, n * 3);
            break;
        case 1:
            std::snprintf(item, sizeof item,
                          "  <text data=\"%u %sC in Z%srich\" size=\"12\" color=\"#FFFFFF\"/>\n", n,
                          deg, u);
            break;
        case 2:
            std::snprintf(item, sizeof item,
                          "  <!-- preference %u -->\n  <preference name=\"p%u\" type=\"text\">"
                          "<defaultValue>value %u &lt; %u</defaultValue></preference>\n",
                          n, n, n, n + 1);
            break;
        default:
            std::snprintf(item, sizeof item,
                          "  <action trigger=\"onTimer\"><![CDATA[\n    if (a < %u && b) "
                          "{ update(%u); }\n  ]]></action>\n",
                          n, n);
            break;
        }
        doc += item;
        ++n;
    }
    doc += "</widget>\n";
    return doc;
}

// Depends on nothing but the folder, so a child process given only that finds the files which the
// parent wrote, doc0000.xml to doc0999.xml.
std::vector<std::string> SmallPaths(const std::string& folder) {
    std::vector<std::string> paths;
    for (int k = 0; k < kSmallDocuments; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/doc%04d.xml", k);
        paths.push_back(folder + name);
    }
    return paths;
}

// Counts a tree's nodes and attributes, the document itself left out.
unsigned long CountOurs(const ZRK::SmartPtr<ZFXMLNode>& node) {
    // Starts from a parent and counts what is below it, which is how the document itself stays
    // out. Siblings are handled by the loop and only children by recursion, so the stack grows
    // with the depth of the tree, not its width.
    unsigned long count = 0;
    for (ZRK::SmartPtr<ZFXMLNode> c = node->GetFirstChild(); c; c = c->GetNextSibling())
        count += 1 + c->GetAttributes().Length() + CountOurs(c);
    return count;
}

// Takes the first of a row of siblings, not their parent as CountOurs does; callers pass the
// document's children. A null pointer counts as 0, which ends the recursion.
unsigned long CountLibxml2(xmlNodePtr first) {
    unsigned long count = 0;
    for (xmlNodePtr c = first; c; c = c->next) {
        ++count;
        // Only element nodes may be asked for properties: libxml2's other node structures share
        // just the leading fields, and document type nodes pass through here too. The text nodes
        // that hold an attribute's value are not counted.
        if (c->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = c->properties; a; a = a->next)
                ++count;
        }
        if (c->type != XML_DTD_NODE) // our document type node keeps no children
            count += CountLibxml2(c->children);
    }
    return count;
}

// A Result starts out as failed, so the large-document functions can return early without setting
// anything. nodes stays 0 unless counting was asked for.
struct Result {
    double parse = 0; // seconds; for small documents everything from file to release
    double free = 0;  // releasing the tree of the large document
    unsigned long nodes = 0;
    bool ok = false;
};

Result BigOurs(const std::string& bytes, bool count) {
    Result r;
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLError error;
    r.parse = Seconds([&] {
        // The text and the parser live inside the lambda, so destroying them is part of the parse
        // time, while the tree outlives them in doc.
        const ZFString text(bytes.data(), bytes.size());
        ZFXMLParser parser;
        error = parser.Parse(text, doc);
    });
    if (error.code != ZFXMLError::kNoError) {
        std::fprintf(stderr, "ZFXMLParser failed: %s\n", error.GetDescription().c_str());
        return r;
    }
    if (count)
        r.nodes = CountOurs(doc);
    // Assigning an empty pointer drops this function's reference inside the timer. Left to the end
    // of the function, the tree's release would go unmeasured.
    r.free = Seconds([&] { doc = ZRK::SmartPtr<ZFXMLDoc>(); });
    r.ok = true;
    return r;
}

Result BigLibxml2(const std::string& bytes, bool count) {
    Result r;
    xmlDocPtr doc = nullptr;
    r.parse = Seconds([&] {
        // xmlReadMemory takes the size as an int, so the document must stay below 2 GB. Recovery
        // is not among the options, so an ill-formed document gives null and not a partial tree.
        doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                            kLibxml2Options);
    });
    if (!doc) {
        std::fprintf(stderr, "xmlReadMemory failed\n");
        return r;
    }
    if (count)
        r.nodes = CountLibxml2(doc->children);
    r.free = Seconds([&] { xmlFreeDoc(doc); });
    r.ok = true;
    return r;
}

Result SmallOurs(const std::vector<std::string>& paths, bool count) {
    Result r;
    r.ok = true;
    r.parse = Seconds([&] {
        // One parser serves all the files, while each file gets a new document. That document goes
        // at the end of its loop pass, inside the timer, which is why free stays 0 for this
        // workload.
        ZFXMLParser parser;
        for (const std::string& path : paths) {
            // Declared inside the loop so that nothing set for one file, such as a Latin-1 one,
            // carries over to the next.
            unsigned encoding = kZepEncodingNone;
            ZFString text;
            ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
            if (!ZepReadFileText(ZFString(path.c_str()), encoding, text) ||
                parser.Parse(text, doc).code != ZFXMLError::kNoError) {
                r.ok = false;
                // Leaves the lambda only. The time is still stored, but ok is false and callers
                // drop the result.
                return;
            }
            if (count)
                r.nodes += CountOurs(doc);
        }
    });
    if (!r.ok)
        std::fprintf(stderr, "ZFXMLParser failed on a small document\n");
    return r;
}

Result SmallLibxml2(const std::vector<std::string>& paths, bool count) {
    Result r;
    r.ok = true;
    r.parse = Seconds([&] {
        for (const std::string& path : paths) {
            xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, kLibxml2Options);
            if (!doc) {
                r.ok = false;
                return;
            }
            // Counting happens inside the timer here, so the time of a counting run is no
            // measurement; main takes only the node numbers and ok from such runs.
            if (count)
                r.nodes += CountLibxml2(doc->children);
            xmlFreeDoc(doc);
        }
    });
    if (!r.ok)
        std::fprintf(stderr, "xmlReadFile failed on a small document\n");
    return r;
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened yields an empty string, not an error of its own.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the large document and the small ones; gives the small ones' size.
size_t WriteInputs(const std::string& bytes, const std::string& bigPath,
                   const std::vector<std::string>& paths) {
    std::ofstream(bigPath, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    size_t smallBytes = 0;
    // A fixed seed gives the same series of sizes on every run, so results can be compared between
    // runs.
    uint32_t seed = 12345;
    for (int k = 0; k < kSmallDocuments; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // Sizes range from 100 to 4999. The first step wraps to seed 87628868; shifted by 8 that
        // is 342300, whose remainder by 4900 is 4200, giving 4300 bytes. The shift drops the low
        // bits, which repeat quickly in such a generator.
        size_t size = 100 + (seed >> 8) % 4900;
        // Files 9, 19 and so on up to 999 are Latin-1, 100 in all.
        std::string doc = MakeSmallDocument(static_cast<unsigned>(k), size, k % 10 == 9);
        smallBytes += doc.size();
        std::ofstream(paths[static_cast<size_t>(k)], std::ios::binary)
            .write(doc.data(), static_cast<long>(doc.size()));
    }
    return smallBytes;
}

// One cold parse in this fresh process; prints its times.
int RunOnce(const std::string& workload, const std::string& library, const std::string& path) {
    Result r;
    bool ours = library == "ours";
    if (workload == "big") {
        // The large file is read before the timer starts, whereas the small workload reads its
        // files inside it.
        const std::string bytes = ReadFile(path);
        r = ours ? BigOurs(bytes, false) : BigLibxml2(bytes, false);
    } else {
        const std::vector<std::string> paths = SmallPaths(path);
        r = ours ? SmallOurs(paths, false) : SmallLibxml2(paths, false);
    }
    if (!r.ok)
        return 1;
    // SpawnOnce scans exactly these two numbers, so nothing else may be printed to standard output
    // ahead of them. Messages go to standard error.
    std::printf("%.9f %.9f\n", r.parse, r.free);
    return 0;
}

bool SpawnOnce(const char* self, const std::string& workload, const char* library,
               const std::string& path, Result& r) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end. The read end is closed there, as
    // only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // argv needs writable char pointers; these copies provide them and must live until posix_spawn
    // has returned.
    std::string w = workload, l = library, p = path;
    char* argv[] = {const_cast<char*>(self),
                    const_cast<char*>("--once"),
                    w.data(),
                    l.data(),
                    p.data(),
                    nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end before reading. While it stayed open, read would
    // never report the end of the data and the loop below would hang.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, so the child cannot block on a full pipe while the
    // parent waits for it. It also reaps the process.
    waitpid(pid, &status, 0);
    // The output is parsed only after a normal exit with code 0; a crash, a failed parse or a
    // missing number all make the run fail.
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(out.c_str(), "%lf %lf", &r.parse, &r.free) == 2;
    return r.ok;
}

// Entry k of both vectors comes from the same round, and PrintSeries relies on that and on equal
// lengths.
struct Series {
    std::vector<double> ours, theirs;
};

// Takes a copy because it sorts; the caller's order by round must survive for the ratios. The
// vector must not be empty. {1, 2, 4, 9} gives (2 + 4) / 2 = 3.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PrintSeries(const char* title, const Series& s) {
    auto line = [](const char* who, const std::vector<double>& v) {
        std::printf("    %-8s min %8.2f  median %8.2f  max %8.2f ms\n", who,
                    *std::min_element(v.begin(), v.end()) * 1e3, Median(v) * 1e3,
                    *std::max_element(v.begin(), v.end()) * 1e3);
    };
    std::printf("  %s (%zu rounds)\n", title, s.ours.size());
    line("ours", s.ours);
    line("libxml2", s.theirs);
    // The two summaries can differ. With theirs 4, 6, 9 and ours 2, 2, 6, the medians give 6 / 2 =
    // 3, but the rounds give 2, 3 and 1.5, whose median is 2. Pairing by round cancels load that
    // slows both libraries alike.
    std::vector<double> ratios;
    for (size_t k = 0; k < s.ours.size(); ++k)
        ratios.push_back(s.theirs[k] / s.ours[k]);
    std::printf("    speed ratio (libxml2 time / ours): median of medians %.2f; per round "
                "min %.2f median %.2f max %.2f\n",
                Median(s.theirs) / Median(s.ours), *std::min_element(ratios.begin(), ratios.end()),
                Median(ratios), *std::max_element(ratios.begin(), ratios.end()));
}

} // namespace

int main(int argc, char** argv) {
    // Must come before any set-up: a child would otherwise create inputs and start children of its
    // own. The five arguments match the argv built in SpawnOnce.
    if (argc == 5 && std::strcmp(argv[1], "--once") == 0)
        return RunOnce(argv[2], argv[3], argv[4]);

    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
    std::string tmp = std::filesystem::temp_directory_path().string() + "/bench_xml_parse.XXXXXX";
    // mkdtemp writes the final name over the six X characters, so it needs a writable,
    // zero-terminated buffer.
    std::vector<char> folderName(tmp.begin(), tmp.end());
    folderName.push_back('\0');
    if (!mkdtemp(folderName.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderName.data();
    const std::string bigPath = folder + "/big.xml";
    const std::string smallFolder = folder + "/small";
    std::filesystem::create_directory(smallFolder);

    const std::string bytes = MakeDocument(megabytes * 1024 * 1024);
    const std::vector<std::string> paths = SmallPaths(smallFolder);
    const size_t smallBytes = WriteInputs(bytes, bigPath, paths);
    if (argc > 2 && std::strcmp(argv[2], "--keep") == 0) {
        // For a profiler: leave the inputs for runs with --once.
        std::printf("%s\n", folder.c_str());
        return 0;
    }

    // Both trees hold the same nodes; count them once.
    Result ourBig = BigOurs(bytes, true), theirBig = BigLibxml2(bytes, true);
    // This pass also shows that both libraries accept every input before any round is timed, and
    // it warms this process for the warm rounds. The cold ones run in processes of their own.
    Result ourSmall = SmallOurs(paths, true), theirSmall = SmallLibxml2(paths, true);
    if (!ourBig.ok || !theirBig.ok || !ourSmall.ok || !theirSmall.ok)
        return 1;

    const char* self = "/proc/self/exe";
    char selfPath[4096];
    // readlink does not terminate the string, so one byte is held back for the zero added below.
    ssize_t n = readlink(self, selfPath, sizeof selfPath - 1);
    if (n <= 0)
        return 1;
    selfPath[n] = '\0';

    Series bigCold, bigColdFree, bigWarm, bigWarmFree, smallCold, smallWarm;
    // Cold refers to the process, not to the disk: this process has only just written the files.
    for (int round = 0; round < kColdRounds; ++round) {
        // Alternate which library goes first.
        for (int k = 0; k < 2; ++k) {
            // In even rounds ours runs first, in odd rounds libxml2, so neither always profits
            // from going second.
            bool ours = (round + k) % 2 == 0;
            Result big, small;
            if (!SpawnOnce(selfPath, "big", ours ? "ours" : "libxml2", bigPath, big) ||
                !SpawnOnce(selfPath, "small", ours ? "ours" : "libxml2", smallFolder, small))
                return 1;
            (ours ? bigCold.ours : bigCold.theirs).push_back(big.parse);
            (ours ? bigColdFree.ours : bigColdFree.theirs).push_back(big.parse + big.free);
            (ours ? smallCold.ours : smallCold.theirs).push_back(small.parse);
        }
    }
    for (int round = 0; round < kWarmRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            bool ours = (round + k) % 2 == 0;
            Result big = ours ? BigOurs(bytes, false) : BigLibxml2(bytes, false);
            Result small = ours ? SmallOurs(paths, false) : SmallLibxml2(paths, false);
            if (!big.ok || !small.ok)
                return 1;
            (ours ? bigWarm.ours : bigWarm.theirs).push_back(big.parse);
            (ours ? bigWarmFree.ours : bigWarmFree.theirs).push_back(big.parse + big.free);
            (ours ? smallWarm.ours : smallWarm.theirs).push_back(small.parse);
        }
    }
    // Frees libxml2's global state, so it has to follow the last parse.
    xmlCleanupParser();
    std::filesystem::remove_all(folder);

    std::printf("large document: %zu bytes; nodes and attributes: ours %lu, libxml2 %lu\n",
                bytes.size(), ourBig.nodes, theirBig.nodes);
    PrintSeries("cold, parse (fresh process each)", bigCold);
    PrintSeries("cold, parse and free", bigColdFree);
    PrintSeries("warm, parse", bigWarm);
    PrintSeries("warm, parse and free", bigWarmFree);
    std::printf("%d small documents: %zu bytes in all; nodes and attributes: ours %lu, libxml2 "
                "%lu\n",
                kSmallDocuments, smallBytes, ourSmall.nodes, theirSmall.nodes);
    PrintSeries("cold, read, decode, parse and free all (fresh process each)", smallCold);
    PrintSeries("warm, read, decode, parse and free all", smallWarm);
    return 0;
}
