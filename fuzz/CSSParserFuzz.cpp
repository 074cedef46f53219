// Feeds arbitrary text to the CSS declaration parser, with a log, and reads
// the resulting style back through a view's typed style getters.
#include "ZFCSSParser.h"
#include "ZFStyle.h"
#include "ZFView.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Ignore(ZFLogger::LogType, const ZFString& text, void*) {
    (void)text.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Style text reaches the parser as decoded text: bytes that are not UTF-8
    // are refused where they are read, before any parser sees them.
    ZFString text;
    try {
        text = ZFString(bytes.c_str());
    } catch (const ZFString::InvalidEncoding&) {
        return 0;
    }
    auto log = ZFLogger::Make();
    log->fLevel = 1;
    log->SetLogReporter(&Ignore, nullptr);
    ZRK::CSS::Parser parser;
    parser.SetLog(log);
    parser.SetText(text, 1);
    auto style = ZFStyle::Make();
    parser.ParseDeclarationList(*style);
    // A "}" stops a list; go on after it, as a caller reading a block would.
    while (!parser.AtEnd()) {
        parser.Advance();
        parser.ParseDeclarationList(*style);
    }

    auto parent = ZRK::SmartPtr<ZFView>(new ZFView());
    parent->SetAcceptsSubviews(true);
    auto view = ZRK::SmartPtr<ZFView>(new ZFView());
    parent->AddSubview(view.get());
    parent->SetStyle(style);
    (void)view->GetShadow();
    (void)view->GetTextTruncation();
    (void)view->GetTextAlign();
    (void)view->GetFontStyle();
    (void)view->GetFontSize();
    (void)view->GetFontFamily();
    (void)view->GetBackgroundColor();
    (void)view->GetColor();
    (void)view->GetOpacity();
    return 0;
}
