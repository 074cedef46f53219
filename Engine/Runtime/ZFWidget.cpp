/*
 * Turns a widget's package into what the widget process uses: a description loaded into a context,
 * images, and files copied to the context's data folder. Each of these has to serve two kinds of
 * package, a flat file read record by record and a folder whose names are resolved so that they
 * stay inside it. Loading reports the loader's refusals through one process-wide alert hook, with
 * translated texts that are checked before they are used as formats. ExtractFile needs a context
 * set beforehand, since the destination comes from it.
 */
#include "ZFWidget.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "ZFFileUtils.h"
#include "ZFImage.h"
#include "ZFWidgetContext.h"
#include "ZepDescriptionLoader.h"
#include "ZepLocalizedStrings.h"
#include "ZepPackagePaths.h"
#include "ZepPlatformPaths.h"

#ifndef TESSELLAR_ENGINE_VERSION
#define TESSELLAR_ENGINE_VERSION "4.5"
#endif

namespace {

void StdAlert(const ZFString& title, const ZFString& message) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

ZFWidget::AlertHook sAlertHook = &StdAlert;

ZFString Localized(const char* key) {
    return ZepGetLocalizedString(ZFString(key));
}

// The number of "%s" conversions of a format; -1 when it holds any other
// conversion ("%%" aside).
int CountStringConversions(const ZFString& format) {
    // "Unable to load Widget '%s'." gives 1, "100%%" gives 0 and "%d" gives -1. A lone "%" at the
    // end also gives -1: the terminator is neither 's' nor '%', and returning there keeps the loop
    // from stepping past it.
    int count = 0;
    for (const char* p = format.c_str(); *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == 's')
            ++count;
        else if (*p != '%')
            return -1;
    }
    return count;
}

// A translated sentence that takes `count` texts. A translation whose
// conversions differ from the sentence's is not used as a format: the
// English sentence stands in for it.
ZFString LocalizedFormat(const char* key, int count) {
    ZFString format = Localized(key);
    // The keys are the English sentences themselves, so the key can serve as the format with the
    // right conversions.
    if (CountStringConversions(format) != count)
        return ZFString(key);
    return format;
}

bool WriteNewFile(const ZFString& path, const ZFBuffer& data) {
    // O_EXCL makes the call fail when the name already exists, and a link at that name is not
    // followed, so the data goes into a file created here.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* bytes = data.GetBytes();
    unsigned long left = data.GetLength();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, bytes, left);
        // A signal interrupted the write before anything was written; the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked: with 100 left and 60 written, the next round
        // sends the remaining 40.
        bytes += n;
        left -= static_cast<unsigned long>(n);
    }
    // A delayed write error may surface at the close, so it counts as a failed write and the
    // partial file is removed.
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

} // namespace

ZFString ZepGetCurrentVersion() {
    return ZFString(TESSELLAR_ENGINE_VERSION);
}

ZFWidget::ZFWidget(const ZFString& path) : ZFWidgetFile(path) {}

ZFWidget::~ZFWidget() = default;

ZRK::SmartPtr<ZFWidget> ZFWidget::Make(const ZFString& path) {
    ZRK::SmartPtr<ZFWidget> widget(new ZFWidget(path));
    // The path as given wins over the Widgets folder. When neither exists the caller still gets a
    // widget, made from the original path, so a result that is not null does not prove that the
    // package exists.
    if (widget->Exists())
        return widget;
    ZFPath candidate = ZFPath(ZepGetWidgetsFolderPath()) / ZFPath(path);
    if (!candidate.has_extension(ZFString(".widget")))
        candidate.append_extension(ZFString(".widget"));
    if (!ZFFileUtils::Exists(candidate))
        return widget;
    return ZRK::SmartPtr<ZFWidget>(new ZFWidget(candidate.native_string()));
}

void ZFWidget::SetContext(ZFWidgetContext* context) {
    fContext = context;
    if (context)
        SetLogger(context->GetLogger());
}

void ZFWidget::SetAlertHook(AlertHook hook) {
    sAlertHook = hook ? hook : &StdAlert;
}

void ZFWidget::ShowAlert(const ZFString& title, const ZFString& message) {
    sAlertHook(title, message);
}

