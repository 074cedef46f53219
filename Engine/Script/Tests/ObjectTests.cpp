#include "ScriptTestSupport.h"

#include <js/PropertyAndElement.h>

#include "ZepJSArgs.h"
#include "ZepJSBase.h"

namespace {

class ObjectTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        gadget = PublishedGadget("g");
    }
    void TearDown() override {
        gadget = nullptr;
        ScriptTest::TearDown();
    }
    ZRK::SmartPtr<ZepJSGadget> gadget;
};

TEST_F(ObjectTest, TableRowsReadAndWrittenFromScripts) {
    EXPECT_EQ(gadget->GetRetainCount(), 2u);
    // Read-write row served by the engine object, through the classic
    // integer conversion.
    EXPECT_EQ(EvalToString("g.size = 2.5; g.size"), "3");
    EXPECT_EQ(gadget->model.size, 3);
    gadget->model.size = 9;
    EXPECT_EQ(EvalToString("g.size"), "9");
    // The alias shares the row's id.
    EXPECT_EQ(EvalToString("g.dimension = 4; g.size + ':' + g.dimension"), "4:4");
    // A stored row keeps the value the script gave.
    EXPECT_EQ(EvalToString("g.label = 'hello'; g.label"), "hello");
    EXPECT_EQ(EvalToString("typeof g.label"), "string");
    // Read-only row: assignments are ignored, reads go to the engine object.
    EXPECT_EQ(EvalToString("g.count = 100; g.count + g.count"), "3");
    // Description-only row: no script property.
    EXPECT_EQ(EvalToString("'color' in g"), "false");
    EXPECT_EQ(EvalToString("typeof g.color"), "undefined");
    // Rows are enumerable and permanent; they live on the class's prototype.
    EXPECT_EQ(EvalToString("var k = []; for (var p in g) k.push(p); k.join()"),
              "name,size,label,count,dimension,onPoke,memo");
    EXPECT_EQ(EvalToString("Object.keys(g).length"), "0");
    EXPECT_EQ(EvalToString("delete Object.getPrototypeOf(g).size"), "false");
    EXPECT_EQ(EvalToString("delete g.size; g.size"), "4");
    // A failed conversion is the engine's catchable error; the value stays.
    EXPECT_EQ(EvalToString("try { g.size = 'abc'; } catch (e) { String(e) }"),
              "Error: can't convert \"abc\" to an integer");
    EXPECT_EQ(gadget->model.size, 4);
}

TEST_F(ObjectTest, NameIsReadOnlyAndTakenOnFirstRead) {
    EXPECT_EQ(EvalToString("g.name"), "g");
    EXPECT_EQ(EvalToString("g.name = 'other'; g.name"), "g");
    EXPECT_EQ(EvalToString("new Gadget().name.indexOf('gadget')"), "0");
    EXPECT_FALSE(gadget->IsNameGenerated());
}

TEST_F(ObjectTest, UnknownAttributesEndTheScriptUnlessAllowed) {
    EXPECT_EQ(EvalToString("typeof g.bar"), "undefined");
    EXPECT_TRUE(ErrorTexts().empty());
    EXPECT_FALSE(Eval("var after = false; try { g.foo = 1; } catch (e) {} after = true;"));
    EXPECT_EQ(EvalToString("after"), "false");
    ASSERT_FALSE(ErrorTexts().empty());
    EXPECT_EQ(ErrorTexts()[0],
              "'foo' is not a Gadget object attribute (check spelling and case) (test.js: Line 1)");
    EXPECT_EQ(EvalToString("'foo' in g"), "false");

    host.allowCustom = true;
    EXPECT_EQ(EvalToString("g.foo = 1; g.foo"), "1");
}

