// The native node of an image button: it keeps the button's frame and tool
// tip; the window routes the pointer to the button itself and the button
// draws through the window's drawing pass.
#pragma once

#include "ZepView.h"

class ZFImageButton;

class ZepImageButtonView : public ZepView {
public:
    explicit ZepImageButtonView(ZFImageButton* button);
    ZFImageButton* imageButton() const;
};
