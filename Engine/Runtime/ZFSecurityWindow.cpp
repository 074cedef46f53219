/*
 * Shows a modal question about a widget, with its picture, name, author, message, an optional
 * signature badge and one or two buttons, and returns which button was chosen.
 * ZepShowSecurityWindow builds the window, runs it and closes it. Build lays the views out from
 * top to bottom, each position depending on frames measured before it, then stretches the
 * background to the final height. If the package names no picture of its own, one is requested by
 * the widget's MD5 and replaces the generic picture when it arrives while the window is still
 * running.
 */
#include "ZFSecurityWindow.h"

#include "ZFDisplay.h"
#include "ZFFileUtils.h"
#include "ZFImage.h"
#include "ZFImageButton.h"
#include "ZFImageView.h"
#include "ZFStyle.h"
#include "ZFTextView.h"
#include "ZFWebRequest.h"
#include "ZFWidget.h"
#include "ZepLocalizedStrings.h"
#include "ZepWebServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The picture box; larger pictures are fitted into it.
constexpr int kPictureSize = 150;
// Pictures come from packages and from the network: larger files are not
// decoded.
constexpr unsigned long kMaxPictureBytes = 2ul * 1024 * 1024;

// The window running modally now; a download that completes finds it gone.
ZFSecurityWindow* sRunning = nullptr;

const ZFColor kWhite(255, 255, 255, 255);

ZFShadow TextShadow() {
    ZFShadow shadow;
    shadow.kind = 1;
    shadow.offset = ZFPoint(0, -1);
    shadow.color = ZFColor(255, 0, 0, 0);
    shadow.opacity = 191;
    return shadow;
}

ZRK::SmartPtr<ZFImageView> Picture(const ZRK::SmartPtr<ZFImage>& image, float x, float y) {
    auto view = ZRK::SmartPtr<ZFImageView>(new ZFImageView(nullptr));
    // Without an image the view is still made, just empty, so a missing resource does not stop the
    // layout.
    if (image)
        view->SetImage(image, false);
    view->SetPosition(ZFPoint(x, y));
    return view;
}

// A text line, or with `width` a block that wraps at it.
ZRK::SmartPtr<ZFTextView> Text(const ZFString& text, bool bold, int32_t size, float x, float y,
                               float width = 0) {
    auto view = ZRK::SmartPtr<ZFTextView>(new ZFTextView());
    // Placed by its top-left corner, not by its first baseline.
    view->SetAnchorStyle(ZFTextView::kAnchorTopLeft);
    view->SetText(text);
    view->SetFontFamily(ZFString("Arial"));
    if (bold)
        view->SetFontStyle(ZFString("bold"));
    view->SetFontSize(size);
    view->SetColor(kWhite);
    view->SetShadow(TextShadow());
    if (width > 0) {
        view->SetWrap(true);
        view->SetWidth(width);
    }
    view->SetPosition(ZFPoint(x, y));
    return view;
}

// This and Right read the frame as last laid out, so Build calls LayoutTree after adding or
// filling views and before measuring them.
float Bottom(ZFView* view) {
    ZFRect frame = view->GetFrame();
    return frame.origin.y + frame.size.height;
}

float Right(ZFView* view) {
    ZFRect frame = view->GetFrame();
    return frame.origin.x + frame.size.width;
}

// The package's own security picture: a path inside the package, never a
// web address or an absolute path. Null when there is none.
bool PackagePicturePath(const ZRK::SmartPtr<ZFWidget>& widget, ZFString& path) {
    if (!widget)
        return false;
    // `path` is filled even when the answer is false; use it only after true.
    path = widget->GetSecurityImagePath();
    return !path.empty() && !path.starts_with(ZFString("http:")) &&
           !path.starts_with(ZFString("https:")) && !ZFPath(path).is_complete();
}

