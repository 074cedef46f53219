// The widget's own face for its tile: a "dock-item" description of images,
// texts and frames, laid out in the tile's picture area, rendered into a
// bitmap and shown through a transition. Pictures named by web addresses are
// fetched in the background so that a slow server never holds up the engine.
#include "ZFWidgetDockItemView.h"

#include "ZFCSSParser.h"
#include "ZFContainerView.h"
#include "ZFGraphicsContext.h"
#include "ZFImageView.h"
#include "ZFScrollView.h"
#include "ZFTextView.h"
#include "ZFWebRequest.h"
#include "ZFXMLNode.h"
#include "ZFXMLParser.h"
#include "ZepNodeValues.h"
#include "ZepTextValues.h"
#include "ZepUtils.h"

#include <glib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

namespace {

ZFWidgetDockItemView::LogReporter sLogReporter = nullptr;

// The test is case-sensitive and looks at the prefix only; a source with an upper-case scheme
// fails it and is handled as a file name. ApplyDescription and ImageForSource must share this
// test, or the build would look for pictures that were never fetched.
bool IsWebAddress(const ZFString& text) {
    return std::strncmp(text.c_str(), "http://", 7) == 0 ||
           std::strncmp(text.c_str(), "https://", 8) == 0;
}

// Letter case is ignored, so hOffset and hoffset are one name. The root element's name and the
// truncation and anchorStyle words are compared exactly instead.
bool NameIs(const ZFString& name, const char* expected) {
    return strcasecmp(name.c_str(), expected) == 0;
}

bool IsElement(const ZRK::SmartPtr<ZFXMLNode>& node) {
    return node && node->GetNodeType() == ZFXMLNode::kElementNode;
}

// An attribute of the element whatever the case of its name; null when none.
ZRK::SmartPtr<ZFXMLNode> AttributeNamed(const ZRK::SmartPtr<ZFXMLNode>& element, const char* name) {
    const ZFXMLNamedNodeMap& attributes = element->GetAttributes();
    for (unsigned long i = 0; i < attributes.Length(); ++i) {
        ZRK::SmartPtr<ZFXMLNode> attribute = attributes.Item(i);
        if (attribute && NameIs(attribute->GetName(), name))
            return attribute;
    }
    return nullptr;
}

void ParseHAlign(const ZRK::SmartPtr<ZFXMLNode>& attribute, ZFView* view) {
    ZFString word = attribute->GetValue();
    if (NameIs(word, "left"))
        view->SetHAlign(ZFView::kAlignStart);
    else if (NameIs(word, "center"))
        view->SetHAlign(ZFView::kAlignCenter);
    else if (NameIs(word, "right"))
        view->SetHAlign(ZFView::kAlignEnd);
}

void ParseVAlign(const ZRK::SmartPtr<ZFXMLNode>& attribute, ZFView* view) {
    ZFString word = attribute->GetValue();
    if (NameIs(word, "top"))
        view->SetVAlign(ZFView::kAlignStart);
    else if (NameIs(word, "center"))
        view->SetVAlign(ZFView::kAlignCenter);
    else if (NameIs(word, "bottom"))
        view->SetVAlign(ZFView::kAlignEnd);
}

} // namespace

void ZFWidgetDockItemView::SetLogReporter(LogReporter reporter) {
    sLogReporter = reporter;
}

// The format must take two strings: the widget's path first, then the argument.
void ZFWidgetDockItemView::Log(const char* format, const char* argument) {
    ZFString line;
    line.format(format, fItem->widget->GetWidgetPath().native_string().c_str(), argument);
    if (sLogReporter)
        sLogReporter(line);
    else
        ZepLog("%s", line.c_str());
}

// ---------------------------------------------------------------- applying

