/*
 * Posted messages become one-shot GLib sources that carry their subtype in the data pointer and
 * end in ZepDispatchAppMessage on the default main context. A thread with a default context of its
 * own gets its web completions from a source on that context instead, which bypasses the
 * application's handler.
 */
#include "ZepAppMessages.h"
#include "ZFWebRequest.h"

#include <glib.h>

#include <atomic>

namespace {

std::atomic<ZepAppMessageHandler> sHandler{nullptr};

gboolean RunMessage(gpointer data) {
    ZepDispatchAppMessage(static_cast<int>(GPOINTER_TO_INT(data)));
    return G_SOURCE_REMOVE;
}

} // namespace

void ZepPostMessage(int subtype) {
    GSource* source = g_idle_source_new();
    // An idle source starts at a lower priority, where steady default-priority work could hold the
    // message back indefinitely.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &RunMessage, GINT_TO_POINTER(subtype), nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void ZepPostWebCompletions() {
    GMainContext* context = g_main_context_get_thread_default();
    if (!context || context == g_main_context_default()) {
        ZepPostMessage(kZepMessageWebCompletions);
        return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer) -> gboolean {
            ZFWebRequest::DeliverCompletions();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
}

void ZepSetAppMessageHandler(ZepAppMessageHandler handler) {
    sHandler.store(handler);
}

void ZepDispatchAppMessage(int subtype) {
    if (subtype == kZepMessageWebCompletions)
        ZFWebRequest::DeliverCompletions();
    if (ZepAppMessageHandler handler = sHandler.load())
        handler(subtype);
}
