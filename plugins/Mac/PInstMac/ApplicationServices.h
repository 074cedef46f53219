// Applications and documents. An application is a bundle folder (its name
// ends in ".app") holding "Contents/Info.plist" under the applications root,
// or a desktop entry that GIO knows; a bundle runs the program that its
// "CFBundleExecutable" names in "Contents/MacOS". An application runs when a
// process's executable lies inside its bundle; quitting sends it SIGTERM.
// Texts that are absent come back as false.
#pragma once

#include <string>

// The folder searched for bundles; a setting of the build unless a test
// names another.
std::string GetApplicationsRoot();
void SetApplicationsRoot(const std::string& root);

bool GetFullPathForApplicationByName(const std::string& name, std::string& path);
bool GetFullPathForApplicationByBundleID(const std::string& identifier, std::string& path);
// The bundle under the applications root whose identifier equals the wanted
// one without regard to case: first the root's own entries, then deeper.
bool FindApplicationInFolder(const std::string& identifier, std::string& path);
bool FindApplicationPath(const std::string& identifier, std::string& path);

bool GetBundleInfo(const std::string& bundlePath, const std::string& key, std::string& value);
bool GetBundleVersion(const std::string& bundlePath, std::string& version);
// "CFBundleName", else "CFBundleDisplayName", else the folder's name.
std::string GetApplicationName(const std::string& bundlePath);

bool LaunchApplication(const std::string& path);
bool IsApplicationRunning(const std::string& identifier);
// True when no process of that name runs, or when the first one was sent SIGTERM.
bool QuitApplicationByName(const std::string& name);
// True when every process of the application was sent SIGTERM; false when
// none runs.
bool QuitApplicationById(const std::string& identifier);
// Opens the file with the user's default application.
bool OpenDocument(const std::string& path);

// Whether an application found by name or identifier lies outside the
// plug-in's downloads folder.
bool IsApplicationOutsideDownloadsByName(const std::string& name);
bool IsApplicationOutsideDownloadsById(const std::string& identifier);

// Replaces how documents are opened (null: the user's default application
// through GIO); tests use it to watch what would be opened.
using OpenDocumentHook = bool (*)(const std::string& path);
void SetOpenDocumentHook(OpenDocumentHook hook);
