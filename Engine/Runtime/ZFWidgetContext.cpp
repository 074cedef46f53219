#include "ZFWidgetContext.h"

#include <cstdarg>

#include "ZFWidget.h"
#include "ZFWidgetDocument.h"

namespace {

bool LoadElementScriptFile(ZFWidgetContext* context, const ZFString& path, const ZFString& charset,
                           ZFString& text) {
    ZRK::SmartPtr<ZFWidget> widget = context ? context->GetWidget() : nullptr;
    return widget && widget->LoadTextFile(path, charset, text);
}

void EvaluateElementScript(ZFWidgetContext* context, const ZFString& text, const ZFString& file,
                           int line) {
    if (ZepWidgetScripting* scripting = context ? context->GetScripting() : nullptr)
        scripting->EvaluateScript(text, file, line);
}

} // namespace

void ZFWidgetContext::InstallScriptElementHost() {
    ZepScriptElementHost host;
    host.loadScriptFile = &LoadElementScriptFile;
    host.evaluate = &EvaluateElementScript;
    ZepSetScriptElementHost(host);
}

ZFWidgetContext::ZFWidgetContext(const ZRK::SmartPtr<ZFWidget>& widget, bool debug)
    : fWidget(widget), fLogger(ZFLogger::Make()), fDebug(debug) {
    fLogger->fLevel = 0;
    InstallScriptElementHost();
    if (fWidget)
        fWidget->SetContext(this);
}

ZFWidgetContext::~ZFWidgetContext() = default;

void ZFWidgetContext::SetEventCallback(EventCallback callback, void* refcon) {
    fEventCallback = callback;
    fEventRefcon = refcon;
}

ZFString ZFWidgetContext::GetDebugModeName() const {
    switch (fDebugMode) {
    case kDebugOff:
        return ZFString("off");
    case kDebugOn:
        return ZFString("on");
    case kDebugErrors:
        return ZFString("errors");
    case kDebugVerbose:
        return ZFString("verbose");
    default:
        return ZFString();
    }
}

void ZFWidgetContext::SetDebugMode(int mode) {
    fDebugMode = mode;
    if (mode == kDebugOn)
        fLogger->fLevel = 1;
    else if (mode == kDebugVerbose)
        fLogger->fLevel = 2;
    else if (mode == kDebugOff)
        fLogger->fLevel = 0;
    if (fEventCallback)
        fEventCallback(this, kEventDebugModeChanged, fEventRefcon);
}

void ZFWidgetContext::SetDebugModeByName(const ZFString& name) {
    static const struct {
        const char* name;
        int mode;
    } kModes[] = {
        {"off", kDebugOff}, {"errors", kDebugErrors}, {"on", kDebugOn}, {"verbose", kDebugVerbose}};
    for (const auto& entry : kModes) {
        if (name == entry.name) {
            SetDebugMode(entry.mode);
            return;
        }
    }
}

void ZFWidgetContext::LogFormatted(ZFLogger::LogType type, const char* format, va_list args) {
    ZFString text;
    text.format_v(format, args);
    fLogger->Log(type, text);
}

void ZFWidgetContext::Log(const char* format, ...) {
    if (fLogger->fLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(ZFLogger::kMessage, format, args);
    va_end(args);
}

void ZFWidgetContext::LogError(const char* format, ...) {
    if (fLogger->fLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(ZFLogger::kError, format, args);
    va_end(args);
}

void ZFWidgetContext::LogDebug(const char* format, ...) {
    if (fLogger->fLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(ZFLogger::kDebug, format, args);
    va_end(args);
}

void ZFWidgetContext::LogMessage(const char* format, ...) {
    if (fLogger->fLevel != 2)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(ZFLogger::kMessage, format, args);
    va_end(args);
}

ZFString ZFWidgetContext::PrefixName() const {
    if (fWidget)
        return fWidget->GetWidgetName(false);
    return fWidgetName;
}

void ZFWidgetContext::LogSourceMessage(const ZFString& source, const ZFString& text) {
    if (fLogger->fLevel == 0)
        return;
    ZFString body;
    body.format("%s (%s)", source.c_str(), text.c_str());
    ZFString line;
    line.format("[%s] %s", PrefixName().c_str(), body.c_str());
    fLogger->Log(ZFLogger::kMessage, line);
}

void ZFWidgetContext::SourceMessage(const ZFString& source, const char* format, ...) {
    if (fLogger->fLevel == 0)
        return;
    ZFString text;
    va_list args;
    va_start(args, format);
    text.format_v(format, args);
    va_end(args);
    LogSourceMessage(source, text);
}

void ZFWidgetContext::LogLineError(const ZFString& file, int line, const ZFString& text) {
    if (fLogger->fLevel == 0)
        return;
    ZFString body;
    body.format("%s (%s: Line %d)", text.c_str(), file.c_str(), line);
    ZFString entry;
    entry.format("[%s] %s", PrefixName().c_str(), body.c_str());
    fLogger->Log(ZFLogger::kError, entry);
}

void ZFWidgetContext::LineError(const ZFString& file, int line, const char* format, ...) {
    if (fLogger->fLevel == 0)
        return;
    ZFString text;
    va_list args;
    va_start(args, format);
    text.format_v(format, args);
    va_end(args);
    LogLineError(file, line, text);
}

bool ZFWidgetContext::CheckObjectName(const ZFString& name, const ZFString& file, int line,
                                      bool checkDuplicates) {
    if (!ZepIsValidObjectName(name)) {
        LineError(file, line,
                  "Error: '%s' is not a valid name for an object.  Names must start with a letter "
                  "and only letters, numbers and underscores are allowed",
                  name.c_str());
        return false;
    }
    ZFString error;
    if (checkDuplicates && IsNameTaken(name, error)) {
        LineError(file, line, "Error: %s", error.c_str());
        return false;
    }
    return true;
}
