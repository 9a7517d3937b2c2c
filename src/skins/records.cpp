/*
 * Reads and writes skin records as JSON: versions in object or array form, the list reply, and
 * skin files. read_json_document gives the value plus every key seen twice, each with the path of
 * its object; repeated_at picks those of one object so that object's duplicate fields are refused.
 * Failures are InvalidData with a text naming what was found and what was expected.
 */
#include "skins/records.h"

#include <algorithm>

#include "base/json_read.h"

namespace wsp::skins {

namespace {

Unexpected invalid(std::string why) { return fail(std::move(why), ErrorKind::InvalidData); }

// Objects, and any type not listed, fall to "map"; integers and strings quote their JSON text, so
// -3 gives "integer `-3`" and "x" gives "string \"x\"".
std::string kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

Result<std::string> text_field(const Json& v, const char* name) {
  if (!v.is_string()) return invalid("invalid type: " + kind_of(v) + ", expected a string for `" + name + "`");
  return v.get<std::string>();
}

// A negative integer is a wrong value, anything else a wrong type: -1 gives "invalid value:
// integer `-1`, expected a non-negative integer for `revision`", while 1.5 or "1" give "invalid
// type".
Result<std::uint64_t> u64_field(const Json& v, const char* name) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    return invalid("invalid value: " + kind_of(v) + ", expected a non-negative integer for `" + name + "`");
  }
  return invalid("invalid type: " + kind_of(v) + ", expected a non-negative integer for `" + name + "`");
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The repetitions found in the object at `path`.
std::vector<std::string> repeated_at(const std::vector<JsonRepeatedKey>& all, const std::vector<std::string>& path) {
  std::vector<std::string> out;
  for (const auto& r : all) {
    if (r.path == path) out.push_back(r.key);
  }
  return out;
}

}  // namespace

Result<Version> read_version(const Json& value, const std::vector<std::string>& repeated) {
  Version out;
  // Positional form: arrays have no keys, so no duplicate check applies.
  if (value.is_array()) {
    if (value.size() < 3 || value.size() > 4) {
      return invalid("invalid length " + std::to_string(value.size()) + ", expected a version of 3 or 4 elements");
    }
    auto id = text_field(value[0], "id");
    if (!id) return fail(id.error());
    auto revision = u64_field(value[1], "revision");
    if (!revision) return fail(revision.error());
    auto digest = text_field(value[2], "digest");
    if (!digest) return fail(digest.error());
    // received is 0 unless a fourth element or the member supplies it.
    out = {*id, *revision, *digest, 0};
    if (value.size() == 4) {
      auto received = u64_field(value[3], "received");
      if (!received) return fail(received.error());
      out.received = *received;
    }
    return out;
  }
  if (!value.is_object()) return invalid("invalid type: " + kind_of(value) + ", expected a version");
  // Duplicates are checked before missing fields, and only for these four names; other repeated
  // members are ignored.
  for (const char* name : {"id", "revision", "digest", "received"}) {
    if (listed(repeated, name)) return invalid(std::string("duplicate field `") + name + "` in a version");
  }
  for (const char* name : {"id", "revision", "digest"}) {
    if (!value.contains(name)) return invalid(std::string("missing field `") + name + "` in a version");
  }
  auto id = text_field(value["id"], "id");
  if (!id) return fail(id.error());
  auto revision = u64_field(value["revision"], "revision");
  if (!revision) return fail(revision.error());
  auto digest = text_field(value["digest"], "digest");
  if (!digest) return fail(digest.error());
  out = {*id, *revision, *digest, 0};
  if (value.contains("received")) {
    auto received = u64_field(value["received"], "received");
    if (!received) return fail(received.error());
    out.received = *received;
  }
  return out;
}

Result<std::vector<Version>> read_version_list(std::string_view body) {
  auto doc = read_json_document(body, 1);
  if (!doc) return fail(doc.error());
  if (!doc->value.is_array()) return invalid("invalid type: " + kind_of(doc->value) + ", expected a list of versions");
  std::vector<Version> out;
  out.reserve(doc->value.size());
  for (std::size_t i = 0; i < doc->value.size(); ++i) {
    // A failing item stops the whole list; its text gains " (item i)", e.g. "missing field
    // `digest` in a version (item 2)".
    auto v = read_version(doc->value[i], repeated_at(doc->repeated, {std::to_string(i)}));
    if (!v) return fail(v.error().message + " (item " + std::to_string(i) + ")", ErrorKind::InvalidData);
    out.push_back(std::move(*v));
  }
  return out;
}

std::string version_text(const Version& v) {
  // id and digest pass through dump for quoting and escaping; {"a", 3, "d", 0} gives
  // {"id":"a","revision":3,"digest":"d","received":0}.
  return "{\"id\":" + Json(v.id).dump() + ",\"revision\":" + std::to_string(v.revision) +
         ",\"digest\":" + Json(v.digest).dump() + ",\"received\":" + std::to_string(v.received) + "}";
}

Result<Entry> read_skin_file(std::string_view text) {
  auto doc = read_json_document(text, 1);
  if (!doc) return fail(doc.error());
  Json& top = doc->value;
  Entry out;
  if (top.is_array()) {
    // The array form needs exactly two elements; the version's repetitions are those under {"0"}.
    if (top.size() != 2) return invalid("invalid length " + std::to_string(top.size()) + ", expected [version, bundle]");
    auto v = read_version(top[0], repeated_at(doc->repeated, {"0"}));
    if (!v) return fail(v.error());
    out.version = std::move(*v);
    // The bundle is moved out of the parsed document, not copied, and is not checked here.
    out.bundle = std::move(top[1]);
    return out;
  }
  if (!top.is_object()) return invalid("invalid type: " + kind_of(top) + ", expected a skin file");
  // Only "version" and "bundle" repeated at the top level are refused; repetitions inside the
  // version object are looked up under {"version"}.
  auto here = repeated_at(doc->repeated, {});
  for (const char* name : {"version", "bundle"}) {
    if (listed(here, name)) return invalid(std::string("duplicate field `") + name + "` in a skin file");
  }
  for (const char* name : {"version", "bundle"}) {
    if (!top.contains(name)) return invalid(std::string("missing field `") + name + "` in a skin file");
  }
  auto v = read_version(top["version"], repeated_at(doc->repeated, {"version"}));
  if (!v) return fail(v.error());
  out.version = std::move(*v);
  out.bundle = std::move(top["bundle"]);
  return out;
}

Result<std::string> skin_file_text(const Entry& e) {
  try {
    // The catch also covers dump exceptions raised inside version_text for an id or digest that is
    // not UTF-8.
    return "{\"version\":" + version_text(e.version) + ",\"bundle\":" + e.bundle.dump() + "}";
  } catch (const Json::exception& ex) {
    return fail(ex.what(), ErrorKind::InvalidData);  // text that is not UTF-8
  }
}

}  // namespace wsp::skins
