// The dialog that asks for a name and password when a web server or a proxy
// demands authentication: which server or proxy asks, whether the password
// travels securely, the name, the password and whether to remember it. It is
// the web sessions' credentials asker of both roles; one dialog is made for
// each challenge and closed when the user answers.
//
// The password goes from the field to the web session only: the dialog
// neither logs nor stores it (remembered passwords are kept by the session in
// the secret store).
#pragma once

#include "ZFString.h"

#include <gtk/gtk.h>

struct ZepWebCredentials;
struct ZepWebCredentialsRequest;

class ProxyAuthController {
public:
    // Makes this dialog the credentials asker of the process's web sessions.
    // Challenges of requests sent from the calling thread (the one that runs
    // the windows) show it; those of other threads are refused, as no window
    // can be shown there.
    static void Install();
    // The asker: fills `out` and answers true when the user chose to log in.
    static bool AskForCredentials(const ZepWebCredentialsRequest& request, ZepWebCredentials& out);
    // The dialog while one runs, else null.
    static ProxyAuthController* Current();

    // Builds the "ProxyAuthPanel" window (not shown yet).
    ProxyAuthController();
    ~ProxyAuthController();
    ProxyAuthController(const ProxyAuthController&) = delete;
    ProxyAuthController& operator=(const ProxyAuthController&) = delete;

    // The two buttons: end the modal run with log-in (1) or cancel (0).
    void doLogin();
    void doCancel();

    ZFString name() const;
    ZFString password() const;
    bool rememberPassword() const;
    // A null text sets the empty text.
    void setName(const ZFString* text);
    void setPassword(const ZFString* text);
    void setMessage(const ZFString* text);
    void setSecurityMessage(const ZFString* text);
    void setRememberPassword(bool remember);

    // Shows the dialog centred and modal with the texts (null texts shown
    // empty); the password field takes the focus when a name is given. True
    // when the user chose to log in.
    bool runModal(const ZFString* message, const ZFString* securityMesg, const ZFString* username);

    GtkWindow* window() const { return fWindow; }
    GtkToggleButton* rememberPasswordButton() const { return fRememberPasswordButton; }
    GtkEntry* nameField() const { return fNameField; }
    GtkEntry* passwordField() const { return fPasswordField; }
    GtkLabel* messageField() const { return fMessageField; }
    GtkLabel* secMessageField() const { return fSecMessageField; }
    GtkButton* loginButton() const { return fLoginButton; }
    GtkButton* cancelButton() const { return fCancelButton; }

private:
    GtkWindow* fWindow = nullptr;
    GtkToggleButton* fRememberPasswordButton = nullptr;
    GtkEntry* fNameField = nullptr;
    GtkEntry* fPasswordField = nullptr;
    GtkLabel* fMessageField = nullptr;
    GtkLabel* fSecMessageField = nullptr;
    GtkButton* fLoginButton = nullptr;
    GtkButton* fCancelButton = nullptr;
};
