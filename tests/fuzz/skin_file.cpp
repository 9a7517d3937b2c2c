// A stored skin file: whatever the bytes, the reader answers with an entry or its message. What it accepts
// has the version a general JSON reader finds there, and written back in the stored form it reads as the
// same entry, in the same bytes; the skins folder's loader then validates it as it validated the first.
#include "base/json.h"
#include "property.h"
#include "skins/records.h"
#include "skins/validate.h"

using namespace wsp;
using wsp::fuzz::printable;

namespace {

// The version as a general reader sees it (the fields only, the reader's own checks aside).
void check_version(const Json& v, const skins::Version& read, std::string_view text) {
  auto field = [&](const char* name, std::size_t index) -> const Json& {
    return v.is_array() ? v.at(index) : v.at(name);
  };
  WSP_PROPERTY(field("id", 0).get<std::string>() == read.id, printable(text));
  WSP_PROPERTY(field("revision", 1).get<std::uint64_t>() == read.revision, printable(text));
  WSP_PROPERTY(field("digest", 2).get<std::string>() == read.digest, printable(text));
  bool has_received = v.is_array() ? v.size() == 4 : v.contains("received");
  WSP_PROPERTY(read.received == (has_received ? field("received", 3).get<std::uint64_t>() : 0), printable(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = wsp::fuzz::as_text(data, size);
  auto entry = skins::read_skin_file(text);
  if (!entry) {
    WSP_PROPERTY(!entry.error().message.empty(), printable(text));
    return 0;
  }
  Json general = Json::parse(text, nullptr, false);
  WSP_PROPERTY(!general.is_discarded(), "the reader accepted what is not JSON: " + printable(text));
  const Json& version = general.is_array() ? general[0] : general["version"];
  check_version(version, entry->version, text);
  WSP_PROPERTY(entry->bundle == (general.is_array() ? general[1] : general["bundle"]), printable(text));

  auto written = skins::skin_file_text(*entry);
  WSP_PROPERTY(written.has_value(), "an accepted skin file cannot be written: " + printable(text));
  auto again = skins::read_skin_file(*written);
  WSP_PROPERTY(again && again->version == entry->version && again->bundle == entry->bundle, printable(*written));
  WSP_PROPERTY(*skins::skin_file_text(*again) == *written, printable(*written));

  Status first = skins::validate_skin_bundle(*entry);
  Status reloaded = skins::validate_skin_bundle(*again);
  WSP_PROPERTY(first.has_value() == reloaded.has_value(), printable(*written));
  if (!first) WSP_PROPERTY(first.error().message == reloaded.error().message, printable(*written));
  return 0;
}
