// The about box: the engine's box from its own pictures with the version and
// its links, a widget's box from its pictures and lines, paging on clicks,
// resizing for a picture of another size, links that open without paging, and
// the close callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZFAboutBoxWindow.h"
#include "ZFImage.h"
#include "ZFTextLink.h"

namespace {

ZFString Resource(const char* name) {
    return ZFString((std::string(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources/") + name).c_str());
}

void Closed(ZFAboutBoxWindow*, void* count) {
    ++*static_cast<int*>(count);
}

void RecordOpen(const ZFString& url, void* opened) {
    static_cast<std::vector<std::string>*>(opened)->push_back(url.c_str());
}

void Click(ZFAboutBoxWindow* box, float x, float y) {
    box->MouseDown(ZFPoint(x, y), ZFPoint(x, y));
    box->MouseUp(ZFPoint(x, y), ZFPoint(x, y));
}

} // namespace

TEST(AboutBox, EngineBoxPagesThroughItsPicturesAndCloses) {
    ZepSetImageResourcesDirectory(ZFString(TESSELLAR_SOURCE_DIR "/Engine/Shell/Resources"));
    ZFAboutBoxEngineInfo info;
    info.version = ZFString("1.2.3 (45)");
    info.tourURL = ZFString("https://example.org/tour");
    info.tourText = ZFString("Take the tour");
    ZFAboutBoxWindow* box = ZFAboutBoxWindow::CreateEngineBox(info);
    ASSERT_NE(box, nullptr);
    int closed = 0;
    box->SetCloseCallback(&Closed, &closed);
    EXPECT_EQ(box->GetPageCount(), 3u);
    EXPECT_EQ(box->GetContentSize(), ZFSize(320, 200));
    EXPECT_EQ(box->GetWidth(), 320);
    // No site address: only the version and the tour link.
    ASSERT_EQ(box->GetFirstPageItems().size(), 2u);
    EXPECT_EQ(box->GetFirstPageItems()[0]->GetDebugText(), "txt: 1.2.3 (45)");
    EXPECT_EQ(box->GetFirstPageItems()[0]->GetOpacity(), 128);
    EXPECT_EQ(box->GetFirstPageItems()[1]->GetPosition(), ZFPoint(112, 183));

    Click(box, 20, 20);
    EXPECT_EQ(box->GetCurrentPage(), 1u);
    EXPECT_FALSE(box->GetPages()[0]->IsVisible());
    EXPECT_TRUE(box->GetPages()[1]->IsVisible());
    for (ZFView* item : box->GetFirstPageItems())
        EXPECT_FALSE(item->IsVisible());
    Click(box, 20, 20);
    EXPECT_EQ(box->GetCurrentPage(), 2u);
    EXPECT_EQ(closed, 0);
    Click(box, 20, 20); // the last page closes the box
    EXPECT_EQ(closed, 1);
}

TEST(AboutBox, WidgetBoxShowsItsLinesFollowsLinksAndResizes) {
    std::vector<std::string> opened;
    ZFTextLink::SetURLOpener(&RecordOpen, &opened);
    std::vector<ZFAboutBoxText> lines(3);
    lines[0].text = ZFString("My widget");
    lines[0].size = 14;
    lines[0].x = 10;
    lines[0].y = 10;
    lines[1].text = ZFString("hidden");
    lines[1].size = 0; // not shown
    lines[2].text = ZFString("home page");
    lines[2].url = ZFString("https://example.org/widget");
    lines[2].size = 12;
    lines[2].x = 10;
    lines[2].y = 150;
    lines[2].color = ZFColor(255, 255, 255, 0);
    ZFAboutBoxWindow* box =
        ZFAboutBoxWindow::Create({Resource("AboutBox-2.png"), Resource("no such picture.png"),
                                  Resource("normalButtonLeft.png")},
                                 lines);
    ASSERT_NE(box, nullptr);
    int closed = 0;
    box->SetCloseCallback(&Closed, &closed);
    EXPECT_EQ(box->GetPageCount(), 2u); // a picture that does not load is left out
    ASSERT_EQ(box->GetFirstPageItems().size(), 2u);
    box->GetRootView()->LayoutTree();

    // A click on the link opens it and stays on the page.
    ZFRect link = box->GetFirstPageItems()[1]->GetFrame();
    Click(box, link.origin.x + 5, link.origin.y + link.size.height / 2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.org/widget");
    EXPECT_EQ(box->GetCurrentPage(), 0u);

    // The next picture is smaller: the window takes its size.
    Click(box, 200, 20);
    EXPECT_EQ(box->GetCurrentPage(), 1u);
    EXPECT_EQ(box->GetWidth(), 11);
    EXPECT_EQ(box->GetHeight(), 22);
    Click(box, 5, 5);
    EXPECT_EQ(closed, 1);
    ZFTextLink::SetURLOpener(nullptr, nullptr);

    // No picture, no box.
    EXPECT_EQ(ZFAboutBoxWindow::Create({Resource("no such picture.png")}, lines), nullptr);
}
