/*
 * Checks how script values become native arguments and which errors a script sees when they
 * cannot. Each test evaluates a script snippet into a rooted value, passes it to a conversion
 * function and compares both the result and the exception left pending. Failures are read through
 * a helper that also clears the exception, so the next check starts without one. The argument
 * getters and the plain value conversions follow different rules for undefined, null and numbers,
 * and the tables here pin those differences down.
 */
#include "ScriptTestSupport.h"

#include <cmath>

#include <js/Array.h>

#include "ZepJSArgs.h"

namespace {

class ArgsTest : public ScriptTest {
protected:
    // The pending exception as text, cleared; "<none>" without one.
    std::string TakeException() {
        // The "string:" or "other:" prefix records whether the script would catch a plain string
        // or some other value, such as an Error object. The exception is cleared before the
        // conversion to text, so that the conversion does not run with one pending.
        if (!JS_IsExceptionPending(cx))
            return "<none>";
        JS::RootedValue e(cx);
        JS_GetPendingException(cx, &e);
        JS_ClearPendingException(cx);
        return std::string(e.isString() ? "string:" : "other:") + ZepJSValueToString(cx, e).c_str();
    }
    // The returned value is not rooted, so callers put it straight into a RootedValue before
    // anything else can trigger a collection. A script that fails is recorded as a test failure
    // and gives undefined.
    JS::Value Value(const char* script) {
        JS::RootedValue v(cx);
        EXPECT_TRUE(context->EvaluateScript(ZFString(script), "v.js", 1, &v)) << script;
        return v;
    }
};

TEST_F(ArgsTest, CountChecksThrowCatchableStrings) {
    EXPECT_TRUE(ZepJSCheckArgCount(cx, 1, 1, "getElementById"));
    EXPECT_FALSE(ZepJSCheckArgCount(cx, 2, 1, "getElementById"));
    EXPECT_EQ(TakeException(),
              "string:getElementById(): Wrong number of parameters. Got 2, expected 1");
    EXPECT_TRUE(ZepJSCheckArgCountRange(cx, 2, 1, 2, "f"));
    EXPECT_FALSE(ZepJSCheckArgCountRange(cx, 3, 1, 2, "f"));
    EXPECT_EQ(TakeException(), "string:f(): Wrong number of parameters. Got 3, expected between "
                               "1 and 2 parameters.");
}

TEST_F(ArgsTest, StringAndFunctionArguments) {
    ZFString s;
    JS::RootedValue v(cx, JS::UndefinedValue());
    // As an argument, undefined turns into the text "undefined" while null is refused. The plain
    // conversion in ConversionTable gives an empty text for both.
    EXPECT_TRUE(ZepJSGetStringArg(cx, v, 1, "f", s));
    EXPECT_STREQ(s.c_str(), "undefined");
    v.setNull();
    EXPECT_FALSE(ZepJSGetStringArg(cx, v, 2, "f", s));
    EXPECT_EQ(TakeException(), "string:f(): Expected string for parameter 2, got null");
    // The value 1 thrown by toString does not reach the script; the message naming the parameter
    // takes its place.
    v = Value("({toString: function() { throw 1; }})");
    EXPECT_FALSE(ZepJSGetStringArg(cx, v, 1, "g", s));
    EXPECT_EQ(TakeException(), "string:g(): Unable to convert parameter 1 to a string");
    v = Value("'\\u00e9t\\u00e9'");
    EXPECT_TRUE(ZepJSGetStringArg(cx, v, 1, "f", s));
    EXPECT_STREQ(s.c_str(), "\xC3\xA9t\xC3\xA9");

    JS::RootedObject fn(cx);
    v.setInt32(3);
    EXPECT_FALSE(ZepJSGetFunctionArg(cx, v, 1, "setTimer", &fn));
    EXPECT_EQ(TakeException(), "string:setTimer(): Expected Function for parameter 1.");
    v = Value("(function() {})");
    EXPECT_TRUE(ZepJSGetFunctionArg(cx, v, 1, "setTimer", &fn));
    EXPECT_TRUE(fn);

    // With neither toString nor valueOf callable, the object has no way to become a string. The
    // error names the property without the parentheses used for functions.
    EXPECT_FALSE(ZepJSPropertyToString(
        cx, JS::RootedValue(cx, Value("({toString: 0, valueOf: 0})")), "title", s));
    EXPECT_EQ(TakeException(), "string:title: Unable to convert to a string");
}

// Every character arrives, U+0000 too, whatever storage the script engine
// chose for the string.
TEST_F(ArgsTest, StringConversionKeepsEveryCharacter) {
    using namespace std::string_literals;
    // The length counts characters and the bytes are UTF-8: the surrogate pair followed by "!" has
    // length 2 but 5 bytes. A lone surrogate arrives as U+FFFD, the bytes EF BF BD. That literal
    // is split before the "b", which would otherwise be read as another hex digit of the escape.
    const struct {
        const char* script;
        std::string bytes;
        unsigned long length;
    } cases[] = {
        {"''", "", 0},
        {"'plain'", "plain", 5},
        {"'a\\0b\\0'", "a\0b\0"s, 4},
        {"'\\u00e9t\\0\\u00e9'", "\xC3\xA9t\0\xC3\xA9"s, 4},
        {"'\\u20ac\\0\\u20ac'", "\xE2\x82\xAC\0\xE2\x82\xAC"s, 3},
        {"'\\ud83d\\ude00!'", "\xF0\x9F\x98\x80!", 2},
        {"'a\\ud800b'",
         "a\xEF\xBF\xBD"
         "b",
         3},
        {"'x'.repeat(40) + '\\0' + 'y'.repeat(40)",
         std::string(40, 'x') + '\0' + std::string(40, 'y'), 81},
    };
    for (const auto& c : cases) {
        JS::RootedValue v(cx, Value(c.script));
        ZFString s;
        EXPECT_TRUE(ZepJSGetStringArg(cx, v, 1, "f", s)) << c.script;
        // Built from pointer and size, because c_str() alone would end the comparison at the first
        // U+0000.
        EXPECT_EQ(std::string(s.c_str(), s.size()), c.bytes) << c.script;
        EXPECT_EQ(s.length(), c.length) << c.script;
        EXPECT_EQ(ZepJSValueToString(cx, v).size(), c.bytes.size()) << c.script;
    }
}

TEST_F(ArgsTest, StringLists) {
    std::vector<ZFString> list;
    // Five elements give four strings with "undefined" at index 2, so one of the elements before
    // it is dropped while undefined itself is kept as text.
    JS::RootedValue v(cx, Value("['a', '', 3, undefined, 'b']"));
    EXPECT_TRUE(ZepJSGetStringListArg(cx, v, "f", list));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_STREQ(list[2].c_str(), "undefined");
    v = Value("'one'");
    // The same list is passed each time, and the sizes show that a call replaces its contents: one
    // entry for a single string, none for null.
    EXPECT_TRUE(ZepJSGetStringListArg(cx, v, "f", list));
    EXPECT_EQ(list.size(), 1u);
    v.setNull();
    EXPECT_TRUE(ZepJSGetStringListArg(cx, v, "f", list));
    EXPECT_TRUE(list.empty());
    v.setInt32(1);
    EXPECT_FALSE(ZepJSGetStringListArg(cx, v, "f", list));
    EXPECT_EQ(TakeException(),
              "string:f: Invalid parameter type passed. Expected a string or array.");

    JS::RootedObject array(cx);
    ASSERT_TRUE(ZepJSNewStringArray(cx, {ZFString("x"), ZFString("y")}, &array));
    EXPECT_STREQ(ZepJSGetStringElement(cx, array, 1).c_str(), "y");
    ZFString missing;
    EXPECT_FALSE(ZepJSGetStringElement(cx, array, 5, missing));
    ASSERT_TRUE(ZepJSSetStringElement(cx, array, 0, ZFString("z")));
    EXPECT_STREQ(ZepJSGetStringElement(cx, array, 0).c_str(), "z");
}

struct ConversionCase {
    const char* script;
    const char* text;
    double number;
    bool boolean;
    const char* type;
};

TEST_F(ArgsTest, ConversionTable) {
    // Numbers are truncated before they become a boolean, so 0.9 is false and -1.5 is true. For
    // strings the words 'Yes' and 'true' count as true, but '1' does not. NaN and text that is no
    // number give the number 0.
    const ConversionCase cases[] = {
        {"undefined", "", 0, false, "undefined"},
        {"null", "", 0, false, "null"},
        {"1", "1", 1, true, "number"},
        {"0.9", "0.9", 0.9, false, "number"},
        {"-1.5", "-1.5", -1.5, true, "number"},
        {"NaN", "NaN", 0, false, "number"},
        {"Infinity", "Infinity", INFINITY, true, "number"},
        {"'Yes'", "Yes", 0, true, "string"},
        {"'true'", "true", 0, true, "string"},
        {"'1'", "1", 1, false, "string"},
        {"true", "true", 1, true, "boolean"},
        {"[1,2]", "1,2", 0, false, "Array"},
        {"({})", "[object Object]", 0, false, "Object"},
        {"(function f() {})", "function f() {}", 0, false, "function"},
        {"new Gadget()", "[object Object]", 0, false, "Gadget"},
    };
    for (const ConversionCase& c : cases) {
        JS::RootedValue v(cx, Value(c.script));
        EXPECT_STREQ(ZepJSValueToString(cx, v).c_str(), c.text) << c.script;
        EXPECT_EQ(ZepJSValueToDouble(cx, v), c.number) << c.script;
        EXPECT_EQ(ZepJSValueToBool(cx, v), c.boolean) << c.script;
        EXPECT_STREQ(ZepJSGetTypeName(cx, v), c.type) << c.script;
        // Values without a sensible number or text must still leave no exception behind, as these
        // conversions return a fallback instead.
        EXPECT_FALSE(JS_IsExceptionPending(cx)) << c.script;
    }
    // The earlier content shows that a failed conversion empties the output, so a caller cannot
    // preset a default there.
    ZFString out("kept");
    JS::RootedValue undef(cx);
    EXPECT_FALSE(ZepJSGetStringValue(cx, undef, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(ArgsTest, ClassicIntegerConversion) {
    // Halves round upwards: 2.5 gives 3 and -2.5 gives -2. For 0.49999999999999994, adding 0.5 in
    // double arithmetic would already yield 1, so the expected 0 rules out that shortcut. A
    // fraction just past an end of the range lands on that end, as 2147483647.6 does, while
    // 4294967296 is refused below.
    const std::pair<const char*, int32_t> ok[] = {
        {"2.5", 3},
        {"-2.5", -2},
        {"1.4", 1},
        {"'7'", 7},
        {"true", 1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"null", 0},
        // Doubles, negative zero and the ends of the range; objects through
        // their valueOf.
        {"-0", 0},
        {"-0.5", 0},
        {"-1.5", -1},
        {"0.49999999999999994", 0},
        {"-0.49999999999999994", 0},
        {"2147483647.6", 2147483647},
        {"-2147483648.7", -2147483647 - 1},
        {"1e-300", 0},
        {"'0x10'", 16},
        {"[5]", 5},
        {"({valueOf() { return 6.5; }})", 7},
    };
    for (auto& [script, expected] : ok) {
        JS::RootedValue v(cx, Value(script));
        // No row expects -99, so an output that was never written shows up.
        int32_t out = -99;
        EXPECT_TRUE(ZepJSValueToInt32(cx, v, out)) << script;
        EXPECT_EQ(out, expected) << script;
    }
    for (const char* script : {"NaN", "'abc'", "4294967296", "-3e10", "undefined"}) {
        JS::RootedValue v(cx, Value(script));
        int32_t out;
        EXPECT_FALSE(ZepJSValueToInt32(cx, v, out)) << script;
        std::string e = TakeException();
        EXPECT_NE(e.find("can't convert"), std::string::npos) << script << ": " << e;
        EXPECT_NE(e.find("to an integer"), std::string::npos) << script << ": " << e;
    }
    // A valueOf that throws: its own exception stands, not the conversion's.
    JS::RootedValue thrower(cx, Value("({valueOf() { throw new Error('inside'); }})"));
    int32_t out = -99;
    EXPECT_FALSE(ZepJSValueToInt32(cx, thrower, out));
    EXPECT_NE(TakeException().find("inside"), std::string::npos);
    // When the conversion fails through the script's own exception, the output keeps its earlier
    // value.
    EXPECT_EQ(out, -99);
}

} // namespace
