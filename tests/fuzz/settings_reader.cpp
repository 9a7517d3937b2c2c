// settings.json: whatever the bytes, the reader answers with settings or its message. What it accepts is
// JSON, runs within the settings page's ranges, names a skin by its one pack id, and written back it
// reads the same, in the same bytes.
#include <cmath>

#include "app/settings_store.h"
#include "base/json.h"
#include "base/utf8.h"
#include "property.h"
#include "skins/catalog.h"

using namespace wsp;
using wsp::fuzz::printable;

namespace {

double clamp_to(double v, Range r) { return v < r.lo ? r.lo : v > r.hi ? r.hi : v; }

// The values of the known members as a general JSON reader sees them.
void check_against_json_reader(std::string_view text, const Settings& s) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::out_of_range&) {
    return;  // a number beyond the f64 range, which the reader skips in an unknown member
  } catch (const Json::exception& e) {
    WSP_PROPERTY(false, "the reader accepted what is not JSON: " + printable(text) + ": " + e.what());
  }
  if (!j.is_object()) return;
  if (j.contains("lerp")) WSP_PROPERTY(s.lerp == clamp_to(j["lerp"].get<double>(), kLerpRange), printable(text));
  if (j.contains("scale")) WSP_PROPERTY(s.scale == clamp_to(j["scale"].get<double>(), kScaleRange), printable(text));
  if (j.contains("pack")) WSP_PROPERTY(s.pack == canonical_pack_id(j["pack"].get<std::string>()), printable(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = wsp::fuzz::as_text(data, size);
  // The file reader refuses text that is not UTF-8 before it parses.
  if (!valid_utf8(text)) return 0;
  auto read = parse_settings_text(text);
  if (!read) {
    WSP_PROPERTY(read.error().message.rfind("设置文件无法读取：", 0) == 0, read.error().message);
    return 0;
  }
  const Settings& s = *read;
  WSP_PROPERTY(s.lerp >= kLerpRange.lo && s.lerp <= kLerpRange.hi, printable(text));
  WSP_PROPERTY(s.scale >= kScaleRange.lo && s.scale <= kScaleRange.hi, printable(text));
  check_against_json_reader(text, s);

  auto written = encode_settings(s);
  WSP_PROPERTY(written.has_value(), "accepted settings cannot be written: " + printable(text));
  auto again = parse_settings_text(*written);
  WSP_PROPERTY(again.has_value() && *again == s, "written back they read otherwise: " + printable(*written));
  WSP_PROPERTY(*encode_settings(*again) == *written, printable(*written));
  return 0;
}