bool ZFWidget::Load(ZFWidgetContext* context, bool debug) {
    // This failure and an unreadable description are silent; the alert below is for refusals by
    // the loader.
    if (!context || !IsOpen())
        return false;
    ZFString text;
    if (!LoadZepFile(text))
        return false;

    ZepDescriptionLoader loader;
    ZFString engineVersion = ZepGetCurrentVersion();
    ZFString required;
    // Messages and scripts of the description name its file as the author
    // knows it, not where the package happens to lie.
    ZepLoadResult result = ZepLoadWidgetDescription(loader, text, GetZepFileName(), context,
                                                    engineVersion, required, debug);
    if (result == kZepLoadOK)
        return true;

    ZFString message;
    // Both texts pass through LocalizedFormat with the number of arguments given here, 1 and later
    // 2; change the count together with the arguments.
    message.format(LocalizedFormat("Unable to load Widget '%s'.", 1).c_str(),
                   GetWidgetName(false).c_str());
    message += ZFString("\n\n");
    ZFString detail;
    switch (result) {
    case kZepLoadParseError:
    case kZepLoadBadRoot:
        detail = Localized("This Widget has syntax errors.");
        detail += ZFString("\n\n(");
        detail += loader.errorText;
        detail += ZFString(")");
        break;
    case kZepLoadNeedsNewerEngine:
        detail.format(LocalizedFormat("This Widget requires a newer version of Zephyrantine (%s) "
                                      "than the one you are running (%s).",
                                      2)
                          .c_str(),
                      required.c_str(), engineVersion.c_str());
        break;
    case kZepLoadWrongPlatform:
        detail = Localized("This Widget will not run on this platform (probably because it "
                           "requires special features on another kind of computer).");
        break;
    default:
        detail = Localized("This Widget cannot be opened.");
        break;
    }
    message += detail;
    sAlertHook(Localized("Zephyrantine Error"), message);
    return false;
}

ZRK::SmartPtr<ZFImage> ZFWidget::LoadImage(const ZFString& path, bool keyed) {
    if (path.empty())
        return nullptr;
    if (GetFileType() == kFileTypeFlat) {
        ZFBuffer data;
        if (!ReadFlatRecord(path, true, data))
            return nullptr;
        return ZFImage::LoadData(data.GetBytes(), data.GetLength(), keyed ? path : ZFString());
    }
    ZFPath file(path);
    // An absolute path skips the folder check and is loaded as it stands.
    if (!file.is_complete()) {
        // A picture of the package is a plain file inside it, also once its
        // links are followed.
        ZFString base = GetBasePath();
        ZFString inside;
        if (base.empty() || !ZepResolveInsideFolder(base, path, inside))
            return nullptr;
        file = ZFPath(inside);
    }
    return ZFImage::LoadFile(file.native_string());
}

bool ZFWidget::ExtractFile(const ZFPath& path, ZFPath& extracted) {
    ZFString relative;
    // Names that are absolute or climb out of the package never reach the disk.
    if (!ZepMakePackageRelative(path.portable_string(), relative))
        return false;
    ZFString leaf = ZFPath(relative).leaf();
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
    if (!fContext || fContext->GetDataFolder().native_string().empty())
        return false;
    // The package's folders are dropped: "images/a/logo.png" lands as "logo.png" in the data
    // folder, so two package files with the same leaf share one destination.
    ZFPath destination = fContext->GetDataFolder() / ZFPath(leaf);

    if (GetFileType() == kFileTypeFlat) {
        ZFBuffer data;
        if (!ReadFlatRecord(relative, false, data))
            return false;
        // WriteNewFile refuses an existing name, so an earlier extraction has to go first. The
        // record is read before this, so a record that cannot be read leaves the earlier copy in
        // place.
        if (!ZFFileUtils::DeleteFile(destination))
            return false;
        if (!WriteNewFile(destination.native_string(), data))
            return false;
        extracted = destination;
        return true;
    }
    // A folder of that name is not replaced by a copy put inside it.
    if (ZFFileUtils::IsDirectory(destination))
        return false;
    ZFString base = GetBasePath();
    ZFString source;
    if (base.empty() || !ZepResolveInsideFolder(base, relative, source))
        return false;
    if (!ZepCopyFile(source, destination.native_string()))
        return false;
    extracted = destination;
    return true;
}

ZRK::SmartPtr<ZFImage> ZFWidget::GetIconImage() {
    // The dock image path comes from the metadata, which has to be loaded before it is asked for.
    LoadMetaDataIfNecessary();
    ZFString dock = GetDockImagePath();
    if (dock.empty())
        return nullptr;
    return LoadImage(dock, false);
}
