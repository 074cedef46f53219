// The pixel bound of decoded pictures: a picture whose header announces more
// pixels than the bound (all frames counted for an animated GIF) is refused
// before its pixels exist, and says why; one within the bound loads.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <atomic>

#include "UITestSupport.h"
#include "ZFImage.h"
#include "ZepImageIO.h"
#include "ZepUtils.h"

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8)
        v.push_back(static_cast<uint8_t>(x >> shift));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32(png, static_cast<uint32_t>(crc32(0, png.data() + start, png.size() - start)));
}

// A complete black PNG of one bit per pixel: its rows of zeros compress a
// thousandfold, so a 20000 x 20000 picture takes some 50 KB. The rows are
// compressed one at a time, so making it takes no memory of its own.
std::vector<uint8_t> BlackPng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32(header, width);
    Put32(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1 bit, grey
    Chunk(png, "IHDR", header);
    std::vector<uint8_t> row(1 + (width + 7) / 8, 0); // filter byte, then pixels
    std::vector<uint8_t> packed;
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    uint8_t out[65536];
    for (uint32_t y = 0; y <= height; y++) {
        bool last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            packed.insert(packed.end(), out, out + (sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

ZRK::SmartPtr<ZFImage> Decode(const std::vector<uint8_t>& bytes) {
    return ZFImage::LoadData(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                             ZFString("bound-test"));
}

long PeakResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Installs a "MaxImagePixels" default for the test's length.
class PixelLimit {
public:
    explicit PixelLimit(long long limit) {
        sLimit = limit;
        ZepSetUserDefaultIntegerReader([](const char* key, long long fallback) {
            return std::string(key) == "MaxImagePixels" ? sLimit : fallback;
        });
    }
    ~PixelLimit() { ZepSetUserDefaultIntegerReader(nullptr); }

private:
    static inline long long sLimit = 0;
};

// A BMP of 2 x 2 pixels: 24 bits, or 8 bits over a palette of `colours`
// entries (all of them named in the header).
std::vector<uint8_t> Bmp(int bits, uint32_t colours = 0) {
    auto le = [](std::vector<uint8_t>& v, uint32_t x, int n) {
        for (int i = 0; i < n; i++)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    std::vector<uint8_t> pixels;
    for (int row = 0; row < 2; row++) {
        if (bits == 24)
            pixels.insert(pixels.end(), {0, 0, 255, 0, 255, 0, 0, 0});
        else
            pixels.insert(pixels.end(), {0, 1, 0, 0});
    }
    uint32_t offset = 14 + 40 + 4 * colours;
    std::vector<uint8_t> b = {'B', 'M'};
    le(b, offset + static_cast<uint32_t>(pixels.size()), 4);
    le(b, 0, 4);
    le(b, offset, 4);
    for (uint32_t v : {40u, 2u, 2u})
        le(b, v, 4);
    le(b, 1, 2);
    le(b, static_cast<uint32_t>(bits), 2);
    for (uint32_t v : {0u, static_cast<uint32_t>(pixels.size()), 2835u, 2835u, colours, 0u})
        le(b, v, 4);
    for (uint32_t i = 0; i < colours; i++)
        le(b, i * 0x00404040u, 4);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// The largest single allocation while it is watched, where the sanitizer
// reports allocations to the program.
#if defined(__SANITIZE_ADDRESS__)
#define TESSELLAR_MALLOC_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSELLAR_MALLOC_HOOK 1
#endif
#endif
std::atomic<bool> gWatching{false};
std::atomic<size_t> gLargest{0};

} // namespace

#ifdef TESSELLAR_MALLOC_HOOK
extern "C" void __sanitizer_malloc_hook(const volatile void*, size_t size) {
    if (!gWatching.load(std::memory_order_relaxed))
        return;
    size_t seen = gLargest.load(std::memory_order_relaxed);
    while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
    }
}
#endif

TEST(ImageBound, DamagedBmpHeadersAreRefusedBeforeTheReaderMakesRoomForThem) {
    auto put32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    const std::vector<uint8_t> good = Bmp(8, 4);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case damaged[] = {
        {"information header of 4 GB", put32(good, 14, 0xFF001800u)},
        {"information header of 11 bytes", put32(good, 14, 11)},
        {"pixels 4 GB into the file", put32(good, 10, 0xF7FFFF00u)},
        {"pixels past the end", put32(good, 10, static_cast<uint32_t>(good.size() + 1))},
        {"palette of 4 G colours", put32(good, 46, 0xFF000000u)},
        {"palette of 257 colours", put32(good, 46, 257)},
    };
    for (const Case& c : damaged) {
        gLargest = 0;
        gWatching = true;
        EXPECT_FALSE(Decode(c.bytes)) << c.what;
        gWatching = false;
#ifdef TESSELLAR_MALLOC_HOOK
        EXPECT_LT(gLargest.load(), 1u << 20) << c.what;
#endif
    }
    // Sound ones load: a full palette, and none at 24 bits.
    for (const auto& bytes : {good, Bmp(8, 256), Bmp(24)}) {
        gLargest = 0;
        gWatching = true;
        auto image = Decode(bytes);
        gWatching = false;
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetWidth(), 2);
#ifdef TESSELLAR_MALLOC_HOOK
        EXPECT_GT(gLargest.load(), 0u); // the watch sees the reader's allocations
#endif
    }
}

TEST(ImageBound, AHugePictureIsRefusedFromItsHeaderWithoutTakingMemory) {
    EXPECT_EQ(ZepGetImagePixelLimit(), 64ll * 1024 * 1024);
    std::vector<uint8_t> huge = BlackPng(20000, 20000);
    EXPECT_LT(huge.size(), 200000u);
    long before = PeakResidentKB();
    ZFImage::ClearRefusal();
    EXPECT_FALSE(Decode(huge));
    EXPECT_EQ(std::string(ZFImage::TakeRefusal().c_str()),
              "Image refused: 20000 x 20000 pixels are more than the limit of 67108864 pixels");
    EXPECT_TRUE(ZFImage::TakeRefusal().empty()); // taken once
    // Decoded, the picture would have taken gigabytes.
    EXPECT_LT(PeakResidentKB() - before, 100 * 1024);

    // Within the bound it loads, and nothing was refused.
    auto within = Decode(BlackPng(2000, 2000));
    ASSERT_TRUE(within);
    EXPECT_EQ(within->GetWidth(), 2000);
    EXPECT_TRUE(ZFImage::TakeRefusal().empty());
}

TEST(ImageBound, TheLimitIsASettingAndAnimatedPicturesCountEveryFrame) {
    struct Case {
        long long limit;
        bool stillLoads;     // 10 x 10 PNG
        bool animatedLoads;  // 6 x 4 GIF of three frames: 72 pixels
        const char* refusal; // of the animated one
    };
    const Case cases[] = {
        {100, true, true, ""},
        {99, false, true, ""},
        {72, false, true, ""},
        {71, false, false,
         "Image refused: 3 frames of 6 x 4 pixels are more than the limit of 71 pixels"},
        {24, false, false,
         "Image refused: 3 frames of 6 x 4 pixels are more than the limit of 24 pixels"},
        {0, true, true, ""},  // not a bound: the default holds
        {-5, true, true, ""}, // likewise
    };
    std::vector<uint8_t> still = BlackPng(10, 10);
    std::vector<uint8_t> animated = MakeGif(6, 4, {1, 2, 3}, 5, 0);
    for (const Case& c : cases) {
        PixelLimit limit(c.limit);
        EXPECT_EQ(bool(Decode(still)), c.stillLoads) << c.limit;
        auto image = Decode(animated);
        EXPECT_EQ(bool(image), c.animatedLoads) << c.limit;
        EXPECT_EQ(std::string(ZFImage::TakeRefusal().c_str()), c.refusal) << c.limit;
        if (image) {
            EXPECT_EQ(image->GetFrameCount(), 3u);
        }
    }
    // One frame is a still picture: its size alone counts.
    PixelLimit limit(24);
    EXPECT_TRUE(Decode(MakeGif(6, 4, {1}, 5, 0)));
}
