// Browser: the plug-in's one door to the browser. It holds the browser's
// function table and one object record of its own (for a page object, the
// record the browser sees), and offers the few services the plug-in needs:
// browser memory, string and object variants, reference counts, the page's
// window object, property reads, the page's address and calls of page
// functions. Browser main thread only.
#pragma once

#include "PluginInterface.h"

// The object record of a page object: the browser's head, then the instance
// that made it and the native object behind it.
struct PluginObjectRecord {
    NPObject header;
    NPP instance;
    void* object;
};

class Browser {
public:
    Browser() = default;
    // Frees the record through the browser when both record and table are set.
    virtual ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Keeps the table (not owned) and allocates a zeroed record with the
    // browser's allocator.
    void SetFuncs(NPNetscapeFuncs* funcs);
    NPNetscapeFuncs* GetFuncs() const { return fFuncs; }
    PluginObjectRecord* GetRecord() const { return fRecord; }
    // The record's instance; null without a record.
    NPP GetInstance() const;

    void RetainObject();
    void ReleaseObject();

    // A browser-memory copy of the text with a terminating zero; the length
    // given excludes it.
    void CopyToBrowserString(const char* text, NPString& out) const;
    // A string variant over a browser-memory copy; the browser frees it when
    // it releases the variant.
    void StringToVariant(const char* text, NPVariant& variant) const;
    // Only for a string variant: a malloc'd, terminated copy in `out` that the
    // caller frees; any other variant leaves `out` as it was.
    static void VariantToString(const NPVariant& variant, char*& out);
    static void SetVoid(NPVariant& variant);
    void RetainVariantObject(const NPVariant& variant) const;
    // Releases the object of an object variant, the value of any other.
    void ReleaseVariant(NPVariant& variant) const;

    // The page's window object, holding the reference the browser handed out.
    NPVariant GetWindowObject() const;
    // parent[name]; void when the parent is not an object. The caller releases it.
    NPVariant GetElement(const NPVariant& parent, const char* name) const;
    // location.href, or document.URL only when the page has no location
    // object; null when that is not a string free of zero bytes. The caller
    // frees the text.
    void GetURL(char*& out) const;
    // function.call(function, arguments...): the function object is `this`.
    bool CallFunction(const NPVariant& function, const NPVariant* arguments, uint32_t count,
                      NPVariant& result) const;
    // CallFunction when the callback holds an object; false, with `result`
    // untouched, otherwise.
    bool InvokeCallback(const NPVariant& callback, const NPVariant* arguments, uint32_t count,
                        NPVariant& result) const;

private:
    PluginObjectRecord* fRecord = nullptr;
    NPNetscapeFuncs* fFuncs = nullptr;
};
