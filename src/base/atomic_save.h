#pragma once
// The atomic save that settings.json and every file of the skins go through: the folder made, a
// temporary file of mode 0600 beside the target written whole and flushed, renamed into place, the
// folder flushed. Each step fails with its own message; the target is never left half written.

#include <filesystem>
#include <functional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace wsp {

// `encode` runs once the folder exists; its failure ends the save before any file is made.
Status write_atomic(const std::filesystem::path& path, const std::function<Result<std::string>()>& encode);
Status write_bytes_atomic(const std::filesystem::path& path, const std::string& bytes);
Status write_json_atomic(const std::filesystem::path& path, const Json& value);

namespace testing_hooks {
// Makes step `step` (5 create, 6 chmod, 7 write, 8 fsync, 81 rename, 82 folder sync) of atomic saves on
// this thread fail with `err` while the object lives.
struct ScopedSaveFault {
  ScopedSaveFault(int step, int err);
  ~ScopedSaveFault();
};
}  // namespace testing_hooks

}  // namespace wsp
