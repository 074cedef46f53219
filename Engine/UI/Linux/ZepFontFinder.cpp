/*
 * Turns a comma-separated list of font names into one Pango font description. The names are tried
 * in order, each in its cleaned form, then as written, then as a PostScript name through
 * fontconfig, and the first hit gets the traits and ends the search. Lookup does the matching
 * against Pango's families; LookupPostScript translates a name to family and style and hands it
 * back to Lookup. One list of families is fetched per call and shared by these lookups. With no
 * hit the result is a plain "Arial" description.
 */
#include "ZepFontFinder.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <strings.h>

#include <vector>

namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    // A name of blanks alone becomes empty, which the lookups turn down, so the gap in "A,,B" is
    // passed over.
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    // The lengths must agree first; otherwise a name that merely begins another would count as
    // equal.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so replacing "Bold" by " Bold" does not find
    // its own result again and loop forever.
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

struct Families {
    PangoFontFamily** list = nullptr;
    int count = 0;
    Families() { pango_font_map_list_families(pango_cairo_font_map_get_default(), &list, &count); }
    // Pango hands over the array alone; the families in it belong to the font map and are not
    // freed.
    ~Families() { g_free(list); }
};

PangoFontDescription* DescribeFamily(PangoFontFamily* family, unsigned size) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, pango_font_family_get_name(family));
    pango_font_description_set_weight(d, PANGO_WEIGHT_NORMAL);
    // Absolute sizes count in 1/PANGO_SCALE of a device unit: size 12 is stored as 12288.
    pango_font_description_set_absolute_size(d, static_cast<double>(size) * PANGO_SCALE);
    return d;
}

// A name that is a family: that family at normal weight. A name that is a
// family followed by one of its face names ("DejaVu Sans Bold"): that face.
PangoFontDescription* Lookup(const Families& fams, const std::string& name, unsigned size) {
    if (name.empty())
        return nullptr;
    // Whole family names are compared over the full list first, so that "DejaVu Sans Mono" is
    // found as a family before anything reads it as "DejaVu Sans" with a face "Mono".
    for (int i = 0; i < fams.count; i++) {
        if (EqualNoCase(pango_font_family_get_name(fams.list[i]), name))
            return DescribeFamily(fams.list[i], size);
    }
    for (int i = 0; i < fams.count; i++) {
        std::string fam = pango_font_family_get_name(fams.list[i]);
        // The length test keeps the index in range and leaves at least one letter for the face.
        // "DejaVu Sans Bold" has 16 characters, the family "DejaVu Sans" 11: character 11 is the
        // blank and "Bold" starts at 12.
        if (name.size() <= fam.size() + 1 || name[fam.size()] != ' ' ||
            strncasecmp(name.c_str(), fam.c_str(), fam.size()) != 0)
            continue;
        std::string faceName = name.substr(fam.size() + 1);
        PangoFontFace** faces = nullptr;
        int n = 0;
        pango_font_family_list_faces(fams.list[i], &faces, &n);
        PangoFontDescription* found = nullptr;
        for (int f = 0; f < n && !found; f++) {
            if (EqualNoCase(pango_font_face_get_face_name(faces[f]), faceName)) {
                // The description is a new one that passes to the caller; the faces stay with
                // their family.
                found = pango_font_face_describe(faces[f]);
                pango_font_description_set_absolute_size(found,
                                                         static_cast<double>(size) * PANGO_SCALE);
            }
        }
        g_free(faces);
        if (found)
            return found;
    }
    return nullptr;
}

// A PostScript name ("DejaVuSans-Bold"): the face fontconfig knows by it.
PangoFontDescription* LookupPostScript(const Families& fams, const std::string& name,
                                       unsigned size) {
    if (name.empty())
        return nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    PangoFontDescription* found = nullptr;
    if (fonts && fonts->nfont > 0) {
        FcChar8* family = nullptr;
        FcChar8* style = nullptr;
        // The strings belong to the pattern, so they are used up before the font set is destroyed
        // below.
        if (FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &family) == FcResultMatch) {
            std::string fam(reinterpret_cast<const char*>(family));
            // A style that Pango lists under no such face name leaves the plain family as second
            // choice.
            if (FcPatternGetString(fonts->fonts[0], FC_STYLE, 0, &style) == FcResultMatch)
                found = Lookup(fams, fam + " " + reinterpret_cast<const char*>(style), size);
            if (!found)
                found = Lookup(fams, fam, size);
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

} // namespace

std::string ZepCleanFontName(const std::string& name) {
    static const char* const kWords[] = {"Oblique", "Italic", "Light", "Black", "Bold", "Book",
                                         "Roman",   "Medium", "Heavy", "Extra", "Ultra"};
    std::string s = name;
    // "DejaVu SansBold" becomes "DejaVu Sans Bold". A name already spaced gets a second blank
    // here, which the loop below takes out again.
    for (const char* w : kWords)
        ReplaceAll(s, w, std::string(" ") + w);
    ReplaceAll(s, "Cn", " Condensed");
    // One pass turns three blanks into two, since it goes on behind each replacement, hence the
    // repetition.
    while (s.find("  ") != std::string::npos)
        ReplaceAll(s, "  ", " ");
    return Trim(s);
}

PangoFontDescription* ZepFindFontCalledSomethingLike(const std::string& list, unsigned int size,
                                                     unsigned traits) {
    // Family names come from widgets' styles and scripts; control characters
    // are never part of a font's name and go before any lookup.
    std::string families;
    for (char c : list)
        if (!g_ascii_iscntrl(c))
            families += c;
    Families fams;
    if (fams.count == 0)
        return nullptr;
    size_t start = 0;
    while (start <= families.size()) {
        size_t comma = families.find(',', start);
        std::string name = Trim(
            families.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        PangoFontDescription* d = Lookup(fams, ZepCleanFontName(name), size);
        // The cleaning also splits words inside a real family name ("SemiBold" becomes "Semi
        // Bold"), so the name as written gets its own try.
        if (!d)
            d = Lookup(fams, name, size);
        if (!d)
            d = LookupPostScript(fams, name, size);
        if (d) {
            // The traits are bits and add up: 3 is bold italic. A bit that is not set leaves what
            // the found face brought along.
            if (traits & 2)
                pango_font_description_set_weight(d, PANGO_WEIGHT_BOLD);
            if (traits & 1)
                pango_font_description_set_style(d, PANGO_STYLE_ITALIC);
            if (traits & 64)
                pango_font_description_set_stretch(d, PANGO_STRETCH_CONDENSED);
            return d;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // fontconfig maps "Arial" onto its metric-compatible substitute.
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, "Arial");
    pango_font_description_set_absolute_size(d, static_cast<double>(size) * PANGO_SCALE);
    return d;
}
