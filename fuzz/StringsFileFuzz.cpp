// Feeds arbitrary text to the strings-file parser: a full parse into a table,
// then a search for the first key it found (and for a key it cannot hold).
#include "ZFStringFileParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZFString text;
    try {
        text.set(reinterpret_cast<const char*>(data), static_cast<unsigned long>(size));
    } catch (const ZFString::InvalidEncoding&) {
        return 0; // the parser works on decoded text
    }
    ZepStringTable table;
    ZFStringFileParser all(text);
    bool parsed = all.ParseAll(table);
    if (!parsed && !table.empty())
        __builtin_trap(); // a failed parse leaves no table
    ZFString key = table.empty() ? ZFString("missing") : table.begin()->first;
    ZFString value;
    ZFStringFileParser search(text);
    bool found = search.FindValue(key, value);
    // Both parsers read the same statements: a table entry is found with its value.
    if (parsed && !table.empty() && (!found || !(value == table.begin()->second)))
        __builtin_trap();
    return 0;
}
