// The font finder: resolves a comma-separated family list with a point size and
// finder traits (1 italic, 2 bold, 64 condensed) to a Pango font description.
#pragma once

#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

// The largest size a font is made at, in pixels. Sizes come from widgets'
// descriptions, styles and scripts; far larger ones overflow Pango's fixed-point
// sizes and fail in FreeType, and no display shows them whole anyway.
constexpr unsigned int kZepMaxFontSize = 4096;

// A new description the caller frees (its size at most kZepMaxFontSize), or null when no font is
// installed. Falls back to "Arial" (through fontconfig's substitutes) without the traits.
PangoFontDescription* ZepFindFontCalledSomethingLike(const std::string& families, unsigned int size,
                                                     unsigned traits);

// The trait-word clean-up applied to each name before matching: trait words get
// a blank in front, "Cn" becomes " Condensed", double blanks become one.
std::string ZepCleanFontName(const std::string& name);