void ZFWidgetDockItemView::ApplyDescription(const ZFString& text, const ZFString& transition) {
    // A newer description replaces one still waiting for its pictures.
    CancelFetches();
    if (text.empty()) {
        ShowDefaultFace();
        return;
    }
    if (text.size() > kMaxDescriptionBytes) {
        Log("Dock item of %s: the description is too large (%s bytes)",
            std::to_string(text.size()).c_str());
        ShowDefaultFace();
        return;
    }
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    ZFXMLError error = parser.Parse(text, doc);
    ZRK::SmartPtr<ZFXMLNode> root = doc->GetRoot();
    if (error.code != ZFXMLError::kNoError || !root) {
        Log("Dock item of %s: the description is not well-formed XML: %s",
            error.GetDescription().c_str());
        ShowDefaultFace();
        return;
    }
    // The fetches of an earlier description are already cancelled at this point, so that
    // description will not appear either. This name is compared with its case.
    if (root->GetName() != ZFString("dock-item"))
        return; // not a description: the face stays
    int32_t kind = ZFDockTransition::KindForName(transition.c_str());

    // Pictures from the web first; the face is made once they are in.
    for (ZRK::SmartPtr<ZFXMLNode> child = root->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        if (!IsElement(child))
            continue;
        // Looks exactly as deep as BuildChildren builds: images directly under the root and images
        // directly inside a frame there. A web image that the build reaches but this scan misses
        // would find no fetch in ImageForSource and stay empty without a log line.
        auto consider = [this](const ZRK::SmartPtr<ZFXMLNode>& element) {
            if (!IsElement(element) || !NameIs(element->GetName(), "image"))
                return;
            if (ZRK::SmartPtr<ZFXMLNode> src = AttributeNamed(element, "src"))
                if (IsWebAddress(src->GetValue()))
                    StartFetch(src->GetValue());
        };
        consider(child);
        if (NameIs(child->GetName(), "frame"))
            for (ZRK::SmartPtr<ZFXMLNode> inner = child->GetFirstChild(); inner;
                 inner = inner->GetNextSibling())
                consider(inner);
    }
    // With at least one web picture the build waits. Only the text and the transition's number are
    // kept, since this document goes away on return; FetchesSettled parses the text again. The old
    // face stays up meanwhile.
    if (!fFetches.empty()) {
        fPendingText = text;
        fPendingKind = kind;
        return;
    }
    ShowDescription(root, kind);
}

void ZFWidgetDockItemView::ShowDefaultFace() {
    // No content bitmap is set when this runs, so RenderTile draws the icon face. Without a
    // description on the tile there is nothing to fade away from.
    if (fShowingDescription)
        StartTransition(RenderTile(), ZFDockTransition::kFade);
}

void ZFWidgetDockItemView::ShowDescription(const ZRK::SmartPtr<ZFXMLNode>& root, int32_t kind) {
    ZRK::SmartPtr<ZFXMLNode> transparent = AttributeNamed(root, "transparent");
    // Set anew for each description, and false when the attribute is absent. RenderTile heeds it
    // only together with a content bitmap, so a leftover true does not change the icon face.
    fTransparent = transparent && ZepParseBool(transparent->GetValue());

    ZFSize tile = GetTileSize();
    ZRK::SmartPtr<ZFContainerView> container;
    if (root->GetFirstChild()) {
        container = ZRK::SmartPtr<ZFContainerView>(new ZFContainerView());
        container->SetWidth(tile.width);
        container->SetHeight(tile.height);
        ZRK::SmartPtr<ZFWidget> widget = fItem->widget;
        // The widget is held open around the build, in which ImageForSource may load pictures
        // through it. Close pairs only with an Open that returned 0.
        bool opened = widget->Open() == 0;
        BuildChildren(root, container.get(), false);
        if (opened)
            widget->Close();
        // Elements with unknown names build nothing, so a root with children can still leave the
        // container empty. That counts as no description.
        if (!container->GetFirstChild())
            container = nullptr;
    }
    if (!container) {
        ShowDefaultFace();
        return;
    }
    // The picture area is 4 points smaller than the tile each way: a 79 by 74 tile gives a 75 by
    // 70 bitmap. RenderTile draws the bitmap into an area worked out the same way, so the two must
    // change together.
    int width = static_cast<int>(tile.width) - 4, height = static_cast<int>(tile.height) - 4;
    ZRK::SmartPtr<ZFBitmap> content = ZFBitmap::Create(width, height, false);
    if (!content) {
        ShowDefaultFace();
        return;
    }
    {
        ZFGraphicsContext context(content);
        // The container is a subview for this render only. The tile's own opacity is raised to 255
        // meanwhile, so that a faded tile does not produce a faded bitmap; Draw applies the
        // opacity later, and it would otherwise count twice.
        AddSubview(container.get());
        int32_t opacity = GetOpacity();
        SetOpacity(255);
        container->LayoutTree();
        container->Render(context);
        SetOpacity(opacity);
        container->RemoveFromSuperview();
    }
    // RenderTile chooses between description and icon by this member. It is set only around these
    // calls, so a later render draws the icon face again.
    fContentBitmap = content;
    ZRK::SmartPtr<ZFBitmap> face = RenderTile();
    StartTransition(face, kind);
    fContentBitmap = nullptr;
    fShowingDescription = true;
}

