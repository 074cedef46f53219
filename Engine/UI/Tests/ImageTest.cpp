/*
 * Builds small pictures in memory or in a scratch folder, passes them through ZFImage's loading,
 * saving, drawing and effects, and compares single pixels with known premultiplied ARGB values.
 * Several fixtures come from other writers, such as cairo, GdkPixbuf or hand-laid PNG bytes, so
 * loading is checked apart from ZFImage's own saving. An animated image keeps its shown frame as
 * state, which makes the results of NextFrame, SetFrame and drawing depend on call order. The live
 * count and the resource folder are shared by the whole process, so tests measure from a starting
 * value or put the setting back. The image cache's two tables and the pointer wrapper are tested
 * on their own.
 */
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "UITestSupport.h"
#include "ZFGraphicsContext.h"
#include "ZFImage.h"
#include "ZepImageIO.h"
#include "ZFWrapper.h"
#include "ZepScramble.h"

namespace {

// A 4 x 2 picture: opaque red, half-transparent green, clear, opaque white / blue row.
ZRK::SmartPtr<ZFImage> SmallImage() {
    auto b = ZFBitmap::Create(4, 2, false);
    // Pixels are addressed as one run, so index 4 is the start of row 1. That holds because 4
    // pixels of 4 bytes fill a 16-byte row with no padding.
    uint32_t* p = reinterpret_cast<uint32_t*>(b->GetData());
    p[0] = 0xFFFF0000u;
    // Colours are premultiplied: full green at alpha 0x80 is stored as green 0x80, not 0xFF.
    p[1] = 0x80008000u;
    p[2] = 0;
    p[3] = 0xFFFFFFFFu;
    for (int x = 4; x < 8; x++)
        p[x] = 0xFF0000FFu;
    return ZRK::SmartPtr<ZFImage>(new ZFImage(b));
}

// Each call in the same folder overwrites anim.gif. In the frame list 1, 2 and 3 give red, green
// and blue frames, and a loop count of 0 means endless.
ZRK::SmartPtr<ZFImage> LoadGif(const ScratchDir& dir, const std::vector<int>& frames, int loop,
                               int delay = 5) {
    std::string path = dir.File("anim.gif");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(WriteFile(path, MakeGif(6, 4, frames, delay, loop)));
    return ZFImage::LoadFile(ZFString(path.c_str()));
}

// Reads the image's own bitmap, which holds the frame now shown. The point (2, 2) lies inside both
// the 6 x 4 and the 4 x 4 animations used here.
Px ShownPixel(ZFImage& image) {
    return PixelAt(*image.GetNativeImage(), 2, 2);
}

// Px lists alpha first, then red, green and blue.
const Px kRed{255, 255, 0, 0}, kGreen{255, 0, 255, 0}, kBlue{255, 0, 0, 255};

} // namespace

TEST(ImageLoading, PngWrittenByCairo) {
    ScratchDir dir;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 5, 3);
    cairo_t* cr = cairo_create(s);
    // Columns 0 and 1 become opaque blue and columns 3 and 4 half-transparent red. Column 2 is
    // never painted, so it keeps the clear pixels of a new surface.
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_rectangle(cr, 0, 0, 2, 3);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_rectangle(cr, 3, 0, 2, 3);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string path = dir.File("fixture.png");
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);

    auto image = ZFImage::LoadFile(ZFString(path.c_str()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 5);
    EXPECT_EQ(image->GetHeight(), 3);
    EXPECT_EQ(image->GetFrameCount(), 1u);
    EXPECT_EQ(image->GetFrameDuration(), 0u);
    EXPECT_PX(image->GetNativeImage(), 1, 1, kBlue, 0);
    EXPECT_PX(image->GetNativeImage(), 2, 1, (Px{0, 0, 0, 0}), 0);
    // Red at alpha 0.5 premultiplies to 128 in both alpha and red. PNG stores colour without
    // premultiplying, so the trip through the file may round by 1.
    EXPECT_PX(image->GetNativeImage(), 4, 2, (Px{128, 128, 0, 0}), 1);

    // Back-slashes in a path read as slashes.
    std::string slashed = path;
    // Only the last separator is changed, so the path mixes both kinds.
    slashed[slashed.rfind('/')] = '\\';
    EXPECT_TRUE(ZFImage::LoadFile(ZFString(slashed.c_str())));
}

