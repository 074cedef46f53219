// Signed scripts and the one-time token.
#include "ScriptRunner.h"
#include "Browser.h"
#include "CertVerify.h"
#include "PluginLog.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

// Runs signed scripts in the page with a fresh token in place of "$RND". An inline runner does the
// whole job in its constructor. Otherwise the constructor starts a download and HTTPComplete or
// HTTPFailed finishes it, the first by verifying the file, and both end by deleting the runner. A
// downloading runner stays in its holder's fPending from construction to destruction, so the
// holder can delete it, and thereby cancel the download, at any point in between.
SecureInstaller::~SecureInstaller() {
    // A pending download must not report to a root object that is gone.
    DropPendingScripts();
}

void SecureInstaller::DropPendingScripts() {
    std::set<ScriptRunner*> pending;
    // Each runner's destructor erases itself from fPending, which would invalidate an iterator
    // over that set. After the swap the loop walks a private copy and those erases find nothing.
    pending.swap(fPending);
    for (ScriptRunner* runner : pending)
        delete runner;
}

ScriptRunner::ScriptRunner(Browser* browser, const std::string& source, SecureInstaller* holder,
                           bool isInline)
    : fBrowser(browser), fHolder(holder) {
    if (isInline) {
        RunVerified(source, true);
        return;
    }
    if (fHolder)
        fHolder->fPending.insert(this);
    fDownload = new HTTP(source, "", "", 0, this, 0);
}

ScriptRunner::~ScriptRunner() {
    // Both notice handlers clear fDownload first, so it is non-null only while the download is
    // still running.
    if (fDownload)
        HTTP::CancelSilently(fDownload);
    if (fHolder)
        fHolder->fPending.erase(this);
}

// Needs a runner made with new. No member may be touched afterwards, so this is the last call in
// both handlers.
void ScriptRunner::Finish() {
    delete this;
}

bool ScriptRunner::RunVerified(const std::string& data, bool inMemory) {
    std::string script;
    CertVerify verify;
    if (!verify.VerifySignedData(data, script, inMemory)) {
        PLOG("Signed script does not verify\n");
        return false;
    }
    // The signature covers the text with "$RND" still in it, so the token can go in only after the
    // check.
    if (!InsertToken(script)) {
        PLOG("No token could be made\n");
        return true; // the signature was good; nothing is run
    }
    Evaluate(script);
    return true;
}

void ScriptRunner::HTTPComplete(const std::string& url, uint32_t) {
    fDownload = nullptr; // the record frees itself after this notice
    std::string path = GetDownloadedFilePath(url);
    // An empty path and a bad signature give the page the same report. A missing token does not,
    // since RunVerified returns true for it.
    if (path.empty() || !RunVerified(path, false))
        Evaluate(FailureCall(url, "Script signature invalid", kSignatureInvalid));
    Finish();
}

void ScriptRunner::HTTPFailed(const std::string& url, uint32_t, const std::string& message,
                              int32_t code) {
    fDownload = nullptr;
    Evaluate(FailureCall(url, message, code));
    Finish();
}

std::string ScriptRunner::MakeToken(int count) {
    std::string token = "P";
    for (int i = 0; i < count; ++i) {
        uint32_t value = 0;
        // A call interrupted by a signal is repeated; another error or a short read gives up the
        // whole token.
        ssize_t got;
        while ((got = getrandom(&value, sizeof value, 0)) < 0 && errno == EINTR) {
        }
        if (got != static_cast<ssize_t>(sizeof value))
            return std::string(); // no random source: no token

        char digits[16];
        // No zero padding: 1000 % 255 is 235 and adds "eb", while 260 % 255 is 5 and adds just
        // "5". A count of 48 therefore yields 49 to 97 characters.
        std::snprintf(digits, sizeof digits, "%x", value % 255);
        token += digits;
    }
    return token;
}

bool ScriptRunner::InsertToken(std::string& script) {
    std::string token = MakeToken(48);
    if (token.empty())
        return false;
    // The holder has the token before the script runs, so the script can use it at once. Each run
    // replaces the holder's previous token.
    if (fHolder)
        fHolder->SetToken(token);
    ReplaceAll(script, "$RND", token);
    return true;
}

void ScriptRunner::Evaluate(const std::string& text) {
    if (!fBrowser || !fBrowser->GetFuncs())
        return;
    NPNetscapeFuncs* funcs = fBrowser->GetFuncs();
    NPVariant window = fBrowser->GetWindowObject();
    if (window.type != NPVariantType_Object)
        return;
    // Borrows the bytes of `text` without copying, so `text` must outlive the evaluate call.
    NPString script = {text.data(), static_cast<uint32_t>(text.size())};
    NPVariant result;
    Browser::SetVoid(result);
    if (funcs->evaluate(fBrowser->GetInstance(), window.value.objectValue, &script, &result))
        funcs->releasevariantvalue(&result);
    fBrowser->ReleaseVariant(window);
}

std::string ScriptRunner::FailureCall(const std::string& url, const std::string& message,
                                      int32_t code) {
    return "__SignedScriptFailure(" + ScriptStringLiteral(url) + ", " +
           ScriptStringLiteral(message) + ", " + std::to_string(code) + ");";
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (text.empty() || what.empty())
        return;
    // The search goes on after each replacement, so a replacement that holds
    // the searched text cannot make it loop.
    size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
}

std::string ScriptStringLiteral(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a negative char from a UTF-8 byte would pass the c < 0x20 test below.
        unsigned char c = static_cast<unsigned char>(text[i]);
        // U+2028 and U+2029 end a line inside a literal in older engines.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        if (c == '"' || c == '\\' || c == '\'' || c == '<' || c == '>' || c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
