// Stand-ins for what surrounds a view in the running engine: a script owner
// with a compatibility word, a window that records what it is told, and a
// native view that records its calls; and a view that paints its bounds in
// one colour.
#pragma once

#include <string>
#include <vector>

#include "ZFGraphicsContext.h"
#include "ZFView.h"

struct FakeOwner : ZFViewOwner {
    explicit FakeOwner(uint32_t flags, const char* name = "owner") : fFlags(flags), fName(name) {}
    uint32_t GetCompatibilityFlags() const override { return fFlags; }
    int32_t GetDefaultTrackingMode() const override { return 0; }
    ZFString GetOwnerName() const override { return ZFString(fName.c_str()); }
    void SubviewsChanged() override { ++subviewsChanged; }
    void SiblingLinksChanged() override { ++siblingLinks; }
    void ChildLinksChanged() override { ++childLinks; }

    uint32_t fFlags;
    std::string fName;
    int subviewsChanged = 0;
    int siblingLinks = 0;
    int childLinks = 0;
};

struct FakeWindow : ZFViewWindow {
    void ForgetView(ZFView* view) override { forgotten.push_back(view); }
    void SetNeedsDisplay() override { ++needsDisplay; }
    void UpdateIfNeeded(bool) override { ++updates; }
    bool GetCompatibilityFlags(uint32_t& flags) const override {
        flags = fFlags;
        return fIsWidgetWindow;
    }

    std::vector<ZFView*> forgotten;
    int needsDisplay = 0;
    int updates = 0;
    bool fIsWidgetWindow = false;
    uint32_t fFlags = 0;
};

class Swatch : public ZFView {
public:
    explicit Swatch(const ZFColor& color) : fColor(color) {}
    ZFString GetTypeName() const override { return ZFString("Swatch"); }

protected:
    void Draw(ZFGraphicsContext& context) override {
        context.SetFillColor(fColor);
        context.FillRect(ZFRect(0, 0, GetWidth(), GetHeight()));
    }

private:
    ZFColor fColor;
};

struct FakeNativeView : ZFNativeView {
    explicit FakeNativeView(std::vector<std::string>* log) : fLog(log) {}
    void SetHidden(bool hidden) override { fLog->push_back(hidden ? "hide" : "show"); }
    void SetToolTip(const ZFString& text) override {
        fLog->push_back(std::string("tip:") + text.c_str());
    }
    std::vector<std::string>* fLog;
};

// A view that accepts subviews.
inline ZRK::SmartPtr<ZFView> MakeContainer(ZFViewOwner* owner = nullptr) {
    auto v = ZRK::SmartPtr<ZFView>(owner ? new ZFView(owner) : new ZFView());
    v->SetAcceptsSubviews(true);
    return v;
}

inline ZRK::SmartPtr<ZFView> MakeView(ZFViewOwner* owner = nullptr) {
    return ZRK::SmartPtr<ZFView>(owner ? new ZFView(owner) : new ZFView());
}

// The children of a view bottom to top, as the indexes of views in `order`.
inline std::vector<int> ChildOrder(ZFView* parent,
                                   const std::vector<ZRK::SmartPtr<ZFView>>& order) {
    std::vector<int> out;
    for (ZFView* c = parent->GetFirstChild(); c; c = c->GetNextSibling()) {
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i].get() == c)
                out.push_back(static_cast<int>(i));
        }
    }
    return out;
}
