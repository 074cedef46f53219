// ZFContainerView: a view that holds subviews and draws nothing of its own.
// A window's root view is one.
#pragma once

#include "ZFView.h"

class ZFContainerView : public ZFView {
public:
    ZFContainerView() { SetAcceptsSubviews(true); }
    explicit ZFContainerView(ZFViewOwner* owner) : ZFView(owner) { SetAcceptsSubviews(true); }

    ZFString GetTypeName() const override { return ZFString("Container"); }
};
