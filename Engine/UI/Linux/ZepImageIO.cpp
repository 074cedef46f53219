/*
 * Decodes image bytes into premultiplied ARGB bitmaps, saves bitmaps as PNG or JPEG, and looks up
 * file icons. ZepDecodeImage checks the raw header fields first, then feeds a gdk-pixbuf loader
 * whose size callback can stop the work before pixels are allocated. The GIF parser supplies the
 * frame count for the pixel limit and the delays for a ZepImageAnimation, which later renders
 * frames on request. A refusal over the limit leaves a message per thread; it stays until it is
 * taken, cleared, or the next decode begins.
 */
#include "ZepImageIO.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ZepUtils.h"

// gdk-pixbuf's animation iterators still speak GTimeVal.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// ---------------------------------------------------------------------------
// GIF structure

namespace {

// Skips a chain of data sub-blocks; false when it runs past the end.
bool SkipSubBlocks(const uint8_t* b, size_t n, size_t& pos) {
    // Each block is a length byte followed by that many bytes, and a zero length ends the chain:
    // for 2, x, y, 0 the position goes 0, 1, 3, 4. On failure the position may lie past the end,
    // so the caller must stop reading.
    while (pos < n) {
        uint8_t size = b[pos++];
        if (size == 0)
            return true;
        pos += size;
    }
    return false;
}

} // namespace

// Counts images by walking the block structure without decompressing anything. The result is true
// once at least one frame was counted, even if the data is cut off later, so damaged files keep
// their readable frames.
bool ZepParseGifInfo(const uint8_t* b, size_t n, ZepGifInfo& info) {
    info = ZepGifInfo();
    if (!b || n < 13 || (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0))
        return false;
    size_t pos = 13;
    // The high bit announces a global colour table of 3 bytes times 2 to the power of the low
    // three bits plus one; low bits of 7 give 768 bytes to skip.
    if (b[10] & 0x80)
        pos += 3u * (1u << ((b[10] & 7) + 1));
    // A graphic control block precedes the image it applies to, so its delay is held here until
    // that image arrives. It is then reset, and an image with no such block gets 0.
    unsigned pendingDelay = 0;
    while (pos < n) {
        uint8_t tag = b[pos++];
        if (tag == 0x3B)
            break;
        if (tag == 0x21) {
            if (pos >= n)
                return false;
            uint8_t label = b[pos++];
            // Here the position is on the sub-block's length byte, followed by flags and then the
            // delay, low byte first, in hundredths of a second. The position is not moved, because
            // the skip below must start at that same length byte.
            if (label == 0xF9 && pos + 5 <= n && b[pos] >= 4) {
                pendingDelay = b[pos + 2] | (b[pos + 3] << 8);
            } else if (label == 0xFF && pos + 12 <= n && b[pos] == 11 &&
                       std::memcmp(b + pos + 1, "NETSCAPE2.0", 11) == 0) {
                // Past the length byte and the 11 identifier bytes comes a sub-block of at least 3
                // bytes: the id 1, then the loop count, low byte first.
                size_t sub = pos + 12;
                if (sub + 4 <= n && b[sub] >= 3 && b[sub + 1] == 1)
                    info.loopCount = b[sub + 2] | (b[sub + 3] << 8);
            }
            if (!SkipSubBlocks(b, n, pos))
                return info.frameCount > 0;
        } else if (tag == 0x2C) {
            // The image descriptor after its tag is 9 bytes: position and size in the first 8,
            // then the flags that tell whether a local colour table follows.
            if (pos + 9 > n)
                return info.frameCount > 0;
            uint8_t packed = b[pos + 8];
            pos += 9;
            if (packed & 0x80)
                pos += 3u * (1u << ((packed & 7) + 1));
            pos += 1; // LZW minimum code size
            info.frameCount++;
            info.delays.push_back(pendingDelay);
            pendingDelay = 0;
            // The frame has already been counted, so pixel data that breaks off still leaves a
            // usable result.
            if (!SkipSubBlocks(b, n, pos))
                return true;
        } else {
            break; // damaged: keep what was read
        }
    }
    return info.frameCount > 0;
}

