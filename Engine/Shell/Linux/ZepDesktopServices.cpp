/*
 * Carries out the desktop requests of widget scripts and keeps the process-wide state behind them:
 * the playing sounds, the gear menu point and the pointers to the open about box and preferences
 * form. A sound goes from a file, or from package bytes by way of a temporary file, to a GStreamer
 * player; its bus callback only marks it finished, and a later play request releases it. Forms run
 * through RunModalForm, whose callers then check for a pending quit. The install functions hand
 * these entry points to the script library and the widget context.
 */
#include "ZepDesktopServices.h"
#include "ZepWidgetWindowServices.h"

#include "ZFBuffer.h"
#include "ZFEngine.h"
#include "ZFWidgetContext.h"
#include "ZepAboutBoxWindow.h"
#include "ZepAlerts.h"
#include "ZepAppleScript.h"
#include "ZepBackgroundShell.h"
#include "ZepITunes.h"
#include "ZepAppMessaging.h"
#include "ZFColorText.h"
#include "ZepTextValues.h"
#include "PreferencesWindow.h"
#include "ZepForm.h"
#include "ZepGStreamer.h"
#include "ZepJSHost.h"
#include "ZepSystemServices.h"
#include "ZepUtils.h"

#include <gtk/gtk.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stays at 0,0 until a notification or the command line sets a point.
float gGearX = 0, gGearY = 0;

// The list holds each entry by unique_ptr, so the address given to the bus watch stays valid when
// the vector grows or other entries are erased.
struct Sound {
    // An owned reference, given back in Forget.
    GstElement* playbin = nullptr;
    // The source id of the bus watch, or 0 once the callback has ended it.
    guint watch = 0;
    bool finished = false;
};

// The vector is allocated once and not deleted, so it is still valid while static destructors run
// at exit.
std::vector<std::unique_ptr<Sound>>& Sounds() {
    static auto* sounds = new std::vector<std::unique_ptr<Sound>>;
    return *sounds;
}

// An error and the end of the stream both finish the sound; other messages keep the watch going.
// The player is not released here but in DropSounds, so the sound is still counted until then.
gboolean OnSoundMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* sound = static_cast<Sound*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        ZepGStreamer()->message_parse_error(message, &error, nullptr);
        ZepLog("Sound playback stopped: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
    } else if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_EOS) {
        return G_SOURCE_CONTINUE;
    }
    sound->finished = true;
    // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared first; otherwise Forget
    // would try to remove a source that no longer exists.
    sound->watch = 0;
    return G_SOURCE_REMOVE;
}

// The watch goes first, so that no callback can reach a Sound about to be freed. GStreamer wants
// an element in the NULL state before its last reference is dropped. The player came from the
// function table, so the table is known to be loaded here.
void Forget(Sound& sound) {
    if (sound.watch)
        g_source_remove(sound.watch);
    ZepGStreamer()->element_set_state(sound.playbin, GST_STATE_NULL);
    ZepGStreamer()->object_unref(sound.playbin);
}

void DropSounds(bool all) {
    auto& sounds = Sounds();
    for (auto it = sounds.begin(); it != sounds.end();) {
        // erase returns the following entry, so the iterator advances by itself only when the
        // sound is kept.
        if (all || (*it)->finished) {
            Forget(**it);
            it = sounds.erase(it);
        } else {
            ++it;
        }
    }
}

