// The script class "Style": reads and writes from real scripts, shared with
// a view's style, the warning for a bad value, and forgetting an assigned
// value after a direct change.
#include <gtest/gtest.h>

#include <js/PropertyAndElement.h>

#include "ScriptTestSupport.h"
#include "ZFView.h"
#include "ZFViewHost.h"
#include "ZepJSStyle.h"

namespace {

class StyleTest : public ScriptTest {
protected:
    // Publishes a new Style object over style as the global `name`.
    ZRK::SmartPtr<ZepJSStyle> Publish(const char* name, const ZRK::SmartPtr<ZFStyle>& style) {
        ZRK::SmartPtr<ZepJSStyle> object = ZepJSStyle::Make(cx, style);
        EXPECT_TRUE(object);
        JS::RootedObject obj(cx, object->GetScriptObject());
        JS::RootedObject global(cx, context->GetGlobal());
        EXPECT_TRUE(JS_DefineProperty(cx, global, name, obj, 0));
        return object;
    }
};

} // namespace

TEST_F(StyleTest, AssignedValuesRestyleASharedViewAndReadBack) {
    auto view = ZRK::SmartPtr<ZFView>(new ZFView());
    auto style = ZRK::SmartPtr<ZFStyle>::make_ref(view->GetStyle());
    Publish("s", style);

    EXPECT_EQ(EvalToString("s.color = 'RED'; s.color"), "RED");
    EXPECT_EQ(view->GetColor(), ZFColor(255, 255, 0, 0));
    // A second object over the same style reads the declaration.
    Publish("t", style);
    EXPECT_EQ(EvalToString("t.color"), "#FF0000");
    EXPECT_EQ(EvalToString("s.color = null; s.color"), "");
    EXPECT_FALSE(style->HasProperty(ZFString("color")));

    // Opacity reaches the view through the style's listeners.
    ASSERT_TRUE(Eval("s.opacity = '0.5';"));
    EXPECT_EQ(view->GetOpacity(), 127);

    ASSERT_TRUE(Eval("s.fontFamily = \"'Lucida Grande', serif\";"));
    ZFStyleValue family;
    ASSERT_TRUE(style->GetProperty(ZFString("font-family"), family));
    ASSERT_EQ(family.GetType(), ZFStyleValue::kList);
    ASSERT_EQ(family.GetList().size(), 2u);
    EXPECT_EQ(family.GetList()[0].GetType(), ZFStyleValue::kString);
    EXPECT_EQ(family.GetList()[0].GetString(), "lucida grande");
    EXPECT_EQ(family.GetList()[1].GetString(), "serif");
    // The empty string clears.
    ASSERT_TRUE(Eval("s.fontFamily = '';"));
    EXPECT_FALSE(style->HasProperty(ZFString("font-family")));

    // Undefined changes nothing.
    ASSERT_TRUE(Eval("s.fontSize = '14px'; s.fontSize = undefined;"));
    EXPECT_TRUE(style->HasProperty(ZFString("font-size")));
    EXPECT_EQ(EvalToString("s.fontSize"), "14px");
    EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(StyleTest, ShorthandsStoreTheirLonghands) {
    auto style = ZFStyle::Make();
    Publish("s", style);
    EXPECT_EQ(EvalToString("s.ZepShadow = '2px 3px red'; s.ZepShadow"), "2px 3px #FF0000");
    EXPECT_EQ(EvalToString("s.ZepShadowColor"), "#FF0000");
    EXPECT_EQ(EvalToString("s.background = 'blue'; s.background"),
              "#0000FF none repeat scroll 0% 0% tile");
    EXPECT_EQ(EvalToString("s.backgroundRepeat"), "repeat");
    // A bad shorthand leaves every longhand as it was.
    ASSERT_TRUE(Eval("s.background = 'blue ;';"));
    EXPECT_EQ(EvalToString("s.background"), "#0000FF none repeat scroll 0% 0% tile");
    EXPECT_EQ(EvalToString("s.ZepShadow = null; s.ZepShadow"), "");
    EXPECT_FALSE(style->HasProperty(ZFString("-zep-shadow-color")));
}

TEST_F(StyleTest, BadValuesWarnAndKeepTheDeclaration) {
    auto style = ZFStyle::Make();
    Publish("s", style);
    ASSERT_TRUE(Eval("s.fontSize = '13px'; s.fontSize = 12; s.fontWeight = 'HUGE';"));
    EXPECT_EQ(ErrorTexts(), (std::vector<std::string>{
                                "Warning: '12' is not a valid fontSize value.",
                                "Warning: 'huge' is not a valid fontWeight value.",
                            }));
    ZFStyleValue size;
    ASSERT_TRUE(style->GetProperty(ZFString("font-size"), size));
    EXPECT_EQ(size.GetQuantity().value, 13);
    // Keywords in any case.
    ASSERT_TRUE(Eval("s.fontWeight = 'BOLD';"));
    EXPECT_TRUE(style->HasProperty(ZFString("font-weight")));
}

TEST_F(StyleTest, ConstructorRowsAndClearingAfterADirectChange) {
    EXPECT_EQ(EvalToString("var n = new Style(1, 2); n.textAlign = 'center'; n.textAlign"),
              "center");
    EXPECT_EQ(EvalToString("Object.keys(Object.getPrototypeOf(n)).length"), "20");
    EXPECT_EQ(EvalToString("delete n.color; typeof n.color"), "string");

    // An element whose `style` is a Style object.
    auto style = ZFStyle::Make();
    Publish("s", style);
    ASSERT_TRUE(Eval("var element = { style: s }; s.fontSize = '20px';"));
    style->SetProperty(ZFString("font-size"), ZFStyleValue(9.0, 5));
    JS::RootedValue element(cx);
    JS::RootedObject global(cx, context->GetGlobal());
    ASSERT_TRUE(JS_GetProperty(cx, global, "element", &element));
    JS::RootedObject elementObject(cx, &element.toObject());

    // Older widgets keep the assigned value.
    EXPECT_TRUE(ZepJSStyle::ClearViewStyleProperty(cx, elementObject, "fontSize"));
    EXPECT_EQ(EvalToString("s.fontSize"), "20px");
    // The style-object bit of widgets made for 4.0 or later.
    host.compatibility = 0x200;
    EXPECT_TRUE(ZepJSStyle::ClearViewStyleProperty(cx, elementObject, "fontSize"));
    EXPECT_EQ(EvalToString("s.fontSize"), "9px");
    // Without a style object nothing happens.
    ASSERT_TRUE(Eval("var bare = { style: 3 };"));
    JS::RootedValue bare(cx);
    ASSERT_TRUE(JS_GetProperty(cx, global, "bare", &bare));
    JS::RootedObject bareObject(cx, &bare.toObject());
    EXPECT_TRUE(ZepJSStyle::ClearViewStyleProperty(cx, bareObject, "fontSize"));
}
