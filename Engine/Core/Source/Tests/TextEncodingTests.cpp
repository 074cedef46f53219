/*
 * Feeds byte strings to the decoder and checks both the UTF-8 text that comes out and the encoding
 * it reports. The encoding variable is hint and answer in one: a call may overwrite it, so the
 * tests set it again before the next input. Tables of inputs run through Decode, with UTF16
 * building the two-byte ones, while other tests call the declaration scanner, the file readers and
 * the string helpers directly.
 */
#include "FileTestSupport.h"
#include "ZFFileUtils.h"
#include "ZepStringExtensions.h"
#include "ZepTextEncoding.h"

#include <gtest/gtest.h>

namespace {

// The reference goes straight on to the decoder, so the caller's hint is replaced by what the
// decoder reports. Data and size are handed over together, which keeps NUL bytes inside the input.
std::string Decode(const std::string& bytes, unsigned& encoding) {
    ZFBuffer buffer(bytes.data(), bytes.size());
    return Text(ZepHandleCharacterEncodings(buffer, encoding));
}

// Writes each 16-bit unit as two bytes in the order asked for: U+20AC gives 20 AC big-endian and
// AC 20 little-endian. A surrogate pair needs no special care, as its two units simply follow each
// other.
std::string UTF16(const std::u16string& text, bool bigEndian, bool mark) {
    std::string out;
    if (mark)
        out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        // The braces build a string of exactly two characters, so the zero high byte of an ASCII
        // letter is kept. Appending it as a C string would end at that zero.
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

} // namespace

TEST(TextEncoding, DecodesTheCommonEncodings) {
    const std::string cafe = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"; // café € 😀
    // U+1F600 is the surrogate pair D83D DE00 here, so the UTF-16 rows also show that a pair is
    // joined into one four-byte UTF-8 sequence.
    const std::u16string cafe16 = u"caf\u00E9 \u20AC \U0001F600";
    // Text with a byte order mark reports kZepEncodingNone, even when a hint was given as in the
    // UTF-16BE row. Text without one reports the set it was finally read in.
    const struct {
        const char* what;
        std::string bytes;
        // The caller's guess. A declaration inside the text wins over it: the Latin-2 row passes
        // UTF-8 and still expects 0x0202.
        unsigned hint;
        std::string text;
        unsigned encoding;
    } cases[] = {
        {"UTF-8", cafe, kZepEncodingNone, cafe, kZepEncodingUTF8},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + cafe, kZepEncodingNone, cafe, kZepEncodingNone},
        {"UTF-16LE", UTF16(cafe16, false, true), kZepEncodingNone, cafe, kZepEncodingNone},
        {"UTF-16BE", UTF16(cafe16, true, true), 0x0201, cafe, kZepEncodingNone},
        {"Mac Roman", "caf\x8E \xDB", kZepEncodingNone, "caf\xC3\xA9 \xE2\x82\xAC",
         kZepEncodingMacRoman},
        {"Latin-1 by hint", "caf\xE9", 0x0201, "caf\xC3\xA9", 0x0201},
        {"a held-back last character is kept", "a\xE0", 0x0505, "a\xD7\x90", 0x0505},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>",
         kZepEncodingNone, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xC3\xA9</a>",
         0x0201},
        {"Latin-2 declared overrides the hint", "<?xml version='1.0' encoding='iso-8859-2'?>\xB1",
         kZepEncodingUTF8, "<?xml version='1.0' encoding='iso-8859-2'?>\xC4\x85", 0x0202},
        {"HTML meta charset", "<html><meta charset=windows-1252>\x80</html>", kZepEncodingNone,
         "<html><meta charset=windows-1252>\xE2\x82\xAC</html>", 0x0500},
        {"ASCII without a hint", "plain", kZepEncodingNone, "plain", kZepEncodingUTF8},
        // Only well-formed UTF-8 counts as UTF-8.
        {"overlong form", "\xC0\xAF", kZepEncodingNone, "\xC2\xBF\xC3\x98", kZepEncodingMacRoman},
        {"surrogate", "\xED\xA0\x80", kZepEncodingNone, "\xC3\x8C\xE2\x80\xA0\xC3\x84",
         kZepEncodingMacRoman},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", kZepEncodingUTF8,
         "\xC3\x99\xC3\xAA\xC3\x84\xC3\x84", kZepEncodingMacRoman},
        {"UTF-8 is cut at a NUL", std::string("ab\0cd", 5), kZepEncodingNone, "ab",
         kZepEncodingUTF8},
        {"NULs become blanks through a hint", std::string("ab\0cd", 5), 0x0201, "ab cd", 0x0201},
        {"Shift_JIS backslash", "<?xml encoding=\"Shift_JIS\"?>C:\x5Cx\x82\xA0", kZepEncodingNone,
         "<?xml encoding=\"Shift_JIS\"?>C:\\x\xE3\x81\x82", kZepEncodingMacJapanese},
        {"unknown ISO set reads as Latin-1", "<?xml encoding=\"ISO-8859-16\"?>\xE9",
         kZepEncodingNone, "<?xml encoding=\"ISO-8859-16\"?>\xC3\xA9", 0x0201},
        {"unknown set reads as Mac Roman", "<?xml encoding=\"KOI8-R\"?>\x8E", kZepEncodingNone,
         "<?xml encoding=\"KOI8-R\"?>\xC3\xA9", kZepEncodingMacRoman},
        {"a failing hint falls back to UTF-8", "\xC3\xA9", kZepEncodingASCII, "\xC3\xA9",
         kZepEncodingUTF8},
        {"then to the system encoding", "\xC3\xA9\xFF", kZepEncodingASCII,
         "\xE2\x88\x9A\xC2\xA9\xCB\x87", kZepEncodingMacRoman},
    };
    for (const auto& c : cases) {
        // A copy, because the decoder writes to its argument and the table is const.
        unsigned encoding = c.hint;
        EXPECT_EQ(Decode(c.bytes, encoding), c.text) << c.what;
        EXPECT_EQ(encoding, c.encoding) << c.what;
    }
}