// Scales the longer side to 150 and keeps the proportions; smaller pictures are not enlarged. 300
// by 200 has ratio 1.5 and becomes 150 by 100; 100 by 400 has ratio 0.25 and becomes 37 by 150.
ZRK::SmartPtr<ZFImage> FitPicture(const ZRK::SmartPtr<ZFImage>& image) {
    int width = image->GetWidth();
    int height = image->GetHeight();
    if (width <= kPictureSize && height <= kPictureSize)
        return image;
    float ratio = static_cast<float>(width) / static_cast<float>(height);
    int newWidth = kPictureSize;
    int newHeight = kPictureSize;
    if (ratio > 1)
        newHeight = static_cast<int>(std::floor(kPictureSize / static_cast<double>(ratio)));
    else
        newWidth = static_cast<int>(std::floor(static_cast<double>(ratio) * kPictureSize));
    // A very flat picture can round down to nothing: 4096 by 10 gives a height of 0, which is
    // raised to 1. If resizing fails, the picture is used at its own size.
    ZRK::SmartPtr<ZFImage> resized =
        image->CreateResized(newWidth > 0 ? newWidth : 1, newHeight > 0 ? newHeight : 1);
    return resized ? resized : image;
}

// The pixel size a PNG or JPEG header announces; false for other bytes.
bool AnnouncedSize(const ZFBuffer& bytes, unsigned long& width, unsigned long& height) {
    // Read as unsigned bytes, since a signed char would not compare equal to 0xFF and would spoil
    // the shifts.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.GetBytes());
    const unsigned long n = bytes.GetLength();
    // The first chunk of a PNG holds width and height as big-endian 32-bit numbers at bytes 16 and
    // 20, hence the 24 bytes needed. The bytes 00 00 01 2C mean 300.
    if (n >= 24 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) {
        width = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
        height = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
        return true;
    }
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    // JPEG: walk the segments to the first frame header.
    unsigned long at = 2;
    // The furthest byte read below is at + 8, which this bound keeps inside the buffer.
    while (at + 9 < n) {
        if (b[at] != 0xFF)
            return false;
        unsigned char marker = b[at + 1];
        unsigned long length = (b[at + 2] << 8) | b[at + 3];
        // Markers C0 to CF start a frame, except C4, C8 and CC, which lie in the same range but
        // carry no picture size. The height comes before the width.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            height = (b[at + 5] << 8) | b[at + 6];
            width = (b[at + 7] << 8) | b[at + 8];
            return true;
        }
        // The length counts its own two bytes, so a smaller one is malformed.
        if (length < 2)
            return false;
        // Skips the two marker bytes and the segment: from 2, a segment of length 16 leads to 20.
        at += 2 + length;
    }
    return false;
}

// Decodes picture bytes unless they are too many or announce too many pixels
// a side; with `pngOrJpeg` only those two formats are decoded (what the
// dock-image service may send), told by the bytes themselves.
ZRK::SmartPtr<ZFImage> DecodePicture(const ZFBuffer& bytes, bool pngOrJpeg) {
    // The announced size is checked before decoding because a small file can unpack into a huge
    // picture. A side of exactly 4096 passes, 4097 does not. For package pictures in other formats
    // the size is not known here, so just the byte limit applies.
    constexpr unsigned long kMaxSide = 4096;
    if (bytes.GetLength() == 0 || bytes.GetLength() > kMaxPictureBytes)
        return nullptr;
    unsigned long width = 0, height = 0;
    bool known = AnnouncedSize(bytes, width, height);
    if ((pngOrJpeg && !known) || (known && (width > kMaxSide || height > kMaxSide)))
        return nullptr;
    return ZFImage::LoadData(static_cast<const char*>(bytes.GetBytes()), bytes.GetLength(),
                             ZFString());
}

// Runs as the download progresses and stops it once more than 2097152 bytes have come in, instead
// of finding out after the whole body is on disk.
void LimitDockImage(ZFWebRequest* request, void*) {
    // A body larger than any picture shown is not collected.
    if (request->GetBytesReceived() > static_cast<long>(kMaxPictureBytes))
        request->Cancel();
}

} // namespace

