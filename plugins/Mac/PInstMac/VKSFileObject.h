// The page's handle on one file: a download of a queue, a file in the
// engine's widgets folder, or a companion file written beside a download.
// Every method works only on files inside the widgets folder or the
// downloads folder (real paths compared, with case), and the methods that
// open or write files only on names with an approved extension.
#pragma once

#include "PluginObject.h"

#include <string>
#include <vector>

class VKSFileObject : public PluginObject {
public:
    static constexpr const char* kClassName = "VKSFileObject";
    VKSFileObject();
    ~VKSFileObject() override;

    // What the download queue writes.
    void SetURL(const std::string& url) { fURL = url; }
    const std::string& GetURL() const { return fURL; }
    void SetContentLength(int32_t value) { fContentLength = value; }
    int32_t GetContentLength() const { return fContentLength; }
    void SetCurrentLength(int32_t value) { fCurrentLength = value; }
    int32_t GetCurrentLength() const { return fCurrentLength; }
    void SetFraction(double value) { fFraction = value; }
    double GetFraction() const { return fFraction; }
    void SetExpectedLength(int32_t value) { fExpectedLength = value; }
    int32_t GetExpectedLength() const { return fExpectedLength; }
    void SetTimeRemaining(int32_t value) { fTimeRemaining = value; }
    int32_t GetTimeRemaining() const { return fTimeRemaining; }
    void SetContext(const NPVariant& value);
    // Kept unless it holds "/".
    void SetLocalName(const std::string& name);
    const std::string& GetLocalName() const { return fLocalName; }
    void SetLocalPath(const std::string& path) { fLocalPath = path; }

    // The allowed local path, else where this URL's download went.
    std::string GetLocalFilename() const;
    // Inside the widgets folder or the downloads folder, real paths compared.
    static bool IsPathAllowed(const std::string& path);
    // The approved extension the path ends with (case-sensitive).
    bool IsApproved(const std::string& path, std::string& extension) const;

protected:
    void RegisterProperties() override;
    void RegisterMethods() override;

private:
    int getCRC(NPVariant& result);
    int extractAndOpen(const NPVariant* args, uint32_t count, NPVariant& result);
    int getVersion(NPVariant& result);
    int remove(NPVariant& result);
    int exists(NPVariant& result);
    int writeBuddyFile(const NPVariant* args, uint32_t count, NPVariant& result);

    std::string fURL;
    int32_t fContentLength = 0;
    int32_t fCurrentLength = 0;
    double fFraction = 0;
    int32_t fExpectedLength = 0;
    int32_t fTimeRemaining = 0;
    std::string fLocalPath;
    NPVariant fContext;
    std::string fLocalName;
    std::vector<std::string> approvedExtensions = {".widget", ".zrkmanifest"};
};
