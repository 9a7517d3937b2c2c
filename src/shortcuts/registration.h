#pragma once
// Registering the bound shortcuts with the system, recording for the editor, saving a new set, and
// the shortcut step of start-up. Every operation that changes the Runtime runs on the main thread and
// holds its lock across the registrations (which run at once there); the tray and the state snapshot
// are refreshed only after the lock is released.

#include <filesystem>

#include "core/app.h"

namespace wsp::shortcuts {

inline constexpr const char* kCannotUse = "该组合键无法使用，请换一个";
inline constexpr const char* kCannotRelease = "暂时无法释放快捷键，请重试";
inline constexpr const char* kSaveFailed = "保存失败，已恢复原快捷键";
inline constexpr const char* kConfigInvalid = "保存的快捷键配置无效，已使用默认配置";

// Registers every bound action not registered yet; each failure becomes a notice under its action id
// (the action notices of earlier runs go first, the "config" notice stays).
void register_all_shortcuts(App& app, Runtime& rt);

// Unregisters every registered action. At the first failure the rest stay registered, what was freed
// is registered again, and the result is kCannotRelease.
Status unregister_all_shortcuts(App& app, Runtime& rt);

// The body of shortcut_record: recording frees every hot key so that the editor sees the keys.
Status set_shortcut_recording(App& app, bool on);

// The body of shortcut_save: validated, registered, written; a set that cannot be registered in full
// or cannot be written is rolled back to the old one. Ends recording once past unregistering.
Status save_shortcuts(App& app, const BindingMap& bindings);

// Start-up: the saved bindings, or the defaults (with the "config" notice when the file was text but
// no valid set), registered. Never writes the file.
void start_shortcuts(App& app);

Result<std::filesystem::path> shortcuts_file_path(App& app);

// Writes `text` to the file beside `path` named with the extension "tmp" (default permissions),
// flushes it to disk and renames it onto `path`. A temporary file left by a failed rename stays.
Status write_shortcuts_file(const std::filesystem::path& path, const std::string& text);

}  // namespace wsp::shortcuts
