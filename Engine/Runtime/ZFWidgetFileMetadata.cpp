// The metadata of a widget package: "widget.xml" when the package has a usable
// one, otherwise the attributes and children of the description's root.
#include "ZFWidgetFile.h"

#include "ZFXMLParser.h"
#include "ZepNodeValues.h"

namespace {

// Holds the metadata lock for a scope.
class MetadataLock {
public:
    // The mutex is held by reference and released by the destructor, so every return and exception
    // in a scope unlocks it; a copy of the guard would unlock it twice.
    explicit MetadataLock(ZFMutex& mutex) : fMutex(mutex) { fMutex.Lock(); }
    ~MetadataLock() { fMutex.Unlock(); }
    MetadataLock(const MetadataLock&) = delete;
    MetadataLock& operator=(const MetadataLock&) = delete;

private:
    ZFMutex& fMutex;
};

} // namespace

// Fills the record on first use and returns at once afterwards. The metadata lock is held for the
// whole load, so a second thread waits for the finished record instead of seeing half of one. Open
// and LoadZepFile run inside it, which keeps the order of metadata lock before package lock. The
// helpers called here write fMetadata without locking and rely on this lock being held.
void ZFWidgetFile::LoadMetaDataIfNecessary() const {
    MetadataLock lock(fMetadataLock);
    if (fMetadataLoaded)
        return;
    // Opening changes only the open state, which the package lock guards.
    ZFWidgetFile* self = const_cast<ZFWidgetFile*>(this);
    // A failed open leaves fMetadataLoaded false, so the fields keep their present values and the
    // next getter tries again.
    if (self->Open() != kOpenOK)
        return;
    // Exceptions end here because the Open above must be matched by the Close below; one that
    // escaped would leave the open count raised.
    try {
        // The two sources are alternatives, not layers: once "widget.xml" is accepted the
        // description is not consulted, so an author missing there stays empty even if the
        // description names one.
        if (!LoadMetaDataXML()) {
            ZFString text;
            if (self->LoadZepFile(text)) {
                ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
                ZFXMLParser parser;
                parser.SetStrict(false);
                ZFXMLError error = parser.Parse(text, doc);
                ZRK::SmartPtr<ZFXMLNode> root = doc->GetRoot();
                if (error.code == ZFXMLError::kNoError && root) {
                    // Attributes come before child elements and a later value overwrites an
                    // earlier one: a root with version="1.0" and a child version element holding
                    // 1.2 yields 1.2.
                    const ZFXMLNamedNodeMap& attributes = root->GetAttributes();
                    for (unsigned long i = 0; i < attributes.Length(); ++i)
                        AddZepFileMetadata(attributes.Item(i));
                    for (ZRK::SmartPtr<ZFXMLNode> child = root->GetFirstChild(); child;
                         child = child->GetNextSibling()) {
                        if (child->GetNodeType() == ZFXMLNode::kElementNode)
                            AddZepFileMetadata(child);
                    }
                }
            }
        }
    } catch (...) {
        // A damaged file leaves what was read so far; the name still falls back.
    }
    // This has to follow both sources, since it supplies a name only where they left none.
    DetermineWidgetName();
    self->Close();
    // Set even when the description was unreadable or damaged, so the package is not parsed again
    // on every getter; FlushMetadata is what allows another attempt.
    fMetadataLoaded = true;
}

// Reads "widget.xml" into the record. Every check that can refuse the file comes before the first
// write to fMetadata, so a false result leaves the record untouched for the description to fill.
// The caller holds the metadata lock and has the package open.
bool ZFWidgetFile::LoadMetaDataXML() const {
    ZFString text;
    if (!LoadTextFile("widget.xml", ZFString(), text))
        return false;
    ZRK::SmartPtr<ZFXMLDoc> doc = ZFXMLDoc::Make();
    ZFXMLParser parser;
    ZFXMLError error = parser.Parse(text, doc);
    if (error.code != ZFXMLError::kNoError)
        return false;
    ZRK::SmartPtr<ZFXMLNode> root = doc->GetRoot();
    if (!root || !(root->GetName() == "metadata"))
        return false;

    Metadata& m = fMetadata;
    for (ZRK::SmartPtr<ZFXMLNode> child = root->GetFirstChild(); child;
         child = child->GetNextSibling()) {
        if (child->GetNodeType() != ZFXMLNode::kElementNode)
            continue;
        // Unknown elements are ignored. When an element is repeated, the later value replaces the
        // earlier one, except for the web services, which accumulate.
        ZFString name = child->GetName();
        if (name == "name") {
            m.name = ZepGetNodeValue(child);
        } else if (name == "author") {
            // Each attribute is stored only when it has text, so an author element that lacks an
            // organization does not erase a company read earlier. The platform element below
            // follows the same rule.
            ZFString author = child->GetAttribute("name");
            ZFString company = child->GetAttribute("organization");
            if (!author.empty())
                m.author = author;
            if (!company.empty())
                m.company = company;
        } else if (name == "identifier") {
            m.identifier = ZepGetNodeValue(child);
        } else if (name == "version") {
            m.version = ZepGetNodeValue(child);
        } else if (name == "image") {
            ZFString usage = child->GetAttribute("usage");
            if (usage.compare("dock", ZFString::kCaseInsensitive) == 0)
                m.dockImage = child->GetAttribute("src");
            else if (usage.compare("security", ZFString::kCaseInsensitive) == 0)
                m.securityImage = child->GetAttribute("src");
        } else if (name == "copyright") {
            m.copyright = ZepGetNodeValue(child);
        } else if (name == "platform") {
            ZFString minVersion = child->GetAttribute("minVersion");
            ZFString os = child->GetAttribute("os");
            if (!minVersion.empty())
                m.minVersion = minVersion;
            if (!os.empty())
                m.platformOS = os;
        } else if (name == "security") {
            for (ZRK::SmartPtr<ZFXMLNode> api = child->GetFirstChild(); api;
                 api = api->GetNextSibling()) {
                if (api->GetNodeType() != ZFXMLNode::kElementNode || !(api->GetName() == "api"))
                    continue;
                // An entry is added only when the element's text, the host, can be read; the name
                // attribute may be empty.
                ZFString host;
                if (ZepGetElementText(api, host))
                    m.apis.push_back({host, api->GetAttribute("name")});
            }
        }
    }
    // Reached only for an accepted "widget.xml", so the flag tells that source apart from the
    // description.
    fHasMetadataFile = true;
    return true;
}