// The file's bytes in a new temporary file with the same extension; empty
// when it cannot be written.
std::string WriteTemporary(const ZFString& path, const ZFBuffer& bytes) {
    std::string name = path.c_str();
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    // A dot counts only after the last slash: "a/ping.wav" gives ".wav", while in "a.b/ping" the
    // dot at 1 lies before the slash at 3 and the extension stays empty. The result therefore
    // contains no slash that would break the template name.
    std::string extension = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                ? name.substr(dot)
                                : std::string();
    gchar* temp = nullptr;
    int fd = g_file_open_tmp(("tessellar-sound-XXXXXX" + extension).c_str(), &temp, nullptr);
    if (fd < 0)
        return std::string();
    std::string file = temp;
    g_free(temp);
    const char* data = static_cast<const char*>(bytes.GetBytes());
    size_t left = bytes.GetLength();
    bool ok = true;
    // write may take fewer bytes than asked: if it takes 4096 of 10000, the next pass offers the
    // other 5904. An empty buffer skips the loop and leaves an empty file, which counts as
    // written.
    while (ok && left) {
        ssize_t n = write(fd, data, left);
        ok = n > 0;
        if (ok) {
            data += n;
            left -= size_t(n);
        }
    }
    close(fd);
    if (!ok) {
        g_unlink(file.c_str());
        return std::string();
    }
    return file;
}

// Runs the form as a modal dialog of the process, like an alert: the modal
// flag is up while it shows, and a close or reload request from the engine
// meanwhile (which then only asks for the quit after it) cancels it. The
// caller ends the process when that flag is set afterwards; until then the
// script or context that asked for the form is still on the stack.
bool RunModalForm(ZepForm& form, ZFLogger* log, ZFWidgetContext* context = nullptr) {
    ZepAppControllerSetAlertShowing(true);
    // The form blocks its caller, so a timer looks for the quit request every 100 ms and dismisses
    // the window from inside the dialog's loop. The window pointer is tested because the form may
    // not have one open at that moment.
    unsigned watch = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            auto* open = static_cast<ZepForm*>(data);
            if (ZepIsQuitAfterModal() && open->GetOpenWindow())
                open->GetOpenWindow()->setResult(ZepForm::kCancelled);
            return G_SOURCE_CONTINUE;
        },
        &form);
    bool confirmed = form.Run(log, context);
    // The timer holds the address of the caller's form, so it has to be gone before this returns
    // and the form is destroyed.
    g_source_remove(watch);
    ZepAppControllerSetAlertShowing(false);
    return confirmed;
}

} // namespace

ZepShellServices::SoundResult ZepPlayWidgetSound(ZepJSHost* host, const ZFString& path,
                                                 bool truncate) {
    // An empty path is the request for silence: it stops everything and answers kSoundPlaying,
    // although nothing is started.
    DropSounds(truncate || !path.length());
    if (!path.length())
        return ZepShellServices::kSoundPlaying;
    std::string file = path.c_str();
    std::string temporary;
    if (file[0] != '/') {
        ZFBuffer bytes;
        if (!host || !host->LoadPackageFile(path, bytes)) {
            ZepLog("Unable to find sound file '%s'", file.c_str());
            return ZepShellServices::kSoundNotFound;
        }
        // Both names are set, so the unlink at the end removes only a file made here. An absolute
        // path leaves the temporary name empty and its own file untouched.
        temporary = file = WriteTemporary(path, bytes);
        if (file.empty())
            return ZepShellServices::kSoundNotPlayable;
    }
    // The result stays "not playable" through each failing branch below and changes only once the
    // player has been told to play.
    ZepShellServices::SoundResult result = ZepShellServices::kSoundNotPlayable;
    GError* error = nullptr;
    GstElement* playbin = nullptr;
    std::string missing;
    const ZepGStreamerFunctions* gst = ZepGStreamer(&missing);
    if (!gst) {
        ZepLog("Sound playback is not available: %s", missing.c_str());
    } else if (!gst->init_check(nullptr, nullptr, &error)) {
        ZepLog("Sound playback is not available: %s", error ? error->message : "no GStreamer");
        g_clear_error(&error);
    } else if (!(playbin = gst->element_factory_make("playbin", nullptr))) {
        ZepLog("Sound playback is not available: no playbin element");
    } else {
        // A new element carries a floating reference; sinking it makes this code the owner, which
        // is what the later object_unref calls give back.
        gst->object_ref_sink(playbin);
        char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        g_object_set(playbin, "uri", uri, nullptr);
        g_free(uri);
        // Loaded before it plays: a file that is no sound, or a desktop
        // without an audio output, is known at once.
        gst->element_set_state(playbin, GST_STATE_PAUSED);
        // This blocks the caller for up to 5 seconds. A state still ASYNC afterwards means the
        // file did not finish loading in time, and it is treated like a failure.
        GstStateChangeReturn loaded =
            gst->element_get_state(playbin, nullptr, nullptr, 5 * GST_SECOND);
        if (loaded == GST_STATE_CHANGE_FAILURE || loaded == GST_STATE_CHANGE_ASYNC) {
            ZepLog("Unable to play sound file '%s'", path.c_str());
            gst->element_set_state(playbin, GST_STATE_NULL);
            gst->object_unref(playbin);
        } else {
            auto sound = std::make_unique<Sound>();
            sound->playbin = playbin;
            GstBus* bus = gst->element_get_bus(playbin);
            // The watch is attached before playing starts, so even a very short sound reports its
            // end. It keeps its own hold on the bus, which is why the reference taken above can be
            // dropped.
            sound->watch = gst->bus_add_watch(bus, OnSoundMessage, sound.get());
            gst->object_unref(bus);
            gst->element_set_state(playbin, GST_STATE_PLAYING);
            Sounds().push_back(std::move(sound));
            result = ZepShellServices::kSoundPlaying;
        }
    }
    // The loaded sound keeps its file open; the name can go.
    if (!temporary.empty())
        g_unlink(temporary.c_str());
    return result;
}