// Element indices look like tiny ids to the engine; they are custom
// attributes, never the row with that id.
TEST_F(ObjectTest, ElementIndicesAreNotRows) {
    gadget->model.size = 7;
    EXPECT_FALSE(Eval("g[2] = 5;"));
    ASSERT_FALSE(ErrorTexts().empty());
    EXPECT_EQ(ErrorTexts()[0],
              "'2' is not a Gadget object attribute (check spelling and case) (test.js: Line 1)");
    EXPECT_EQ(gadget->model.size, 7);
    EXPECT_EQ(EvalToString("2 in g"), "false");

    host.allowCustom = true;
    EXPECT_EQ(EvalToString("g[2] = 5; g[2] + ':' + g.size"), "5:7");
    EXPECT_EQ(gadget->model.size, 7);
}

TEST_F(ObjectTest, FindsRowsByAttributeAndByName) {
    const ZepJSPropDef* row = gadget->FindProperty("SIZE", kZepJSLookupAttribute);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "size");
    EXPECT_EQ(gadget->FindProperty("SIZE", kZepJSLookupAny), nullptr);
    EXPECT_EQ(gadget->FindProperty("count", kZepJSLookupAttribute), nullptr);
    EXPECT_NE(gadget->FindProperty("count", kZepJSLookupAny), nullptr);
    EXPECT_NE(gadget->FindProperty("color", kZepJSLookupAttribute), nullptr);
    row = gadget->FindProperty("name", kZepJSLookupAttribute);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type, kZepJSName);
    EXPECT_EQ(row->TinyId(), 1);
    EXPECT_EQ(row->Attributes(), 7);
}

TEST_F(ObjectTest, HandlerSourcesAndLazyReferences) {
    gadget->AddHandler(ZFString("onPoke"), ZFString("a()"), ZFString("one.zep"), 3);
    gadget->AddHandler(ZFString("onPoke"), ZFString("b()"), ZFString("two.zep"), 9);
    ZFString file;
    int line = 0;
    ASSERT_TRUE(gadget->GetHandlerSource(ZFString("onPoke"), file, line));
    EXPECT_STREQ(file.c_str(), "one.zep");
    EXPECT_EQ(line, 3);
    EXPECT_EQ(EvalToString("g.onPoke"), "b()");
    EXPECT_TRUE(gadget->HasHandler("onPoke"));
    // A script assignment drops the description source.
    ASSERT_TRUE(Eval("g.onPoke = 'c()';"));
    EXPECT_FALSE(gadget->GetHandlerSource(ZFString("onPoke"), file, line));
    EXPECT_EQ(line, 0);
    ASSERT_TRUE(Eval("g.onPoke = '';"));
    EXPECT_FALSE(gadget->HasHandler("onPoke"));

    // A function name resolves on first read; a missing one reads undefined once.
    gadget->SetLazyReference(ZFString("onPoke"), ZFString("later"));
    ASSERT_TRUE(Eval("function later() { return 'late'; }"));
    EXPECT_EQ(EvalToString("g.onPoke()"), "late");
    gadget->SetLazyReference(ZFString("onPoke"), ZFString("nowhere"));
    EXPECT_EQ(EvalToString("typeof g.onPoke"), "undefined");
    ASSERT_TRUE(Eval("function nowhere() {}"));
    EXPECT_EQ(EvalToString("typeof g.onPoke"), "undefined");
}

TEST_F(ObjectTest, MovesHandlersToAnotherObject) {
    ZRK::SmartPtr<ZepJSGadget> target = PublishedGadget("main");
    gadget->AddHandler(ZFString("onPoke"), ZFString("moved()"), ZFString("w.zep"), 7);
    target->AddHandler(ZFString("onPoke"), ZFString("old()"), ZFString("x.zep"), 1);
    gadget->MoveHandler(ZFString("onPoke"), target.get());
    EXPECT_EQ(EvalToString("main.onPoke + '|' + g.onPoke"), "moved()|undefined");
    ZFString file;
    int line;
    ASSERT_TRUE(target->GetHandlerSource(ZFString("onPoke"), file, line));
    EXPECT_STREQ(file.c_str(), "w.zep");
    EXPECT_EQ(line, 7);
    EXPECT_FALSE(gadget->GetHandlerSource(ZFString("onPoke"), file, line));

    // A property that is not a row is deleted after the move.
    host.allowCustom = true;
    ASSERT_TRUE(Eval("g.onCustom = function() {};"));
    gadget->MoveHandler(ZFString("onCustom"), target.get());
    EXPECT_EQ(EvalToString("'onCustom' in g"), "false");
    EXPECT_EQ(EvalToString("typeof main.onCustom"), "function");
}

