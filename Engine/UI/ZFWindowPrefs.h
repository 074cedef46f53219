// ZFWindowPrefs: what a widget window keeps in its widget's preference store
// (saved positions and geometries, the first-display mark), as an interface
// the runtime implements over the widget's store. Rectangles travel as text
// in the "{{x, y}, {w, h}}" form.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ZFGeometry.h"
#include "ZFString.h"

class ZFWindowPrefs {
public:
    using StringPairs = std::vector<std::pair<ZFString, ZFString>>;

    virtual ~ZFWindowPrefs() = default;
    // A dictionary of strings; false when the key holds none.
    virtual bool GetStringPairs(const ZFString& key, StringPairs& pairs) = 0;
    virtual void SetStringPairs(const ZFString& key, const StringPairs& pairs) = 0;
    // Raw data; false when the key holds none.
    virtual bool GetData(const ZFString& key, std::string& bytes) = 0;
    virtual void SetData(const ZFString& key, const std::string& bytes) = 0;
    virtual bool GetString(const ZFString& key, ZFString& value) = 0;
    virtual void SetBool(const ZFString& key, bool value) = 0;
    virtual void Remove(const ZFString& key) = 0;
};

// The text form of a rectangle, in the C locale whatever the process's.
ZFString ZFRectToText(const ZFRect& rect);
// Reads the four numbers of the text form; false when there are not four.
bool ZFRectFromText(const ZFString& text, ZFRect& rect);