size_t ZepCountWidgetSounds() {
    return Sounds().size();
}

void ZepSetGearMenuPosition(float x, float y) {
    gGearX = x;
    gGearY = y;
}

void ZepHandleGearMenuPosNotification(const ZepNotifyInfo& info) {
    auto found = info.find(kZepNoteGearMenuPos);
    if (found == info.end())
        return;
    // A value of another type gives a null pointer here, and a list of any length but two is
    // dropped, so the earlier point stays.
    const auto* point = std::get_if<std::vector<double>>(&found->second);
    if (point && point->size() == 2)
        ZepSetGearMenuPosition(float((*point)[0]), float((*point)[1]));
}

bool ZepSetGearMenuPositionFromArgument(const char* argument) {
    int x = 0, y = 0, end = 0;
    // %n is not counted in the result but stores how many characters were read. "--zo{12,-3}"
    // gives x 12, y -3 and end 11, where the string ends. Without the closing brace the result is
    // still 2, but end stays 0 and argument[0] is '-', so the text is refused; trailing text fails
    // the same test.
    if (!argument || sscanf(argument, "--zo{%d,%d}%n", &x, &y, &end) != 2 || argument[end])
        return false;
    ZepSetGearMenuPosition(float(x), float(y));
    return true;
}

// Fractions are cut toward zero: 12.9 becomes 12 and -3.7 becomes -3.
void ZepGetLocationOfGearMenu(int& x, int& y) {
    x = int(std::trunc(gGearX));
    y = int(std::trunc(gGearY));
}

ZepShellServices::SoundResult ZepDesktopServices::PlaySound(ZepJSHost* host, const ZFString& path,
                                                            bool truncate) {
    return ZepPlayWidgetSound(host, path, truncate);
}

void ZepDesktopServices::Speak(const ZFString& text) {
    ZepSpeakString(text);
}

bool ZepDesktopServices::RunForm(const std::vector<ZRK::SmartPtr<ZFFormField>>& fields,
                                 const ZFString& title, const ZFString& okLabel,
                                 const ZFString& cancelLabel) {
    ZepForm form;
    if (title.length())
        form.SetTitle(title);
    if (okLabel.length())
        form.SetOKLabel(okLabel);
    if (cancelLabel.length())
        form.SetCancelLabel(cancelLabel);
    for (const auto& field : fields)
        form.AddField(field);
    bool confirmed = RunModalForm(form, nullptr);
    // A quit asked for while the form was up is carried out only now that the modal loop has
    // ended. The answer is then false even if the user had confirmed.
    if (ZepIsQuitAfterModal()) {
        ZepTerminateAfterModal();
        return false;
    }
    return confirmed;
}

