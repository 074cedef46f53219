// Browser access: every call into the browser goes through the table kept here.
#include "Browser.h"
#include "PluginLog.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Wraps the browser's NPAPI function table so that plug-in code reads page properties, moves
// strings and calls page functions through one object. SetFuncs has to come first, because apart
// from a few guarded methods the calls go through the table without a null check. Reading the page
// address shows the usual path: GetWindowObject yields a variant, GetElement steps from it to a
// property, VariantToString copies the text out, and ReleaseVariant gives back each variant on the
// way. Text bound for the browser lives in memalloc memory, while text bound for the plug-in lives
// in malloc memory, so the two need different ways of freeing.
Browser::~Browser() {
    if (fRecord && fFuncs) {
        fFuncs->memfree(fRecord);
        fRecord = nullptr;
    }
}

void Browser::SetFuncs(NPNetscapeFuncs* funcs) {
    PLOG("SetFuncs: %p\n", static_cast<void*>(funcs));
    fFuncs = funcs;
    // The record is allocated once. A later call swaps the table but keeps the record, so pointers
    // taken from GetRecord stay valid; a null table leaves an existing record in place too.
    if (!funcs || fRecord)
        return;
    fRecord = static_cast<PluginObjectRecord*>(funcs->memalloc(sizeof(PluginObjectRecord)));
    if (fRecord)
        std::memset(fRecord, 0, sizeof(PluginObjectRecord));
}

NPP Browser::GetInstance() const {
    return fRecord ? fRecord->instance : nullptr;
}

void Browser::RetainObject() {
    if (fFuncs && fRecord)
        fFuncs->retainobject(&fRecord->header);
}

void Browser::ReleaseObject() {
    if (fFuncs && fRecord)
        fFuncs->releaseobject(&fRecord->header);
}

// Null text is treated as empty and still gets a one-byte buffer holding the zero. When the
// browser has no memory, the result is a null pointer with length 0, so a reader must go by the
// length.
void Browser::CopyToBrowserString(const char* text, NPString& out) const {
    size_t length = text ? std::strlen(text) : 0;
    auto* copy = static_cast<char*>(fFuncs->memalloc(static_cast<uint32_t>(length + 1)));
    if (!copy) {
        out.UTF8Characters = nullptr;
        out.UTF8Length = 0;
        return;
    }
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    out.UTF8Characters = copy;
    out.UTF8Length = static_cast<uint32_t>(length);
}

void Browser::StringToVariant(const char* text, NPVariant& variant) const {
    variant.type = NPVariantType_String;
    CopyToBrowserString(text, variant.value.stringValue);
}

// The source text carries a length and need not end in a zero, hence the copy by length and the
// added terminator. Since a variant of another type or a failed malloc leaves `out` alone, callers
// should set it to null beforehand to tell whether a copy was made.
void Browser::VariantToString(const NPVariant& variant, char*& out) {
    if (variant.type != NPVariantType_String)
        return;
    const NPString& s = variant.value.stringValue;
    auto* copy = static_cast<char*>(std::malloc(s.UTF8Length + 1));
    if (!copy)
        return;
    if (s.UTF8Length)
        std::memcpy(copy, s.UTF8Characters, s.UTF8Length);
    copy[s.UTF8Length] = '\0';
    out = copy;
}

void Browser::SetVoid(NPVariant& variant) {
    variant.type = NPVariantType_Void;
    variant.value.objectValue = nullptr;
}

void Browser::RetainVariantObject(const NPVariant& variant) const {
    if (variant.type == NPVariantType_Object && variant.value.objectValue)
        fFuncs->retainobject(variant.value.objectValue);
}

// An object variant is turned to void after its reference is dropped, so releasing the same
// variant again cannot drop a second reference.
void Browser::ReleaseVariant(NPVariant& variant) const {
    if (variant.type == NPVariantType_Object) {
        if (variant.value.objectValue)
            fFuncs->releaseobject(variant.value.objectValue);
        SetVoid(variant);
    } else {
        fFuncs->releasevariantvalue(&variant);
    }
}

