// Services the program can do without load their library on first use: a
// missing library or function is reported, never called.
#include "ZepOptionalLibrary.h"

#include <gtest/gtest.h>

namespace {

using CosFunction = double (*)(double);

TEST(OptionalLibrary, MissingLibraryBindsNothingAndSaysWhy) {
    ZepOptionalLibrary library("libtessellar-absent.so.0");
    EXPECT_FALSE(library.IsOpen());
    CosFunction cosine = reinterpret_cast<CosFunction>(1);
    EXPECT_FALSE(library.Bind(cosine, "cos"));
    EXPECT_EQ(cosine, nullptr);
    EXPECT_NE(library.Error().find("libtessellar-absent.so.0"), std::string::npos)
        << library.Error();
}

TEST(OptionalLibrary, BindsPresentFunctionsAndRefusesMissingOnes) {
    ZepOptionalLibrary library("libm.so.6");
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    CosFunction cosine = nullptr;
    ASSERT_TRUE(library.Bind(cosine, "cos"));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

    CosFunction missing = cosine;
    EXPECT_FALSE(library.Bind(missing, "tessellar_no_such_function"));
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(library.Error().find("tessellar_no_such_function"), std::string::npos)
        << library.Error();
}

} // namespace
