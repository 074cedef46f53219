// The status check: before a page may script the plug-in, the maker's status
// service must say that scripting is switched on. One synchronous request at
// the start of every plug-in instance updates the process-wide status word
// ("pending", "ok" or "fail") and the version and address of the current
// site-lock list. The service is asked over HTTPS; its host is a setting of
// the build.
#pragma once

#include <string>

class StatusCheck {
public:
    // Created on first use with status "pending".
    static StatusCheck* Instance();
    // A later Instance() starts again from "pending".
    static void Destroy();

    // Asks the service (blocking) and updates the fields.
    void Check();
    // Updates the fields from a reply body; empty means no answer.
    void ReadReply(const std::string& body);

    const std::string& GetStatus() const { return fStatus; }
    const std::string& GetSiteLockVersion() const { return fSiteLockVersion; }
    const std::string& GetSiteLockURL() const { return fSiteLockURL; }
    bool IsOk() const { return fStatus == "ok"; }

    // The address asked: "https://", the status host, the fixed path and the
    // plug-in's version text. Tests point it elsewhere.
    static std::string GetStatusURL();
    static void SetStatusURL(const std::string& url);

private:
    StatusCheck();
    ~StatusCheck();

    std::string fStatus;
    std::string fSiteLockVersion;
    std::string fSiteLockURL;
};