NPVariant Browser::GetWindowObject() const {
    NPVariant window;
    SetVoid(window);
    NPObject* object = nullptr;
    // On success getvalue hands over a reference, which passes to the caller inside the variant.
    // Without a table, or when the browser refuses, the caller gets a void variant, which
    // GetElement accepts as a parent.
    if (fFuncs && fFuncs->getvalue(GetInstance(), NPNVWindowNPObject, &object) == NPERR_NO_ERROR &&
        object) {
        window.type = NPVariantType_Object;
        window.value.objectValue = object;
    }
    return window;
}

NPVariant Browser::GetElement(const NPVariant& parent, const char* name) const {
    NPIdentifier id = fFuncs->getstringidentifier(name);
    PLOG("eid for %s is %p\n", name, id);
    NPVariant result;
    SetVoid(result);
    if (parent.type != NPVariantType_Object || !parent.value.objectValue)
        return result;
    PLOG("Parent type is Object. Value: %p\n", static_cast<void*>(parent.value.objectValue));
    // A failed read may have left something in `result`, so it is reset to void and the caller can
    // release it like any other.
    if (!fFuncs->getproperty(GetInstance(), parent.value.objectValue, id, &result))
        SetVoid(result);
    PLOG("Post function\n");
    PLOG("Got element: %p\n", static_cast<void*>(result.value.objectValue));
    return result;
}

namespace {

// An address with a zero byte inside is no address: as C text it would end
// early and could read as a different site.
void DropAddressWithZeroByte(const NPVariant& variant, char*& out) {
    // The variant's own length is searched, because the copy in `out` looks complete to C string
    // functions: "a\0b" has length 3 but would read as "a". The type test also keeps an `out` that
    // VariantToString did not fill from being freed here.
    if (out && variant.type == NPVariantType_String &&
        std::memchr(variant.value.stringValue.UTF8Characters, 0,
                    variant.value.stringValue.UTF8Length)) {
        PLOG("The page address holds a zero byte\n");
        std::free(out);
        out = nullptr;
    }
}

} // namespace

void Browser::GetURL(char*& out) const {
    // The location object first: a page can give document.URL any value it
    // likes, but cannot redefine window.location, so only the location's
    // address can be trusted for the site check.
    NPVariant window = GetWindowObject();
    PLOG("Window: %p\n", static_cast<void*>(window.value.objectValue));
    NPVariant location = GetElement(window, "location");
    PLOG("Location: %p\n", static_cast<void*>(location.value.objectValue));
    bool hasLocation = location.type == NPVariantType_Object && location.value.objectValue;
    if (hasLocation) {
        NPVariant href = GetElement(location, "href");
        VariantToString(href, out);
        DropAddressWithZeroByte(href, out);
        // `href` can go now because `out` is a separate malloc copy. The same holds for `url` in
        // the other branch.
        ReleaseVariant(href);
    } else {
        NPVariant document = GetElement(window, "document");
        NPVariant url = GetElement(document, "URL");
        VariantToString(url, out);
        DropAddressWithZeroByte(url, out);
        ReleaseVariant(url);
        ReleaseVariant(document);
    }
    PLOG("Got: %s\n", out ? out : "(null)");
    ReleaseVariant(location);
    ReleaseVariant(window);
}

// Works through the function object's own "call" method, whose first argument becomes `this`. Two
// arguments a and b are thus sent as three: function, a, b. The array holds plain copies of the
// variants without extra references, so the arguments stay the caller's to release, as does
// `result`.
bool Browser::CallFunction(const NPVariant& function, const NPVariant* arguments, uint32_t count,
                           NPVariant& result) const {
    SetVoid(result);
    if (function.type != NPVariantType_Object || !function.value.objectValue)
        return false;
    NPIdentifier call = fFuncs->getstringidentifier("call");
    std::vector<NPVariant> all(count + 1);
    all[0] = function;
    for (uint32_t i = 0; i < count; ++i)
        all[i + 1] = arguments[i];
    return fFuncs->invoke(GetInstance(), function.value.objectValue, call, all.data(), count + 1,
                          &result);
}

bool Browser::InvokeCallback(const NPVariant& callback, const NPVariant* arguments, uint32_t count,
                             NPVariant& result) const {
    if (callback.type != NPVariantType_Object)
        return false;
    return CallFunction(callback, arguments, count, result);
}