TEST(TextEncoding, EmptyAndBrokenInput) {
    // Empty input must leave the argument alone; an unusual starting value shows whether anything
    // wrote to it.
    unsigned encoding = 0x1234;
    EXPECT_EQ(Decode("", encoding), "");
    EXPECT_EQ(encoding, 0x1234u);

    // A cut-off UTF-16 text cannot decode: its bytes are read in the system encoding.
    encoding = kZepEncodingNone;
    // The literal is split because a following "a" would be read as one more hex digit of \xFE.
    // The three bytes are a mark and half a unit; in Mac Roman FF is the caron (CB 87), FE the
    // ogonek (CB 9B), and "a" stays.
    EXPECT_EQ(Decode("\xFF\xFE"
                     "a",
                     encoding),
              "\xCB\x87\xCB\x9B"
              "a");
    // Still kZepEncodingNone although the bytes were read as Mac Roman, whereas unmarked text read
    // that way reports kZepEncodingMacRoman.
    EXPECT_EQ(encoding, kZepEncodingNone);

    // The raw form reports what it could not decode.
    std::string text = "untouched";
    encoding = 0x7777; // an encoding nobody knows; every fallback is tried
    EXPECT_TRUE(ZepHandleCharacterEncodings("\x8E", 1, encoding, text));
    EXPECT_EQ(encoding, kZepEncodingMacRoman);
    EXPECT_EQ(text, "\xC3\xA9");
}

TEST(TextEncoding, DeclaredEncodings) {
    // Case does not matter and the name may stand in either kind of quote or in none. For
    // encoding=utf-8?> the name taken is "utf-8?", which is unknown and so gives Mac Roman; with a
    // blank before "?>" it is "utf-8". The last row shows a match running across a line break.
    const struct {
        const char* text;
        unsigned encoding;
    } cases[] = {
        {nullptr, kZepEncodingNone},
        {"no declaration", kZepEncodingNone},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", kZepEncodingUTF8},
        {"<?xml version=\"1.0\" encoding=utf-8 ?>", kZepEncodingUTF8},
        // The unquoted form takes everything up to a blank or ">".
        {"<?xml version=\"1.0\" encoding=utf-8?>", kZepEncodingMacRoman},
        {"<?XML ENCODING='us-ascii'?>", kZepEncodingASCII},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift-JIS\">",
         kZepEncodingMacJapanese},
        {"<META CHARSET=\"macintosh\">", kZepEncodingMacRoman},
        {"x <? a\n b encoding=\"ISO-8859-5\" ?>", 0x0205},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZepCheckForExplicitEncoding(c.text), c.encoding) << (c.text ? c.text : "null");
}

