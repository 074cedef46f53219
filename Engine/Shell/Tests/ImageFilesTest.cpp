// Image files through the shell's loaders: ordinary and scrambled files, the
// sizes of images that declare a resolution, and the error number of bytes
// that are no image.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "ScratchFolder.h"
#include "ZepImageFiles.h"
#include "ZepScramble.h"

namespace {

// A 3 x 2 picture saved as PNG at 144 dots per inch.
std::string HighResolutionPng() {
    // Three columns by two rows with an alpha channel; the fill value is read as red, green, blue,
    // alpha, so the picture is opaque red.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
    gdk_pixbuf_fill(pixbuf, 0xff0000ff);
    gchar* data = nullptr;
    gsize length = 0;
    // The options are key and value pairs, and the closing null ends the list. A failed save
    // yields an empty string, which the tests assert against.
    gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &data, &length, "png", nullptr, "x-dpi",
                                               "144", "y-dpi", "144", nullptr);
    g_object_unref(pixbuf);
    std::string bytes = saved ? std::string(data, length) : std::string();
    g_free(data);
    return bytes;
}

ZFBuffer Buffer(const std::string& bytes) {
    return ZFBuffer(bytes.data(), bytes.size());
}

// Builds a scrambled file: a five-byte header, then the scrambled PNG. The header's length is
// given explicitly because it ends in a zero byte that a plain string constructor would drop. A
// PNG of 80 bytes is padded to 81; one of 81 stays as it is.
std::string Scrambled(std::string png) {
    // A payload that does not end on a whole group of four bytes.
    if (png.size() % 4 == 0)
        png.push_back('\0');
    ZFBuffer payload = ZepScrambleData(Buffer(png), true);
    return std::string("Z3Pf\0", 5) + std::string(payload.GetBytes(), payload.GetLength());
}

TEST(ImageFilesTest, OrdinaryAndScrambledFilesDecodeAtOnePointPerPixel) {
    std::string png = HighResolutionPng();
    ASSERT_FALSE(png.empty());
    for (const std::string& bytes : {png, Scrambled(png), Scrambled(png)}) {
        ZRK::SmartPtr<ZFImage> image = ZepLoadImageFromMemory(Buffer(bytes));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetWidth(), 3);
        EXPECT_EQ(image->GetHeight(), 2);
        // The declared resolution must not shrink the image: at 72 points per inch, 3 pixels at
        // 144 dpi would measure 1.5 points.
        EXPECT_EQ(image->GetSize().width, 3.0f);
    }
}

TEST(ImageFilesTest, BytesThatAreNoImage) {
    struct Case {
        std::string bytes;
        int error;
    } cases[] = {
        {std::string("Z3Pf\0", 5), 0},
        {std::string("abc"), 0},
        {std::string("Z3Pf\0garbage!", 13), kZepImageFormatError},
        {std::string("not an image at all"), kZepImageFormatError},
    };
    for (const Case& c : cases) {
        // Cleared before each load because the two shortest inputs, a bare header and three bytes,
        // are expected to leave it at 0.
        errno = 0;
        EXPECT_FALSE(ZepLoadImageFromMemory(Buffer(c.bytes))) << c.bytes;
        EXPECT_EQ(errno, c.error) << c.bytes;
    }
}

TEST(ImageFilesTest, FilesByPathWithEitherSlash) {
    ScratchFolder scratch("images");
    ASSERT_FALSE(scratch.Path().empty());
    std::string path = scratch.Path() + "/pic.png";
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before it is loaded.
    std::ofstream(path, std::ios::binary) << Scrambled(HighResolutionPng());
    std::string backslashed = path;
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    // Both spellings must reach the same file, although a backslash is an ordinary file name
    // character here.
    for (const std::string& p : {path, backslashed}) {
        ZRK::SmartPtr<ZFImage> image = ZepLoadImageFromFile(ZFString(p.c_str()));
        ASSERT_TRUE(image) << p;
        EXPECT_EQ(image->GetWidth(), 3);
    }
    EXPECT_FALSE(ZepLoadImageFromFile(ZFString()));
    EXPECT_FALSE(ZepLoadImageFromFile(ZFString((scratch.Path() + "/missing.png").c_str())));
}

} // namespace
