#pragma once
#include <string>

#include "lib/context.hpp"
#include "lib/router.hpp"
#include "shell/host.hpp"

namespace lib {

// Each subsystem binds its handlers of the command table here; a command no one binds answers
// that the feature is not available yet.
void register_shell_commands(Router& router, Context& ctx);     // windows, shortcuts, text insertion
void register_service_commands(Router& router, Context& ctx);   // secrets, device id, exports, sign-in, local tools
void register_audio_commands(Router& router, Context& ctx);     // recorder, import, recordings folder
// At exit, after the main loop: a running recording writes its last piece (bounded wait).
void finish_recordings_at_exit(Context& ctx);
void register_clipboard_commands(Router& router, Context& ctx); // the clipboard history

// The set-up's clipboard-history steps: load the file into the registered state and start the
// watcher (the process ends when its thread cannot start).
void setup_clipboard_history(Context& ctx);

// The set-up step, run once on the main thread when the loop starts, after the declared windows
// exist. `hidden`: started with "--hidden". Returns "" or the error that ends the program.
std::string setup_app(Context& ctx, bool hidden);

// Every event of every window, on the main thread.
void handle_window_event(Context& ctx, const std::string& label, const shell::WindowEvent& event);

}  // namespace lib
