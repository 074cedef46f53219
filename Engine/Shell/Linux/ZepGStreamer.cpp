/*
 * Binds GStreamer's functions at the first call and hands out one table shared by the process. A
 * failure is remembered too: later calls return null with the same text and do not try again.
 */
#include "ZepGStreamer.h"

#include "ZepOptionalLibrary.h"

const ZepGStreamerFunctions* ZepGStreamer(std::string* error) {
    static ZepGStreamerFunctions table;
    static std::string failure;
    static const bool loaded = [] {
        ZepOptionalLibrary library("libgstreamer-1.0.so.0");
        // Binding stops at the first function that fails, which can leave the table partly filled;
        // callers get it only when all nine are bound.
        bool ok = library.Bind(table.init_check, "gst_init_check") &&
                  library.Bind(table.element_factory_make, "gst_element_factory_make") &&
                  library.Bind(table.object_ref_sink, "gst_object_ref_sink") &&
                  library.Bind(table.object_unref, "gst_object_unref") &&
                  library.Bind(table.element_set_state, "gst_element_set_state") &&
                  library.Bind(table.element_get_state, "gst_element_get_state") &&
                  library.Bind(table.element_get_bus, "gst_element_get_bus") &&
                  library.Bind(table.bus_add_watch, "gst_bus_add_watch") &&
                  library.Bind(table.message_parse_error, "gst_message_parse_error");
        if (!ok)
            failure = library.Error();
        return ok;
    }();
    if (!loaded && error)
        *error = failure;
    return loaded ? &table : nullptr;
}
