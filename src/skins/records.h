#pragma once
// The skin records as text: a `Version` as the service lists it and as it is stored, and a skin file
// {"version": ..., "bundle": ...}. Readers take bytes from outside and fail with the reader's text.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/skins_registry.h"

namespace wsp::skins {

// An object with id, revision and digest (each required, none repeated) and received (optional, 0),
// other members ignored; or an array [id, revision, digest] or [id, revision, digest, received].
// `repeated` names the members that occurred more than once in this object.
Result<Version> read_version(const Json& value, const std::vector<std::string>& repeated = {});

// The list reply: a JSON array of versions.
Result<std::vector<Version>> read_version_list(std::string_view body);

// {"id":…,"revision":…,"digest":…,"received":…} in that order, compact.
std::string version_text(const Version& v);

// A skin file: the object form (version and bundle required, other members ignored) or [version, bundle].
Result<Entry> read_skin_file(std::string_view text);

// Compact, {"version": …, "bundle": …} in that order, the bundle's members sorted at every level.
Result<std::string> skin_file_text(const Entry& e);

}  // namespace wsp::skins
