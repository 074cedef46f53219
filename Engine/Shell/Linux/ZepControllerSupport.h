// ZepControllerSupport: what the controller's rooms share (start-up wiring,
// messaging, widget processes, quit, the entry points): the rule that no C++
// exception crosses a GLib callback, the delayed call on the main context,
// and a few small look-ups. Not for use outside the controller's files.
#pragma once

#include "ZFString.h"
#include "ZFWidget.h"
#include "ZRKSmartPtr.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

class ZepAppMessenger;

namespace ZepControllerSupport {

// An exception that reached a callback: a widget process logs the restart
// line and goes on; the engine shows the "will terminate" alert and exits
// with status 1.
void HandleException(const char* what);

// Runs one callback's work; no exception leaves it.
template <class Work> void Guarded(Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        HandleException(e.what());
    } catch (...) {
        HandleException("unknown exception");
    }
}

// Runs the work once after the delay, on the main context, guarded.
void After(unsigned milliseconds, std::function<void()> work);

// This program's executable; argv0 (else "tessellar") when /proc cannot say.
std::string OwnExecutable(const char* argv0);

// The widget's package path as the lists and the process table keep it.
ZFString PathOf(const ZRK::SmartPtr<ZFWidget>& record);

// The messenger of this process's controller; null before Main made it.
ZepAppMessenger* Messenger();

// The receiver of every hot-key event of the process: the engine's reveal
// key first, then the widget's own hot keys. Hot keys back off while a modal
// alert runs.
void HotKeyEvent(uint32_t registration, int kind);

} // namespace ZepControllerSupport
