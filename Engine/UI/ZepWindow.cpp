#include "ZepWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <cairo.h>

namespace {

std::unique_ptr<ZepWindow> MakeHeadless() {
    return std::make_unique<ZepHeadlessWindow>();
}

std::atomic<ZepWindowFactory> sFactory{&MakeHeadless};
std::atomic<int32_t> sNextNumber{1};

} // namespace

int32_t ZepWindowLevelForKey(int32_t key) {
    // The levels keep the platform's order: floating windows stay above
    // normal ones.
    switch (key) {
    case kZepFloatingWindowLevelKey:
        return 3;
    case kZepBackstopMenuLevelKey:
        return -20;
    case kZepDesktopIconWindowLevelKey:
        return -1000;
    default:
        return 0;
    }
}

void ZepSetWindowFactory(ZepWindowFactory factory) {
    sFactory = factory ? factory : &MakeHeadless;
}

std::unique_ptr<ZepWindow> ZepCreateWindow() {
    return sFactory.load()();
}

ZepHeadlessWindow::ZepHeadlessWindow() : fNumber(sNextNumber++) {}

ZepHeadlessWindow::~ZepHeadlessWindow() {
    if (fBacking)
        cairo_surface_destroy(fBacking);
}

void ZepHeadlessWindow::setWindowAlphaDisplay(float alpha, bool display) {
    (void)display;
    fAlphas.push_back(alpha);
}

void ZepHeadlessWindow::makeKeyAndOrderFront() {
    fVisible = true;
    fKey = true;
}

void ZepHeadlessWindow::setFrameDisplay(const ZFRect& frame, bool display) {
    (void)display;
    fFrame = frame;
    // A backing store like a real window's, so drawing passes run headless.
    int w = std::max(1, static_cast<int>(std::lround(frame.size.width)));
    int h = std::max(1, static_cast<int>(std::lround(frame.size.height)));
    if (fBacking && cairo_image_surface_get_width(fBacking) == w &&
        cairo_image_surface_get_height(fBacking) == h)
        return;
    if (fBacking)
        cairo_surface_destroy(fBacking);
    fBacking = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
}

void ZepHeadlessWindow::popUpMenu(const std::vector<ZFMenuItem*>& items,
                                  const ZFPoint& windowPoint) {
    fLastMenu = items;
    fLastMenuPoint = windowPoint;
    ++fMenusShown;
}

void ZepHeadlessWindow::close() {
    fVisible = false;
    fClosed = true;
    if (fBacking)
        cairo_surface_destroy(fBacking);
    fBacking = nullptr;
    fWindow = nullptr;
    fRootView = nullptr;
}