// A table added to one object defines its rows on that object only; a row
// whose id has no slot in the class is refused, the rows before it staying.
TEST_F(ObjectTest, TablesAddedToOneObject) {
    static const ZepJSPropDef kExtra[] = {
        {"extra", kZepJSString, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, 6)},
        {"tooFar", kZepJSString, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, 21)},
        {"after", kZepJSString, ZepJSPropCode(0, kZepJSEnumerate | kZepJSPermanent, 7)},
        {nullptr, 0, 0},
    };
    ZRK::SmartPtr<ZepJSGadget> other = PublishedGadget("h");
    EXPECT_FALSE(gadget->DefineProperties(kExtra));
    EXPECT_EQ(EvalToString("g.extra = 'x'; g.extra + ':' + ('tooFar' in g) + ':' + ('after' in g)"),
              "x:false:false");
    EXPECT_EQ(EvalToString("'extra' in h"), "false");
    ASSERT_NE(gadget->FindProperty("after", kZepJSLookupAny), nullptr);
    EXPECT_EQ(other->FindProperty("extra", kZepJSLookupAny), nullptr);
    // The stored value lives in the object, where natives reach it too.
    JS::RootedValue v(cx, gadget->GetStoredValue(6));
    EXPECT_EQ(ZepJSValueToString(cx, v), ZFString("x"));
}

TEST_F(ObjectTest, NativeAssignmentsRunTheSetters) {
    EXPECT_TRUE(gadget->SetIntProperty("size", 12));
    EXPECT_EQ(gadget->model.size, 12);
    EXPECT_TRUE(gadget->SetStringProperty("label", ZFString("t")));
    EXPECT_TRUE(gadget->SetDoubleProperty("size", 1.6));
    EXPECT_EQ(gadget->model.size, 2);
    EXPECT_TRUE(gadget->SetBoolProperty("label", true));
    EXPECT_EQ(EvalToString("g.label"), "true");
}

TEST_F(ObjectTest, FinalizeDetachesReleasesAndUnregistersTheName) {
    int live = ZepJSGadget::sLive;
    ZepJSGadget* raw;
    {
        ZRK::SmartPtr<ZepJSGadget> kept = ZepJSGadget::Make(cx);
        kept->SetName(ZFString("temp"));
        raw = kept.get();
        raw->Retain(); // held elsewhere beyond its script object
    }
    context->CollectGarbage();
    EXPECT_TRUE(raw->detached);
    EXPECT_EQ(raw->GetScriptObject(), nullptr);
    EXPECT_EQ(raw->GetRetainCount(), 1u);
    EXPECT_EQ(host.unregistered, std::vector<std::string>{"temp"});
    EXPECT_FALSE(ZepJSObject::RunHandler(raw, ZFString("onPoke"), false) && !host.updates.empty());
    raw->Release();
    EXPECT_EQ(ZepJSGadget::sLive, live);
}

TEST_F(ObjectTest, RootedObjectsSurviveWithoutReferences) {
    ZepJSGadget* raw;
    {
        ZRK::SmartPtr<ZepJSGadget> loading = ZepJSGadget::Make(cx);
        raw = loading.get();
        raw->Root();
        raw->SetLoading(true);
    }
    context->CollectGarbage();
    context->CompactGarbage();
    ASSERT_NE(raw->GetScriptObject(), nullptr);
    EXPECT_EQ(ZepJSObject::FromObject(raw->GetScriptObject()), raw);
    raw->SetLoading(false);
    raw->Unroot();
    context->CollectGarbage();
    EXPECT_TRUE(host.unregistered.empty() || host.unregistered.back() != "x");
}

