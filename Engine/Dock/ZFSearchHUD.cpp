/*
 * Runs a small floating search window from opening to deletion. Show builds the box or raises the
 * one already open; its field and buttons send commands to HandleCommand, which leads to Search
 * and Close. Return in the field and the final deletion go through actions posted to the engine,
 * so that neither the editor nor the window goes away while its own event handling is still
 * running. sOpenBox names the open box and is cleared as soon as closing begins.
 */
#include "ZFSearchHUD.h"

#include "ZFDisplay.h"
#include "ZFEngine.h"
#include "ZFEvent.h"
#include "ZFGraphicsContext.h"
#include "ZFImage.h"
#include "ZFImageButton.h"
#include "ZFImageView.h"
#include "ZepLocalizedStrings.h"
#include "ZepPlatformPaths.h"
#include "ZepShellServices.h"
#include "ZepSupport.h"
#include "ZepUtils.h"

#include <strings.h>

namespace {

// Holds no reference. Close clears it, and so does the destructor for a box that goes without
// Close.
ZFSearchHUD* sOpenBox = nullptr;

// The search service's partner code and parameters; a configured address
// must likewise end with the search-text parameter.
constexpr char kDefaultSearchURL[] = "http://search.pelmo.com/search?fr=tessellar&ei=UTF-8&p=";

constexpr int kReturnKeyCode = 36;

ZFString L(const char* key) {
    return ZepGetLocalizedString(ZFString(key));
}

ZFString Picture(const char* name) {
    return (ZepGetApplicationResourcesDirectory() / ZFPath("SearchHUD") / ZFPath(name))
        .native_string();
}

ZRK::SmartPtr<ZFImageView> MakeImageView(const char* name) {
    auto view = ZRK::SmartPtr<ZFImageView>(new ZFImageView(nullptr));
    // A picture that cannot be loaded leaves an empty view, never a null one, so Build can use the
    // result unchecked.
    if (auto image = ZFImage::LoadFile(Picture(name)))
        view->SetImage(image, false);
    return view;
}

// Only web addresses leave the box: the setting comes from a file the user
// or a server may have changed.
bool IsWebAddress(const ZFString& url) {
    const char* text = url.c_str();
    // Schemes are compared without regard to case, and the slashes are part of the match.
    return strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0;
}

} // namespace

// Sends the field's command once the editor has finished with the key: the
// command may close the box, and the editor must not be torn down under its
// own key handler.
class ZFSearchFieldCommand : public ZFAction {
public:
    // Holds a reference, so the field outlives its box if the box goes before the action runs.
    explicit ZFSearchFieldCommand(ZFSearchField* field)
        : fField(ZRK::SmartPtr<ZFSearchField>::make_ref(field)) {}
    void Run() override {
        // Reset first, so that a later Return can post a new command even if this one is not sent.
        fField->fCommandPending = false;
        // A field already taken out of its window has nobody to send the command to.
        if (fField->GetWindow())
            fField->SendCommand(0);
    }

private:
    ZRK::SmartPtr<ZFSearchField> fField;
};

// The field ---------------------------------------------------------------------------

ZFSearchField::ZFSearchField() {
    fPromptFont = ZFFont::Create({ZFString("Arial")}, ZFFont::kItalic, 12);
    fPromptText = L("search_field_default");
    SetShowingPrompt(true);
}

ZFSearchField::~ZFSearchField() = default;

// Empties the text in both directions: the prompt is only drawn and never becomes text, so GetText
// cannot return it and Search sees an empty field. Typed text would be lost, hence the tests in
// the two focus handlers.
void ZFSearchField::SetShowingPrompt(bool showing) {
    fShowingPrompt = showing;
    SetText(ZFString());
    SetNeedsDisplay(true);
}

void ZFSearchField::OnGainFocus() {
    if (fShowingPrompt)
        SetShowingPrompt(false);
    ZFTextArea::OnGainFocus();
}