TEST(ImageLoading, SaveAndReloadPngAndJpeg) {
    ScratchDir dir;
    auto image = SmallImage();
    std::string png = dir.File("out.png"), jpg = dir.File("out.jpg");
    ASSERT_TRUE(image->SaveToFile(ZFString(png.c_str()), 0));
    auto back = ZFImage::LoadFile(ZFString(png.c_str()));
    ASSERT_TRUE(back);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_PX(back->GetNativeImage(), x, y, PixelAt(*image->GetNativeImage(), x, y), 1);

    auto big = ZRK::SmartPtr<ZFImage>(new ZFImage(ZFBitmap::Create(32, 32, false)));
    // The context draws straight into the image's own bitmap, so the fill is part of what
    // SaveToFile writes below.
    ZFGraphicsContext gc(ZRK::SmartPtr<ZFBitmap>::make_ref(big->GetNativeImage()));
    gc.SetFillColor(ZFColor(255, 40, 160, 220));
    gc.FillRect(ZFRect(0, 0, 32, 32));
    ASSERT_TRUE(big->SaveToFile(ZFString(jpg.c_str()), 1));
    auto jpeg = ZFImage::LoadFile(ZFString(jpg.c_str()));
    ASSERT_TRUE(jpeg);
    // JPEG is lossy, so a flat colour is sampled in the middle with a tolerance of 6.
    EXPECT_PX(jpeg->GetNativeImage(), 16, 16, (Px{255, 40, 160, 220}), 6);
    FILE* f = std::fopen(jpg.c_str(), "rb");
    ASSERT_TRUE(f);
    // A matching pixel would not prove the format, since a PNG would pass too. The two bytes FF D8
    // that open every JPEG do.
    unsigned char magic[2] = {0, 0};
    EXPECT_EQ(std::fread(magic, 1, 2, f), 2u);
    std::fclose(f);
    EXPECT_EQ(magic[0], 0xFF);
    EXPECT_EQ(magic[1], 0xD8);
}

TEST(ImageLoading, SaveToAnUnwritablePathFails) {
    auto image = SmallImage();
    EXPECT_FALSE(image->SaveToFile(ZFString("/nonexistent-folder/x/out.png"), 0));
    EXPECT_FALSE(image->SaveToFile(ZFString(""), 0));
}

TEST(ImageLoading, BadInputGivesNull) {
    ScratchDir dir;
    EXPECT_FALSE(ZFImage::LoadFile(ZFString("")));
    EXPECT_FALSE(ZFImage::LoadFile(ZFString(dir.File("missing.png").c_str())));
    EXPECT_FALSE(ZFImage::LoadFile(ZFString(dir.Path().c_str())));
    EXPECT_FALSE(ZFImage::LoadFile(ZFString("/dev/zero"))); // endless: no bytes, no picture
    const char junk[] = "definitely not a picture";
    EXPECT_FALSE(ZFImage::LoadData(junk, sizeof junk, ZFString("junk")));
    EXPECT_FALSE(ZFImage::LoadData(nullptr, 0, ZFString("none")));
    // A truncated PNG.
    std::string png = dir.File("t.png");
    auto image = SmallImage();
    ASSERT_TRUE(image->SaveToFile(ZFString(png.c_str()), 0));
    std::vector<uint8_t> bytes(64);
    FILE* f = std::fopen(png.c_str(), "rb");
    size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // At most 64 bytes were read, so at most 32 remain. The PNG signature (8 bytes) and the IHDR
    // chunk (25) need 33, so even the header is incomplete.
    bytes.resize(n / 2);
    EXPECT_FALSE(ZFImage::LoadData(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                   ZFString("cut")));
    // Nothing answers on port 1.
    EXPECT_FALSE(ZFImage::LoadFromLocation(ZFString("http://127.0.0.1:1/x.png")));
    // A plain file path is accepted as a location too, not only a URL.
    EXPECT_TRUE(ZFImage::LoadFromLocation(ZFString(png.c_str())));
}

