// The security prompt as a borderless, draggable, modal GTK window: the
// widget's picture on the left; its name, author line, message and the
// optional signature badge on the right; the buttons at the bottom right, the
// first one rightmost.
#include "ZepSecurityWindow.h"
#include "ZepWebServices.h"

#include "ZFBuffer.h"
#include "ZFFileUtils.h"
#include "ZFPath.h"
#include "ZFWebRequest.h"
#include "ZFWidget.h"
#include "ZepLocalizedStrings.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The widest picture the window shows; larger ones are scaled to fit.
constexpr int kPictureSize = 150;
// Width of the message and badge-detail text.
constexpr int kMessageWidth = 330;
// Pictures come from packages and from the network: larger files, or images
// whose header announces more pixels a side than this, are not decoded.
constexpr unsigned long kMaxPictureBytes = 2ul * 1024 * 1024;
constexpr int kMaxPictureSide = 4096;

const char kStyle[] =
    "window.zep-security { background-color: #303338; border-radius: 8px; }"
    "window.zep-security label { color: #FFFFFF; text-shadow: 0 -1px rgba(0,0,0,0.75);"
    " font-family: Arial, sans-serif; font-weight: bold; font-size: 12pt; }"
    "window.zep-security label.zep-name { font-size: 16pt; }"
    "window.zep-security label.zep-state { font-weight: normal; }"
    "window.zep-security button { background-image: none; background-color: #4A4F57;"
    " border-color: #1E2024; box-shadow: none; padding: 4px 14px; }"
    "window.zep-security button:hover { background-color: #565C66; }"
    "window.zep-security button:active { background-color: #3A3E45; }"
    "window.zep-security button label { font-weight: bold; }";

struct Session {
    GMainLoop* loop = nullptr;
    int result = 0;
    bool twoButtons = false;
    // The pending picture download (one reference) and the view it fills.
    ZFWebRequest* request = nullptr;
    GtkWidget* picture = nullptr;
};

// The window running now; a download that completes later finds it gone.
Session* sCurrent = nullptr;

// Scales a picture larger than the window's picture box to fit it, keeping its
// proportions (150 wide or high, the other side rounded down).
GdkPixbuf* FitPicture(GdkPixbuf* picture) {
    int width = gdk_pixbuf_get_width(picture);
    int height = gdk_pixbuf_get_height(picture);
    if (width <= kPictureSize && height <= kPictureSize)
        return picture;
    float ratio = static_cast<float>(width) / static_cast<float>(height);
    int newWidth = kPictureSize;
    int newHeight = kPictureSize;
    if (ratio > 1)
        newHeight = static_cast<int>(std::floor(kPictureSize / static_cast<double>(ratio)));
    else
        newWidth = static_cast<int>(std::floor(static_cast<double>(ratio) * kPictureSize));
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(picture, newWidth > 0 ? newWidth : 1,
                                                newHeight > 0 ? newHeight : 1, GDK_INTERP_BILINEAR);
    g_object_unref(picture);
    return scaled;
}

