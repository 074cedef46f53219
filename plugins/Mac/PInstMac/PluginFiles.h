// The plug-in's file-system layer: where its folders are, small file
// operations, and zip archives unpacked into a folder. The downloads folder
// and the scratch folder of widget packages belong to the user alone (mode
// 0700), so nobody else can place files or links in them first.
#pragma once

#include <string>
#include <vector>

// --- folders (each looked up on every call) ---

// The user's own folder for the plug-in's temporary items (mode 0700,
// created when missing); empty when it cannot be made safe.
std::string GetTemporaryItemsFolder();
// Where downloads land: "Pelmo Installer Downloads" in the temporary-items
// folder (mode 0700, created when missing); empty when it cannot be made.
std::string GetDownloadsFolder();
// The machine's (local) or the user's preferences folder of the plug-in; not created.
std::string GetPreferencesFolder(bool local);
// The plug-in's own resources: "Resources" beside the plug-in file, else the
// installed copy.
std::string GetPluginResourcesFolder();
// The engine's widgets folder: "Widgets" in the user's documents folder;
// empty when no documents folder is known.
std::string FindWidgetsFolder();
// Where zip-packed widget packages are unpacked to read their metadata
// (mode 0700, created when missing); empty when it cannot be made.
std::string GetWidgetScratchFolder();

// --- files (paths are UTF-8 text) ---

// Whether anything (a dangling link included) is at the path.
bool FileExists(const std::string& path);
// Joins with exactly one "/" between the two.
std::string AppendPathComponent(const std::string& path, const std::string& component);
// Creates every missing folder of the path except its last `n` components,
// with `mode`; true when the last folder looked at exists.
bool CreateDirectories(const std::string& path, int n, unsigned mode = 0755);
// Deletes what is at the path (a folder with its contents; links are removed,
// not followed). True when nothing was there or it is gone.
bool RemoveFileIfExists(const std::string& path);

// --- zip archives ---

using ZipHandle = void*; // an open archive, or null

void ZipInit(ZipHandle& handle);
// False when the handle is already open or the archive cannot be opened.
bool ZipOpen(ZipHandle& handle, const std::string& path);
// False when nothing is open or closing failed; the handle is none afterwards.
bool ZipClose(ZipHandle& handle);
void ZipDestroy(ZipHandle& handle);
// Lists every entry name into `names` (when given) and, unless `listOnly`,
// extracts each entry under `target`, restoring its time and its stored
// permission bits (masked to 0777). Entries with absolute names, ".."
// components or a way through a link are not written, nor are names longer
// than 1023 bytes (they are not listed either). False when no archive
// is open, the target is empty, or any entry failed; the others are still
// written.
bool ZipExtractAll(ZipHandle handle, const std::string& target, std::vector<std::string>* names,
                   bool listOnly);

// --- exported for other code ---

extern "C" {
// Both fill the buffer by one rule: an empty text gives 0xFFFFFFFF; a text
// shorter than `size` is copied with its NUL and gives 0; otherwise nothing is
// copied and the text's length is returned, so a caller asks first with no
// buffer, then with one a byte longer.
__attribute__((visibility("default"))) unsigned GetWidgetsFolder(char* buffer, unsigned size);
// The version in the package's metadata (its "widget.xml", else its
// description file); a zip-packed package is unpacked into the scratch folder.
__attribute__((visibility("default"))) unsigned GetWidgetVersion(const char* packagePath,
                                                                 char* buffer, unsigned size);
}

// The buffer rule of the exported functions.
unsigned FillExportBuffer(const std::string& text, char* buffer, unsigned size);