// ---- The light base ----

class Row final : public ZepJSClass<Row, ZepJSBase> {
public:
    enum RowId : int8_t { kRowIdColumn = 1, kRowIdNote = 2, kRowIdLocked = 3 };
    static constexpr int kMaxRowId = kRowIdLocked;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];
    Row(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    bool GetProperty(JSContext*, JS::HandleId id, JS::MutableHandleValue vp) override {
        if (id.isInt() && id.toInt() == kRowIdColumn)
            vp.setInt32(column);
        return true;
    }
    bool SetProperty(JSContext* cx, JS::HandleId id, JS::MutableHandleValue vp) override {
        if (id.isInt() && id.toInt() == kRowIdNote)
            ++notes;
        if (id.isInt() && id.toInt() == kRowIdLocked)
            return ZepJSThrowString(cx, ZFString("locked"));
        (void)vp;
        return true;
    }
    void Detach() override { ++detaches; }
    int column = 5;
    int notes = 0;
    static int detaches;
};
int Row::detaches = 0;
const JSClass Row::kClass = ZepJSClass<Row, ZepJSBase>::ClassRecord("SQLiteResult");
const ZepJSBasePropSpec Row::kTable[] = {
    {"column", kRowIdColumn, kZepJSEnumerate | kZepJSReadOnly | kZepJSPermanent},
    {"note", kRowIdNote, kZepJSEnumerate | kZepJSPermanent},
    {"locked", kRowIdLocked, kZepJSEnumerate | kZepJSPermanent},
    {nullptr, 0, 0},
};

using BaseTest = ScriptTest;

TEST_F(BaseTest, PropertiesRouteToTheWrapperAndFinalizeReleases) {
    int detaches = Row::detaches;
    Row* kept;
    {
        ZRK::SmartPtr<Row> row = Row::Make(cx);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->GetRetainCount(), 2u);
        kept = row.get();
        kept->Retain();
        JS::RootedObject obj(cx, row->GetScriptObject());
        JS::RootedObject global(cx, context->GetGlobal());
        ASSERT_TRUE(JS_DefineProperty(cx, global, "row", obj, 0));
    }
    EXPECT_EQ(EvalToString("row.column"), "5");
    EXPECT_EQ(EvalToString("row.note = 'n'; row.note"), "n");
    EXPECT_EQ(EvalToString("try { row.locked = 1; } catch (e) { e }"), "locked");
    // The prototype itself has no wrapper: accesses do nothing.
    EXPECT_EQ(EvalToString("typeof Object.getPrototypeOf(row).note"), "undefined");
    ASSERT_TRUE(Eval("delete this.row;"));
    ASSERT_TRUE(Eval("row = undefined;"));
    context->CollectGarbage();
    EXPECT_EQ(Row::detaches, detaches + 1);
    EXPECT_EQ(kept->GetScriptObject(), nullptr);
    EXPECT_EQ(kept->GetRetainCount(), 1u);
    kept->Release();
}