void ZFWidgetFile::AddZepFileMetadata(ZRK::SmartPtr<ZFXMLNode> node) const {
    if (!node)
        return;
    ZFString name = node->GetName();
    struct Field {
        const char* name;
        // A pointer to a member, so that one loop can assign whichever string of the record the
        // matching row selects.
        ZFString Metadata::*field;
    };
    static const Field kFields[] = {
        {"name", &Metadata::name},
        {"version", &Metadata::version},
        {"author", &Metadata::author},
        {"company", &Metadata::company},
        {"id", &Metadata::identifier},
        {"image", &Metadata::securityImage},
        {"minimumVersion", &Metadata::minVersion},
        {"requiredPlatform", &Metadata::platformOS},
    };
    for (const Field& f : kFields) {
        if (name.compare(f.name, ZFString::kCaseInsensitive) == 0) {
            fMetadata.*(f.field) = ZepGetNodeValue(node);
            return;
        }
    }
}

// Falls back to the leaf of the widget path when no source gave a name. The extension is cut for
// flattened packages and for ".zep" and ".widget" paths, so "Clock.widget" gives "Clock", while a
// plain folder called "Clock 1.5" keeps its full name.
void ZFWidgetFile::DetermineWidgetName() const {
    if (!fMetadata.name.empty())
        return;
    ZFString leaf = fWidgetPath.leaf();
    EFileType form = GetFileType();
    if (form == kFileTypeFlat || fWidgetPath.has_extension("zep") ||
        fWidgetPath.has_extension("widget"))
        leaf = ZFPath(leaf).trim_extension().portable_string();
    fMetadata.name = leaf;
}

// Makes the next getter read the package again. The record and fMetadataLoaded must be reset
// together under the lock: with the flag left true, the getters would go on returning the cleared
// fields.
void ZFWidgetFile::FlushMetadata() {
    MetadataLock lock(fMetadataLock);
    if (!fMetadataLoaded)
        return;
    fMetadata.clear();
    fHasMetadataFile = false;
    fMetadataLoaded = false;
}

// With load false and the package closed, this call does not open the package: it returns the name
// already held, or else the path's leaf without its extension, and keeps that as the name.
ZFString ZFWidgetFile::GetWidgetName(bool load) const {
    if (load || IsOpen())
        LoadMetaDataIfNecessary();
    MetadataLock lock(fMetadataLock);
    if (fMetadata.name.empty())
        fMetadata.name = ZFPath(fWidgetPath.leaf()).trim_extension().portable_string();
    return fMetadata.name;
}

// Each getter loads first, then takes the lock again to copy the field, so a flush on another
// thread cannot alter the string during the copy. The result is empty when the package cannot be
// opened or does not state the value.
#define ZF_METADATA_ACCESSOR(Name, field)                                                          \
    ZFString ZFWidgetFile::Name() const {                                                          \
        LoadMetaDataIfNecessary();                                                                 \
        MetadataLock lock(fMetadataLock);                                                          \
        return fMetadata.field;                                                                    \
    }

ZF_METADATA_ACCESSOR(GetID, identifier)
ZF_METADATA_ACCESSOR(GetVersion, version)
ZF_METADATA_ACCESSOR(GetAuthor, author)
ZF_METADATA_ACCESSOR(GetCompany, company)
ZF_METADATA_ACCESSOR(GetCopyright, copyright)
ZF_METADATA_ACCESSOR(GetMinVersion, minVersion)
ZF_METADATA_ACCESSOR(GetPlatformOS, platformOS)
ZF_METADATA_ACCESSOR(GetSecurityImagePath, securityImage)
ZF_METADATA_ACCESSOR(GetDockImagePath, dockImage)

#undef ZF_METADATA_ACCESSOR

std::vector<ZFWidgetFile::WebAPI> ZFWidgetFile::GetUnfilteredPelmoAPIs() const {
    LoadMetaDataIfNecessary();
    MetadataLock lock(fMetadataLock);
    return fMetadata.apis;
}

// Also false when the package could not be opened, because the flag is raised only by a successful
// read of "widget.xml".
bool ZFWidgetFile::HasMetadataFile() {
    LoadMetaDataIfNecessary();
    MetadataLock lock(fMetadataLock);
    return fHasMetadataFile;
}