// Builds a form with one text field and lets RunForm show it. The field is shared with the form,
// so the entered text is read back from it afterwards; on cancel, value keeps what the caller
// passed in.
bool ZepDesktopServices::Prompt(const ZFString& title, const ZFString& text,
                                const ZFString& okLabel, const ZFString& cancelLabel,
                                ZFString& value) {
    ZRK::SmartPtr<ZFFormField> field = ZFFormField::Make(nullptr);
    field->SetName(ZFString("field1"));
    field->SetType(ZFFormField::kText);
    field->SetTitle(text);
    field->SetValue(value);
    if (!RunForm({field}, title, okLabel, cancelLabel))
        return false;
    value = field->GetValue();
    return true;
}

ZFString ZepDesktopServices::ConvertPathToHFS(const ZFString& path, bool displayNames) {
    return ZepConvertUNIXPathToHFS(path, displayNames);
}

int ZepDesktopServices::GetLocationOfGearMenu() {
    int x = 0, y = 0;
    ZepGetLocationOfGearMenu(x, y);
    return x;
}

int ZepDesktopServices::RunAlert(const ZFString& title, const ZFString& message,
                                 const ZFString& button1, const ZFString& button2,
                                 const ZFString& button3) {
    return ZepShowAlert(title, message, button1, button2, button3);
}

bool ZepDesktopServices::ChooseColor(const ZFColor& start, ZFColor& chosen) {
    // The start colour is passed with alpha 255, whatever alpha the caller's colour has. An empty
    // answer means nothing was picked, and chosen is left alone.
    ZFString picked =
        ZepChooseColor(ZepColorToString(ZFColor(255, start.red, start.green, start.blue)));
    if (picked.empty())
        return false;
    ZepParseColor(chosen, picked);
    return true;
}

bool ZepDesktopServices::ChooseFiles(const std::vector<ZFString>& extensions, bool multiple,
                                     bool folders, std::vector<ZFString>& chosen) {
    if (!folders)
        return ZepChooseFiles(extensions, multiple, chosen);
    // Choosing a folder ignores the extensions and the multiple flag, and adds at most one entry
    // to whatever chosen already holds.
    ZFString folder = ZepChooseFolder();
    if (folder.empty())
        return false;
    chosen.push_back(folder);
    return true;
}

bool ZepDesktopServices::ChooseSaveAs(const std::vector<ZFString>& extensions, ZFString& chosen) {
    ZFString path = ZepChooseFileSaveAs(extensions);
    if (path.empty())
        return false;
    chosen = path;
    return true;
}

bool ZepDesktopServices::OpenURL(const ZFString& url) {
    return ZepOpenURLInBrowser(url, ZepURLOrigin::kOutside);
}

void ZepDesktopServices::Beep() {
    ZepBeep();
}

void ZepDesktopServices::Sleep(int milliseconds) {
    ZepSleep(nullptr, milliseconds);
}

ZFString ZepDesktopServices::ExecuteAppleScript(const ZFString& script, int timeoutSeconds,
                                                ZFLogger* logger) {
    return ZepExecuteAppleScript(script, timeoutSeconds, logger);
}

void ZepInstallDesktopServices() {
    // Static, because the script library is given a pointer to it that has to stay valid for the
    // rest of the process.
    static ZepDesktopServices services;
    ZepSetShellServices(&services);
    ZepInstallBackgroundShellProcesses();
    ZepInstallITunes();
}