// Refuses, before any pixel is decoded, an image larger than the limit: the
// loaders stop when the size they are asked for is zero.
void CheckPictureSize(GdkPixbufLoader* loader, int width, int height, gpointer tooLarge) {
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        *static_cast<bool*>(tooLarge) = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

// Decodes picture bytes, fitted into the picture box. With `pngOrJpeg` only
// those two formats are decoded (what the dock-image service may send), told
// by the bytes themselves. Null for too many bytes, a refused format, an
// oversized image, or bytes that do not decode.
GdkPixbuf* DecodePicture(const ZFBuffer& bytes, bool pngOrJpeg) {
    const unsigned long length = bytes.GetLength();
    if (length == 0 || length > kMaxPictureBytes)
        return nullptr;
    const auto* data = reinterpret_cast<const guchar*>(bytes.GetBytes());
    GdkPixbufLoader* loader = nullptr;
    if (pngOrJpeg) {
        const char* type = nullptr;
        if (length >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
            type = "png";
        else if (length >= 3 && std::memcmp(data, "\xFF\xD8\xFF", 3) == 0)
            type = "jpeg";
        if (!type)
            return nullptr;
        loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    } else {
        loader = gdk_pixbuf_loader_new();
    }
    if (!loader)
        return nullptr;
    bool tooLarge = false;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(CheckPictureSize), &tooLarge);
    GdkPixbuf* picture = nullptr;
    bool written = gdk_pixbuf_loader_write(loader, data, length, nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && written && !tooLarge) {
        picture = gdk_pixbuf_loader_get_pixbuf(loader);
        if (picture)
            g_object_ref(picture);
    }
    g_object_unref(loader);
    return picture ? FitPicture(picture) : nullptr;
}

// The package's own security picture: a path inside the package, never a URL
// or an absolute path. Null when there is none or it does not decode.
GdkPixbuf* LoadPackagePicture(const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return nullptr;
    ZFString path = widget->GetSecurityImagePath();
    if (path.empty() || path.starts_with(ZFString("http:")) ||
        path.starts_with(ZFString("https:")) || ZFPath(path).is_complete())
        return nullptr;
    ZFBuffer bytes;
    if (!widget->LoadBinaryFile(path, bytes))
        return nullptr;
    return DecodePicture(bytes, false);
}

// The package's picture, or the generic one (`placeholder` set) until the
// dock-image service sends the widget's.
GtkWidget* PictureView(const ZRK::SmartPtr<ZFWidget>& widget, bool& placeholder) {
    GtkWidget* view = nullptr;
    placeholder = false;
    if (GdkPixbuf* picture = LoadPackagePicture(widget)) {
        view = gtk_image_new_from_pixbuf(picture);
        g_object_unref(picture);
    } else {
        placeholder = true;
        // The generic widget picture stands in.
        view = gtk_image_new_from_icon_name("application-x-executable", GTK_ICON_SIZE_DIALOG);
        gtk_image_set_pixel_size(GTK_IMAGE(view), 96);
    }
    gtk_widget_set_name(view, "zep-picture");
    gtk_widget_set_size_request(view, kPictureSize, -1);
    gtk_widget_set_valign(view, GTK_ALIGN_START);
    return view;
}

// Shows a downloaded picture file in the picture view.
void SetDockImage(Session& session, const ZFString& path) {
    ZFBuffer bytes;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path.c_str(), error);
    if (error || size > kMaxPictureBytes || !ZepReadBinaryFile(path, bytes))
        return;
    GdkPixbuf* picture = DecodePicture(bytes, true);
    if (!picture)
        return;
    gtk_image_set_from_pixbuf(GTK_IMAGE(session.picture), picture);
    g_object_unref(picture);
    gtk_widget_queue_draw(session.picture);
}

void OnDockImageResponse(ZFWebRequest* request, void*) {
    ZFString file = request->GetOutputFile();
    if (!sCurrent || sCurrent->request != request) {
        // The window is gone; it let go of the request when it closed.
        ZepDeleteFile(file);
        return;
    }
    if (request->GetStatus() == 200 &&
        !ZepDockImageExtension(request->GetResponseHeader(ZFString("Content-type"))).empty())
        SetDockImage(*sCurrent, file);
    ZepDeleteFile(file);
    sCurrent->request = nullptr;
    request->Release();
}

// A body larger than any picture shown is not collected: the download stops
// and no completion follows; the window lets go of the request when it
// closes, and the placeholder stays.
void LimitDockImage(ZFWebRequest* request, void*) {
    if (request->GetBytesReceived() > static_cast<long>(kMaxPictureBytes))
        request->Cancel();
}

// Asks the dock-image service for the widget's picture by its digest; the
// body goes into a new temporary file.
void FetchDockImage(Session& session, const ZRK::SmartPtr<ZFWidget>& widget) {
    if (!widget)
        return;
    ZFString md5 = widget->GetMD5();
    if (md5.empty())
        return;
    ZFString file = ZepGetNewTempFilePath();
    if (file.empty())
        return;
    auto* request = new ZFWebRequest;
    request->SetURL(ZepDockImageURL(md5));
    request->SetOutputFile(file);
    request->SetProgressCallback(&LimitDockImage);
    session.request = request;
    request->SendAsync(&OnDockImageResponse, nullptr);
}

// A download still pending when the window closes is cancelled: no
// completion follows, and its file goes.
void CancelDockImage(Session& session) {
    if (!session.request)
        return;
    ZFWebRequest* request = session.request;
    session.request = nullptr;
    request->Cancel();
    ZepDeleteFile(request->GetOutputFile());
    request->Release();
}

GtkWidget* Label(const ZFString& text, const char* styleClass, int width) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    if (width > 0) {
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        gtk_widget_set_size_request(label, width, -1);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    }
    if (styleClass)
        gtk_style_context_add_class(gtk_widget_get_style_context(label), styleClass);
    return label;
}

// The badge: its picture, the signer, what the signature state means, and the
// detail below.
GtkWidget* BadgeView(const ZepSignatureBadge& badge) {
    const char* icon = "security-low";
    const char* stateKey = "security_invalid";
    const char* name = "SignatureInvalid";
    if (badge.kind == ZepSignatureBadge::kCertified) {
        icon = "security-high";
        stateKey = "security_verified";
        name = "Certified";
    } else if (badge.kind == ZepSignatureBadge::kUnverified) {
        icon = "security-medium";
        stateKey = "security_unverified";
        name = "Signed";
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DND);
    gtk_widget_set_name(image, name);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(texts), Label(badge.signer, nullptr, 0), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(texts),
                       Label(ZepGetLocalizedString(ZFString(stateKey)), "zep-state", 0), FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), texts, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), Label(badge.detail, nullptr, kMessageWidth - 5), FALSE, FALSE,
                       0);
    gtk_widget_set_margin_top(box, 10);
    return box;
}

