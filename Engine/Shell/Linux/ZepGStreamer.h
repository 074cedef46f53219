// GStreamer, loaded the first time a sound is played: the functions the
// sound players call. The header gives the types; the library itself is not
// linked.
#pragma once

#include <gst/gst.h>

#include <string>

struct ZepGStreamerFunctions {
    decltype(&gst_init_check) init_check;
    decltype(&gst_element_factory_make) element_factory_make;
    decltype(&gst_object_ref_sink) object_ref_sink;
    decltype(&gst_object_unref) object_unref;
    decltype(&gst_element_set_state) element_set_state;
    decltype(&gst_element_get_state) element_get_state;
    decltype(&gst_element_get_bus) element_get_bus;
    decltype(&gst_bus_add_watch) bus_add_watch;
    decltype(&gst_message_parse_error) message_parse_error;
};

// The functions, or null when the library or one of them is missing; then
// `error` (when given) says why. Loaded once per process.
const ZepGStreamerFunctions* ZepGStreamer(std::string* error = nullptr);
