// Helpers of the view framework's tests: pixel probes, a scratch folder and a
// writer of small animated GIFs (the fixtures are made here, never downloaded).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "ZFBitmap.h"

struct Px {
    int a, r, g, b;
};

inline Px PixelAt(ZFBitmap& bitmap, int x, int y) {
    bitmap.Flush();
    uint32_t w;
    std::memcpy(&w, bitmap.GetData() + y * bitmap.GetRowBytes() + 4 * x, 4);
    return Px{int(w >> 24), int((w >> 16) & 0xFF), int((w >> 8) & 0xFF), int(w & 0xFF)};
}

inline ::testing::AssertionResult Near(const Px& got, const Px& want, int tolerance = 2) {
    if (std::abs(got.a - want.a) <= tolerance && std::abs(got.r - want.r) <= tolerance &&
        std::abs(got.g - want.g) <= tolerance && std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.a << "," << got.r << "," << got.g << "," << got.b << ") want ("
           << want.a << "," << want.r << "," << want.g << "," << want.b << ")";
}

#define EXPECT_PX(bitmap, x, y, ...)                                                               \
    EXPECT_TRUE(Near(PixelAt(*(bitmap), (x), (y)), __VA_ARGS__)) << "at " << (x) << "," << (y)

// A scratch folder under the build tree, emptied by its destructor.
class ScratchDir {
public:
    ScratchDir() {
        std::string base = std::string(TESSELLAR_BINARY_DIR) + "/ui-test-XXXXXX";
        std::vector<char> buf(base.begin(), base.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()))
            fPath = buf.data();
    }
    ~ScratchDir() {
        if (!fPath.empty())
            std::system(("rm -rf '" + fPath + "'").c_str());
    }
    std::string File(const std::string& name) const { return fPath + "/" + name; }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return n == bytes.size();
}

// A GIF with a four-colour palette (0 black, 1 red, 2 green, 3 blue) whose
// frames are each filled with one palette index. loop < 0 writes no loop
// extension. The image data are LZW codes of 3 bits with a clear code before
// every two pixels, so the code width never grows.
inline std::vector<uint8_t> MakeGif(int width, int height, const std::vector<int>& frameColors,
                                    int delayHundredths, int loop,
                                    const std::vector<int>& perFrameDelays = {}) {
    std::vector<uint8_t> g;
    auto u8 = [&](int v) { g.push_back(static_cast<uint8_t>(v)); };
    auto u16 = [&](int v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    };
    for (char c : std::string("GIF89a"))
        u8(c);
    u16(width);
    u16(height);
    u8(0xF1);
    u8(0);
    u8(0);
    const int palette[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (auto& c : palette)
        for (int v : c)
            u8(v);
    if (loop >= 0) {
        u8(0x21);
        u8(0xFF);
        u8(11);
        for (char c : std::string("NETSCAPE2.0"))
            u8(c);
        u8(3);
        u8(1);
        u16(loop);
        u8(0);
    }
    for (size_t f = 0; f < frameColors.size(); f++) {
        int color = frameColors[f];
        u8(0x21);
        u8(0xF9);
        u8(4);
        u8(0x04); // keep the frame (no disposal), no transparency
        u16(f < perFrameDelays.size() ? perFrameDelays[f] : delayHundredths);
        u8(0);
        u8(0);
        u8(0x2C);
        u16(0);
        u16(0);
        u16(width);
        u16(height);
        u8(0);
        u8(2); // minimum code size: clear 4, end 5
        std::vector<uint8_t> data;
        uint32_t acc = 0;
        int bits = 0;
        auto code = [&](int c) {
            acc |= static_cast<uint32_t>(c) << bits;
            bits += 3;
            while (bits >= 8) {
                data.push_back(static_cast<uint8_t>(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        int pixels = width * height;
        for (int i = 0; i < pixels; i++) {
            if (i % 2 == 0)
                code(4);
            code(color);
        }
        code(5);
        if (bits > 0)
            data.push_back(static_cast<uint8_t>(acc & 0xFF));
        for (size_t pos = 0; pos < data.size(); pos += 255) {
            size_t n = std::min<size_t>(255, data.size() - pos);
            u8(static_cast<int>(n));
            g.insert(g.end(), data.begin() + pos, data.begin() + pos + n);
        }
        u8(0);
    }
    u8(0x3B);
    return g;
}