void ZFSearchField::OnLoseFocus() {
    // Text the user has typed stays when the focus moves elsewhere.
    if (GetText().empty())
        SetShowingPrompt(true);
    ZFTextArea::OnLoseFocus();
}

void ZFSearchField::OnKeyPress(ZFEvent& event) {
    // Return searches instead of breaking the line; the keypad's Enter has
    // another code and is typed as usual.
    if (!HasMarkedText() && event.fCode == kReturnKeyCode) {
        // Marked text is an input method's unfinished composition; while there is some, Return
        // goes to the editor below instead of searching.
        SetRejectKeyPress();
        // A held or repeated Return posts one command, not one for each key event.
        if (!fCommandPending) {
            fCommandPending = true;
            ZFEngine::Get()->PostAction(ZRK::SmartPtr<ZFAction>(new ZFSearchFieldCommand(this)));
        }
        return;
    }
    ZFTextArea::OnKeyPress(event);
}

void ZFSearchField::Draw(ZFGraphicsContext& context) {
    ZFTextArea::Draw(context);
    if (!fShowingPrompt || !fPromptFont)
        return;
    // Over the editor's picture, which is empty while the prompt shows.
    ZFRect bounds = GetBounds();
    bounds.origin.x += 2;
    bounds.origin.y += 1;
    context.DrawText(fPromptText, bounds, fPromptFont, ZFColor(128, 0, 0, 0), ZFShadow(),
                     ZFGraphicsContext::kAlignLeft, kTextTruncateEnd);
}

// The box -----------------------------------------------------------------------------

ZFSearchHUD* ZFSearchHUD::GetOpen() {
    return sOpenBox;
}

ZFString ZFSearchHUD::GetDefaultSearchURL() {
    return ZFString(kDefaultSearchURL);
}

// Only the search text is escaped; the base is used as it stands. With the default base, "cats"
// gives an address ending in "p=cats".
ZFString ZFSearchHUD::MakeSearchURL(const ZFString& text) {
    ZFString base = ZepGetSupportString(ZFString("search_hud_url"));
    if (base.empty())
        base = GetDefaultSearchURL();
    ZFString escaped = text;
    escaped.encode_url();
    return base + escaped;
}

void ZFSearchHUD::Show(const ZRK::SmartPtr<ZFDisplay>& display,
                       const ZRK::SmartPtr<ZFWindowGroup>& group) {
    if (sOpenBox) {
        sOpenBox->MakeKeyAndOrderFront();
        return;
    }
    auto* box = new ZFSearchHUD;
    // Recorded before the box is built, so GetOpen already finds it during the calls below.
    sOpenBox = box;
    box->CreateNativeWindow();
    if (group)
        box->SetWindowGroup(group);
    box->Build();
    // Centring needs the size that Build takes from the background picture.
    box->CenterOnDisplay(display ? display : ZFDisplay::GetMain());
    box->SetFloating(true);
    box->SetDraggable(false);
    box->Focus();
    ZFEngine::Get()->PlayDockSound(ZFString("search_hud_open.wav"));
    box->SetVisibility(kShow);
}

