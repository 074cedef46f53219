/*
 * Ties a view to one image button, whose constructor parameter type supports the later downcast.
 */
#include "ZepImageButtonView.h"

#include "ZFImageButton.h"

ZepImageButtonView::ZepImageButtonView(ZFImageButton* button) : ZepView(button) {
    fMyBounds = ZFRect(0, 0, 1, 1);
}

ZFImageButton* ZepImageButtonView::imageButton() const {
    return static_cast<ZFImageButton*>(getZFViewObject());
}