ZFSecurityWindow* ZFSecurityWindow::Build(const ZFString& message,
                                          const ZRK::SmartPtr<ZFWidget>& widget,
                                          const ZFString& firstButton, const ZFString& secondButton,
                                          const ZepSignatureBadge* badge) {
    // The line under the name reads "author - company" when both are known, otherwise whichever
    // one there is. Without a widget both lines stay empty.
    ZFString name, author;
    if (widget) {
        name = widget->GetWidgetName(true);
        ZFString who = widget->GetAuthor();
        ZFString company = widget->GetCompany();
        if (!who.empty() && !company.empty())
            author = who + ZFString(" - ") + company;
        else
            author = who.empty() ? company : who;
    }

    auto* window = new ZFSecurityWindow;
    window->CreateNativeWindow();
    window->SetWidth(static_cast<int32_t>(kLayoutWidth));

    // The background has three pieces: a top, a middle from y 75 that is stretched, and a base.
    // The base is put at 0 for now, as the window's height is known only after the texts and
    // buttons are placed.
    auto top = Picture(ZFImage::LoadResource(ZFString("firstRunTop")), 39, 25);
    auto middle = Picture(ZFImage::LoadResource(ZFString("firstRunMid")), 39, 75);
    auto base = Picture(ZFImage::LoadResource(ZFString("firstRunBase")), 39, 0);
    for (const auto& view : {top, middle, base})
        window->AddView(view.get());

    // The widget's picture, centred on its point.
    ZFString picturePath;
    ZRK::SmartPtr<ZFImage> picture;
    // A package that names a picture settles the matter: if that picture cannot be loaded or
    // decoded, the missing-image picture is shown and nothing is downloaded. The generic picture
    // is only a placeholder until the download arrives.
    bool fetch = true;
    if (PackagePicturePath(widget, picturePath)) {
        fetch = false;
        ZFBuffer bytes;
        if (widget->LoadBinaryFile(picturePath, bytes))
            picture = DecodePicture(bytes, false);
        picture = picture ? FitPicture(picture) : ZFImage::GetMissingImage();
    } else {
        picture = ZFImage::LoadResource(ZFString("generic"));
    }
    auto pictureView = Picture(picture, 75, 75);
    pictureView->SetHAlign(ZFView::kAlignCenter);
    pictureView->SetVAlign(ZFView::kAlignCenter);
    window->AddView(pictureView.get());
    // The window keeps its own reference because SetDockImage needs the view after the local smart
    // pointer is gone; the destructor gives it back.
    window->fPicture = pictureView.get();
    window->fPicture->Retain();

    // With no author line below it, the name sits 8 lower.
    auto nameView = Text(name, true, 16, 155, author.empty() ? 58 : 50);
    auto authorView = Text(author, true, 12, 155, 63);
    auto messageView = Text(message, true, 12, 150, 84, 330);
    for (const auto& view : {nameView, authorView, messageView})
        window->AddView(view.get());
    // The message wraps at 330, so its height, and with it the place of all that follows, is known
    // only after this layout.
    window->GetRootView()->LayoutTree();
    ZFView* last = messageView.get();

    // With no badge, or one of kind kNone, the buttons follow the message directly. A kind that is
    // neither certified nor unverified is shown as invalid.
    if (badge && badge->kind != ZepSignatureBadge::kNone) {
        const char* image = badge->kind == ZepSignatureBadge::kCertified    ? "Certified"
                            : badge->kind == ZepSignatureBadge::kUnverified ? "Signed"
                                                                            : "SignatureInvalid";
        const char* state = badge->kind == ZepSignatureBadge::kCertified    ? "security_verified"
                            : badge->kind == ZepSignatureBadge::kUnverified ? "security_unverified"
                                                                            : "security_invalid";
        auto badgeView =
            Picture(ZFImage::LoadResource(ZFString(image)), 155, Bottom(messageView.get()) + 10);
        window->AddView(badgeView.get());
        window->GetRootView()->LayoutTree();
        // Signer and meaning stand to the right of the badge picture, so they need its measured
        // width; the detail text goes below it and becomes the lowest view.
        float right = Right(badgeView.get()) + 5;
        float badgeTop = badgeView->GetFrame().origin.y;
        auto signer = Text(badge->signer, true, 12, right, badgeTop + 18);
        auto meaning =
            Text(ZepGetLocalizedString(ZFString(state)), false, 12, right, badgeTop + 32);
        auto detail = Text(badge->detail, true, 12, 150, Bottom(badgeView.get()) + 5, 325);
        for (const auto& view : {signer, meaning, detail})
            window->AddView(view.get());
        window->GetRootView()->LayoutTree();
        last = detail.get();
    }

    // `last` is the message or the badge's detail text, whichever was placed lowest.
    float buttonY = Bottom(last) + 15;
    ZFImageButton* first =
        window->MakeButton(firstButton, kLayoutWidth - 19, buttonY, &ZFSecurityWindow::ChooseFirst);
    ZFImageButton* lastButton = first;
    window->GetRootView()->LayoutTree();
    // Buttons are placed by their right edge. The second one ends 15 to the left of where the
    // first begins, which is why the first must be laid out before this.
    if (!secondButton.empty()) {
        lastButton = window->MakeButton(secondButton, first->GetFrame().origin.x - 15, buttonY,
                                        &ZFSecurityWindow::ChooseSecond);
        window->GetRootView()->LayoutTree();
    }

    // The 25 below the buttons is cut to whole pixels: a button ending at 200.5 gives 225. With a
    // base 50 high, the base goes to 175 and the middle gets 225 - 50 - 75 = 100, so it ends
    // exactly where the base starts. The lower bound of 0 covers a window too short for any
    // middle.
    float total = std::trunc(Bottom(lastButton) + 15 + 10);
    window->SetHeight(static_cast<int32_t>(total));
    float baseHeight = base->GetNaturalSize().height;
    base->SetPosition(ZFPoint(39, total - baseHeight));
    middle->SetHeight(std::max(0.0f, total - baseHeight - 75));
    window->GetRootView()->LayoutTree();
    // Started last, when the picture view that the response will fill exists and is laid out.
    if (fetch)
        window->FetchDockImage(widget);
    return window;
}

