/*
 * Filters messages by fLevel, formats the ones that pass and hands the text to the installed
 * reporter together with fRefcon. The level test comes before formatting, so a disabled logger
 * costs little more than a comparison. The printf-style methods all end in the virtual Log, which
 * tests no level itself, so an override of Log receives what they produce.
 */
#include "ZFLogger.h"

#include <cstdio>

ZRK::SmartPtr<ZFLogger> ZFLogger::Make() {
    return ZRK::SmartPtr<ZFLogger>(new ZFLogger);
}

void ZFLogger::Log(LogType type, const ZFString& text) {
    if (fReporter)
        fReporter(type, text, fRefcon);
}

void ZFLogger::LogIfEnabled(LogType type, const ZFString& text) {
    if (fLevel != 0)
        Log(type, text);
}

void ZFLogger::LogFormatted(LogType type, const char* format, va_list args) {
    ZFString text;
    text.format_v(format, args);
    Log(type, text);
}

void ZFLogger::LogMessage(const char* format, ...) {
    if (fLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(kMessage, format, args);
    va_end(args);
}

void ZFLogger::LogError(const char* format, ...) {
    if (fLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(kError, format, args);
    va_end(args);
}

void ZFLogger::LogDebug(const char* format, ...) {
    if (fLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(kDebug, format, args);
    va_end(args);
}

void ZFLogger::LogVerbose(const char* format, ...) {
    if (fLevel != 2)
        return;
    va_list args;
    va_start(args, format);
    LogFormatted(kMessage, format, args);
    va_end(args);
}

void ZFLogger::LogErrorWithFileInfo(const ZFString& file, int line, const ZFString& text) {
    if (fLevel == 0 || !fReporter)
        return;
    ZFString message;
    // The caller's text goes in as an argument, not as the format, so a "%d" inside it is printed
    // as it stands.
    message.format("%s (%s: Line %d)", text.c_str(), file.c_str(), line);
    Log(kError, message);
}

void ZFLogger::LogErrorWithFileInfo(const ZFString& file, int line, const char* format, ...) {
    if (fLevel == 0 || !fReporter)
        return;
    ZFString text;
    va_list args;
    va_start(args, format);
    text.format_v(format, args);
    va_end(args);
    // The ZFString argument selects the overload above, which adds the file and line to the
    // already expanded text.
    LogErrorWithFileInfo(file, line, text);
}

void ZFLogger::SetLogReporter(Reporter reporter, void* refcon) {
    if (reporter) {
        fReporter = reporter;
        fRefcon = refcon;
    } else {
        fReporter = &ZFLogger::StdReporter;
        fRefcon = nullptr;
    }
}

void ZFLogger::StdReporter(LogType, const ZFString& text, void*) {
    // Writing size() bytes rather than stopping at a terminator keeps whatever follows an embedded
    // zero byte.
    std::fwrite(text.c_str(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
