/*
 * Keeps process rows and package paths in two vectors that share one index. Add appends to both
 * and Remove erases from both, so a row number found in one is good for the other. A row normally
 * goes from Add through MarkEnded to Remove, and its watch id and ended flag decide what
 * RemoveWatches and KillRunning still act on.
 */
#include "ZepWidgetProcessTable.h"

#include <glib.h>

#include <signal.h>

void ZepWidgetProcessTable::Add(pid_t pid, unsigned watch, const ZFString& path) {
    Process process;
    process.pid = pid;
    process.watch = watch;
    fProcesses.push_back(process);
    fPaths.push_back(path);
}

int ZepWidgetProcessTable::IndexOfProcess(pid_t pid) const {
    for (size_t i = 0; i < fProcesses.size(); ++i) {
        if (fProcesses[i].pid == pid)
            return int(i);
    }
    return -1;
}

int ZepWidgetProcessTable::IndexOfPath(const ZFString& path) const {
    for (size_t i = 0; i < fPaths.size(); ++i) {
        if (fPaths[i].compare(path, ZFString::kCaseSensitive) == 0)
            return int(i);
    }
    return -1;
}

void ZepWidgetProcessTable::MarkEnded(pid_t pid) {
    int index = IndexOfProcess(pid);
    if (index < 0)
        return;
    // GLib drops a child watch once it has fired, so the id is cleared to keep RemoveWatches from
    // removing a source that is gone.
    fProcesses[size_t(index)].ended = true;
    fProcesses[size_t(index)].watch = 0;
}

bool ZepWidgetProcessTable::IsRunning(pid_t pid) const {
    int index = IndexOfProcess(pid);
    return index >= 0 && !fProcesses[size_t(index)].ended;
}

ZFString ZepWidgetProcessTable::Remove(pid_t pid) {
    int index = IndexOfProcess(pid);
    if (index < 0)
        return ZFString();
    ZFString path = fPaths[size_t(index)];
    // Both erases belong together; the rows behind move down by one, so an index taken earlier is
    // stale.
    fProcesses.erase(fProcesses.begin() + index);
    fPaths.erase(fPaths.begin() + index);
    return path;
}

std::vector<pid_t> ZepWidgetProcessTable::GetProcessIDs() const {
    std::vector<pid_t> pids;
    for (const Process& process : fProcesses)
        pids.push_back(process.pid);
    return pids;
}

void ZepWidgetProcessTable::RemoveWatches() {
    for (Process& process : fProcesses) {
        if (process.watch && !process.ended)
            g_source_remove(process.watch);
        process.watch = 0;
    }
}

void ZepWidgetProcessTable::KillRunning() const {
    for (const Process& process : fProcesses) {
        // An ended process's id may already belong to another program, and kill with 0 or a
        // negative id would signal whole groups.
        if (!process.ended && process.pid > 0)
            kill(process.pid, SIGKILL);
    }
}