// Returns a raw pointer, as fButtons stores one: the local smart pointer ends here, so both rely
// on the window's view tree keeping the button. `x` is the right edge, because of the end
// alignment.
ZFImageButton* ZFSecurityWindow::MakeButton(const ZFString& title, float x, float y,
                                            ZFImageButton::ClickCallback action) {
    auto button = ZRK::SmartPtr<ZFImageButton>(new ZFImageButton());
    auto resource = [](const char* name) { return ZFImage::LoadResource(ZFString(name)); };
    button->SetNormalImages(resource("normalButtonLeft"), resource("normalButtonFill"),
                            resource("normalButtonRight"));
    button->SetPressedImages(resource("pressedButtonLeft"), resource("pressedButtonFill"),
                             resource("pressedButtonRight"));
    ZFStyle* style = button->GetStyle();
    style->SetProperty(ZFString("color"), ZFStyleValue(kWhite));
    style->SetProperty(ZFString("-zep-shadow-color"), ZFStyleValue(ZFColor(191, 0, 0, 0)));
    style->SetProperty(
        ZFString("-zep-shadow-offset"),
        ZFStyleValue(std::vector<ZFStyleValue>{ZFStyleValue(0, ZFStyleQuantity::kPx),
                                               ZFStyleValue(-1, ZFStyleQuantity::kPx)}));
    style->SetProperty(ZFString("font-weight"),
                       ZFStyleValue(ZFStyleValue::kIdentifier, ZFString("bold")));
    button->SetTitle(title);
    button->SetHAlign(ZFView::kAlignEnd);
    button->SetPosition(ZFPoint(x, y));
    // The window itself is the callback data; ChooseFirst and ChooseSecond cast it back.
    button->SetClickCallback(action, this);
    AddView(button.get());
    fButtons.push_back(button.get());
    return button.get();
}

// The result is stored before the modal loop is stopped, because ZepShowSecurityWindow reads it as
// soon as RunModal returns.
void ZFSecurityWindow::ChooseFirst(ZFImageButton*, void* data) {
    static_cast<ZFSecurityWindow*>(data)->fResult = 1;
    ZFWindow::StopModal();
}