// ---------------------------------------------------------------------------
// Pixel conversion

ZRK::SmartPtr<ZFBitmap> ZepBitmapFromPixbuf(const GdkPixbuf* pixbuf) {
    // The loop below reads one byte per channel in red, green, blue order, so any other layout is
    // turned down, as is null.
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
        return nullptr;
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    auto bitmap = ZFBitmap::Create(w, h, false);
    if (!bitmap)
        return nullptr;
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) && channels == 4;
    if (channels < 3)
        return nullptr;
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < h; y++) {
        const guchar* s = src + static_cast<size_t>(y) * stride;
        uint32_t* d = reinterpret_cast<uint32_t*>(bitmap->GetData() + y * bitmap->GetRowBytes());
        for (int x = 0; x < w; x++, s += channels) {
            uint32_t a = alpha ? s[3] : 255;
            // Premultiplies with rounding: colour 200 at alpha 128 gives (25600 + 127) / 255 =
            // 100. An opaque pixel keeps its value exactly.
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            d[x] = (a << 24) | (pre(s[0]) << 16) | (pre(s[1]) << 8) | pre(s[2]);
        }
    }
    return bitmap;
}

// Reverses the premultiplication into a new four-channel pixbuf that the caller must unref. The
// bitmap itself must not be null; an empty one gives null.
GdkPixbuf* ZepPixbufFromBitmap(const ZRK::SmartPtr<ZFBitmap>& bitmap) {
    int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    if (w <= 0 || h <= 0)
        return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    if (!pixbuf)
        return nullptr;
    bitmap->Flush();
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* dst = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < h; y++) {
        const uint32_t* s =
            reinterpret_cast<const uint32_t*>(bitmap->GetData() + y * bitmap->GetRowBytes());
        guchar* d = dst + static_cast<size_t>(y) * stride;
        for (int x = 0; x < w; x++, d += 4) {
            uint32_t a = s[x] >> 24;
            // Divides by alpha with rounding: 100 at alpha 128 gives (25500 + 64) / 128 = 199, so
            // a colour of 200 does not survive the round trip exactly. Alpha 0 has no colour to
            // recover and gives 0, and a component greater than its alpha is capped at 255.
            auto un = [a](uint32_t c) -> guchar {
                if (a == 0)
                    return 0;
                uint32_t v = (c * 255 + a / 2) / a;
                return static_cast<guchar>(v > 255 ? 255 : v);
            };
            d[0] = un((s[x] >> 16) & 0xFF);
            d[1] = un((s[x] >> 8) & 0xFF);
            d[2] = un(s[x] & 0xFF);
            d[3] = static_cast<guchar>(a);
        }
    }
    return pixbuf;
}

// ---------------------------------------------------------------------------
// Animation

ZepImageAnimation::ZepImageAnimation(GdkPixbufAnimation* animation, const ZepGifInfo& info)
    : fAnimation(animation), fInfo(info) {
    // Decoding releases the loader that owns the animation once it is done, so this object needs a
    // reference of its own to render frames later.
    g_object_ref(fAnimation);
    // Walk one pass with gdk-pixbuf's own timing to find where each frame starts.
    GTimeVal t{0, 0};
    // Starting at time zero instead of the real clock makes the timeline repeatable; RenderFrame
    // starts its iterator the same way, so the recorded offsets hold there.
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(fAnimation, &t);
    long elapsed = 0;
    for (unsigned i = 0; i < info.frameCount; i++) {
        // Offsets are in milliseconds: delays of 100 and 50 give starts 0, 100 and 150. A negative
        // delay means the frame stays forever, so the walk ends and the list can be shorter than
        // the frame count.
        fStarts.push_back(elapsed);
        int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        if (delay < 0)
            break;
        elapsed += delay;
        // Splits milliseconds into seconds and microseconds: 1250 becomes 1 and 250000.
        GTimeVal next{elapsed / 1000, (elapsed % 1000) * 1000};
        gdk_pixbuf_animation_iter_advance(iter, &next);
    }
    g_object_unref(iter);
}