// A class may reserve slots for its first rows only: the fresh rows above
// them are answered at every read and keep nothing, from the interpreter and
// from compiled code; any other row is refused a place beyond the slots.
class SlimRow final : public ZepJSClass<SlimRow, ZepJSBase> {
public:
    enum RowId : int8_t { kSlimIdStored = 1, kSlimIdFresh = 2, kSlimIdWritable = 3 };
    static constexpr int kMaxRowId = kSlimIdWritable;
    static constexpr int kMaxSlotRowId = kSlimIdStored;
    static const JSClass kClass;
    static const ZepJSBasePropSpec kTable[];
    SlimRow(JSContext* cx, JS::HandleObject obj) : ZepJSClass(cx, obj) {}
    bool GetProperty(JSContext*, JS::HandleId id, JS::MutableHandleValue vp) override {
        if (id.isInt() && id.toInt() == kSlimIdFresh)
            vp.setInt32(++reads);
        // The writable row answers nothing: its reads give what no slot keeps.
        return true;
    }
    bool SetProperty(JSContext*, JS::HandleId id, JS::MutableHandleValue vp) override {
        if (id.isInt() && id.toInt() == kSlimIdWritable && vp.isInt32())
            written += vp.toInt32();
        return true;
    }
    int reads = 0;
    int written = 0;
};
const JSClass SlimRow::kClass = ZepJSClass<SlimRow, ZepJSBase>::ClassRecord("SlimRow");
const ZepJSBasePropSpec SlimRow::kTable[] = {
    {"stored", kSlimIdStored, kZepJSEnumerate | kZepJSReadOnly | kZepJSBaseStored},
    {"fresh", kSlimIdFresh, kZepJSEnumerate | kZepJSReadOnly | kZepJSBaseFresh},
    {"writable", kSlimIdWritable, kZepJSEnumerate | kZepJSBaseFresh},
    {nullptr, 0, 0},
};

TEST_F(BaseTest, FreshRowsBeyondTheSlotsKeepNothing) {
    ZRK::SmartPtr<SlimRow> row = SlimRow::Make(cx);
    ASSERT_TRUE(row);
    EXPECT_EQ(JSCLASS_RESERVED_SLOTS(&SlimRow::kClass), 2u);
    row->SetStoredValue(SlimRow::kSlimIdStored, JS::Int32Value(7));
    JS::RootedObject obj(cx, row->GetScriptObject());
    JS::RootedObject global(cx, context->GetGlobal());
    ASSERT_TRUE(JS_DefineProperty(cx, global, "slim", obj, 0));
    EXPECT_EQ(EvalToString("slim.stored + ':' + slim.fresh + ':' + slim.fresh"), "7:1:2");
    EXPECT_EQ(EvalToString("slim.writable = 5; String(slim.writable)"), "undefined");
    EXPECT_EQ(row->written, 5);
    // Compiled loops call the same operations.
    EXPECT_EQ(EvalToString("var s = 0; for (var i = 0; i < 5000; i++) {"
                           "  slim.writable = 1; s += slim.stored + (slim.writable === undefined);"
                           "} s + ':' + (slim.fresh > 5000)"),
              "40000:false");
    EXPECT_EQ(row->written, 5005);
    EXPECT_EQ(EvalToString("var f = 0; for (var j = 0; j < 5000; j++) f = slim.fresh; f"), "5003");
    // Only fresh rows whose operations touch no slot may lie beyond the slots:
    // rows defined on one object take operations that keep their slots.
    for (uint8_t attributes : {uint8_t(kZepJSBaseStored), uint8_t(kZepJSReadOnly), kZepJSBaseFresh,
                               uint8_t(kZepJSReadOnly | kZepJSBaseFresh)}) {
        const ZepJSBasePropSpec late[] = {
            {"late", SlimRow::kSlimIdWritable, attributes},
            {nullptr, 0, 0},
        };
        EXPECT_FALSE(ZepJSBase::DefineProperties(cx, obj, &SlimRow::kClass, late))
            << int(attributes);
        JS_ClearPendingException(cx);
        EXPECT_EQ(EvalToString("'late' in slim"), "false");
    }
}