TEST(ImageLoading, PicturesBeyondBitmapLimitsAreRefused) {
    ScratchDir dir;
    // GdkPixbuf can hold this width, so the file itself is valid, but 40000 is above 32767, the
    // largest side of a cairo image surface.
    GdkPixbuf* wide = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40000, 1);
    ASSERT_TRUE(wide);
    gdk_pixbuf_fill(wide, 0xff0000ff);
    std::string path = dir.File("wide.png");
    ASSERT_TRUE(gdk_pixbuf_save(wide, path.c_str(), "png", nullptr, NULL));
    g_object_unref(wide);
    EXPECT_FALSE(ZFImage::LoadFile(ZFString(path.c_str())));

    // A header announcing 100000 x 100000 pixels (40 GB) over a few bytes of
    // data: refused before any pixel buffer is made.
    auto u32 = [](std::vector<uint8_t>& v, uint32_t x) {
        // PNG numbers are stored highest byte first: 100000 is 0x000186A0 and becomes 00 01 86 A0.
        for (int shift = 24; shift >= 0; shift -= 8)
            v.push_back(static_cast<uint8_t>(x >> shift));
    };
    // The bit-by-bit CRC-32 that PNG uses. The checksums have to be right, or the file could be
    // refused for them instead of for its size.
    auto crc = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; i++) {
            c ^= p[i];
            // The mask 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int k = 0; k < 8; k++)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        u32(png, static_cast<uint32_t>(data.size()));
        // Taken after the length is written, because a chunk's checksum covers its type and data
        // but not its length.
        size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        u32(png, crc(png.data() + start, png.size() - start));
    };
    std::vector<uint8_t> header;
    u32(header, 100000);
    u32(header, 100000);
    // Brings the header to the 13 bytes an IHDR chunk must have: 4 for the width, 4 for the height
    // and these 5.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0x01, 0x01, 0x01, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01});
    chunk("IEND", {});
    EXPECT_FALSE(
        ZFImage::LoadData(reinterpret_cast<const char*>(png.data()), png.size(), ZFString("huge")));
}

TEST(ImageLoading, AnimatedGifFramesAndLoops) {
    ScratchDir dir;
    auto image = LoadGif(dir, {1, 2, 3}, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 6);
    EXPECT_EQ(image->GetHeight(), 4);
    EXPECT_EQ(image->GetFrameCount(), 3u);
    EXPECT_EQ(image->GetLoopCount(), 2u);
    EXPECT_PX(image->GetNativeImage(), 2, 2, kRed, 0); // frame 0 shows after loading
    EXPECT_EQ(image->GetFrameDuration(), 5u);

    const Px colours[3] = {kRed, kGreen, kBlue};
    // The first step after loading goes from frame 0 to frame 2, then the order is 0, 1, 2. Two
    // loops therefore allow 1 + 3 = 4 steps before NextFrame returns false.
    int expected[] = {2, 0, 1, 2};
    for (int frame : expected) {
        ASSERT_TRUE(image->NextFrame());
        EXPECT_EQ(image->GetCurrentFrame(), frame);
        EXPECT_TRUE(Near(ShownPixel(*image), colours[frame], 0)) << frame;
    }
    EXPECT_FALSE(image->NextFrame());
    EXPECT_TRUE(Near(ShownPixel(*image), kBlue, 0)); // the last frame stays

    auto once = LoadGif(dir, {1, 2, 3}, 1);
    ASSERT_TRUE(once);
    // With a single loop the one step to the last frame is all there is.
    EXPECT_TRUE(once->NextFrame());
    EXPECT_FALSE(once->NextFrame());

    auto endless = LoadGif(dir, {1, 2, 3}, 0);
    ASSERT_TRUE(endless);
    EXPECT_EQ(endless->GetLoopCount(), 0u);
    // Twenty steps make more than six rounds of three frames, so a loop count of 0 must not run
    // out.
    for (int i = 0; i < 20; i++)
        EXPECT_TRUE(endless->NextFrame());

    endless->SetFrame(7); // beyond the frames: nothing
    endless->SetFrame(1);
    EXPECT_TRUE(Near(ShownPixel(*endless), kGreen, 0));
}

TEST(ImageLoading, DrawingShowsTheCurrentFrame) {
    ScratchDir dir;
    auto image = LoadGif(dir, {1, 2, 3}, 0);
    ASSERT_TRUE(image);
    for (bool canvas : {false, true}) {
        auto target = ZFBitmap::Create(6, 4, canvas);
        ZFGraphicsContext gc(target);
        // Copy replaces the target's pixels, alpha included, so nothing of the previously drawn
        // frame can show through.
        gc.SetCompositeOperation(ZFGraphicsContext::kCopy);
        // The image is shared by both targets and keeps stepping: the first is drawn with frames
        // 0, 2, 0, 1 and the second with 2, 0, 1, 2. That is why the expected pixel is read from
        // the image and not fixed.
        for (int step = 0; step < 4; step++) {
            gc.DrawImageAt(image, 0, 0, 1.0f);
            EXPECT_PX(target, 2, 2, ShownPixel(*image), 0) << canvas << " " << step;
            image->NextFrame();
        }
    }
}