ZepImageAnimation::~ZepImageAnimation() {
    g_object_unref(fAnimation);
}

unsigned ZepImageAnimation::GetFrameDuration(unsigned index) const {
    // This is the delay written in the file, in hundredths of a second, whereas the start offsets
    // are milliseconds from gdk-pixbuf's own timing. An index out of range gives 0.
    return index < fInfo.delays.size() ? fInfo.delays[index] : 0;
}

// Renders by making a fresh iterator and advancing it to the frame's start, so frames can be asked
// for in any order and no playback position is kept between calls.
bool ZepImageAnimation::RenderFrame(unsigned index, ZFBitmap& into) const {
    if (index >= fStarts.size())
        return false;
    GTimeVal t{0, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(fAnimation, &t);
    long at = fStarts[index];
    GTimeVal when{at / 1000, (at % 1000) * 1000};
    if (at > 0)
        gdk_pixbuf_animation_iter_advance(iter, &when);
    auto frame = ZepBitmapFromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(iter));
    g_object_unref(iter);
    // The pixels are copied as one block, so the target must have exactly the frame's dimensions;
    // otherwise it is left untouched.
    if (!frame || frame->GetWidth() != into.GetWidth() || frame->GetHeight() != into.GetHeight())
        return false;
    into.Flush();
    std::memcpy(into.GetData(), frame->GetData(), into.GetRowBytes() * into.GetHeight());
    into.MarkDirty();
    return true;
}

// ---------------------------------------------------------------------------
// Decoding