// A row's accessor taken from one class and used on an object of another
// must not reach that class with an id it never defined: the other object
// answers as its base would, and keeps its stored values.
TEST_F(ObjectTest, RowAccessorsOfAnotherClassReachOnlyTheBase) {
    ZRK::SmartPtr<Row> row = Row::Make(cx);
    ASSERT_TRUE(row);
    JS::RootedObject obj(cx, row->GetScriptObject());
    JS::RootedObject global(cx, context->GetGlobal());
    ASSERT_TRUE(JS_DefineProperty(cx, global, "row", obj, 0));
    gadget->model.size = 6;
    ASSERT_TRUE(Eval("var size = Object.getOwnPropertyDescriptor(Gadget.prototype, 'size');"
                     "var note = Object.getOwnPropertyDescriptor("
                     "    Object.getPrototypeOf(row), 'note');"
                     "var label = Object.getOwnPropertyDescriptor(Gadget.prototype, 'label');"
                     "var name = Object.getOwnPropertyDescriptor(Gadget.prototype, 'name');"));
    // Gadget's size (id 2) on a Row, whose note is id 2.
    EXPECT_EQ(EvalToString("row.note = 'kept'; size.set.call(row, 9); "
                           "String(size.get.call(row)) + ':' + row.note"),
              "undefined:kept");
    EXPECT_EQ(row->notes, 1);
    // Row's note (id 2) on a Gadget, whose size is id 2.
    EXPECT_EQ(EvalToString("note.set.call(g, 3); String(note.get.call(g)) + ':' + g.size"),
              "undefined:6");
    EXPECT_EQ(gadget->model.size, 6);
    // A stored row of Gadget on a Row neither reads nor writes its slots.
    EXPECT_EQ(EvalToString("label.set.call(row, 'x'); String(label.get.call(row)) + ':' + "
                           "row.column"),
              "undefined:5");
    // The base row "name" of every class answers on any wrapper of the base.
    EXPECT_EQ(EvalToString("name.get.call(g)"), "g");
    // On objects that are no wrappers at all the accessors do nothing.
    EXPECT_EQ(EvalToString("size.set.call({}, 1); label.set.call(7, 1); "
                           "String(size.get.call({})) + String(label.get.call(null))"),
              "undefinedundefined");

    // Methods refuse objects of other classes with the class's error.
    EXPECT_EQ(EvalToString("g.grow(2)"), "8");
    EXPECT_EQ(EvalToString("try { Gadget.prototype.grow.call(row, 1) } catch (e) { String(e) }"),
              "Error: this is not a Gadget object");
    EXPECT_EQ(EvalToString("try { g.grow.call({}, 1) } catch (e) { String(e) }"),
              "Error: this is not a Gadget object");
    EXPECT_EQ(gadget->model.size, 8);
}

// Compiled code calls the rows' operations directly and loads stored rows
// from their slots: values stay right once the loops are hot, for stored rows
// in fixed and in dynamic slots, computed rows, and objects of another class
// reaching a row through the prototype chain; in both processes' set-ups
// (calls into natives fenced or not).
class CompiledRowTest : public ObjectTest,
                        public ::testing::WithParamInterface<ZepJSContext::Role> {
protected:
    void SetUp() override {
        role = GetParam();
        ObjectTest::SetUp();
    }
};