void ZFSearchHUD::Build() {
    ZFContainerView* root = GetRootView();
    auto background = MakeImageView("search_hud_bg.png");
    background->SetPosition(ZFPoint(0, 0));
    root->AddSubview(background.get());

    auto search = ZRK::SmartPtr<ZFImageButton>(new ZFImageButton());
    search->SetNormalImage(Picture("search_hud_submit_b_REST.png"));
    search->SetPressedImage(Picture("search_hud_submit_b_PRESSED.png"));
    search->SetPosition(ZFPoint(310, 36));
    search->SetCommand(kFindCommand);
    search->SetToolTip(L("search_button_tooltip"));
    root->AddSubview(search.get());

    auto close = ZRK::SmartPtr<ZFImageButton>(new ZFImageButton());
    close->SetNormalImage(Picture("search_hud_close_b_REST.png"));
    close->SetOverImage(ZFImage::LoadFile(Picture("search_hud_close_b_HOVER.png")));
    close->SetPressedImage(Picture("search_hud_close_b_PRESSED.png"));
    close->SetPosition(ZFPoint(369, 4));
    close->SetCommand(kCloseCommand);
    close->SetWholeRectHit(true);
    root->AddSubview(close.get());

    // The reference that comes with new is kept in fField and given back by the destructor.
    fField = new ZFSearchField();
    fField->SetPosition(ZFPoint(89, 41));
    fField->SetWidth(212);
    fField->SetLines(1);
    fField->SetScrollbar(false);
    // The same command as the search button, so Return and a click take one path through
    // HandleCommand.
    fField->SetCommand(kFindCommand);
    root->AddSubview(fField);

    auto focus = MakeImageView("search_hud_textbox_FOCUS.png");
    focus->SetPosition(ZFPoint(82, 32));
    focus->SetVisible(false);
    root->AddSubview(focus.get());
    fFocusImage = focus.get();
    // The local smart pointer gives up its reference when Build ends; this one belongs to
    // fFocusImage.
    fFocusImage->Retain();

    ZFSize size = background->GetNaturalSize();
    SetWidth(static_cast<int32_t>(size.width));
    SetHeight(static_cast<int32_t>(size.height));
    root->LayoutTree();
}

ZFSearchHUD::~ZFSearchHUD() {
    if (fField)
        fField->Release();
    if (fFocusImage)
        fFocusImage->Release();
    // A box being deleted after Close may find a newer box recorded here, which must stay.
    if (sOpenBox == this)
        sOpenBox = nullptr;
}

void ZFSearchHUD::HandleGainFocus() {
    if (fFocusImage)
        fFocusImage->SetVisible(true);
    if (fField)
        fField->Focus();
}

void ZFSearchHUD::HandleLoseFocus() {
    if (fFocusImage)
        fFocusImage->SetVisible(false);
}

void ZFSearchHUD::HandleCommand(int32_t command, uint32_t modifiers) {
    // Between Close and the deletion the box still exists and may receive another click.
    if (fClosing)
        return;
    switch (command) {
    case kFindCommand:
        Search();
        break;
    case kCloseCommand:
        Close();
        break;
    default:
        ZFWindow::HandleCommand(command, modifiers);
        break;
    }
}

void ZFSearchHUD::Search() {
    ZFString text = fField ? fField->GetText() : ZFString();
    // The box stays open so that the user can type something.
    if (text.empty()) {
        ZepGetShellServices()->Beep();
        return;
    }
    ZFString url = MakeSearchURL(text);
    // The text is added at the end, so the scheme tested here is that of the configured or default
    // address. The box closes whether or not the address passes.
    if (IsWebAddress(url))
        ZepGetShellServices()->OpenURL(url);
    else
        ZepLog("The search address is not a web address; nothing was opened");
    ZFEngine::Get()->PlayDockSound(ZFString("search_initiate.wav"));
    Close();
}

// The box goes once the event that closed it is done with it: a button's
// command arrives while the window is still routing the click.
class ZFSearchHUDDeletion : public ZFAction {
public:
    explicit ZFSearchHUDDeletion(ZFSearchHUD* box) : fBox(box) {}
    // The qualified call goes straight to the base class; ZFSearchHUD::Close would return at once
    // because fClosing is set.
    void Run() override { fBox->ZFWindow::Close(); }

private:
    ZFSearchHUD* fBox;
};

// fClosing lets the first call alone through, so a box never gets two deletions, the second of
// which would use a dead pointer.
void ZFSearchHUD::Close() {
    if (fClosing)
        return;
    fClosing = true;
    // From now on Show makes a new box with an empty field.
    if (sOpenBox == this)
        sOpenBox = nullptr;
    SetVisibility(kHide);
    if (ZFWindowGroup* group = GetWindowGroup())
        group->Remove(this);
    ZFEngine::Get()->PostAction(ZRK::SmartPtr<ZFAction>(new ZFSearchHUDDeletion(this)));
}
