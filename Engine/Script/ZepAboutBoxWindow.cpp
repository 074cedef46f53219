/*
 * Copies the picture paths and text lines of an about-box description, in their order, into the
 * lists that the window class takes, and returns the window it creates.
 */
#include "ZepAboutBoxWindow.h"

ZFAboutBoxWindow* ZepCreateAboutBox(const ZepObjAboutBox& about, ZepAboutPathResolver resolve,
                                    void* context) {
    std::vector<ZFString> pictures;
    // Without a resolver each path is passed on unchanged; with one, context is handed through
    // untouched.
    for (size_t i = 0; i < about.GetImageCount(); ++i)
        pictures.push_back(resolve ? resolve(about.GetImage(i), context) : about.GetImage(i));
    std::vector<ZFAboutBoxText> lines;
    for (size_t i = 0; i < about.GetTextCount(); ++i) {
        ZepAboutText text = about.GetText(i);
        ZFAboutBoxText line;
        line.text = text.data;
        line.url = text.url;
        line.font = text.font;
        line.style = text.style;
        line.size = text.size;
        line.x = static_cast<float>(text.hOffset);
        line.y = static_cast<float>(text.vOffset);
        line.color = text.colour;
        line.shadow = text.shadow;
        lines.push_back(line);
    }
    return ZFAboutBoxWindow::Create(pictures, lines);
}
