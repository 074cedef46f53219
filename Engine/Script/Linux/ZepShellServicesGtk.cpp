// The desktop services over GTK and GIO.
#include "ZepShellServices.h"

#include <gtk/gtk.h>

namespace {

void OnAlertResponse(GtkDialog*, int response, void* data) {
    auto* state = static_cast<std::pair<int, GMainLoop*>*>(data);
    state->first = response;
    g_main_loop_quit(state->second);
}

gboolean QuitLoop(void* data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

ZepShellServices gDesktopServices;
ZepShellServices* gServices = &gDesktopServices;

} // namespace

int ZepShellServices::RunAlert(const ZFString& title, const ZFString& message,
                               const ZFString& button1, const ZFString& button2,
                               const ZFString& button3) {
    if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr))
        return -1;
    // The message is shown as plain text: "%s" keeps it from being read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    const ZFString* labels[] = {&button1, &button2, &button3};
    for (int i = 0; i < 3; ++i) {
        if (i == 0 || labels[i]->length())
            gtk_dialog_add_button(GTK_DIALOG(dialog),
                                  labels[i]->length() ? labels[i]->c_str() : "OK", i + 1);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 1);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::pair<int, GMainLoop*> state(-1, loop);
    g_signal_connect(dialog, "response", G_CALLBACK(OnAlertResponse), &state);
    gtk_widget_show_all(dialog);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    gtk_widget_destroy(dialog);
    return state.first >= 1 && state.first <= 3 ? state.first : -1;
}

bool ZepShellServices::OpenURL(const ZFString& url) {
    return g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}

void ZepShellServices::Beep() {
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_beep(display);
}

void ZepShellServices::Sleep(int milliseconds) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(guint(milliseconds > 0 ? milliseconds : 0), QuitLoop, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

ZepShellServices* ZepGetShellServices() {
    return gServices;
}

ZepShellServices* ZepSetShellServices(ZepShellServices* services) {
    ZepShellServices* previous = gServices;
    gServices = services ? services : &gDesktopServices;
    return previous;
}
