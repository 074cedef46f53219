// ZFLogger: the log sink of a widget. It formats messages and hands them, with
// their type, to a replaceable reporter; the standard reporter prints them.
#pragma once

#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZRKSmartPtr.h"

#include <cstdint>

class ZFLogger : public ZRK::Retainable {
public:
    enum LogType { kMessage = 0, kError = 1, kDebug = 2 };
    using Reporter = void (*)(LogType type, const ZFString& text, void* refcon);

    ZFLogger() = default;
    static ZRK::SmartPtr<ZFLogger> Make();

    // Reaches the reporter whatever the level.
    virtual void Log(LogType type, const ZFString& text);
    void LogIfEnabled(LogType type, const ZFString& text);

    void LogMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogDebug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Only at level 2; reported as a plain message.
    void LogVerbose(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "text (file: Line n)" as an error.
    void LogErrorWithFileInfo(const ZFString& file, int line, const ZFString& text);
    void LogErrorWithFileInfo(const ZFString& file, int line, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // A null reporter restores the standard one with a null reference constant.
    void SetLogReporter(Reporter reporter, void* refcon);
    Reporter GetLogReporter() const { return fReporter; }
    void* GetLogReporterRefcon() const { return fRefcon; }

    // Prints the text and a line break to standard output, whatever the type.
    static void StdReporter(LogType type, const ZFString& text, void* refcon);

    // 0 off, any other value on, 2 on with verbose lines. Owners set it directly.
    uint32_t fLevel = 0;

private:
    void LogFormatted(LogType type, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));

    Reporter fReporter = &ZFLogger::StdReporter;
    void* fRefcon = nullptr;
};
