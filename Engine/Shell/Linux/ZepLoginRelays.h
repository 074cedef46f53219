// The login messages between the engine and its widget processes: a widget
// process asks the engine for a login ("9kZW3", with the region in "plidDB")
// or a logout ("9kZW4"); the engine tells every widget process that the
// login changed ("9kZC9", never with the token, which widgets read from the
// trust store when they are permitted to).
#pragma once

#include "ZepAppMessaging.h"

#include <sys/types.h>

#include <functional>

// Engine: a login request takes the widget's region on the engine's session
// (another region signs out first) and opens the login widget; a logout
// request signs the engine's session out. The receiver hears only the
// engine's own widget processes.
void ZepObserveLoginRequests(ZepNotificationReceiver& receiver,
                             std::function<void()> openLoginWidget);
// Widget process: a login change for this process (or all) reaches its
// widget's session.
void ZepObserveLoginChanges(ZepNotificationReceiver& receiver, pid_t self);
