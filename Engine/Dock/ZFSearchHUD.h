// ZFSearchHUD: the dock's search box, a small floating window with one text
// field, a search button and a close box. Return in the field or the search
// button opens a web search for the text in the user's browser and closes
// the box; an empty field only beeps. At most one box is open at a time.
//
// ZFSearchField: the box's one-line field. While it is empty and has not the
// keyboard it shows a grey prompt, drawn over the editor's own picture.
//
// Main thread only.
#pragma once

#include "ZFFont.h"
#include "ZFTextArea.h"
#include "ZFWindow.h"

class ZFDisplay;
class ZFImageView;
class ZFWindowGroup;

class ZFSearchField : public ZFTextArea {
public:
    ZFSearchField();
    ~ZFSearchField() override;

    void SetShowingPrompt(bool showing);
    bool IsShowingPrompt() const { return fShowingPrompt; }
    const ZFString& GetPromptText() const { return fPromptText; }

    void OnKeyPress(ZFEvent& event) override;
    void OnGainFocus() override;
    void OnLoseFocus() override;

protected:
    void Draw(ZFGraphicsContext& context) override;

private:
    ZRK::SmartPtr<ZFFont> fPromptFont;
    ZFString fPromptText;
    bool fShowingPrompt = false;
    bool fCommandPending = false; // the field's command waits for the next turn of the loop
    friend class ZFSearchFieldCommand;
};

class ZFSearchHUD : public ZFWindow {
public:
    static constexpr int32_t kFindCommand = 0x66696E64;  // "find"
    static constexpr int32_t kCloseCommand = 0x636C6F73; // "clos"

    // Opens the box, or brings the open one to the front. Without a display
    // the box goes on the main display.
    static void Show(const ZRK::SmartPtr<ZFDisplay>& display,
                     const ZRK::SmartPtr<ZFWindowGroup>& group);
    // The open box, or null.
    static ZFSearchHUD* GetOpen();
    // The address searched when the support settings name none; the text
    // is appended to it.
    static ZFString GetDefaultSearchURL();
    // The address for a search text: the "search_hud_url" setting (or the
    // default) followed by the text's escaped UTF-8 bytes.
    static ZFString MakeSearchURL(const ZFString& text);

    void HandleCommand(int32_t command, uint32_t modifiers) override;
    // Hides the box and closes it; it is deleted on the next turn of the
    // main loop.
    void Close();
    bool IsClosing() const { return fClosing; }

    ZFSearchField* GetField() const { return fField; }
    ZFImageView* GetFocusImage() const { return fFocusImage; }

protected:
    ~ZFSearchHUD() override;
    void HandleGainFocus() override;
    void HandleLoseFocus() override;

private:
    ZFSearchHUD() = default;
    void Build();
    void Search();

    ZFSearchField* fField = nullptr;    // one reference
    ZFImageView* fFocusImage = nullptr; // one reference
    bool fClosing = false;
};
