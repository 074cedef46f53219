// Signed scripts: the only way a page obtains the one-time token that opens
// the installer object. A runner takes a script signed by the maker
// (downloaded from a URL, or given as text), verifies its S/MIME signature,
// makes a fresh token from the system's random source, stores it in the root
// object, puts it in place of every "$RND" of the verified script and runs
// the script in the page. A downloaded script that fails is reported to the
// page function __SignedScriptFailure, with every text inserted as an escaped
// string literal, so a hostile address cannot add script of its own.
#pragma once

#include "HTTP.h"

#include <set>
#include <string>

class Browser;
class ScriptRunner;

// The token holder: the root object's share of the signed-script state. It
// also keeps the runners whose download is pending, and drops them when the
// root object goes away.
class SecureInstaller {
public:
    SecureInstaller() = default;
    virtual ~SecureInstaller();
    SecureInstaller(const SecureInstaller&) = delete;
    SecureInstaller& operator=(const SecureInstaller&) = delete;

    const std::string& GetToken() const { return fToken; }
    void SetToken(const std::string& token) { fToken = token; }
    // Cancels every pending download: its script would run in a page that is
    // gone.
    void DropPendingScripts();

private:
    friend class ScriptRunner;
    std::string fToken;
    std::set<ScriptRunner*> fPending;
};

class ScriptRunner : public HTTPNotification {
public:
    // The signed-script failure code of a script whose signature fails.
    static constexpr int32_t kSignatureInvalid = -8000;

    // Inline: checks and runs `source` now; the caller deletes the runner.
    // Otherwise `source` is a URL: the download starts, and the runner deletes
    // itself after its completion or failure notice (or when the holder goes).
    ScriptRunner(Browser* browser, const std::string& source, SecureInstaller* holder,
                 bool isInline);
    ~ScriptRunner() override;
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    void HTTPBegin(const std::string&, uint32_t) override {}
    void HTTPProgress(const std::string&, uint32_t, uint32_t, int64_t, int64_t, double) override {}
    void HTTPFailed(const std::string& url, uint32_t context, const std::string& message,
                    int32_t code) override;
    void HTTPComplete(const std::string& url, uint32_t context) override;
    void HTTPRedirect(const std::string&, uint32_t) override {}

    // "P" and `count` random numbers of 0 to 254 in lower-case hexadecimal;
    // empty when the system's random source fails.
    static std::string MakeToken(int count);
    // Makes a token, stores it in the holder, replaces every "$RND"; false,
    // with nothing changed, when no token could be made.
    bool InsertToken(std::string& script);
    // Runs text in the page's window; the result is discarded.
    void Evaluate(const std::string& text);
    // The page call that reports a failure.
    static std::string FailureCall(const std::string& url, const std::string& message,
                                   int32_t code);

private:
    // Verifies and runs; false when the signature fails.
    bool RunVerified(const std::string& data, bool inMemory);
    void Finish();

    Browser* fBrowser;
    SecureInstaller* fHolder;
    HTTP* fDownload = nullptr;
};

// Replaces every occurrence of `what` in `text`; nothing for an empty text.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with);
// The text as a double-quoted script string literal.
std::string ScriptStringLiteral(const std::string& text);
