/*
 * Maps level keys to numbers, creates native windows through a replaceable factory and records
 * what a headless window is asked to do. A new factory affects only windows created after it is
 * set.
 */
#include "ZepWindow.h"

#include <atomic>

namespace {

std::unique_ptr<ZepWindow> MakeHeadless() {
    return std::make_unique<ZepHeadlessWindow>();
}

std::atomic<ZepWindowFactory> sFactory{&MakeHeadless};
// Atomic, so that headless windows made on different threads still get different numbers.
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
    // The normal level key and unknown keys both give 0.
    default:
        return 0;
    }
}

void ZepSetWindowFactory(ZepWindowFactory factory) {
    // Null brings back the headless factory, so sFactory always holds something to call.
    sFactory = factory ? factory : &MakeHeadless;
}

std::unique_ptr<ZepWindow> ZepCreateWindow() {
    return sFactory.load()();
}

ZepHeadlessWindow::ZepHeadlessWindow() : fNumber(sNextNumber++) {}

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
}

void ZepHeadlessWindow::popUpMenu(const std::vector<ZFMenuItem*>& items,
                                  const ZFPoint& windowPoint) {
    fLastMenu = items;
    fLastMenuPoint = windowPoint;
    ++fMenusShown;
}

void ZepHeadlessWindow::close() {
    // The links are dropped, but the recorded levels, alphas and counts stay readable.
    fVisible = false;
    fClosed = true;
    fWindow = nullptr;
    fRootView = nullptr;
}
