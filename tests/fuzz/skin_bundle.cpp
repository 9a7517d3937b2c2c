// A skin's bundle as the service delivers it (the body of a fetched skin, read as JSON, under a listed
// version): whatever the bytes, validation answers yes or with its message, the same each time. A bundle
// that passes is stored in the skins folder's form, and read back from there it passes again as the same
// entry, as it must when the program next starts.
#include "base/json_read.h"
#include "property.h"
#include "skins/records.h"
#include "skins/validate.h"

using namespace wsp;
using wsp::fuzz::printable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = wsp::fuzz::as_text(data, size);
  auto bundle = read_json(body);
  if (!bundle) return 0;
  skins::Entry entry{{"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f", 4, "d", 3}, std::move(*bundle)};
  Status st = skins::validate_skin_bundle(entry);
  Status twice = skins::validate_skin_bundle(entry);
  WSP_PROPERTY(st.has_value() == twice.has_value(), printable(body));
  if (!st) {
    WSP_PROPERTY(!st.error().message.empty() && st.error().message == twice.error().message, st.error().message);
    return 0;
  }
  auto stored = skins::skin_file_text(entry);
  WSP_PROPERTY(stored.has_value(), "a valid bundle cannot be stored: " + printable(body));
  auto loaded = skins::read_skin_file(*stored);
  WSP_PROPERTY(loaded && loaded->bundle == entry.bundle && loaded->version.id == entry.version.id, printable(*stored));
  Status again = skins::validate_skin_bundle(*loaded);
  WSP_PROPERTY(again.has_value(), "stored, a valid bundle no longer passes: " + (again ? "" : again.error().message));
  return 0;
}
