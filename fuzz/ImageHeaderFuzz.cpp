// Feeds arbitrary bytes to the picture decoder: the GIF block walk, the size
// check on the header and, for what decodes, the frames. The pixel bound is
// lowered so that a header announcing a large picture is refused quickly.
#include "ZFImage.h"
#include "ZepImageIO.h"
#include "ZepUtils.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ZepSetUserDefaultIntegerReader([](const char* key, long long fallback) {
        return std::string(key) == "MaxImagePixels" ? 1 << 20 : fallback;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    ZepGifInfo info;
    if (ZepParseGifInfo(bytes, size, info) && info.delays.size() != info.frameCount)
        __builtin_trap(); // one delay per frame
    ZRK::SmartPtr<ZFImage> image =
        ZFImage::LoadData(reinterpret_cast<const char*>(bytes), size, ZFString("fuzz"));
    ZFString refusal = ZFImage::TakeRefusal();
    if (!image)
        return 0;
    if (!refusal.empty())
        __builtin_trap(); // refused, yet decoded
    if (static_cast<long long>(image->GetWidth()) * image->GetHeight() > (1 << 20))
        __builtin_trap(); // above the bound
    unsigned frames = image->GetFrameCount();
    for (unsigned i = 0; i < frames && i < 8; i++) {
        image->NextFrame();
        (void)image->GetFrameDuration();
    }
    image->SetFrame(frames + 1);
    image->HitTest(ZFPoint(0, 0));
    return 0;
}
