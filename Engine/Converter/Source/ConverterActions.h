// The converter's package actions: flattening a widget bundle into a record
// file of type "wdgt", unflattening such a file back into a bundle folder, and
// listing its records.
#pragma once

#include "ZFDataFile.h"
#include "ZFPath.h"
#include "ZFString.h"
#include "ZFXMLNode.h"
#include "ZRKSmartPtr.h"

bool FlattenBundle(const ZFPath& input, const ZFPath& output, bool protect, bool verbose);
bool ConvertWidgetBundle(const ZFPath& bundle, const ZFPath& output, bool protect, bool verbose);
bool LocateZepFileInBundle(const ZFPath& bundle, ZFPath& zepFile);
// The parsed description (empty on failure); `text` receives the decoded text.
ZRK::SmartPtr<ZFXMLDoc> ReadZepFile(const ZFString& path, ZFString& text);
bool WriteFiles(const ZFPath& base, const ZFPath& relative, ZFDataFile& file, bool verbose);
bool UnflattenFile(const ZFPath& input, const ZFPath& output, bool verbose);
bool ListFileContents(const ZFPath& input, bool verbose);
// The same, with `failed` set unless the action did its work. Both give true
// for an input that is not a package (so that no summary line follows), which
// is still a failure; so is listing a damaged package.
bool UnflattenFile(const ZFPath& input, const ZFPath& output, bool verbose, bool& failed);
bool ListFileContents(const ZFPath& input, bool verbose, bool& failed);
// The same, with `failed` set when the action did not do its work. Both give
// true for an input that is not a package (no summary line follows), which is
// still a failure for the run's exit status; so is a damaged package listed.
bool UnflattenFile(const ZFPath& input, const ZFPath& output, bool verbose, bool& failed);
bool ListFileContents(const ZFPath& input, bool verbose, bool& failed);

// The path with a leading "~" replaced by the effective user's home folder.
ZFPath ExpandPath(const ZFPath& path);