namespace {

// One message per thread, so decodes running in parallel do not overwrite each other's refusal.
thread_local std::string tRefusal;

// What the size check of one decoding knows and found.
struct SizeCheck {
    unsigned frames = 1;    // frames of an animated GIF, counted from its blocks
    long long limit = 0;    // pixels
    bool tooLarge = false;  // no bitmap can hold it
    bool overLimit = false; // above the pixel limit
};

bool OverLimit(long long width, long long height, unsigned frames, long long limit) {
    // An empty size never counts as over the limit, which also keeps the division below from
    // dividing by zero; OnSizePrepared rejects zero sides separately.
    if (width <= 0 || height <= 0)
        return false;
    // Both sides are below 2^31, so the product of the first two fits; the
    // frame count is checked by division so that nothing overflows.
    long long pixels = width * height;
    // With a limit of 1000 and 20 x 20 pixels, 1000 / 400 is 2, so two frames pass and three are
    // refused.
    return pixels > limit || static_cast<long long>(frames) > limit / pixels;
}

void Refuse(long long width, long long height, unsigned frames, long long limit) {
    char text[200];
    if (frames > 1)
        snprintf(text, sizeof text,
                 "Image refused: %u frames of %lld x %lld pixels are more than the limit of %lld "
                 "pixels",
                 frames, width, height, limit);
    else
        snprintf(text, sizeof text,
                 "Image refused: %lld x %lld pixels are more than the limit of %lld pixels", width,
                 height, limit);
    tRefusal = text;
    ZepLog("%s", text);
}

// A picture announcing a size no bitmap can hold, or more pixels than the
// limit allows, is asked for at 0 x 0, which makes the loader stop before it
// allocates anything, and is then refused.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    // Points at a local of ZepDecodeImage, which stays valid because the loader emits this signal
    // only while it is being written or closed there.
    auto* check = static_cast<SizeCheck*>(data);
    if (!ZFBitmap::IsValidSize(width, height) || width == 0 || height == 0) {
        // This case records no refusal message; only exceeding the configured limit does.
        check->tooLarge = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    } else if (OverLimit(width, height, check->frames, check->limit)) {
        check->overLimit = true;
        Refuse(width, height, check->frames, check->limit);
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

} // namespace

long long ZepGetImagePixelLimit() {
    long long limit = ZepReadUserDefaultInteger("MaxImagePixels", kDefaultImagePixelLimit);
    // A zero or negative setting falls back to the default, so the limit cannot be switched off
    // that way.
    return limit > 0 ? limit : kDefaultImagePixelLimit;
}

ZFString ZepTakeImageRefusal() {
    // Copied before clearing, so a message is handed out once and a second call gets an empty
    // string.
    ZFString text(tRefusal.c_str());
    tRefusal.clear();
    return text;
}

void ZepClearImageRefusal() {
    tRefusal.clear();
}

// Output and refusal text are reset first, so nothing from an earlier decode survives a failure.
// False with an empty refusal means bad data or an impossible size, not the limit.
bool ZepDecodeImage(const uint8_t* bytes, size_t length, ZepDecodedImage& out) {
    out = ZepDecodedImage();
    tRefusal.clear();
    if (!bytes || length == 0)
        return false;
    // A BMP gives the length of its information header, the place of its
    // pixels and the length of its palette, for which the toolkit's reader
    // makes room before it reads the size: a damaged one would have it ask
    // for up to 4 GB. The defined headers are 12 to 124 bytes long, the
    // pixels lie inside the file, and a palette has at most one entry per
    // pixel value.
    if (length >= 18 && bytes[0] == 'B' && bytes[1] == 'M') {
        // Reads four bytes without a bounds check. The length of at least 18 covers the read at
        // 14, and the check for 50 below covers the one at 46.
        auto le32 = [bytes](size_t at) {
            return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                   (static_cast<uint32_t>(bytes[at + 3]) << 24);
        };
        uint32_t header = le32(14);
        if (header < 12 || header > 124 || le32(10) > length)
            return false;
        // Only headers of 40 bytes or more have the palette count at offset 46. At 4 bits per
        // pixel, for example, more than 16 entries are rejected.
        if (header >= 40 && length >= 50) {
            unsigned bits = bytes[28] | (bytes[29] << 8);
            if (bits <= 8 && le32(46) > (1u << bits))
                return false;
        }
    }
    SizeCheck check;
    check.limit = ZepGetImagePixelLimit();
    // An animated GIF keeps every frame: its bound is frames x size, known
    // from the header and the block structure before anything is decoded.
    ZepGifInfo gif;
    if (ZepParseGifInfo(bytes, length, gif) && gif.frameCount > 1) {
        check.frames = gif.frameCount;
        // The GIF header stores the canvas size as two little-endian 16-bit values; the successful
        // parse guarantees that these bytes exist.
        long long width = bytes[6] | (bytes[7] << 8), height = bytes[8] | (bytes[9] << 8);
        if (OverLimit(width, height, check.frames, check.limit)) {
            Refuse(width, height, check.frames, check.limit);
            return false;
        }
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &check);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes, length, &error);
    // GLib requires an error pointer to be null when it is passed in, so it is cleared before the
    // close reuses it.
    if (error)
        g_clear_error(&error);
    // The close stands left of the && so that it runs even after a failed write; the loader must
    // be closed before it is released.
    ok = gdk_pixbuf_loader_close(loader, &error) && ok;
    if (error)
        g_clear_error(&error);
    bool tooLarge = check.tooLarge || check.overLimit;
    // The loader keeps ownership of what it returns here, so everything needed from it is taken
    // before the unref below.
    GdkPixbufAnimation* anim = ok && !tooLarge ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    if (anim) {
        ZepGifInfo info;
        if (!gdk_pixbuf_animation_is_static_image(anim) && ZepParseGifInfo(bytes, length, info) &&
            info.frameCount > 1) {
            auto animation = std::make_shared<ZepImageAnimation>(anim, info);
            out.pixels = ZFBitmap::Create(gdk_pixbuf_animation_get_width(anim),
                                          gdk_pixbuf_animation_get_height(anim), false);
            // An animation is handed out only together with its rendered first frame; if that
            // fails, the whole decode fails.
            if (out.pixels && animation->RenderFrame(0, *out.pixels))
                out.animation = animation;
            else
                out.pixels = nullptr;
        } else {
            // Covers still pictures as well as animations in formats other than GIF, which are
            // reduced to one image.
            out.pixels = ZepBitmapFromPixbuf(gdk_pixbuf_animation_get_static_image(anim));
        }
    }
    g_object_unref(loader);
    return out.pixels != nullptr;
}

