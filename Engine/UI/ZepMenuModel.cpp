/*
 * Builds menus as plain lists of entries and works out the rules for dragging, stacking, scrolling
 * and dropping on windows. A widget's menu starts as fixed entries, and each later insertion
 * removes the previously tagged entries and splices in new ones at a place found by localized
 * title. Both steps therefore have to look up the same strings. For drops, the URIs extracted from
 * the raw list are the input for filling the drag data. That drag data is shared by the process;
 * the other functions work from their arguments and the services passed in.
 */
#include "ZepMenuModel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glib.h>

#include "ZFEvent.h"
#include "ZepWindow.h"

ZepMenuEntries ZepDescribeMenuItems(const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items) {
    ZepMenuEntries entries;
    for (const ZRK::SmartPtr<ZFMenuItem>& item : items) {
        if (!item)
            continue;
        // The update has to come before the reads below, so that the entry shows the item's state
        // after it.
        item->Update();
        ZepMenuEntry entry;
        // Children are tested first, so an item that has them becomes a submenu even when its
        // title is empty.
        if (item->HasChildItems()) {
            entry.kind = ZepMenuEntry::kSubmenu;
            entry.title = item->GetTitle();
            entry.submenu = ZepDescribeMenuItems(item->GetChildItems());
        } else if (item->IsSeparator()) {
            entry.kind = ZepMenuEntry::kSeparator;
        } else if (item->GetTitle().empty()) {
            // Leaves before the push at the end of the loop, so no blank entry is added.
            continue;
        } else {
            entry.action = ZepMenuEntry::kMenuItem;
            entry.title = item->GetTitle();
            entry.enabled = item->IsEnabled();
            entry.checked = item->IsChecked();
            entry.item = item;
            entry.iconPath = item->GetWidgetIconPath();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// "abcdefgh" gives "abcdous". A name of exactly four characters would leave nothing in front of
// the suffix and gives an empty key, which ZepDescribeWidgetMenu takes as no snapshot item.
ZFString ZepSnapshotDefaultKey(const ZFString& bundleName) {
    std::string name(bundleName.c_str());
    // Counted in characters, not bytes.
    glong chars = g_utf8_strlen(name.c_str(), -1);
    if (chars <= 4)
        return ZFString("");
    // Walking by characters keeps the cut from splitting a multibyte one.
    const char* end = g_utf8_offset_to_pointer(name.c_str(), chars - 4);
    std::string key(name.c_str(), static_cast<size_t>(end - name.c_str()));
    key += "ous";
    return ZFString(key.c_str());
}

namespace {

// The kind stays at its default, kItem, which the anchor search in ZepInsertDynamicMenuItems
// depends on.
ZepMenuEntry FixedItem(ZepWidgetServices& services, const char* key, ZepMenuEntry::Action action) {
    ZepMenuEntry entry;
    entry.title = services.GetLocalizedString(ZFString(key));
    entry.action = action;
    return entry;
}

// Tag 0 marks a fixed separator, which stays when the dynamic entries are removed.
ZepMenuEntry Separator(int32_t tag = 0) {
    ZepMenuEntry entry;
    entry.kind = ZepMenuEntry::kSeparator;
    entry.tag = tag;
    return entry;
}

void TagAll(ZepMenuEntries& entries) {
    for (ZepMenuEntry& entry : entries) {
        entry.tag = kZepDynamicMenuTag;
        TagAll(entry.submenu);
    }
}

} // namespace

ZepMenuEntries ZepDescribeWidgetMenu(ZepWidgetServices& services) {
    ZepMenuEntries menu;
    if (services.IsController())
        return menu;
    if (services.HasAboutBox()) {
        std::string format(services.GetLocalizedString(ZFString("About %s")).c_str());
        std::string title(services.GetMainWindowTitle().c_str());
        std::string text;
        // The title is put in by hand rather than by a printf call, so other percent signs in the
        // translation stay literal. Each "%s" is replaced, and the inserted title is not scanned
        // again.
        for (size_t i = 0; i < format.size(); ++i) {
            if (format.compare(i, 2, "%s") == 0) {
                text += title;
                ++i;
            } else {
                text += format[i];
            }
        }
        ZepMenuEntry about;
        about.title = ZFString(text.c_str());
        about.action = ZepMenuEntry::kAbout;
        menu.push_back(about);
        menu.push_back(Separator());
    }
    if (services.CountVisiblePreferenceFields() > 0)
        menu.push_back(FixedItem(services, "Widget Preferences...", ZepMenuEntry::kPreferences));
    ZFString snapshotKey = ZepSnapshotDefaultKey(services.GetBundleName());
    if (!snapshotKey.empty() && services.GetBoolDefault(snapshotKey))
        menu.push_back(FixedItem(services, "Snapshot Widget", ZepMenuEntry::kSnapshot));
    menu.push_back(Separator());
    // Heads-up mode has no hide entry, which is why ZepInsertDynamicMenuItems picks its anchor by
    // the same test.
    if (!services.IsInHeadsUpMode())
        menu.push_back(FixedItem(services, "Hide Widget", ZepMenuEntry::kHide));
    menu.push_back(FixedItem(services, "Close Widget", ZepMenuEntry::kClose));
    return menu;
}

void ZepInsertDynamicMenuItems(ZepMenuEntries& menu, ZepWidgetServices& services,
                               const std::vector<ZRK::SmartPtr<ZFMenuItem>>& items) {
    // Removal comes first, so an empty item list still clears what the last opening added.
    menu.erase(std::remove_if(menu.begin(), menu.end(),
                              [](const ZepMenuEntry& e) { return e.tag == kZepDynamicMenuTag; }),
               menu.end());
    ZFString anchor = services.GetLocalizedString(
        ZFString(services.IsInHeadsUpMode() ? "Close Widget" : "Hide Widget"));
    // If no entry bears the anchor's title, the new items go at the end.
    size_t at = menu.size();
    for (size_t i = 0; i < menu.size(); ++i) {
        if (menu[i].kind == ZepMenuEntry::kItem && menu[i].title == anchor) {
            at = i;
            break;
        }
    }
    ZepMenuEntries dynamic = ZepDescribeMenuItems(items);
    if (items.empty())
        return;
    TagAll(dynamic);
    // The separator carries the tag too; otherwise one more would stay behind at each opening.
    dynamic.insert(dynamic.end(), Separator(kZepDynamicMenuTag));
    menu.insert(menu.begin() + static_cast<ptrdiff_t>(at), dynamic.begin(), dynamic.end());
}

ZFPoint ZepClampDragOrigin(const ZFPoint& mouse, const ZFPoint& mouseDelta, const ZFSize& size,
                           const ZFRect& windowScreenArea,
                           const std::vector<ZepScreenArea>& screens) {
    ZFPoint o(mouse.x - mouseDelta.x, mouse.y - mouseDelta.y);
    // Rounds outward to whole points: x 0.5 with width 10 becomes 0 to 11.
    auto integral = [](const ZFRect& r) {
        float x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
        float x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
        return ZFRect(x0, y0, x1 - x0, y1 - y0);
    };
    auto inset = [](const ZFRect& r) {
        return ZFRect(r.origin.x + 5, r.origin.y + 5, r.size.width - 10, r.size.height - 10);
    };
    ZFRect v = inset(integral(windowScreenArea));
    bool meets = o.x < v.origin.x + v.size.width && o.x + size.width > v.origin.x &&
                 o.y < v.origin.y + v.size.height && o.y + size.height > v.origin.y;
    // While the window still overlaps its own screen's inset area, the drag is followed without
    // any clamping.
    if (meets)
        return o;
    for (size_t i = 0; i < screens.size(); ++i) {
        const ZFRect& f = screens[i].frame;
        // The far edges are excluded, so a pointer on the border between two adjoining screens
        // belongs to one of them. If no screen holds the pointer, the origin is returned
        // unclamped.
        if (!(mouse.x >= f.origin.x && mouse.x < f.origin.x + f.size.width &&
              mouse.y >= f.origin.y && mouse.y < f.origin.y + f.size.height))
            continue;
        ZFRect r = integral(screens[i].workArea);
        // The first screen's limit reaches down to its frame's bottom edge.
        if (i == 0)
            r.size.height = f.origin.y + f.size.height - r.origin.y;
        r = inset(r);
        float top = r.origin.y, bottom = r.origin.y + r.size.height;
        float left = r.origin.x, right = r.origin.x + r.size.width;
        // The window may lie outside the inset area as long as an edge touches it. With top at 5
        // and a height of 100, an origin y of -120 becomes -95, which puts the bottom edge at 5.
        if (o.y + size.height < top)
            o.y = top - size.height;
        if (o.x > right)
            o.x = right;
        if (o.y > bottom)
            o.y = bottom;
        if (o.x + size.width < left)
            o.x = left - size.width;
        break;
    }
    return o;
}

// Level 0 sets nothing and 3 keeps the window above. -20 keeps it below but in the taskbar; only
// levels under -1000 leave the taskbar.
ZepLevelState ZepLevelStateFor(int32_t level) {
    ZepLevelState state;
    int32_t normal = ZepWindowLevelForKey(kZepNormalWindowLevelKey);
    if (level < normal) {
        state.keepBelow = true;
        state.skipTaskbar = level < ZepWindowLevelForKey(kZepDesktopIconWindowLevelKey);
    } else if (level > normal) {
        state.keepAbove = true;
        state.raise = level > 92;
    }
    return state;
}

// 0 becomes 93 and 92 becomes 185, both past the raise limit in ZepLevelStateFor. 93 and up stay
// as they are, so raising such a result again changes nothing. -20 becomes 73, above normal
// windows but not raised.
int32_t ZepHeadsUpLevel(int32_t level, bool headsUp) {
    return headsUp && level <= 92 ? level + 93 : level;
}

int32_t ZepLevelForLevelCode(int32_t code) {
    switch (code) {
    case 1:
        // One under the desktop icon level gives -1001, just low enough for ZepLevelStateFor to
        // skip the taskbar.
        return ZepWindowLevelForKey(kZepDesktopIconWindowLevelKey) - 1;
    case 2:
        return ZepWindowLevelForKey(kZepBackstopMenuLevelKey);
    case 4:
        return ZepWindowLevelForKey(kZepFloatingWindowLevelKey);
    default:
        return ZepWindowLevelForKey(kZepNormalWindowLevelKey);
    }
}

int16_t ZepWheelDelta(double delta) {
    double t = std::trunc(delta);
    // Clamping has to precede the cast, because converting an out-of-range double to int16_t is
    // undefined. 40000 gives 32767, and -2.7 gives -2.
    t = std::clamp(t, -32768.0, 32767.0);
    return static_cast<int16_t>(t);
}

namespace {

// The file name a file URI names on this machine, as UTF-8. A URI with
// another host names a file elsewhere, whatever its path says, and a name
// that cannot be told as UTF-8 cannot be handed on as one.
bool LocalFileName(const ZFString& uri, ZFString& name) {
    gchar* host = nullptr;
    // Yields null for anything that is not a valid file URI, and leaves host null when the URI
    // names none.
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    bool local = path && (!host || g_ascii_strcasecmp(host, "localhost") == 0 ||
                          g_ascii_strcasecmp(host, g_get_host_name()) == 0);
    gchar* utf8 = nullptr;
    // A path that is already valid UTF-8 is taken as it stands; only others are converted from the
    // file name encoding. name is left untouched on failure.
    if (local)
        utf8 = g_utf8_validate(path, -1, nullptr)
                   ? g_strdup(path)
                   : g_filename_to_utf8(path, -1, nullptr, nullptr, nullptr);
    if (utf8)
        name = ZFString(utf8);
    g_free(utf8);
    g_free(path);
    g_free(host);
    return utf8 != nullptr;
}

} // namespace

std::vector<ZFString> ZepURIsFromList(const char* list) {
    std::vector<ZFString> uris;
    gchar** entries = g_uri_list_extract_uris(list ? list : "");
    for (gchar** entry = entries; entry && *entry; ++entry) {
        std::string uri;
        for (const char* p = *entry; *p; ++p) {
            auto c = static_cast<unsigned char>(*p);
            // The percent sign is within the range kept, so existing escapes are not escaped
            // twice: "a%20b" stays, while a raw space becomes "%20" and byte 0xC3 becomes "%C3".
            if (c > 0x20 && c < 0x7f) {
                uri += static_cast<char>(c);
            } else {
                static const char kHex[] = "0123456789ABCDEF";
                uri += '%';
                uri += kHex[c >> 4];
                uri += kHex[c & 15];
            }
        }
        if (!uri.empty())
            uris.emplace_back(uri.c_str());
    }
    g_strfreev(entries);
    return uris;
}

// The old data is cleared first, so a drop that offers nothing leaves it cleared. Text is used
// only when there are no URIs at all.
void ZepFillDragData(const std::vector<ZFString>& uris, const ZFString* text) {
    ZFDragData& data = ZFDragData::Get();
    data.Clear();
    std::vector<ZFString> paths;
    for (const ZFString& uri : uris) {
        ZFString path;
        if (!LocalFileName(uri, path)) {
            // One entry that is no local file discards the paths already gathered, so a mixed list
            // is handed on as its first URI alone.
            paths.clear();
            break;
        }
        paths.push_back(path);
    }
    if (!paths.empty()) {
        data.kind = ZFDragData::kFileNames;
        data.items = paths;
    } else if (!uris.empty()) {
        data.kind = ZFDragData::kURLs;
        data.items.push_back(uris.front());
    } else if (text) {
        data.kind = ZFDragData::kText;
        data.items.push_back(*text);
    }
}