void ChooseButton(GtkButton* button, gpointer data) {
    Session* session = static_cast<Session*>(data);
    session->result = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "zep-choice"));
    g_main_loop_quit(session->loop);
}

// Closing the window (Escape, the window manager) answers as the second
// button would, or as the only one.
gboolean CloseRequested(GtkWidget*, GdkEvent*, gpointer data) {
    Session* session = static_cast<Session*>(data);
    session->result = session->twoButtons ? 2 : 1;
    g_main_loop_quit(session->loop);
    return TRUE;
}

gboolean KeyPressed(GtkWidget* window, GdkEventKey* event, gpointer data) {
    if (event->keyval == GDK_KEY_Escape)
        return CloseRequested(window, nullptr, data);
    return FALSE;
}

// The window has no frame: a press on its background moves it.
gboolean StartDrag(GtkWidget* window, GdkEventButton* event, gpointer) {
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
        gtk_window_begin_move_drag(GTK_WINDOW(window), static_cast<int>(event->button),
                                   static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                   event->time);
        return TRUE;
    }
    return FALSE;
}

GtkWidget* MakeButton(const ZFString& title, int choice, Session* session) {
    GtkWidget* button = gtk_button_new_with_label(title.c_str());
    g_object_set_data(G_OBJECT(button), "zep-choice", GINT_TO_POINTER(choice));
    g_signal_connect(button, "clicked", G_CALLBACK(ChooseButton), session);
    return button;
}

void InstallStyle() {
    static bool installed = false;
    if (installed)
        return;
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen)
        return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    installed = true;
}

} // namespace

int ZepShowSecurityWindow(const ZFString& message, const ZRK::SmartPtr<ZFWidget>& widget,
                          const ZFString& firstButton, const ZFString& secondButton,
                          const ZepSignatureBadge* badge) {
    if (!gtk_init_check(nullptr, nullptr))
        return 0;
    InstallStyle();

    ZFString name;
    ZFString author;
    if (widget) {
        name = widget->GetWidgetName(true);
        ZFString who = widget->GetAuthor();
        ZFString company = widget->GetCompany();
        if (!who.empty() && !company.empty())
            author = who + ZFString(" - ") + company;
        else
            author = who.empty() ? company : who;
    }

    Session session;
    session.twoButtons = !secondButton.empty();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "zep-security");
    gtk_window_set_title(GTK_WINDOW(window), name.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "delete-event", G_CALLBACK(CloseRequested), &session);
    g_signal_connect(window, "key-press-event", G_CALLBACK(KeyPressed), &session);
    g_signal_connect(window, "button-press-event", G_CALLBACK(StartDrag), nullptr);

    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 15);
    gtk_container_set_border_width(GTK_CONTAINER(outer), 20);
    GtkWidget* body = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);

    bool placeholder = false;
    session.picture = PictureView(widget, placeholder);
    gtk_box_pack_start(GTK_BOX(body), session.picture, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), Label(name, "zep-name", 0), FALSE, FALSE, 0);
    // The author line is there also when empty, so the layout stays put.
    gtk_box_pack_start(GTK_BOX(column), Label(author, nullptr, 0), FALSE, FALSE, 0);
    GtkWidget* text = Label(message, nullptr, kMessageWidth);
    gtk_widget_set_margin_top(text, 8);
    gtk_box_pack_start(GTK_BOX(column), text, FALSE, FALSE, 0);
    if (badge && badge->kind != ZepSignatureBadge::kNone)
        gtk_box_pack_start(GTK_BOX(column), BadgeView(*badge), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(body), column, FALSE, FALSE, 0);

    // The first button sits at the right edge, the second to its left.
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 15);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget* first = MakeButton(firstButton, 1, &session);
    if (session.twoButtons)
        gtk_box_pack_start(GTK_BOX(buttons), MakeButton(secondButton, 2, &session), FALSE, FALSE,
                           0);
    gtk_box_pack_start(GTK_BOX(buttons), first, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(outer), body, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(outer), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), outer);

    gtk_widget_set_can_default(first, TRUE);
    gtk_window_set_default(GTK_WINDOW(window), first);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(first);
    gtk_window_present(GTK_WINDOW(window));

    // The modal run: a nested loop on the default context, so timers and
    // web answers go on while the user decides.
    sCurrent = &session;
    if (placeholder)
        FetchDockImage(session, widget);
    session.loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(session.loop);
    g_main_loop_unref(session.loop);
    sCurrent = nullptr;
    CancelDockImage(session);
    gtk_widget_destroy(window);
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    return session.result;
}