// ---------------------------------------------------------------- building

void ZFWidgetDockItemView::BuildChildren(const ZRK::SmartPtr<ZFXMLNode>& element, ZFView* parent,
                                         bool inFrame) {
    for (ZRK::SmartPtr<ZFXMLNode> child = element->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        if (!IsElement(child))
            continue;
        // Children are added in document order. A frame inside a frame is ignored: BuildFrame
        // passes inFrame as true, which keeps the recursion to one level.
        ZFString name = child->GetName();
        if (NameIs(name, "image"))
            BuildImage(child, parent);
        else if (NameIs(name, "text"))
            BuildText(child, parent);
        else if (NameIs(name, "frame") && !inFrame)
            BuildFrame(child, parent);
    }
}

// True means that the name is one of the attributes shared by images, texts and frames, even when
// the value had no effect, such as an unknown hAlign word. BuildImage and BuildText try this first
// and look at their own names only on false. Each registration point attribute keeps the other
// coordinate, so the two may come in either order.
bool ZFWidgetDockItemView::ApplyViewAttribute(const ZFString& name,
                                              const ZRK::SmartPtr<ZFXMLNode>& attribute,
                                              ZFView* view) {
    if (NameIs(name, "hOffset"))
        view->SetHOffset(static_cast<float>(ZepGetIntValue(attribute, 10)));
    else if (NameIs(name, "vOffset"))
        view->SetVOffset(static_cast<float>(ZepGetIntValue(attribute, 10)));
    else if (NameIs(name, "width"))
        view->SetWidth(static_cast<float>(ZepGetIntValue(attribute, 10)));
    else if (NameIs(name, "height"))
        view->SetHeight(static_cast<float>(ZepGetIntValue(attribute, 10)));
    else if (NameIs(name, "hAlign"))
        ParseHAlign(attribute, view);
    else if (NameIs(name, "vAlign"))
        ParseVAlign(attribute, view);
    else if (NameIs(name, "rotation"))
        view->SetRotation(ZepGetFloatValue(attribute));
    else if (NameIs(name, "hRegistrationPoint"))
        view->SetRegistrationPoint(
            ZFPoint(ZepGetFloatValue(attribute), view->GetRegistrationPoint().y));
    else if (NameIs(name, "vRegistrationPoint"))
        view->SetRegistrationPoint(
            ZFPoint(view->GetRegistrationPoint().x, ZepGetFloatValue(attribute)));
    else if (NameIs(name, "style")) {
        ZRK::CSS::Parser parser;
        ZFString text = attribute->GetValue();
        parser.SetText(text, 1);
        parser.ParseDeclarationList(*view->GetStyle());
    } else if (NameIs(name, "visible"))
        view->SetVisible(ZepGetBoolValue(attribute));
    else
        return false;
    return true;
}

void ZFWidgetDockItemView::BuildImage(const ZRK::SmartPtr<ZFXMLNode>& element, ZFView* parent) {
    auto view = ZRK::SmartPtr<ZFImageView>(new ZFImageView(nullptr));
    const ZFXMLNamedNodeMap& attributes = element->GetAttributes();
    for (unsigned long i = 0; i < attributes.Length(); ++i) {
        ZRK::SmartPtr<ZFXMLNode> attribute = attributes.Item(i);
        ZFString name = attribute->GetName();
        if (ApplyViewAttribute(name, attribute, view.get()))
            continue;
        ZFString value = attribute->GetValue();
        if (NameIs(name, "src")) {
            view->SetImage(ImageForSource(value), true);
        } else if (NameIs(name, "colorize")) {
            ZFColor colour;
            ZepParseColor(colour, value);
            view->SetColorize(colour);
        } else if (NameIs(name, "hslTinting")) {
            // A value that cannot be parsed is skipped, here and for hslAdjustment, and the view
            // keeps what it had.
            ZFHSLValue hsl;
            if (ZepParseHSL(hsl, value))
                view->SetHSLTinting(&hsl);
        } else if (NameIs(name, "hslAdjustment")) {
            ZFHSLValue hsl;
            if (ZepParseHSL(hsl, value))
                view->SetHSLAdjustment(hsl);
        }
    }
    // Added even when its picture could not be loaded, so a description whose pictures all failed
    // still counts as content and replaces the icon face.
    parent->AddSubview(view.get());
}

