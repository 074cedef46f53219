// The floor of the widget start-up benchmark: the least program that does
// what a clock widget does. It embeds the script engine the way the script
// core does (one runtime and context, one global object), opens one GTK
// window without a frame and, from a script timer, draws a clock face with
// cairo once a second. bench_widget_startup measures it beside the widgets.
#include <gtk/gtk.h>

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Initialization.h>
#include <js/SourceText.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSize = 160;

JSContext* gContext = nullptr;
GtkWidget* gArea = nullptr;
GSList* gTimerSources = nullptr; // removed before the context goes
double gHands[3] = {0, 0, 0};    // hour, minute, second, in radians from twelve

const JSClass kGlobalClass = {
    "global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The script's clock: asks for a redraw with the three hand angles.
const char* const kScript = R"(
function tick() {
    var d = new Date();
    var s = d.getSeconds(), m = d.getMinutes() + s / 60, h = (d.getHours() % 12) + m / 60;
    setHands(h / 12 * 2 * Math.PI, m / 60 * 2 * Math.PI, s / 60 * 2 * Math.PI);
}
tick();
every(1000, tick);
)";

void Hand(cairo_t* cr, double angle, double length, double width, double r, double g, double b) {
    cairo_save(cr);
    cairo_translate(cr, kSize / 2.0, kSize / 2.0);
    cairo_rotate(cr, angle);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 0, length * 0.18);
    cairo_line_to(cr, 0, -length);
    cairo_stroke(cr);
    cairo_restore(cr);
}

gboolean Draw(GtkWidget*, cairo_t* cr, gpointer) {
    const double c = kSize / 2.0;
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_arc(cr, c, c, 78, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.18, 0.23, 0.28);
    cairo_fill(cr);
    cairo_arc(cr, c, c, 72, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.96, 0.95, 0.91);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.18, 0.23, 0.28);
    for (int i = 0; i < 60; ++i) {
        double a = i * M_PI / 30;
        bool hour = i % 5 == 0;
        double inner = hour ? 58 : 64;
        cairo_set_line_width(cr, hour ? 4 : 1.4);
        cairo_move_to(cr, c + inner * std::cos(a), c + inner * std::sin(a));
        cairo_line_to(cr, c + 69 * std::cos(a), c + 69 * std::sin(a));
        cairo_stroke(cr);
    }
    Hand(cr, gHands[0], 38, 6, 0.18, 0.23, 0.28);
    Hand(cr, gHands[1], 56, 4, 0.18, 0.23, 0.28);
    Hand(cr, gHands[2], 62, 1.5, 0.78, 0.22, 0.18);
    return TRUE;
}

bool SetHands(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    for (unsigned i = 0; i < 3; ++i) {
        double v = 0;
        if (i < argc && !JS::ToNumber(cx, args[i], &v))
            return false;
        gHands[i] = v;
    }
    gtk_widget_queue_draw(gArea);
    args.rval().setUndefined();
    return true;
}

// A repeating timer that calls a script function; the function stays rooted
// for the life of the process.
struct Timer {
    JS::PersistentRootedValue function;
    explicit Timer(JSContext* cx, JS::HandleValue f) : function(cx, f) {}
};

gboolean Fire(gpointer data) {
    auto* timer = static_cast<Timer*>(data);
    JS::RootedValue rval(gContext);
    if (!JS_CallFunctionValue(gContext, nullptr, timer->function, JS::HandleValueArray::empty(),
                              &rval)) {
        // The benchmark has no widget log: it says that the function failed
        // and drops the exception, so the next tick starts clean.
        JS_ClearPendingException(gContext);
        std::fprintf(stderr, "floor_clock: the timer's function failed\n");
    }
    // Keeps the compiled code over collections for a while, as the widgets'
    // handlers do.
    if (JSObject* global = JS::CurrentGlobalOrNull(gContext))
        js::NotifyAnimationActivity(global);
    return G_SOURCE_CONTINUE;
}

bool Every(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    double ms = 0;
    if (argc < 2 || !JS::ToNumber(cx, args[0], &ms) || !args[1].isObject() ||
        !JS::IsCallable(&args[1].toObject())) {
        JS_ReportErrorASCII(cx, "every(milliseconds, function)");
        return false;
    }
    auto* timer = new Timer(cx, args[1]);
    guint id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), Fire, timer,
                                  [](gpointer t) { delete static_cast<Timer*>(t); });
    gTimerSources = g_slist_prepend(gTimerSources, GUINT_TO_POINTER(id));
    args.rval().setUndefined();
    return true;
}

const JSFunctionSpec kFunctions[] = {JS_FN("setHands", SetHands, 3, 0), JS_FN("every", Every, 2, 0),
                                     JS_FS_END};

} // namespace

int main(int argc, char** argv) {
    // As in the engine's processes: drawing is cairo on X11, and GTK's GL
    // probe would only cost memory.
    setenv("GDK_BACKEND", "x11", 0);
    setenv("GDK_GL", "disable", 0);
    gtk_init(&argc, &argv);
    if (!JS_Init()) {
        std::fprintf(stderr, "floor_clock: the script engine does not start\n");
        return 1;
    }
    int status = 1;
    gContext = JS_NewContext(JS::DefaultHeapMaxBytes);
    if (gContext && js::UseInternalJobQueues(gContext) && JS::InitSelfHostedCode(gContext)) {
        JS::RealmOptions options;
        JS::RootedObject global(gContext, JS_NewGlobalObject(gContext, &kGlobalClass, nullptr,
                                                             JS::FireOnNewGlobalHook, options));
        if (global) {
            JSAutoRealm realm(gContext, global);
            if (JS::InitRealmStandardClasses(gContext) &&
                JS_DefineFunctions(gContext, global, kFunctions)) {
                GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
                gtk_window_set_title(GTK_WINDOW(window), "Floor Clock");
                gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
                gtk_window_set_default_size(GTK_WINDOW(window), kSize, kSize);
                gtk_widget_set_app_paintable(window, TRUE);
                if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
                    gtk_widget_set_visual(window, rgba);
                gArea = gtk_drawing_area_new();
                gtk_container_add(GTK_CONTAINER(window), gArea);
                g_signal_connect(gArea, "draw", G_CALLBACK(Draw), nullptr);
                g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

                JS::CompileOptions compile(gContext);
                compile.setFileAndLine("floor.js", 1);
                JS::SourceText<mozilla::Utf8Unit> source;
                JS::RootedValue result(gContext);
                if (source.init(gContext, kScript, std::strlen(kScript),
                                JS::SourceOwnership::Borrowed) &&
                    JS::Evaluate(gContext, compile, source, &result)) {
                    gtk_widget_show_all(window);
                    gtk_main();
                    status = 0;
                } else {
                    std::fprintf(stderr, "floor_clock: the clock script failed\n");
                }
                for (GSList* t = gTimerSources; t; t = t->next)
                    g_source_remove(GPOINTER_TO_UINT(t->data));
                g_slist_free(gTimerSources);
            }
        }
    }
    if (gContext)
        JS_DestroyContext(gContext);
    JS_ShutDown();
    return status;
}
