// ZFTextArea: the editable text field of a widget. The editing itself is the
// native editor's (ZepTextAreaView); the text area keeps it in step with the
// view tree (frame, opacity, visibility, colours, font, alignment), measures
// the text for its natural size and turns the editor's focus and key events
// into the owner's script handlers.
#pragma once

#include <cstdint>
#include <memory>

#include "ZFFont.h"
#include "ZFView.h"

class ZepTextAreaView;

class ZFTextArea : public ZFView {
public:
    explicit ZFTextArea(ZFViewOwner* owner);
    ZFTextArea();
    ~ZFTextArea() override;

    // The editor's text; SetText does nothing when it already shows the text.
    ZFString GetText() const;
    void SetText(const ZFString& text);

    void SetSelection(int32_t start, int32_t end);
    ZFString GetSelection() const;
    void ReplaceSelection(const ZFString& text);
    void Focus();
    void Blur();
    bool HasFocus() const { return fHasFocus; }

    void SetColumns(int32_t columns);
    int32_t GetColumns() const { return fColumns; }
    void SetLines(int32_t lines);
    int32_t GetLines() const { return fLines; }
    int32_t GetVisibleLines() const { return fVisibleLines; }
    void SetSecure(bool secure);
    bool IsSecure() const { return fSecure; }
    void SetSpellcheck(bool spellcheck);
    bool GetSpellcheck() const { return fSpellcheck; }
    void SetScrollbar(bool scrollbar);
    bool GetScrollbar() const { return fScrollbar; }
    void SetHandleLinks(bool handle);
    bool GetHandleLinks() const { return fHandleLinks; }
    void SetEditable(bool editable);
    bool IsEditable() const { return fEditable; }
    // Refuses the change being typed; for an "onKeyPress" handler.
    void SetRejectKeyPress();

    void SetColor(const ZFColor& color);
    void SetBackgroundColor(const ZFColor& color);
    void SetFontFamily(const ZFString& families);
    void SetFontSize(int32_t size);
    void SetFontStyle(const ZFString& words);
    ZFColor GetTextColor();
    ZFColor GetTextBackgroundColor();
    uint32_t GetTextFontStyle();
    int32_t GetTextFontSize() const { return ZFView::GetFontSize(); }
    ZFString GetTextFontFamily() const;

    // The size of the text (or of the columns sample) laid out within the
    // width limit (-1 for none).
    ZFSize MeasureText(float limit);
    void EnsureFont();
    void ApplyColors();
    ZepTextAreaView* GetNativeTextArea() const { return fNativeTextArea.get(); }
    int32_t GetLineHeight() const { return fLineHeight; }

    virtual bool HasMarkedText();
    virtual void OnKeyPress(ZFEvent& event);
    virtual void OnKeyDown(ZFEvent& event);
    virtual void OnKeyUp(ZFEvent& event);
    virtual void OnGainFocus();
    virtual void OnLoseFocus();

    void BecomeFocus();
    void ResignFocus();

    // ZFView.
    ZFRect GetNativeFrame() override;
    ZFSize GetNaturalSize() override;
    bool WantsMouse() override;
    bool HasWheelHandler() override;
    bool WantsDrags() override { return true; }
    bool HitTest(float x, float y) override;
    ZFString GetTypeName() const override { return ZFString("TextArea"); }
    bool SetCursor(float x, float y) override;
    // Whole bounds when the editor asked for a redraw since the last call.
    ZFRect GetEditorDirtyRect();

protected:
    void MouseDown(ZFEvent& event) override;
    void MouseDragged(ZFEvent& event) override;
    void WindowChanged(ZFViewWindow* oldWindow) override;
    void ApplyStyleProperty(const ZFString& name, const ZFStyleValue& oldValue,
                            const ZFStyleValue& newValue) override;
    void FrameChanged(const ZFRect& oldFrame) override;
    ZFSize GetContentSize() override;
    void Draw(ZFGraphicsContext& context) override;
    void OpacityChanged(int32_t oldOpacity) override;
    void VisibilityChanged(bool visible) override;
    void DeferredUpdate() override;
    void NativeFrameChanged() override;

private:
    class Editor;
    void Init();
    void RunOwnerHandler(const char* name);
    void RedrawAfterPress(const ZFEvent& event);
    void PlaceNative();

    bool fColorCached = false;
    bool fBgColorCached = false;
    bool fColorApplied = false;
    bool fBgColorApplied = false;
    bool fFontStyleCached = false;
    bool fAlignmentApplied = false;
    ZFColor fColor{255, 0, 0, 0};
    ZFColor fBgColor{0, 255, 255, 255};
    uint16_t fFontStyle = 0;
    ZRK::SmartPtr<ZFFont> fFont;
    int32_t fLineHeight = 0;
    bool fFontValid = false;
    ZFString fText;
    bool fEditable = true;
    bool fScrollbar = true;
    bool fSecure = false;
    int32_t fColumns = -1;
    int32_t fLines = -1;
    int32_t fVisibleLines = -1;
    bool fHasFocus = false;
    std::unique_ptr<Editor> fEditor;
    std::unique_ptr<ZepTextAreaView> fNativeTextArea;
    bool fSpellcheck = false;
    bool fHandleLinks = false;
    bool fEditorDirty = false;
};