void ZFWidgetDockItemView::BuildText(const ZRK::SmartPtr<ZFXMLNode>& element, ZFView* parent) {
    auto view = ZRK::SmartPtr<ZFTextView>(new ZFTextView(nullptr));
    const ZFXMLNamedNodeMap& attributes = element->GetAttributes();
    for (unsigned long i = 0; i < attributes.Length(); ++i) {
        ZRK::SmartPtr<ZFXMLNode> attribute = attributes.Item(i);
        ZFString name = attribute->GetName();
        if (ApplyViewAttribute(name, attribute, view.get()))
            continue;
        ZFString value = attribute->GetValue();
        if (NameIs(name, "data")) {
            view->SetText(value);
        } else if (NameIs(name, "truncation")) {
            // These words are matched with their case; another word leaves the view's own setting
            // in place.
            if (value == ZFString("end"))
                view->SetTruncation(kTextTruncateEnd);
            else if (value == ZFString("middle"))
                view->SetTruncation(kTextTruncateMiddle);
        } else if (NameIs(name, "anchorStyle")) {
            if (value == ZFString("topLeft"))
                view->SetAnchorStyle(ZFTextView::kAnchorTopLeft);
            else if (value == ZFString("baseline"))
                view->SetAnchorStyle(ZFTextView::kAnchorBaseline);
        } else if (NameIs(name, "wrap")) {
            view->SetWrap(ZepGetBoolValue(attribute));
        }
    }
    // The element's own text counts only when the data attribute is absent or empty.
    if (view->GetText().empty()) {
        ZFString content;
        if (ZepGetElementText(element, content))
            view->SetText(content);
    }
    parent->AddSubview(view.get());
}

void ZFWidgetDockItemView::BuildFrame(const ZRK::SmartPtr<ZFXMLNode>& element, ZFView* parent) {
    auto frame = ZRK::SmartPtr<ZFScrollView>(new ZFScrollView(nullptr));
    const ZFXMLNamedNodeMap& attributes = element->GetAttributes();
    for (unsigned long i = 0; i < attributes.Length(); ++i) {
        ZRK::SmartPtr<ZFXMLNode> attribute = attributes.Item(i);
        ApplyViewAttribute(attribute->GetName(), attribute, frame.get());
    }
    parent->AddSubview(frame.get());
    BuildChildren(element, frame.get(), true);
}

// A web address is looked up among the finished fetches, an absolute path is read from the disk,
// and any other name is asked of the widget. Null means no picture, and BuildImage hands it to the
// view as it is.
ZRK::SmartPtr<ZFImage> ZFWidgetDockItemView::ImageForSource(const ZFString& source) {
    ZRK::SmartPtr<ZFImage> image;
    if (IsWebAddress(source)) {
        // Fetched before the build; a failed fetch was logged when it ended.
        for (const auto& fetch : fFetches)
            if (fetch->url == source)
                return fetch->image;
        return nullptr;
    }
    if (ZFPath(source).is_complete()) {
        // Only a regular file: a device or a pipe would block or never end.
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is accepted. When stat fails,
        // the image stays null and the message at the end reports it.
        bool found = stat(source.c_str(), &info) == 0;
        if (found && !S_ISREG(info.st_mode)) {
            Log("Dock item of %s: \"%s\" is not a regular file", source.c_str());
            return nullptr;
        }
        if (found)
            image = ZFImage::LoadFile(source);
    } else {
        image = fItem->widget->LoadImage(source, false);
    }
    if (!image)
        Log("Dock item of %s: can't load image \"%s\"", source.c_str());
    return image;
}

// ---------------------------------------------------------------- web pictures