TEST(TextEncoding, LargeTextsWithManyMarkupOpenersStayQuick) {
    // Every "<?" could start a match that runs to the end; only the first is tried.
    std::string text;
    // 20000 copies of seven characters make 140000 without a declaration. Searching to the end
    // from every opener would take time that grows with the square of that length.
    for (int i = 0; i < 20000; ++i)
        text += "<?p x?>";
    EXPECT_EQ(ZepCheckForExplicitEncoding(text.c_str()), kZepEncodingNone);
    // The one attempt, begun at the first opener, has to reach across all the others to find this
    // declaration at the very end.
    text += "<?xml encoding=\"ISO-8859-7\"?>";
    EXPECT_EQ(ZepCheckForExplicitEncoding(text.c_str()), 0x0207u);
}

TEST(TextEncoding, ReadsFilesInEachEncoding) {
    ScratchFolder dir;
    WriteBytes(dir.Path("utf16.txt"), UTF16(u"h\u00E9", false, true));
    WriteBytes(dir.Path("roman.txt"), "h\x8E");
    unsigned encoding = kZepEncodingNone;
    ZFString text;
    ASSERT_TRUE(ZepReadFileText(dir.Z("utf16.txt"), encoding, text));
    EXPECT_EQ(Text(text), "h\xC3\xA9");
    // Set back because the first read may have changed it, and a leftover value would act as a
    // hint for the next file.
    encoding = kZepEncodingNone;
    ASSERT_TRUE(ZepReadTextFile(dir.Z("roman.txt"), encoding, text));
    EXPECT_EQ(Text(text), "h\xC3\xA9");
    EXPECT_EQ(encoding, kZepEncodingMacRoman);
    // Only a marker: a file that cannot be read returns false and leaves the encoding as it was
    // passed in.
    encoding = 5;
    EXPECT_FALSE(ZepReadFileText(dir.Z("missing"), encoding, text));
    EXPECT_EQ(encoding, 5u);
}

TEST(StringExtensions, RegularExpressionsAndContains) {
    std::vector<ZFString> matches;
    // The whole match comes first, then the groups. In "xaac" that is "aac" and "aa"; the optional
    // (b)? took no part and adds no entry, so there are two results and not three.
    ASSERT_TRUE(ZepFindRegularExpression(ZFString("xaac"), ZFString("(a+)(b)?c"), false, matches));
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(Text(matches[0]), "aac");
    EXPECT_EQ(Text(matches[1]), "aa");
    EXPECT_TRUE(ZepFindRegularExpression(ZFString("XAAC"), ZFString("(a+)c"), true, matches));
    EXPECT_FALSE(ZepFindRegularExpression(ZFString("xyz"), ZFString("a+"), false, matches));
    // A pattern that does not compile gives false, just like one that finds nothing.
    EXPECT_FALSE(ZepFindRegularExpression(ZFString("xyz"), ZFString("(unclosed"), false, matches));

    EXPECT_TRUE(ZepContainsString("Images/Back.PNG", ".PNG"));
    EXPECT_FALSE(ZepContainsString("Images/Back.PNG", ".png"));
    EXPECT_TRUE(ZepContainsString("Images/Back.PNG", ".png", true));
    // Ignoring case has to work on characters, not bytes: the capital and small forms of this
    // letter are C3 89 and C3 A9.
    EXPECT_TRUE(ZepContainsString("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true));
    // An empty search text counts as not contained, unlike with std::string::find.
    EXPECT_FALSE(ZepContainsString("abc", ""));
}

TEST(TextEncoding, DeclarationFoundInTheRawBytes) {
    struct Case {
        // A std::string because the last row has a NUL inside: "a", the NUL, 29 characters of
        // declaration and E9 make the 32 bytes given to its constructor.
        std::string bytes;
        const char* text;
    } cases[] = {
        // Bytes outside ASCII before and inside the declaration's line.
        {"\xE9<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>",
         "\xC3\xA9<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xA9</a>"},
        // Declared UTF-8 is taken as it is.
        {"<?xml version='1.0' encoding='utf-8'?><a>\xC3\xA9</a>",
         "<?xml version='1.0' encoding='utf-8'?><a>\xC3\xA9</a>"},
        // A declaration after a NUL is not seen: the bytes are read in the
        // system encoding (Mac Roman: E9 is E with grave accent).
        {std::string("a\0<?xml encoding='ISO-8859-1'?>\xE9", 32),
         "a <?xml encoding='ISO-8859-1'?>\xC3\x88"},
    };
    for (const Case& c : cases) {
        unsigned encoding = kZepEncodingNone;
        std::string text;
        ASSERT_TRUE(ZepHandleCharacterEncodings(c.bytes.data(), c.bytes.size(), encoding, text));
        EXPECT_EQ(text, c.text);
    }
}
