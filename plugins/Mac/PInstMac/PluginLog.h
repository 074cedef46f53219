// The plug-in's diagnostic log. It is written only when an administrator has
// created the switch file ("DoLog" in the machine-wide preferences folder of
// the plug-in); the decision is taken once, when the plug-in file is loaded.
// Every statement marks a change of source file with "[name]" and prefixes its
// message with the source line, so a log can be read against the code.
//
// The log lives in the user's own state folder and is opened without
// following links: a fixed name in a shared folder would let another user
// point it at a file of theirs.
#pragma once

#include <cstdio>
#include <string>

// The open log stream, or null when logging is off.
FILE* PluginLogStream();
// Writes one statement (use PLOG, which skips the arguments when logging is off).
void PluginLogWrite(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Run at load and unload by a static object; callable again (tests).
void LogOpen();
void LogClose();
// LogOpen with the switch file and the log file's folder given.
void LogOpenAt(const std::string& switchFile, const std::string& logFolder);
// Where LogOpen looks and writes.
std::string GetLogSwitchFile();
std::string GetLogFolder();
extern const char* const kLogFileName;

#define PLOG(...)                                                                                  \
    do {                                                                                           \
        if (PluginLogStream())                                                                     \
            PluginLogWrite(__FILE__, __LINE__, __VA_ARGS__);                                       \
    } while (0)
