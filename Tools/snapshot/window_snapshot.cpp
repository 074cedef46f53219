// Saves the windows of running widget processes as PNG pictures.
//
//   window_snapshot --pid PID --out FILE.png
//       the windows of one process: FILE.png, then FILE-2.png, ...
//   window_snapshot --children-of PID --out DIR
//       every widget process started by the engine process PID: DIR/<Name>.png
//       for each (Name: the widget package's name), and DIR/samples.png with
//       all of them side by side.
// Prints the path of every picture written. Windows are found on the X
// display by their _NET_WM_PID; a 32-bit window keeps its transparency.
#include "ZepProcessWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

// The window's pixels as an image surface; null when it cannot be read.
cairo_surface_t* Capture(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return nullptr;
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return nullptr;
    bool alpha = attributes.depth == 32;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image->width, image->height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < image->width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            // Both are premultiplied ARGB in native order: what the X server
            // holds for a 32-bit window is what cairo wants.
            row[x] = static_cast<uint32_t>(alpha ? p : (p | 0xFF000000UL));
        }
    }
    XDestroyImage(image);
    cairo_surface_mark_dirty(surface);
    return surface;
}

bool Save(cairo_surface_t* surface, const std::string& path) {
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "window_snapshot: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// The widget name of a widget process: its package's file name without
// ".widget"; empty for any other process.
std::string WidgetName(long pid) {
    std::vector<std::string> args = ZepProcessArguments(pid);
    if (std::find(args.begin(), args.end(), "--child") == args.end() || args.size() < 2)
        return "";
    std::string path = args[1];
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string leaf = path.substr(path.rfind('/') + 1);
    if (leaf.size() > 7 && leaf.compare(leaf.size() - 7, 7, ".widget") == 0)
        leaf.resize(leaf.size() - 7);
    // The name becomes a file name: keep it plain.
    for (char& c : leaf) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    return leaf;
}

int Usage() {
    std::fprintf(stderr, "usage: window_snapshot --pid PID --out FILE.png\n"
                         "       window_snapshot --children-of PID --out DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    long pid = -1, parent = -1;
    std::string out;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--pid")
            pid = std::atol(argv[i + 1]);
        else if (a == "--children-of")
            parent = std::atol(argv[i + 1]);
        else if (a == "--out")
            out = argv[i + 1];
        else
            return Usage();
    }
    if (argc % 2 == 0 || out.empty() || (pid <= 0) == (parent <= 0))
        return Usage();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_snapshot: no X display\n");
        return 1;
    }
    XSetErrorHandler(ZepIgnoreXErrors);
    int written = 0;

    if (pid > 0) {
        std::string stem = out;
        if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".png") == 0)
            stem.resize(stem.size() - 4);
        int n = 0;
        for (Window w : ZepViewableWindowsOf(display, pid)) {
            cairo_surface_t* s = Capture(display, w);
            if (!s)
                continue;
            ++n;
            written += Save(s, n == 1 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png");
            cairo_surface_destroy(s);
        }
    } else {
        struct Shot {
            std::string name;
            cairo_surface_t* surface;
        };
        std::vector<Shot> shots;
        if (DIR* proc = opendir("/proc")) {
            while (dirent* entry = readdir(proc)) {
                long child = std::atol(entry->d_name);
                if (child <= 0 || ZepParentProcess(child) != parent)
                    continue;
                std::string name = WidgetName(child);
                if (name.empty())
                    continue;
                int n = 0;
                for (Window w : ZepViewableWindowsOf(display, child)) {
                    if (cairo_surface_t* s = Capture(display, w)) {
                        ++n;
                        shots.push_back({n == 1 ? name : name + "-" + std::to_string(n), s});
                    }
                }
            }
            closedir(proc);
        }
        std::sort(shots.begin(), shots.end(),
                  [](const Shot& a, const Shot& b) { return a.name < b.name; });
        int width = 16, height = 0;
        for (const Shot& s : shots) {
            written += Save(s.surface, out + "/" + s.name + ".png");
            width += cairo_image_surface_get_width(s.surface) + 16;
            height = std::max(height, cairo_image_surface_get_height(s.surface));
        }
        if (!shots.empty()) {
            // All of them side by side on a desk-like background.
            cairo_surface_t* sheet =
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height + 32);
            cairo_t* cr = cairo_create(sheet);
            cairo_set_source_rgb(cr, 0.42, 0.52, 0.60);
            cairo_paint(cr);
            double x = 16;
            for (const Shot& s : shots) {
                cairo_set_source_surface(cr, s.surface, x, 16);
                cairo_paint(cr);
                x += cairo_image_surface_get_width(s.surface) + 16;
            }
            cairo_destroy(cr);
            written += Save(sheet, out + "/samples.png");
            cairo_surface_destroy(sheet);
        }
        for (const Shot& s : shots)
            cairo_surface_destroy(s.surface);
    }
    XCloseDisplay(display);
    if (written == 0) {
        std::fprintf(stderr, "window_snapshot: no window found\n");
        return 1;
    }
    return 0;
}