TEST(ImageLoading, GifStructure) {
    auto bytes = MakeGif(3, 3, {1, 2}, 7, -1);
    ZepGifInfo info;
    ASSERT_TRUE(ZepParseGifInfo(bytes.data(), bytes.size(), info));
    EXPECT_EQ(info.frameCount, 2u);
    EXPECT_EQ(info.loopCount, 1u); // no loop extension: one pass
    ASSERT_EQ(info.delays.size(), 2u);
    EXPECT_EQ(info.delays[1], 7u);
    // Cut anywhere, the walk stays inside the bytes.
    for (size_t n = 0; n < bytes.size(); n++) {
        ZepGifInfo part;
        // The result is ignored, because a cut GIF may or may not parse; only the frame count is
        // bounded.
        ZepParseGifInfo(bytes.data(), n, part);
        EXPECT_LE(part.frameCount, 2u);
    }
    // A single-frame GIF is a still picture.
    ScratchDir dir;
    auto still = LoadGif(dir, {3}, 0);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->GetFrameCount(), 1u);
    // The file carries LoadGif's default delay of 5, yet a still picture reports 0.
    EXPECT_EQ(still->GetFrameDuration(), 0u);
}

TEST(Image, IntegerSizesHitTestAndLiveCount) {
    // Counts are compared with this starting value, since other images may be alive in the
    // process. The inner block releases the image and its copy before the last check.
    int before = ZFImage::GetLiveCount();
    {
        auto image = SmallImage();
        EXPECT_EQ(ZFImage::GetLiveCount(), before + 1);
        EXPECT_EQ(image->GetSize(), ZFSize(4, 2));
        EXPECT_TRUE(image->HitTest(ZFPoint(0.5f, 0.5f)));
        EXPECT_TRUE(image->HitTest(ZFPoint(1.2f, 0.2f))); // half transparent counts
        EXPECT_FALSE(image->HitTest(ZFPoint(2.5f, 0.5f)));
        // Coordinates round down to a pixel: (3.9, 1.9) is the blue pixel (3, 1), while x = 4 and
        // y = 2 are already outside.
        EXPECT_TRUE(image->HitTest(ZFPoint(3.9f, 1.9f)));
        EXPECT_FALSE(image->HitTest(ZFPoint(4.0f, 0.5f)));
        // Cutting -0.5 towards zero would give column 0, which is opaque red, so negative points
        // must be rejected before they are turned into pixel numbers.
        EXPECT_FALSE(image->HitTest(ZFPoint(-0.5f, 0.5f)));
        EXPECT_FALSE(image->HitTest(ZFPoint(1, 2)));
        auto copy = image->Copy();
        EXPECT_EQ(ZFImage::GetLiveCount(), before + 2);
    }
    EXPECT_EQ(ZFImage::GetLiveCount(), before);
}

TEST(Image, ResizedGreyAndCopiesAreIndependent) {
    auto image = SmallImage();
    // Asking for the size the image already has gives null, just like an invalid size, so callers
    // must not read null as a failure only.
    EXPECT_FALSE(image->CreateResized(4, 2));
    auto big = image->CreateResized(8, 4);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->GetWidth(), 8);
    EXPECT_EQ(big->GetHeight(), 4);
    EXPECT_PX(big->GetNativeImage(), 0, 0, kRed, 10);
    // Pixel (3, 3) of the doubled picture comes from source pixel (1, 1). The tolerance of 10
    // leaves room for blending between neighbours.
    EXPECT_PX(big->GetNativeImage(), 3, 3, kBlue, 10);
    EXPECT_FALSE(image->CreateResized(-3, 4));

    auto grey = image->CreateGrayscale();
    ASSERT_TRUE(grey);
    EXPECT_PX(grey->GetNativeImage(), 0, 0, (Px{255, 76, 76, 76}), 0); // 255 * 0.299
    EXPECT_PX(image->GetNativeImage(), 0, 0, kRed, 0);

    auto copy = image->Copy();
    copy->SetColorize(ZFColor(255, 0, 0, 255));
    EXPECT_PX(image->GetNativeImage(), 3, 0, (Px{255, 255, 255, 255}), 0);
}

