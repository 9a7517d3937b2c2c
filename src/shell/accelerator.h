#pragma once
// The text form of a hot key: modifier names, then one key name, joined by "+" ("Alt+Super+KeyC").
//
// Modifier names, in any case: Ctrl or Control; Alt or Option; Shift; Super, Cmd or Command (the Super
// key); CmdOrCtrl, CommandOrControl, CmdOrControl or CommandOrCtrl (Control, as on every desktop but a
// Mac). Key names are those of the hot keys' vocabulary (parse_key_code), in any case, and F25 … F35,
// which parse but can never be registered; the hot key carries the canonical spelling ("keyc" gives
// KeyC). Texts that name the same modifiers and key, in any order and with any of the names, give
// equal hot keys, identity number included.

#include <string_view>

#include "base/result.h"
#include "shell/hotkeys.h"

namespace wsp {

// Fails (InvalidData) for an empty text or token, an unknown name, no key, or anything after the key.
Result<HotKey> parse_accelerator(std::string_view text);

}  // namespace wsp
