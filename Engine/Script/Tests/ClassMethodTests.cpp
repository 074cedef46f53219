// The view classes keep their methods on the prototype, once per context,
// and every method called with a `this` of another kind throws the error of
// its class (the view methods: the views' error) instead of doing nothing.
#include <gtk/gtk.h>

#include "ScriptTestSupport.h"

namespace {

constexpr uint32_t kVersion4 = 0x1 | 0x8 | 0x40 | 0x200 | 0x800;

class ClassMethodTest : public ScriptTest {
protected:
    void SetUp() override {
        // Text areas hold real editors.
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display for the text area's editor";
        host.compatibility = kVersion4;
        ScriptTest::SetUp();
    }
};

struct MethodCase {
    const char* make;   // makes an object of the class
    const char* method; // one of its methods
    const char* args;   // arguments the method accepts in number
    const char* error;  // what a wrong `this` throws
};

const MethodCase kCases[] = {
    {"new Text()", "fade", "0, 255", "this is not a Text object"},
    {"new Text()", "orderAbove", "", "this is not a view object"},
    {"new TextArea()", "select", "0, 1", "this is not a TextArea object"},
    {"new Image()", "resize", "1, 1", "this is not an Image object"},
    {"new Image()", "reload", "", "this is not an Image object"},
    {"new Canvas()", "getContext", "'2d'", "this is not a Canvas object"},
    {"new Canvas().getContext('2d')", "fillRect", "0, 0, 1, 1",
     "this is not a CanvasRenderingContext2D object"},
    {"new Frame()", "lineDown", "", "this is not a Frame object"},
    {"new Frame()", "getElementById", "'x'", "this is not a view object"},
    {"new ScrollBar()", "setRange", "0, 10", "this is not a ScrollBar object"},
    {"new ScrollBar()", "convertPointToWindow", "1, 1", "this is not a view object"},
};

} // namespace

TEST_F(ClassMethodTest, MethodsLiveOnThePrototypeAndCheckThis) {
    for (const MethodCase& c : kCases) {
        SCOPED_TRACE(std::string(c.make) + "." + c.method);
        // Own members that are functions, whether the method sits on the
        // prototype, and what calling it on a plain object throws.
        static const char kOwnFunctions[] =
            " var own = Object.getOwnPropertyNames(o).filter(function (n) {"
            "   var d = Object.getOwnPropertyDescriptor(o, n);"
            "   return 'value' in d && typeof d.value == 'function'; });";
        static const char kSummary[] = " return [own.join(), typeof method, thrown].join('|');";
        const std::string script = std::string("(function () { var o = ") + c.make + ";" +
                                   kOwnFunctions + " var method = Object.getPrototypeOf(o)." +
                                   c.method + "; var thrown = 'nothing';" +
                                   " try { method.call({}, " + c.args +
                                   "); } catch (e) { thrown = e.message; }" + kSummary + " })()";
        EXPECT_EQ(EvalToString(script.c_str()), std::string("|function|") + c.error);
    }
}

TEST_F(ClassMethodTest, ObjectsOfAClassShareOneMethod) {
    EXPECT_EQ(EvalToString("var a = new Frame(), b = new Frame();"
                           " [a.home === b.home, a.addSubview === b.addSubview,"
                           "  a.hasOwnProperty('subviews'), new Canvas().getContext ==="
                           "  Canvas.prototype.getContext].join()"),
              "true,true,true,true");
}