TEST(Image, EffectsReachLaterCairoDrawing) {
    auto image = SmallImage();
    auto canvas = ZFBitmap::Create(4, 2, true);
    ZFGraphicsContext gc(canvas);
    gc.DrawImageAt(image, 0, 0, 1.0f);
    EXPECT_PX(canvas, 0, 1, kBlue, 0);
    // Drawing leaves a cairo surface on the image. ApplyEffects has to drop it, or the next
    // drawing would still show the old colours.
    EXPECT_TRUE(image->HasCairoSurface());

    ZFImageEffects effects;
    effects.adjustHSL = true;
    effects.adjustValues = ZFHSLValue(0, 0, -100);
    image->ApplyEffects(effects);
    EXPECT_FALSE(image->HasCairoSurface());
    // With normal blending the second drawing would add to the first: alpha 0x80 over 0x80 gives
    // about 192. Copy keeps it at 0x80, as checked at the end.
    gc.SetCompositeOperation(ZFGraphicsContext::kCopy);
    gc.DrawImageAt(image, 0, 0, 1.0f);
    EXPECT_PX(canvas, 0, 1, (Px{255, 0, 0, 0}), 0);
    // Transparent pixels stay transparent; alpha is kept.
    EXPECT_PX(canvas, 2, 0, (Px{0, 0, 0, 0}), 0);
    EXPECT_EQ(PixelAt(*canvas, 1, 0).a, 0x80);
}

TEST(Image, EffectsInOrderColorizeThenSetThenAdjust) {
    auto image = SmallImage();
    ZFImageEffects effects;
    effects.colorize = true;
    effects.color = ZFColor(255, 0, 0, 255);
    effects.setHSL = true;
    effects.setValues = ZFHSLValue(120, 100, 0);
    image->ApplyEffects(effects);
    Px p = PixelAt(*image->GetNativeImage(), 3, 0); // white stays white through both
    EXPECT_TRUE(Near(p, Px{255, 255, 255, 255}, 0));
    // This pixel shows the order. Colorize alone leaves a blue hue, so green can only win if the
    // set hue of 120 is applied after it.
    p = PixelAt(*image->GetNativeImage(), 0, 1); // blue -> ramp -> green hue
    EXPECT_GT(p.g, p.r);
    EXPECT_GT(p.g, p.b);
}

TEST(Image, RegistryAndResources) {
    uint32_t stamp = 77;
    EXPECT_FALSE(ZFImage::FindCached(ZFString("resource://Anything"), &stamp));
    // A failed lookup leaves the caller's stamp untouched; 77 is just a recognisable value.
    EXPECT_EQ(stamp, 77u);

    ScratchDir dir;
    ZepSetImageResourcesDirectory(ZFString(dir.Path().c_str()));
    // The folder is still empty, so there is no picture yet. The failed lookup must not be
    // remembered, because the same call succeeds once the file exists.
    EXPECT_FALSE(ZFImage::GetMissingImage());
    ASSERT_TRUE(SmallImage()->SaveToFile(ZFString(dir.File("Missing Image.png").c_str()), 0));
    auto missing = ZFImage::GetMissingImage();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->GetWidth(), 4);
    EXPECT_FALSE(ZFImage::LoadResource(ZFString("No Such Picture")));
    EXPECT_FALSE(ZFImage::LoadResource(ZFString("")));
    EXPECT_FALSE(ZFImage::LoadResource(ZFString("../Missing Image")));
    ZFImageSource source{ZFString("Missing Image"), 1};
    EXPECT_TRUE(ZFImage::Load(source));
    // The kind decides how the name is read: the same name that loads as a resource with 1 finds
    // nothing with 0.
    source.kind = 0;
    EXPECT_FALSE(ZFImage::Load(source));
    // The folder setting outlives this test, so it is cleared to keep later tests from searching
    // the scratch folder.
    ZepSetImageResourcesDirectory(ZFString());
}

