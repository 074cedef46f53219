// The Windows entry point: the command line arrives as wide-character text
// and is handed to the driver as UTF-8.
#include "ConverterMain.h"

#include "ZepWide.h"

#include <cwchar>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        texts.push_back(ZepNarrow(argv[i], wcslen(argv[i])));
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return ConverterMain(argc, pointers.data());
}