void ZFWidgetDockItemView::StartFetch(const ZFString& url) {
    for (const auto& fetch : fFetches)
        if (fetch->url == url)
            return; // one fetch per address
    auto fetch = std::make_unique<Fetch>();
    fetch->tile = this;
    fetch->url = url;
    auto* request = new ZFWebRequest;
    request->SetURL(url);
    request->SetTimeout(20);
    request->SetDataFunction(&OnFetchData, fetch.get());
    fetch->request = request;
    // The callbacks get this raw pointer. The record is on the heap, so it stays in place when
    // fFetches grows, and it must live as long as the request can call back; it is in the list
    // before the request is sent.
    Fetch* raw = fetch.get();
    fFetches.push_back(std::move(fetch));
    request->SendAsync(&OnFetchDone, raw);
}

void ZFWidgetDockItemView::CancelFetches() {
    // The waiting idle call holds a raw pointer to the tile and the requests hold raw pointers to
    // their records, so both must be stopped before the records are freed. The destructor,
    // SetRunning and ApplyDescription rely on this order.
    if (fSettleSource) {
        g_source_remove(fSettleSource);
        fSettleSource = 0;
    }
    for (const auto& fetch : fFetches) {
        if (fetch->request) {
            fetch->request->Cancel();
            fetch->request->Release();
            fetch->request = nullptr;
        }
    }
    fFetches.clear();
    fPendingText.clear();
}

void ZFWidgetDockItemView::OnFetchData(ZFWebRequest* request, const char* bytes,
                                       unsigned long length, void* context) {
    auto* fetch = static_cast<Fetch*>(context);
    if (fetch->refused)
        return;
    // Tested before the append, so the buffer does not grow past kMaxImageBytes; a picture of
    // exactly that size is still accepted.
    if (fetch->data.size() + length > kMaxImageBytes) {
        // No completion follows a cancel: the tile settles on its own.
        fetch->refused = true;
        fetch->data.clear();
        request->Cancel();
        fetch->done = true;
        fetch->tile->Log("Dock item of %s: the picture at \"%s\" is too large", fetch->url.c_str());
        // A nonzero fSettleSource means that an idle call is already waiting, so several pictures
        // that end together lead to one call.
        if (!fetch->tile->fSettleSource)
            fetch->tile->fSettleSource = g_idle_add(&OnFetchesSettled, fetch->tile);
        return;
    }
    fetch->data.append(bytes, length);
}

void ZFWidgetDockItemView::OnFetchDone(ZFWebRequest* request, void* context) {
    auto* fetch = static_cast<Fetch*>(context);
    fetch->done = true;
    if (!fetch->refused) {
        // Another status or an empty body leaves the image null and is logged as a failed load.
        if (request->GetStatus() == 200 && !fetch->data.empty())
            fetch->image = ZepLoadImageData(fetch->data.data(), fetch->data.size());
        if (!fetch->image)
            fetch->tile->Log("Dock item of %s: can't load image \"%s\"", fetch->url.c_str());
    }
    fetch->data.clear();
    fetch->data.shrink_to_fit();
    // The request is released outside its own completion.
    if (!fetch->tile->fSettleSource)
        fetch->tile->fSettleSource = g_idle_add(&OnFetchesSettled, fetch->tile);
}

int ZFWidgetDockItemView::OnFetchesSettled(void* context) {
    auto* tile = static_cast<ZFWidgetDockItemView*>(context);
    // The source ends with this call, so its number is cleared first. Otherwise a later
    // CancelFetches would try to remove a source that no longer exists.
    tile->fSettleSource = 0;
    tile->FetchesSettled();
    return G_SOURCE_REMOVE;
}

void ZFWidgetDockItemView::FetchesSettled() {
    // The idle call may come while other fetches are still under way. It then does nothing, and
    // the next fetch to end arms it again.
    for (const auto& fetch : fFetches)
        if (!fetch->done)
            return;
    // Every picture is in or failed: release the requests, then build.
    for (const auto& fetch : fFetches) {
        if (fetch->request) {
            fetch->request->Release();
            fetch->request = nullptr;
        }
    }
    ZFString text = fPendingText;
    int32_t kind = fPendingKind;
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    ZRK::SmartPtr<ZFXMLNode> root;
    if (parser.Parse(text, doc).code == ZFXMLError::kNoError)
        root = doc->GetRoot();
    if (root)
        ShowDescription(root, kind);
    // Cleared only after the build, because ImageForSource takes the pictures from these records.
    fFetches.clear();
    fPendingText.clear();
}
