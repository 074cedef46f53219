// A small browser for the installer plug-in: it loads one HTML page from a
// file or an http(s) address, runs the page's inline and linked scripts in
// SpiderMonkey, embeds the plug-in for every <embed> or <object> of its type
// and hands the page the plug-in's scriptable objects through the plug-in
// interface, as a browser does: property reads and writes, method calls,
// page functions called back, script text evaluated in the page, timers.
// What the page writes (console, document.write, alert) goes to standard
// output, one line each, so users and tests see it.
//
// The page gets the window, document, location and navigator members that
// install pages use; there is no layout and no DOM beyond the elements that
// embed the plug-in. One page per process, on the GLib default main context.
#pragma once

#include <string>

struct PageHostOptions {
    std::string pluginFile;
    std::string userAgent = "Mozilla/5.0 (X11; Linux x86_64) pinsthost/1.0";
    // The browser function table's version (below 14: no scriptable objects).
    int tableVersion = 19;
    // The address the page claims (document.URL, location); empty: where it
    // was loaded from.
    std::string address;
    // How long the page may run before the host gives up; it ends earlier when
    // the page calls window.close().
    double seconds = 30;
};

// Loads and runs the page; returns the process's exit status: 0 when the
// page closed itself (or, with no time limit reached, ran to its end), 1 when
// the page or the plug-in could not be loaded, 3 when the time ran out.
int RunPage(const PageHostOptions& options, const std::string& page);
