/*
 * Reads a startup manifest, an XML list of widgets to install and open, and applies it to the
 * Widgets folder. Process drives the run: Load checks the document and fills two parallel lists,
 * target widgets and their source files, then Install puts the sources in place, and the manifest
 * is deleted last unless no-delete is set. One name that leads outside its folder refuses the
 * whole manifest. LaunchMarkedWidgets works from the marks Load leaves, so it must come after it.
 * Opening widgets and updating records go through callbacks, which must be set before Load if
 * installer widgets are to open.
 */
#include "ZFManifest.h"

#include "ZFFileUtils.h"
#include "ZFXMLParser.h"
#include "ZFXPath.h"
#include "ZepLocalizedStrings.h"
#include "ZepPackagePaths.h"
#include "ZepPlatformPaths.h"
#include "ZepSupport.h"
#include "ZepSystemInfo.h"
#include "ZepWidgetInstall.h"

#include <sys/stat.h>

#include <cctype>
#include <string>

namespace {

// Shared by all manifests in the process. Each callback is tested for null before it is called, so
// an unset one is passed over.
ZepManifestServices sServices;

struct Entry {
    ZFString locale;
    ZFString a, b, c; // the attributes the list reads, in the table's order
};

// The element nodes the expression finds, each with the attributes named.
std::vector<Entry> Entries(const ZRK::SmartPtr<ZFXMLDoc>& doc, const char* xpath,
                           const char* element, std::vector<const char*> attributes) {
    std::vector<Entry> entries;
    ZFXPath::Value found;
    try {
        found = ZFXPath::Evaluate(doc, xpath);
    } catch (...) {
        // An expression that fails to evaluate gives the same empty list as one that finds
        // nothing, so a missing section is not an error.
        return entries;
    }
    if (found.kind != ZFXPath::Value::kXPathNodeSet)
        return entries;
    for (const ZRK::SmartPtr<ZFXMLNode>& node : found.nodes) {
        if (node->GetNodeType() != ZFXMLNode::kElementNode ||
            !(node->GetName() == ZFString(element)))
            continue;
        Entry entry;
        entry.locale = node->GetAttribute(ZFString("locale"));
        // Slots fill in the order of the attribute list: {"file", "url"} puts file in a and url in
        // b and leaves c untouched. Attributes past the third would be dropped.
        ZFString* slots[] = {&entry.a, &entry.b, &entry.c};
        for (size_t i = 0; i < attributes.size() && i < 3; ++i)
            *slots[i] = node->GetAttribute(ZFString(attributes[i]));
        entries.push_back(entry);
    }
    return entries;
}

// An entry without a locale applies everywhere; otherwise the match is exact, so "EN" does not
// apply to "en".
bool Applies(const Entry& entry, const ZFString& locale) {
    return entry.locale.empty() || entry.locale.compare(locale, ZFString::kCaseSensitive) == 0;
}

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 127 become where char is signed.
std::string Lower(const ZFString& text) {
    std::string out = text.c_str();
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The part after the last slash of either kind: "extras/Clock.widget" gives "Clock.widget", and a
// name without a slash comes back whole.
ZFString Leaf(const ZFString& name) {
    std::string text = name.c_str();
    size_t slash = text.find_last_of("/\\");
    return ZFString(slash == std::string::npos ? text.c_str() : text.substr(slash + 1).c_str());
}

// A new dated folder of the Widgets folder for this install: a folder of
// today's name left by an earlier run is not reused.
ZFString NewDatedFolder(const ZFString& widgets) {
    ZFString name = ZepDatedFolderName();
    ZFString folder = (ZFPath(widgets) / ZFPath(name)).native_string();
    // Tries the plain name, then the name with " 1", " 2" and so on, until one is free.
    for (int n = 1; ZFFileUtils::Exists(ZFPath(folder)); ++n)
        folder = (ZFPath(widgets) / ZFPath(name + ZFString((" " + std::to_string(n)).c_str())))
                     .native_string();
    ZFFileUtils::CreateDirectory(ZFPath(folder));
    return folder;
}

} // namespace

void ZepSetManifestServices(const ZepManifestServices& services) {
    sServices = services;
}

// Tells whether a name, once made relative, stays below the folder with no ".." part and no
// symbolic link on the way. The link check reads the disk, so the answer holds for the moment of
// the call.
bool ZepNameStaysInside(const ZFString& folder, const ZFString& name) {
    ZFString relative;
    if (!ZepMakePackageRelative(name, relative))
        return false;
    std::string rest = relative.c_str();
    std::string path = folder.c_str();
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("/\\", start);
        std::string part =
            rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        // Empty and "." parts add nothing to the path. For "a/./b" the loop tests folder/a and
        // then folder/a/b.
        if (!part.empty() && part != ".") {
            path += "/" + part;
            struct stat info;
            // lstat looks at the link itself, where stat would follow it. A part that does not
            // exist yet passes, which lets a new install target through.
            if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                return false;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

ZRK::SmartPtr<ZFManifest> ZFManifest::Make() {
    return ZRK::SmartPtr<ZFManifest>(new ZFManifest());
}

ZFPath ZFManifest::GetManifestPath() {
    ZFPath support;
    ZepPlatform::GetFolderPath(13, support);
    return support / ZFPath(ZFString("StartupManifest/startup.zrkmanifest"));
}

// Records the error and empties the lists, so nothing of a refused manifest can be installed or
// launched. It returns false so that Load can refuse in one statement. The hostile flag tells
// Process to leave the files alone.
bool ZFManifest::Refuse(const ZFString& error, bool hostile) {
    fError = error;
    fHostile = hostile;
    fWidgets.clear();
    fSources.clear();
    fBundleName = ZFString();
    return false;
}

bool ZFManifest::Load(const ZFPath& path) {
    ZFString locale = ZepGetSupportString(ZFString("locale"));
    fManifestPath = path.native_string();
    fError = ZFString();
    fHostile = false;
    if (fManifestPath.empty())
        return false;
    // Set before reading, so GetInstallList does not retry a manifest that failed to load.
    fLoaded = true;
    unsigned encoding = ~0u;
    ZFString text;
    if (!ZepReadFile(fManifestPath, encoding, text))
        return Refuse(ZFString("The manifest cannot be read"), false);
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    try {
        ZFXMLParser parser;
        if (parser.Parse(text, doc).code != ZFXMLError::kNoError)
            return Refuse(ZFString("The manifest is not a well-formed XML document"), false);
    } catch (...) {
        return Refuse(ZFString("The manifest is not a well-formed XML document"), false);
    }
    ZFString folder = path.branch_path().native_string();
    ZFString widgets = ZepGetWidgetsFolderPath();

    // Every name is checked before anything is opened or installed.
    auto refusedName = [](const char* what, const ZFString& name) {
        return ZFString((std::string("The manifest names ") + what + " \"" + name.c_str() +
                         "\" outside the folder it belongs in")
                            .c_str());
    };
    // Installer widgets are collected here and opened at the very end, because a later entry may
    // still refuse the manifest.
    std::vector<ZFString> installers;
    for (const Entry& e : Entries(doc, "/manifest/installer-widget/widget", "widget", {"file"})) {
        if (!Applies(e, locale))
            continue;
        if (!ZepNameStaysInside(folder, e.a))
            return Refuse(refusedName("the installer widget", e.a), true);
        ZFString full = (ZFPath(folder) / ZFPath(e.a)).native_string();
        if (!ZFFileUtils::Exists(ZFPath(full)))
            return Refuse(ZFString(("The manifest's installer widget \"" +
                                    std::string(e.a.c_str()) + "\" does not exist")
                                       .c_str()),
                          true);
        installers.push_back(full);
    }
    // These two lists run in parallel: sources[i] is the file to install as list[i]. They stay
    // local until the whole manifest is accepted.
    std::vector<ZRK::SmartPtr<ZFWidget>> list;
    std::vector<ZFString> sources;
    for (const Entry& e :
         Entries(doc, "/manifest/install-list/widget", "widget", {"file", "url"})) {
        if (!Applies(e, locale))
            continue;
        // The file attribute wins over url when both are given.
        ZFString source = e.a.empty() ? e.b : e.a;
        // Nothing is downloaded: web sources are passed over.
        if (source.empty() || source.starts_with(ZFString("http://")))
            continue;
        if (!ZepNameStaysInside(folder, source))
            return Refuse(refusedName("the widget", source), true);
        ZFString full = (ZFPath(folder) / ZFPath(source)).native_string();
        if (!ZFFileUtils::Exists(ZFPath(full)))
            return Refuse(ZFString(("The manifest's widget \"" + std::string(source.c_str()) +
                                    "\" does not exist")
                                       .c_str()),
                          true);
        ZFString leaf = Leaf(source);
        // The source was checked against the manifest's folder; its leaf is now checked against
        // the Widgets folder, where a symbolic link of that name would also be refused.
        if (!ZepNameStaysInside(widgets, leaf))
            return Refuse(refusedName("the widget", source), true);
        // Subfolders of the source are dropped: "extras/Clock.widget" is installed directly in the
        // Widgets folder as "Clock.widget".
        list.push_back(ZFWidget::Make((ZFPath(widgets) / ZFPath(leaf)).native_string()));
        sources.push_back(full);
    }
    // Without a callback the machine counts as a desktop.
    bool desktop = sServices.isDesktop ? sServices.isDesktop() : true;
    for (const Entry& e :
         Entries(doc, "/manifest/launch-list/launch", "launch", {"name", "type", "position"})) {
        if (!Applies(e, locale))
            continue;
        std::string type = Lower(e.b);
        // Skips "portable" entries on a desktop and "desktop" entries elsewhere. An empty or
        // different type applies to both.
        if ((type == "portable" && desktop) || (type == "desktop" && !desktop))
            continue;
        ZRK::SmartPtr<ZFWidget> marked;
        for (const ZRK::SmartPtr<ZFWidget>& w : list) {
            if (w->GetWidgetPath().leaf().compare(e.a, ZFString::kCaseSensitive) == 0) {
                marked = w;
                break;
            }
        }
        // A widget that is opened but not installed by this manifest is taken from the Widgets
        // folder. Its empty source keeps the lists parallel and makes Install pass over it.
        if (!marked) {
            ZFString leaf = Leaf(e.a);
            if (!ZepNameStaysInside(widgets, leaf))
                return Refuse(refusedName("the widget to open", e.a), true);
            marked = ZFWidget::Make((ZFPath(widgets) / ZFPath(leaf)).native_string());
            list.push_back(marked);
            sources.push_back(ZFString());
        }
        if (!e.c.empty())
            marked->SetLaunchPosition(e.c);
        marked->SetMarkedForLaunch(true);
    }
    bool noDelete = false;
    for (const Entry& e : Entries(doc, "/manifest/settings/option", "option", {"name", "value"})) {
        // If the option is repeated, the last one decides. Case does not matter, so "Yes" turns it
        // on, and an unlisted value turns it off.
        if (e.a == ZFString("no-delete")) {
            std::string value = Lower(e.b);
            noDelete = value == "true" || value == "yes" || value == "on" || value == "1";
        }
    }

    // Accepted: only now does anything happen.
    if (ZRK::SmartPtr<ZFXMLNode> root = doc->GetDocumentElement())
        fBundleName = root->GetAttribute(ZFString("bundle-name"));
    fNoDelete = noDelete;
    fWidgets.insert(fWidgets.end(), list.begin(), list.end());
    fSources.insert(fSources.end(), sources.begin(), sources.end());
    for (const ZFString& installer : installers)
        OpenListedWidget(installer);
    return true;
}

// Installs the listed sources one by one, archiving a differing installed copy first. A widget
// that cannot be archived or placed is passed over and the rest go on; false means the Widgets
// folder could not be made.
bool ZFManifest::Install() {
    ZFString widgets = ZepGetWidgetsFolderPath();
    ZFString dated;
    for (size_t i = 0; i < fWidgets.size(); ++i) {
        const ZFString& source = fSources[i];
        if (source.empty())
            continue;
        if (!ZFFileUtils::IsDirectory(ZFPath(widgets)))
            ZepCreateDirectory(widgets);
        if (!ZFFileUtils::IsDirectory(ZFPath(widgets)))
            return false;
        ZFString destination = fWidgets[i]->GetWidgetPath().native_string();
        ZFString have = ZFFileUtils::GetMD5ForFile(ZFPath(destination));
        ZFString bring = ZFFileUtils::GetMD5ForFile(ZFPath(source));
        // The same content is already installed, so only the source is cleaned up. An empty
        // checksum never counts as a match.
        if (!have.empty() && have == bring) {
            if (!fNoDelete)
                ZFFileUtils::DeletePath(ZFPath(source));
            continue;
        }
        if (ZFFileUtils::Exists(ZFPath(destination))) {
            // The dated folder is made when the first old copy needs it and then shared by the
            // rest of the run, so an install that replaces nothing leaves no empty folder.
            if (dated.empty() || !ZFFileUtils::IsDirectory(ZFPath(dated)))
                dated = NewDatedFolder(widgets);
            ZFString archive = (ZFPath(dated) / ZFPath(Leaf(source))).native_string();
            if (!ZepMoveFile(destination, archive, kFileConflictFail))
                continue; // the installed copy stays; so does the source
        }
        bool placed = fNoDelete ? ZepCopyFile(source, destination)
                                : ZepMoveFile(source, destination, kFileConflictFail);
        // The record is updated only once the new file is in place.
        if (placed && sServices.updateRecord)
            sServices.updateRecord(ZFWidget::Make(destination));
    }
    return true;
}

// Returns false when the path is missing or not a regular file, and true once the manifest has
// been dealt with, even if it was refused.
bool ZFManifest::Process(const ZFPath& path, bool install) {
    if (!ZFFileUtils::Exists(path))
        return false;
    // Only a regular file is read: a FIFO would block the read.
    struct stat st;
    if (stat(path.native_string().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A manifest that is merely unreadable or malformed goes on: its lists are empty, so Install
    // does nothing, and the deletion below still applies.
    if (!Load(path) && fHostile)
        return true; // refused: nothing installed, nothing deleted
    // Load has already opened the installer widgets by now, whatever the install flag says.
    if (install)
        Install();
    if (!fNoDelete)
        ZFFileUtils::DeleteFile(path);
    return true;
}

const std::vector<ZRK::SmartPtr<ZFWidget>>& ZFManifest::GetInstallList() {
    // Loads on first use, when a path is known but Load has not yet run.
    if (!fLoaded && !fManifestPath.empty())
        Load(ZFPath(fManifestPath));
    return fWidgets;
}

// The first widget still marked for launch, or null. LaunchMarkedWidgets clears the marks, so ask
// before calling it.
ZRK::SmartPtr<ZFWidget> ZFManifest::GetInstallerWidget() const {
    for (const ZRK::SmartPtr<ZFWidget>& widget : fWidgets) {
        if (widget->IsMarkedForLaunch())
            return widget;
    }
    return ZRK::SmartPtr<ZFWidget>();
}

bool ZFManifest::LaunchMarkedWidgets() {
    bool any = false;
    for (const ZRK::SmartPtr<ZFWidget>& widget : fWidgets) {
        if (!widget->IsMarkedForLaunch())
            continue;
        if (sServices.openWidget)
            sServices.openWidget(widget);
        // Clearing the mark makes a second call open nothing and return false. It is cleared even
        // when no open callback is set.
        widget->SetMarkedForLaunch(false);
        any = true;
    }
    return any;
}

void ZFManifest::OpenListedWidget(const ZFString& path) {
    if (sServices.openWidgetPath)
        sServices.openWidgetPath(ZepAbsolutePath(path), true);
}
