/*
 * Checks that a menu item seen from scripts and the native item behind it act as one. Scripts set
 * attributes, handlers and tree links on MenuItem objects, and ZepJSReadMenuItems turns script
 * values into native items, whose state is read or which are selected. The last test goes the
 * other way, from a native tree to script objects. Script globals made by one step are used by
 * later steps of the same test, so their order matters.
 */
#include <string>

#include "ScriptTestSupport.h"
#include "ZepJSMenuItem.h"

namespace {

class MenuItemTest : public ScriptTest {};

TEST_F(MenuItemTest, RowsWriteTheItemsAttributes) {
    ASSERT_TRUE(Eval("var m = new MenuItem();"));
    // The flags read back as 1 and 0, not as true and false.
    EXPECT_EQ(EvalToString("[m.title, m.enabled, m.checked].join()"), ",1,0");
    EXPECT_EQ(EvalToString("m.title = 'Open'; m.enabled = false; m.checked = 'yes';"
                           "[m.title, m.enabled, m.checked].join()"),
              "Open,0,1");
    // Words are accepted for the flags in any case; one that is not known, such as 'maybe', counts
    // as false.
    EXPECT_EQ(EvalToString("m.enabled = 'ON'; m.checked = 'maybe'; [m.enabled, m.checked].join()"),
              "1,0");
    EXPECT_EQ(EvalToString("m.name.indexOf('contextMenuItem')"), "0");
    JS::RootedValue v(cx);
    ASSERT_TRUE(context->EvaluateScript(ZFString("m"), "t.js", 1, &v));
    auto items = ZepJSReadMenuItems(cx, v);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_STREQ(items[0]->GetTitle().c_str(), "Open");
    EXPECT_TRUE(items[0]->IsEnabled());
    EXPECT_FALSE(items[0]->IsChecked());
}

TEST_F(MenuItemTest, SelectRunsOnSelectUntilCollected) {
    ASSERT_TRUE(
        Eval("var picked = 0; var m = new MenuItem(); m.onSelect = function() { picked++; };"));
    JS::RootedValue v(cx);
    ASSERT_TRUE(context->EvaluateScript(ZFString("m"), "t.js", 1, &v));
    ZRK::SmartPtr<ZFMenuItem> item = ZepJSReadMenuItems(cx, v)[0];
    item->Selected();
    EXPECT_EQ(EvalToString("picked"), "1");
    // Both references must go, the script's global here and the rooted value next, or the
    // collection would keep the object.
    ASSERT_TRUE(Eval("m = null;"));
    v.setUndefined();
    context->CollectGarbage();
    // The smart pointer keeps the native item alive past its script object, so selecting it again
    // must do nothing and leave picked at 1.
    EXPECT_EQ(item->GetScriptWrapper(), nullptr);
    item->Selected();
    EXPECT_EQ(EvalToString("picked"), "1");
}

TEST_F(MenuItemTest, AppendAndRemoveStoreLinks) {
    ASSERT_TRUE(
        Eval("var p = new MenuItem(), a = new MenuItem(), b = new MenuItem(), c = new MenuItem();"
             "p.appendChild(a); var r = p.appendChild(b);"));
    // Missing neighbours turn into empty text when the array is joined, hence the two gaps in the
    // expected string.
    EXPECT_EQ(
        EvalToString("[r === b, p.firstChild === a, p.lastChild === b, a.nextSibling === b,"
                     " b.prevSibling === a, b.nextSibling, a.prevSibling, b.parentNode === p]"),
        "true,true,true,true,true,,,true");
    auto Code = [&](const char* call) {
        return EvalToString(
            (std::string("try { ") + call + "; 'none' } catch (e) { e.code }").c_str());
    };
    // Code 3 refuses a parent below its own child, an item below itself and anything that is no
    // item; 8 means the item is not a child.
    EXPECT_EQ(Code("a.appendChild(p)"), "3");
    EXPECT_EQ(Code("p.appendChild(p)"), "3");
    EXPECT_EQ(Code("p.appendChild({})"), "3");
    EXPECT_EQ(Code("p.removeChild(c)"), "8");
    EXPECT_EQ(Code("p.removeChild(7)"), "3");
    // The refused calls must leave the links as they were.
    EXPECT_EQ(EvalToString("[p.firstChild === a, p.lastChild === b, a.nextSibling === b].join()"),
              "true,true,true");
    // The children are a, b, c before the removal, so taking out b has to join a and c and clear
    // both of b's own links.
    EXPECT_EQ(EvalToString("p.appendChild(c); p.removeChild(b) === b"), "true");
    EXPECT_EQ(EvalToString("[a.nextSibling === c, c.prevSibling === a, b.prevSibling,"
                           " b.nextSibling, p.lastChild === c].join()"),
              "true,true,,,true");
    EXPECT_EQ(EvalToString("try { p.appendChild() } catch (e) { e }"),
              "appendChild(): Wrong number of parameters. Got 0, expected 1");
    // Taken over onto another object, the methods refuse it.
    EXPECT_EQ(
        EvalToString("try { MenuItem.prototype.appendChild.call({}, a) } catch (e) { e.message }"),
        "this is not a MenuItem object");
}

TEST_F(MenuItemTest, ReadMenuItemsFromValues) {
    JS::RootedValue v(cx);
    ASSERT_TRUE(context->EvaluateScript(
        ZFString("var x = new MenuItem(); x.title = 'x'; var y = new MenuItem(); y.title = 'y';"
                 "[x, 3, null, {}, y]"),
        "t.js", 1, &v));
    // Entries that are no menu items are skipped and the order is kept: five entries give x and y.
    auto items = ZepJSReadMenuItems(cx, v);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_STREQ(items[1]->GetTitle().c_str(), "y");
    JS::RootedValue other(cx, JS::NullValue());
    EXPECT_TRUE(ZepJSReadMenuItems(cx, other).empty());
    other.setInt32(4);
    EXPECT_TRUE(ZepJSReadMenuItems(cx, other).empty());
}

TEST_F(MenuItemTest, NativeTreeGivesScriptObjectsOnFirstRead) {
    ZRK::SmartPtr<ZFMenuItem> parent = ZFMenuItem::Make();
    ZRK::SmartPtr<ZFMenuItem> child = ZFMenuItem::Make();
    ASSERT_EQ(parent->AppendChild(child), 0);
    parent->SetAttribute(ZFString("TITLE"), ZFString("Top"));
    EXPECT_STREQ(parent->GetTitle().c_str(), "Top");
    EXPECT_TRUE(ZFMenuItem::MakeSeparator()->IsSeparator());
    ZRK::SmartPtr<ZepJSMenuItem> wrapper = ZepJSMenuItem::FromItem(cx, child);
    ASSERT_TRUE(wrapper);
    // A second request must give the same wrapper, or comparing items with === in scripts would
    // fail.
    EXPECT_EQ(ZepJSMenuItem::FromItem(cx, child).get(), wrapper.get());
    JS::RootedObject global(cx, context->GetGlobal());
    JS::RootedObject obj(cx, wrapper->GetScriptObject());
    ASSERT_TRUE(JS_DefineProperty(cx, global, "kid", obj, 0));
    // The test made a wrapper for the child only; the parent's script object comes from reading
    // parentNode.
    EXPECT_EQ(EvalToString("kid.parentNode.title + ',' + (kid.parentNode.firstChild === kid)"),
              "Top,true");
}

} // namespace
