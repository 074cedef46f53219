// ZepWidgetProcessTable: the engine's table of the widget processes it
// started, one row a process: its id, the child watch that reports its end,
// whether it has ended, and the widget package it runs. A process that ended
// keeps its row until the controller has cleaned up after it, so that a quit
// waiting for processes still finds the ones that have already gone. The
// paths are kept as one list in row order, as the scripting service and the
// menus read them. Main thread only.
#pragma once

#include "ZFString.h"

#include <sys/types.h>

#include <cstddef>
#include <vector>

class ZepWidgetProcessTable {
public:
    struct Process {
        pid_t pid = 0;
        unsigned watch = 0; // the child watch's source; 0 once it fired
        bool ended = false;
    };

    // Files a process just started, with its child watch and package path.
    void Add(pid_t pid, unsigned watch, const ZFString& path);
    // The row of the process, or of the path (compared case-sensitively);
    // -1 when none.
    int IndexOfProcess(pid_t pid) const;
    int IndexOfPath(const ZFString& path) const;
    // The process ended and its watch fired; the row stays.
    void MarkEnded(pid_t pid);
    // Filed and not ended.
    bool IsRunning(pid_t pid) const;
    // Takes the process's row out; its path, or empty when none was filed.
    ZFString Remove(pid_t pid);

    bool IsEmpty() const { return fProcesses.empty(); }
    size_t GetCount() const { return fProcesses.size(); }
    pid_t GetProcessAt(size_t index) const { return fProcesses[index].pid; }
    const ZFString& GetPathAt(size_t index) const { return fPaths[index]; }
    // The package paths in row order.
    const std::vector<ZFString>& GetPaths() const { return fPaths; }
    // The process ids in row order, ended ones included.
    std::vector<pid_t> GetProcessIDs() const;

    // Removes the child watches still pending (the table's owner goes).
    void RemoveWatches();
    // SIGKILL to every process filed and not ended.
    void KillRunning() const;

private:
    std::vector<Process> fProcesses;
    std::vector<ZFString> fPaths;
};