// ---------------------------------------------------------------------------
// Saving

bool ZepSaveBitmapToFile(const ZRK::SmartPtr<ZFBitmap>& bitmap, const ZFString& path, int format) {
    if (!bitmap || path.empty())
        return false;
    GdkPixbuf* pixbuf = ZepPixbufFromBitmap(bitmap);
    if (!pixbuf)
        return false;
    GError* error = nullptr;
    gboolean ok;
    // Format 0 writes PNG; every other value writes JPEG.
    if (format == 0) {
        ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, NULL);
    } else {
        // JPEG has no alpha channel: the colour is written as it is.
        GdkPixbuf* opaque =
            gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, gdk_pixbuf_get_width(pixbuf),
                           gdk_pixbuf_get_height(pixbuf));
        // Becomes the result when the second pixbuf cannot be allocated, as the save is then
        // skipped.
        ok = opaque != nullptr;
        if (ok) {
            for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); y++) {
                const guchar* s =
                    gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
                guchar* d = gdk_pixbuf_get_pixels(opaque) + y * gdk_pixbuf_get_rowstride(opaque);
                // The source has four bytes per pixel and the target three. Fully transparent
                // pixels come out black, since their colour was set to 0 on conversion.
                for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); x++, s += 4, d += 3) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
            ok = gdk_pixbuf_save(opaque, path.c_str(), "jpeg", &error, "quality", "90", NULL);
            g_object_unref(opaque);
        }
    }
    if (error)
        g_clear_error(&error);
    g_object_unref(pixbuf);
    return ok;
}

// ---------------------------------------------------------------------------
// File icons

ZRK::SmartPtr<ZFBitmap> ZepGetFileIcon(const ZFString& path) {
    // The icon theme belongs to a screen, so without a display there is nothing to look up.
    if (path.empty() || !gdk_display_get_default())
        return nullptr;
    GFile* file = g_file_new_for_commandline_arg(path.c_str());
    GIcon* icon = nullptr;
    if (GFileInfo* fi = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON,
                                          G_FILE_QUERY_INFO_NONE, nullptr, nullptr)) {
        // The icon is borrowed from the file info, so it needs its own reference before the info
        // is released.
        if (GIcon* i = g_file_info_get_icon(fi))
            icon = G_ICON(g_object_ref(i));
        g_object_unref(fi);
    }
    g_object_unref(file);
    if (!icon) {
        // When the query yields no icon, as for a file that does not exist, the type is guessed
        // from the name alone.
        gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
        icon = g_content_type_get_icon(type);
        g_free(type);
    }
    ZRK::SmartPtr<ZFBitmap> result;
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (icon && theme) {
        // Forcing the size makes the theme scale its nearest icon to 128 pixels instead of
        // returning it at its own size.
        GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(
            theme, icon, 128, static_cast<GtkIconLookupFlags>(GTK_ICON_LOOKUP_FORCE_SIZE));
        if (info) {
            if (GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr)) {
                result = ZepBitmapFromPixbuf(pixbuf);
                g_object_unref(pixbuf);
            }
            g_object_unref(info);
        }
    }
    if (icon)
        g_object_unref(icon);
    return result;
}

G_GNUC_END_IGNORE_DEPRECATIONS
