// The plug-in log: a switch file decides at load whether it is written; each
// statement is flushed at once, so a crash loses nothing.
#include "PluginLog.h"
#include "Linux/PluginPlatform.h"
#include "PluginFiles.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

const char* const kLogFileName = "pinstmaclog.txt";

namespace {

FILE* sLog = nullptr;
std::string sLastSource;
// Extraction workers log too: statements and the source marker stay whole.
std::recursive_mutex sLogLock;

// Opens (creating) the folder and the file in it for appending, following no
// link on the way and accepting only a regular file of this user.
FILE* OpenLogFile(const std::string& folder) {
    if (!CreateDirectories(folder, 0, 0700))
        return nullptr;
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return nullptr;
    // Non-blocking, so that a pipe put in the file's place cannot hang the open.
    int fd = openat(dir, kLogFileName,
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    close(dir);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    FILE* stream = fdopen(fd, "a");
    if (!stream)
        close(fd);
    return stream;
}

struct LogLifetime {
    LogLifetime() { LogOpen(); }
    ~LogLifetime() { LogClose(); }
};
LogLifetime sLifetime;

} // namespace

std::string GetLogSwitchFile() {
    return AppendPathComponent(GetPreferencesFolder(true), "DoLog");
}

std::string GetLogFolder() {
    return AppendPathComponent(PluginUserStateFolder(), "Pelmo Installer");
}

FILE* PluginLogStream() {
    return sLog;
}

void PluginLogWrite(const char* file, int line, const char* format, ...) {
    std::lock_guard<std::recursive_mutex> hold(sLogLock);
    if (!sLog)
        return;
    if (sLastSource != file) {
        const char* slash = std::strrchr(file, '/');
        std::fprintf(sLog, "[%s]\n", slash ? slash + 1 : file);
        sLastSource = file;
    }
    std::fprintf(sLog, "Line %d: ", line);
    va_list args;
    va_start(args, format);
    std::vfprintf(sLog, format, args);
    va_end(args);
    std::fflush(sLog);
}

void LogOpenAt(const std::string& switchFile, const std::string& logFolder) {
    std::lock_guard<std::recursive_mutex> hold(sLogLock);
    LogClose();
    if (!FileExists(switchFile))
        return;
    sLog = OpenLogFile(logFolder);
    if (!sLog)
        sLog = stderr;
    time_t now = time(nullptr);
    char when[64] = "";
    ctime_r(&now, when);
    PLOG("Log Opened: %s\nBuild Created: %s %s\n", when, __DATE__, __TIME__);
}

void LogOpen() {
    LogOpenAt(GetLogSwitchFile(), GetLogFolder());
}

void LogClose() {
    std::lock_guard<std::recursive_mutex> hold(sLogLock);
    if (!sLog)
        return;
    PLOG("Log closed\n");
    std::fflush(sLog);
    if (sLog != stderr)
        std::fclose(sLog);
    sLog = nullptr;
    sLastSource.clear();
}
