// Wiping secrets: the buffers that held them end empty and stay usable.
#include "ZFBuffer.h"
#include "ZFString.h"

#include <gtest/gtest.h>

TEST(SecureClear, BufferBecomesEmptyAndReusable) {
    ZFBuffer buffer("open sesame", 11);
    buffer.SecureClear();
    EXPECT_EQ(buffer.GetLength(), 0u);
    buffer.Append("x", 1);
    EXPECT_EQ(buffer.GetLength(), 1u);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(SecureClear, StringBecomesEmpty) {
    ZFString text("p\xC3\xA4ss phrase");
    (void)text.u_str(); // build the UTF-16 copy too
    text.secure_clear();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.size(), 0u);
    EXPECT_STREQ(text.c_str(), "");
    text = "again";
    EXPECT_EQ(text, "again");
}