void ZFSecurityWindow::ChooseSecond(ZFImageButton*, void* data) {
    static_cast<ZFSecurityWindow*>(data)->fResult = 2;
    ZFWindow::StopModal();
}

// Without an MD5 or a temporary file name there is no request and the generic picture stays.
void ZFSecurityWindow::FetchDockImage(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return;
    ZFString md5 = widget->GetMD5();
    ZFString file = ZepGetNewTempFilePath();
    if (md5.empty() || file.empty())
        return;
    auto* request = new ZFWebRequest;
    request->SetURL(ZepDockImageURL(md5));
    request->SetOutputFile(file);
    request->SetProgressCallback(&LimitDockImage);
    // The window owns this request by hand: it is released either in OnDockImageResponse or in
    // CancelDockImage. It is noted before sending, so that the response can be matched with it.
    fRequest = request;
    request->SendAsync(&ZFSecurityWindow::OnDockImageResponse, this);
}

void ZFSecurityWindow::OnDockImageResponse(ZFWebRequest* request, void* data) {
    auto* window = static_cast<ZFSecurityWindow*>(data);
    ZFString file = request->GetOutputFile();
    // The comparison with sRunning comes first and does not touch the window, which may already be
    // destroyed; only then is fRequest read. A response that no longer belongs to the running
    // window just deletes its file and releases nothing, since CancelDockImage does that for
    // requests it gave up.
    if (sRunning != window || window->fRequest != request) {
        ZepDeleteFile(file);
        return;
    }
    // Needs both status 200 and a content type that ZepDockImageExtension knows; otherwise the
    // picture shown stays.
    if (request->GetStatus() == 200 &&
        !ZepDockImageExtension(request->GetResponseHeader(ZFString("Content-type"))).empty())
        window->SetDockImage(file);
    ZepDeleteFile(file);
    window->fRequest = nullptr;
    request->Release();
}

// Decodes by the bytes, not by the content type, and deletes the file before looking at the
// outcome, so a failed picture leaves nothing behind.
void ZFSecurityWindow::SetDockImage(const ZFString& path) {
    ZFBuffer bytes;
    ZRK::SmartPtr<ZFImage> image;
    if (ZepReadBinaryFile(path, bytes))
        image = DecodePicture(bytes, true);
    ZepDeleteFile(path);
    if (!image || !fPicture)
        return;
    fPicture->SetImage(FitPicture(image), false);
    fPicture->SetNeedsDisplay(true);
    // The new picture may differ in size from the generic one, so the centred view must be placed
    // again.
    GetRootView()->LayoutTree();
}

void ZFSecurityWindow::CancelDockImage() {
    if (!fRequest)
        return;
    ZFWebRequest* request = fRequest;
    // Cleared before cancelling, so that a response callback made during Cancel finds no match and
    // does not release the request a second time. The file name is read before the release below,
    // which may destroy the request.
    fRequest = nullptr;
    request->Cancel();
    ZepDeleteFile(request->GetOutputFile());
    request->Release();
}

ZFSecurityWindow::~ZFSecurityWindow() {
    // The request goes first, as its callback data is this window.
    CancelDockImage();
    if (fPicture)
        fPicture->Release();
    fPicture = nullptr;
}

int ZepShowSecurityWindow(const ZFString& message, const ZRK::SmartPtr<ZFWidget>& widget,
                          const ZFString& firstButton, const ZFString& secondButton,
                          const ZepSignatureBadge* badge) {
    ZFSecurityWindow* window =
        ZFSecurityWindow::Build(message, widget, firstButton, secondButton, badge);
    window->CenterOnDisplay(window->GetDisplay());
    window->Update();
    window->SetVisibility(ZFWindow::kShow);
    window->SetDraggable(true);
    // Responses are accepted only between this line and the reset after RunModal.
    sRunning = window;
    window->RunModal();
    sRunning = nullptr;
    // Read before closing; the window is not touched after HideAndClose.
    int result = window->GetResult();
    window->HideAndClose();
    return result;
}
