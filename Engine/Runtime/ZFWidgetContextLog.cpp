// The widget context's debug modes and log lines. Every line goes through
// one routine that takes what the line is (its kind, and the place it names).
#include "ZFWidgetContext.h"

#include <cstdarg>

#include "ZepSupport.h"

// Turns the widget's debug mode into a logger level and filters and words its log lines by that
// level. Formatted lines run from Log through LogV to LogText, which adds the widget's name and
// the place before handing the line to fLogger. Changing the mode sets the level that Logs reads
// for each later line, and CheckObjectName reports refused names along the same path.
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

void ZFWidgetContext::SetDebugMode(DebugMode mode) {
    fDebugMode = mode;
    if (mode == kDebugOn)
        fLogger->fLevel = 1;
    else if (mode == kDebugVerbose)
        fLogger->fLevel = 2;
    else if (mode == kDebugOff)
        fLogger->fLevel = 0;
    // Sent last, when the mode and the logger level are already set.
    SendEvent(kEventDebugModeChanged);
}

void ZFWidgetContext::SetDebugModeByName(const ZFString& name) {
    static const struct {
        const char* name;
        DebugMode mode;
    } kModes[] = {
        {"off", kDebugOff}, {"errors", kDebugErrors}, {"on", kDebugOn}, {"verbose", kDebugVerbose}};
    // A name that is not in the table changes nothing and sends no event.
    for (const auto& entry : kModes) {
        if (name == entry.name) {
            SetDebugMode(entry.mode);
            return;
        }
    }
}

bool ZFWidgetContext::Logs(LogKind kind) const {
    // The loader's trace lines only in verbose mode; every other kind once
    // debugging is on at all.
    return kind == LogKind::kTrace ? fLogger->fLevel == 2 : fLogger->fLevel != 0;
}

ZFLogger::LogType ZFWidgetContext::LoggerType(LogKind kind) {
    switch (kind) {
    case LogKind::kError:
        return ZFLogger::kError;
    case LogKind::kDebug:
        return ZFLogger::kDebug;
    case LogKind::kMessage:
    case LogKind::kTrace:
        break;
    }
    return ZFLogger::kMessage;
}

// The line keeps only the string's address, so the string must outlive the LogLine; the same holds
// for At.
ZFWidgetContext::LogLine ZFWidgetContext::LogLine::Source(const ZFString& source) {
    LogLine line(LogKind::kMessage);
    line.source = &source;
    return line;
}

ZFWidgetContext::LogLine ZFWidgetContext::LogLine::At(const ZFString& file, int lineNumber) {
    LogLine line(LogKind::kError);
    line.file = &file;
    line.lineNumber = lineNumber;
    return line;
}

void ZFWidgetContext::Log(const LogLine& line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(line, format, args);
    va_end(args);
}

void ZFWidgetContext::LogV(const LogLine& line, const char* format, va_list args) {
    // Tested before formatting, so a line that is filtered out costs no text building.
    if (!Logs(line.kind))
        return;
    ZFString text;
    text.format_v(format, args);
    LogText(line, text);
}

ZFString ZFWidgetContext::PrefixName() const {
    if (fWidget)
        return fWidget->GetWidgetName(false);
    return fWidgetName;
}

void ZFWidgetContext::LogText(const LogLine& line, const ZFString& text) {
    // Tested again because LogText can also be called without passing through LogV.
    if (!Logs(line.kind))
        return;
    // A line that names no place goes out as it is, without the widget's name.
    if (!line.source && !line.file) {
        fLogger->Log(LoggerType(line.kind), text);
        return;
    }
    ZFString body;
    if (line.source)
        body.format("%s (%s)", line.source->c_str(), text.c_str());
    else
        body.format("%s (%s: Line %d)", text.c_str(), line.file->c_str(), line.lineNumber);
    ZFString entry;
    entry.format("[%s] %s", PrefixName().c_str(), body.c_str());
    fLogger->Log(LoggerType(line.kind), entry);
}

// False means the name is refused, even when the debug level keeps the reason from being logged.
// Form is checked before duplicates, so a malformed name gets only the first message.
bool ZFWidgetContext::CheckObjectName(const ZFString& name, const ZFString& file, int line,
                                      bool checkDuplicates) {
    if (!ZepIsValidObjectName(name)) {
        Log(LogLine::At(file, line),
            "Error: '%s' is not a valid name for an object.  Names must start with a letter "
            "and only letters, numbers and underscores are allowed",
            name.c_str());
        return false;
    }
    ZFString error;
    if (checkDuplicates && IsNameTaken(name, error)) {
        // The text is passed as an argument, so a "%" in it is not read as a conversion.
        Log(LogLine::At(file, line), "Error: %s", error.c_str());
        return false;
    }
    return true;
}
