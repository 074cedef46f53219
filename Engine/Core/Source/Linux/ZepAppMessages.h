// Application-defined events: the deferred wake-up of the main loop. A posted
// message runs after everything already queued on the main loop (the GLib
// default main context); subtype 2 delivers the main thread's finished web
// requests.
#pragma once

enum : int { kZepMessageWebCompletions = 2 };

// Queues the message at the end of the main loop's queue and returns at once.
// Safe to call from any thread.
void ZepPostMessage(int subtype);

// The application's handler of posted messages, called on the main loop for
// every subtype after the built-in handling (null: none).
using ZepAppMessageHandler = void (*)(int subtype);
void ZepSetAppMessageHandler(ZepAppMessageHandler handler);

// Wakes the calling thread to deliver its finished web requests: on the main
// thread (or a thread without a loop of its own) this posts subtype 2; on a
// thread that runs its own default context, the delivery is queued there.
void ZepPostWebCompletions();

// What the main loop does with one posted message.
void ZepDispatchAppMessage(int subtype);
