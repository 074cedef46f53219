// An HTTP library that has every function the web session binds but one
// (soup_session_send_async), each of which aborts when called: a process that
// finds it must send nothing and call none of them.
#include <cstdlib>

#define UNUSABLE(name)                                                                             \
    extern "C" void name() {                                                                       \
        std::abort();                                                                              \
    }

UNUSABLE(soup_auth_authenticate)
UNUSABLE(soup_auth_get_authority)
UNUSABLE(soup_auth_get_realm)
UNUSABLE(soup_auth_get_scheme_name)
UNUSABLE(soup_auth_is_for_proxy)
UNUSABLE(soup_message_get_request_headers)
UNUSABLE(soup_message_get_response_headers)
UNUSABLE(soup_message_get_status)
UNUSABLE(soup_message_get_uri)
UNUSABLE(soup_message_headers_foreach)
UNUSABLE(soup_message_headers_get_list)
UNUSABLE(soup_message_headers_get_one)
UNUSABLE(soup_message_headers_remove)
UNUSABLE(soup_message_headers_replace)
UNUSABLE(soup_message_new_from_uri)
UNUSABLE(soup_message_set_flags)
UNUSABLE(soup_message_set_request_body_from_bytes)
UNUSABLE(soup_session_new_with_options)
UNUSABLE(soup_session_send_finish)
