// The in-memory form of a widget's about box: the images and text lines that
// the description loader reads from its about-box element and the about-box
// window shows.
#pragma once

#include <vector>

#include "ZFGeometry.h"
#include "ZFString.h"
#include "ZRKRetainable.h"
#include "ZepJSShadow.h"

// One text line of the about box.
struct ZepAboutText {
    ZFString data;
    ZFString url; // opened when the line is clicked
    ZFString font;
    ZFString style;
    int32_t size = 0;
    int32_t hOffset = 0;
    int32_t vOffset = 0;
    ZFColor colour{255, 0, 0, 0};
    ZFShadow shadow = ZepEmptyShadow();
};

class ZepObjAboutBox : public ZRK::Retainable {
public:
    ZepObjAboutBox() = default;

    void AddImage(const ZFString& path) { fImages.push_back(path); }
    void AddText(const ZepAboutText& text) { fTexts.push_back(text); }
    size_t GetImageCount() const { return fImages.size(); }
    size_t GetTextCount() const { return fTexts.size(); }
    // index < count.
    ZFString GetImage(size_t index) const { return fImages.at(index); }
    ZepAboutText GetText(size_t index) const { return fTexts.at(index); }

private:
    std::vector<ZFString> fImages;
    std::vector<ZepAboutText> fTexts;
};
