/*
 * Finds the visible top-level windows of a process on an X display, and reads a process's
 * arguments and parent from /proc. Windows are matched to a process through the id they carry in
 * _NET_WM_PID, looked up for each direct child of the root. A /proc file that cannot be read
 * counts as empty text, which gives an empty list or -1.
 */
#include "ZepProcessWindows.h"

#include <X11/Xatom.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string ReadProcFile(long pid, const char* name) {
    // Through a stream: the read of a process that ends meanwhile fails
    // (ESRCH), which the file buffer itself would throw.
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// For use as the Xlib error handler: a window may vanish between being listed and being queried,
// and Xlib's default handler would end the process.
int ZepIgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

long ZepWindowPid(Display* display, Window window) {
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        // Xlib delivers 32-bit items as longs, whatever the size of a long, hence the cast. The
        // data is freed even when the type or format does not fit.
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

std::vector<Window> ZepViewableWindowsOf(Display* display, long pid) {
    std::vector<Window> out;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && ZepWindowPid(display, children[i]) == pid)
            out.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return out;
}

std::vector<std::string> ZepProcessArguments(long pid) {
    std::string all = ReadProcFile(pid, "cmdline");
    std::vector<std::string> out;
    size_t start = 0;
    // Each argument ends with a zero byte, so an empty argument is kept as an empty string.
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\0') {
            out.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

long ZepParentProcess(long pid) {
    std::string text = ReadProcFile(pid, "stat");
    // The program name stands in parentheses and may itself hold blanks or parentheses, so the
    // last one counts: in "42 (a) b) S 7" the parent, 7, starts four characters after it.
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size())
        return -1;
    // After ") " come the state and then the parent's id.
    return std::atol(text.c_str() + close + 4);
}
