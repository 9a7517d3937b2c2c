#pragma once
// The program's own page commands: skin_board, skin_bundle, skin_invite, shortcut_save,
// shortcut_record.

#include "core/app.h"

namespace wsp {

// True when the request was taken; it is then answered exactly once, skin_invite from a task.
// Any other name is left to the shell, unanswered.
bool dispatch_ipc_command(App& app, CommandRequest& req);

}  // namespace wsp