namespace {

// ---- the widget's about box: one window per process, since a process runs
// one widget.
ZFAboutBoxWindow* gAboutBox = nullptr;

ZFString AboutPicturePath(const ZFString& path, void* data) {
    // Pictures are named relative to the widget's description, the folder
    // the process works in while the widget runs.
    auto* context = static_cast<ZFWidgetContext*>(data);
    ZFPath picture(path);
    // Absolute paths pass through unchanged, as do names for which no widget or description path
    // is known. With a description at "/w/clock/main.xml", "img/a.png" becomes
    // "/w/clock/img/a.png".
    if (picture.is_complete() || !context || !context->GetWidget())
        return path;
    ZFPath description = context->GetWidget()->GetZepFilePath();
    if (description.native_string().empty())
        return path;
    return (description.branch_path() / picture).native_string();
}

void OnAboutBoxClosed(ZFAboutBoxWindow* window, void* data) {
    if (window != gAboutBox)
        return;
    gAboutBox = nullptr;
    // The context given at opening may no longer be the current one, so the pointer is only
    // compared until it is known to match, and is used after that.
    if (auto* context = static_cast<ZFWidgetContext*>(data);
        context && context == ZepGetCurrentWidgetContext())
        context->OnAboutBoxClosed();
}

// Refuses a second box while one is open. The global and the close callback are set before the
// window is shown, so a close finds both in place.
bool OpenAboutBox(ZFWidgetContext* context, const ZRK::SmartPtr<ZepObjAboutBox>& box) {
    if (!box || gAboutBox)
        return false;
    ZFAboutBoxWindow* window = ZepCreateAboutBox(*box, &AboutPicturePath, context);
    if (!window)
        return false;
    gAboutBox = window;
    window->SetCloseCallback(&OnAboutBoxClosed, context);
    window->MakeKeyAndOrderFront();
    return true;
}

void FrontAboutBox(ZFWidgetContext*) {
    if (gAboutBox)
        gAboutBox->MakeKeyAndOrderFront();
}

void CloseAboutBox(ZFWidgetContext*) {
    if (ZFAboutBoxWindow* window = gAboutBox) {
        // Cleared before Close, so a close callback arriving from it no longer matches and the
        // context is not told of a close made through here.
        gAboutBox = nullptr;
        window->Close();
    }
}

// ---- the widget's preferences: the fields and groups its description
// gave, in a form that opens on the group shown last.
ZepForm* gPreferencesForm = nullptr;

// The title falls back to the widget's own name when the context has none. A pending quit answers
// as cancelled, even after a confirmation.
int RunPreferences(ZFWidgetContext* context) {
    ZepForm form;
    ZFString name = context->GetWidgetName();
    if (name.empty() && context->GetWidget())
        name = context->GetWidget()->GetWidgetName(false);
    if (!name.empty())
        form.SetTitle(name);
    for (const auto& group : context->GetFormGroups())
        form.AddGroup(group);
    for (const auto& field : context->GetFormFields())
        form.AddField(field);
    form.SetLastGroup(context->GetLastGroupShown());
    // The dialog is modal like an alert: a close or reload request from the
    // engine meanwhile ends the process once it is dismissed.
    gPreferencesForm = &form;
    bool confirmed = RunModalForm(form, context->GetLogger().get(), context);
    gPreferencesForm = nullptr;
    // The group is remembered whether the form was confirmed or cancelled.
    context->SetLastGroupShown(form.GetLastGroup());
    if (ZepIsQuitAfterModal()) {
        ZepTerminateAfterModal();
        return ZepForm::kCancelled;
    }
    return confirmed ? ZepForm::kConfirmed : ZepForm::kCancelled;
}

// Does nothing unless RunPreferences is under way further up the stack and its window is open.
void FrontPreferences(ZFWidgetContext*) {
    if (gPreferencesForm && gPreferencesForm->GetOpenWindow())
        gPreferencesForm->GetOpenWindow()->Show();
}

} // namespace

void ZepInstallWidgetProcessServices() {
    ZepInstallDesktopServices();
    ZFWidgetContext::SetAlertRunner(&ZepShowAlert);
    ZFWidgetContext::SetAboutBoxPresenter({&OpenAboutBox, &FrontAboutBox, &CloseAboutBox});
    ZFWidgetContext::SetPreferencesDialog({&RunPreferences, &FrontPreferences});
    ZepInstallWidgetWindowServices();
}