TEST_P(CompiledRowTest, RowsStayRightInCompiledLoops) {
    EXPECT_EQ(ZepJSContext::FencesCallsIntoNatives(), role == ZepJSContext::Role::kEngineProcess);
    HotJit hot(cx);
    ZRK::SmartPtr<ZepJSGadget> other = PublishedGadget("h");
    ASSERT_TRUE(Eval("function run(o, n) {"
                     "  var s = 0;"
                     "  for (var i = 0; i < n; i++) {"
                     "    var m = i & 1 ? 'm' + (i & 7) : -i - 1;"
                     "    o.label = i; o.memo = m; o.size = i & 255;"
                     // Strings and numbers at one comparison: compiled code
                     // cannot guard a type there, so a wrong load gives a
                     // wrong count rather than a return to the interpreter.
                     "    if (o.memo !== m) wrong++;"
                     "    s += o.label + o.size;"
                     "  }"
                     "  return s;"
                     "}"
                     "var wrong = 0;"
                     "var total = run(g, 20000) + run(h, 20000);"));
    // sum over i of (i + (i & 255)), twice.
    long expected = 0;
    for (long i = 0; i < 20000; ++i)
        expected += i + (i & 255);
    EXPECT_EQ(EvalToString("total"), std::to_string(2 * expected));
    EXPECT_EQ(EvalToString("wrong"), "0");
    EXPECT_EQ(EvalToString("g.label + ':' + h.memo + ':' + g.size"), "19999:m7:31");
    EXPECT_EQ(gadget->model.size, 31);
    EXPECT_EQ(other->model.size, 31);
    // A computed read-only row is asked on every read, even when hot.
    int before = gadget->model.getCalls;
    ASSERT_TRUE(
        Eval("(function(o) { var c = 0; for (var j = 0; j < 20000; j++) c = o.count; })(g);"));
    EXPECT_EQ(gadget->model.getCalls, before + 20000);
    // A native that changes a stored value between two reads in a hot loop:
    // compiled code must read the slot again after the call (the object is
    // a local, so that only the call separates the two reads).
    static ZepJSGadget* relabelled;
    relabelled = gadget.get();
    auto relabel = [](JSContext*, unsigned argc, JS::Value* vp) {
        JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
        relabelled->SetStoredValue(ZepJSGadget::kGadgetIdLabel, args.get(0));
        args.rval().setUndefined();
        return true;
    };
    JS::RootedObject global(cx, context->GetGlobal());
    ASSERT_TRUE(JS_DefineFunction(cx, global, "relabel", relabel, 1, 0));
    EXPECT_EQ(EvalToString("(function(o) { var d = 0; for (var m = 0; m < 20000; m++) {"
                           "  o.label = 1; var a = o.label; relabel(m); d += o.label - a; }"
                           "  return d; })(g)"),
              std::to_string(19999L * 20000 / 2 - 20000));
    // A failing setter leaves the stored value of a hot row as it was.
    EXPECT_EQ(EvalToString("for (var k = 0; k < 20000; k++) g.size = k & 3;"
                           "try { g.size = 'bad'; } catch (e) {} g.size"),
              "3");
    // An object of another class whose prototype chain holds Gadget's rows,
    // met at the same hot accesses as gadgets: the compiled calls must not
    // take it for a gadget (neither its wrapper nor its slots).
    ZRK::SmartPtr<Row> row = Row::Make(cx);
    ASSERT_TRUE(row);
    JS::RootedObject rowObj(cx, row->GetScriptObject());
    ASSERT_TRUE(JS_DefineProperty(cx, global, "row", rowObj, 0));
    EXPECT_EQ(EvalToString("Object.setPrototypeOf(row, Gadget.prototype);"
                           "function touch(o, i) {"
                           "  o.label = i; o.memo = 'z'; o.size = 4;"
                           "  return String(o.label) + String(o.memo) + String(o.size);"
                           "}"
                           "var seen = {};"
                           "for (var q = 0; q < 20000; q++) seen[touch(q & 1 ? row : g, 1)] = 1;"
                           "Object.keys(seen).sort().join()"),
              "1z4,undefinedundefinedundefined");
    EXPECT_EQ(gadget->model.size, 4);
    EXPECT_EQ(row->notes, 0);
    EXPECT_EQ(row->column, 5);
}

INSTANTIATE_TEST_SUITE_P(Processes, CompiledRowTest,
                         ::testing::Values(ZepJSContext::Role::kEngineProcess,
                                           ZepJSContext::Role::kWidgetProcess),
                         [](const ::testing::TestParamInfo<ZepJSContext::Role>& info) {
                             return info.param == ZepJSContext::Role::kWidgetProcess
                                        ? "WidgetProcess"
                                        : "EngineProcess";
                         });

} // namespace