TEST(ImageCache, SmallAndLargeTables) {
    ZepImageCacheClass cache;
    auto make = [](int w, int h) {
        return ZRK::SmartPtr<ZFImage>(new ZFImage(ZFBitmap::Create(w, h, false)));
    };
    EXPECT_FALSE(cache.cacheImageByName(nullptr, ZFString("nil")));
    EXPECT_TRUE(cache.cacheImageByName(make(600, 500), ZFString("big1")));
    EXPECT_EQ(cache.BigCount(), 1u);
    // The size limit falls between these two: 500 x 500 still goes to the small table, 600 x 500
    // to the big one.
    EXPECT_TRUE(cache.cacheImageByName(make(500, 500), ZFString("edge")));
    EXPECT_EQ(cache.SmallCount(), 1u);
    // A name already present in either table is refused, even when the new picture would belong in
    // the other one.
    EXPECT_FALSE(cache.cacheImageByName(make(1, 1), ZFString("big1")));
    EXPECT_FALSE(cache.cacheImageByName(make(1, 1), ZFString("edge")));
    EXPECT_TRUE(cache.cacheImageByName(make(600, 500), ZFString("big2")));
    EXPECT_EQ(cache.BigCount(), 2u);
    // The big table already holds two pictures, so it is emptied before the third is added. That
    // leaves a count of 1, and big1 is gone.
    EXPECT_TRUE(cache.cacheImageByName(make(600, 500), ZFString("big3")));
    EXPECT_EQ(cache.BigCount(), 1u);
    EXPECT_TRUE(cache.getImage(ZFString("big3")));
    EXPECT_FALSE(cache.getImage(ZFString("big1")));

    for (int i = 0; i < 50; i++)
        cache.cacheImageByName(make(2, 2), ZFString().format("s%d", i));
    // The 50 new pictures join "edge". The next one finds 51 entries, empties the whole small
    // table and is left alone in it.
    EXPECT_EQ(cache.SmallCount(), 51u);
    cache.cacheImageByName(make(2, 2), ZFString("overflow"));
    EXPECT_EQ(cache.SmallCount(), 1u);
    // Removal takes only a name and works on both tables: this entry is small, the next one big.
    cache.removeImage(ZFString("overflow"));
    cache.removeImage(ZFString("big3"));
    EXPECT_EQ(cache.SmallCount() + cache.BigCount(), 0u);
}

TEST(ImageLoading, ScrambledPictures) {
    ScratchDir dir;
    std::string png = dir.File("s.png");
    ASSERT_TRUE(SmallImage()->SaveToFile(ZFString(png.c_str()), 0));
    std::vector<char> bytes(4096);
    FILE* f = std::fopen(png.c_str(), "rb");
    // Shrinks the buffer to the bytes really read, so the unused rest of the 4096 is not scrambled
    // along.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    ZFBuffer scrambled = ZepScrambleData(ZFBuffer(bytes.data(), bytes.size()), true);
    // The loader recognises scrambled data by this five-byte mark, its closing zero included, so
    // the mark itself stays unscrambled in front.
    std::vector<char> stored = {'Z', '3', 'P', 'f', 0};
    stored.insert(stored.end(), scrambled.GetBytes(), scrambled.GetBytes() + scrambled.GetLength());
    auto image = ZFImage::LoadData(stored.data(), stored.size(), ZFString("scrambled"));
    ASSERT_TRUE(image);
    EXPECT_PX(image->GetNativeImage(), 0, 1, kBlue, 0);
    // The scrambled bytes alone are no picture.
    EXPECT_FALSE(ZFImage::LoadData(scrambled.GetBytes(), scrambled.GetLength(), ZFString("raw")));
}

TEST(ImageLoading, FrameDurationFollowsTheShownFrame) {
    ScratchDir dir;
    std::string path = dir.File("timed.gif");
    // The three delays differ, so each duration read below identifies the frame it belongs to.
    ASSERT_TRUE(WriteFile(path, MakeGif(4, 4, {1, 2, 3}, 0, 0, {5, 12, 30})));
    auto image = ZFImage::LoadFile(ZFString(path.c_str()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFrameDuration(), 5u); // frame 0 is shown after loading
    image->NextFrame();                       // shows frame 2
    EXPECT_EQ(image->GetFrameDuration(), 30u);
    image->SetFrame(1);
    EXPECT_EQ(image->GetFrameDuration(), 12u);
    EXPECT_TRUE(Near(ShownPixel(*image), kGreen, 0));
    // A copy takes over the shown frame and its duration instead of starting again at frame 0.
    auto copy = image->Copy();
    EXPECT_EQ(copy->GetFrameDuration(), 12u);
    EXPECT_TRUE(Near(ShownPixel(*copy), kGreen, 0));
}

TEST(Wrapper, CarriesAPointer) {
    // The object lives on the stack, so the wrapper may only carry its address and must never free
    // it, neither in setObj nor when it is destroyed.
    int object = 0;
    ZFWrapper w;
    EXPECT_EQ(w.obj(), nullptr);
    EXPECT_EQ(w.initWithObj(&object), &w);
    EXPECT_EQ(w.obj(), &object);
    w.setObj(nullptr);
    EXPECT_EQ(w.obj(), nullptr);
}
