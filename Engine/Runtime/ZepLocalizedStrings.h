// Localised texts. Tables are "Localizable.strings" files, one in each
// language folder (named after a locale: "de", "de_DE") of a base folder: the
// application's resources folder for the engine, the package's "Resources"
// folder for a widget. Lookups fall back from the whole locale to its first two
// characters and then to "en". Locale names come from preferences and the
// session, and become folder names, so only [A-Za-z0-9_-] names are used.
//
// The engine's state (current locale, strings locale, lookup cache, engine
// table) is process-wide, made on first use; lookups are made on the main thread.
#pragma once

#include "ZFStringFileParser.h"

class ZFWidgetFile;

// The first preferred language of the session, or "en".
ZFString ZepGetSystemLanguage();
// The engine preference "Locale", else the system language; fixed on first call.
ZFString ZepGetCurrentLocale();
// Whether a text may serve as a locale (and so as a folder name).
bool ZepIsValidLocaleName(const ZFString& locale);

// The engine text for the key; the key itself when no table has a value, or
// "<MISSING>" for lookups that found no strings file when the engine
// preference "ShowMissingStrings" is on.
ZFString ZepGetLocalizedString(const ZFString& key);

// Every `placeholder` ("{1}") of the text replaced by the value.
ZFString ZepReplacePlaceholder(const ZFString& text, const char* placeholder,
                               const ZFString& value);
// The translation's one string argument ("%s" or "%@"), put in by hand: a
// translated text is never used as a printf format.
ZFString ZepFillArgument(const ZFString& format, const ZFString& value);

// False when the file does not exist; otherwise true whatever the search found.
bool ZepFindInStringsFile(const ZFString& path, const ZFString& key, ZFString& value);
// False when the file does not exist; otherwise whether it parsed.
bool ZepLoadEngineStringsFile(const ZFString& path, ZepStringTable& table);
// Fills the table from the folder's files with the fallbacks; whether it holds
// any entry. `stringsLocale` receives the language folder used.
bool ZepLoadEngineStrings(const ZFString& resources, const ZFString& locale, ZepStringTable& table,
                          ZFString& stringsLocale);
// The engine's whole table, loaded on the first call.
const ZepStringTable& ZepGetEngineStringTable();
// The language folder that serves engine lookups (loads the engine table).
ZFString ZepGetStringsLocale();

// A widget's table file by package-relative path; false without a package, when
// the package cannot give the file, or on a syntax error.
bool ZepLoadWidgetStringsFile(const ZFWidgetFile* widget, const ZFString& path,
                              ZepStringTable& table);
// A widget's table from the package folder with the fallbacks; whether it
// holds any entry. `widgetLocale` receives the language folder used.
bool ZepLoadWidgetStrings(const ZFWidgetFile* widget, const ZFString& folder,
                          const ZFString& locale, ZepStringTable& table, ZFString& widgetLocale);

// Forgets the process-wide state, so the next lookup starts afresh (for tests
// and after the resources folder changed).
void ZepResetLocalizedStrings();
