// Page event payloads: the text decoder takes only quotes off the ends and leaves none there; the number
// decoder reads what a C-locale strtod reads, and the shortest text of a number it gives reads back the same.
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/actions.h"
#include "base/json.h"
#include "property.h"

using namespace wsp;
using wsp::fuzz::printable;

namespace {

void check_text(std::string_view p) {
  std::string t = decode_text_payload(p);
  WSP_PROPERTY(t.empty() || (t.front() != '"' && t.back() != '"'), printable(p));
  WSP_PROPERTY(decode_text_payload(t) == t, printable(p));
  std::size_t at = p.find(t);
  WSP_PROPERTY(at != std::string_view::npos, printable(p));
  // Only quotes around it; an all-quote payload keeps its empty text at any place.
  std::string_view before = p.substr(0, t.empty() ? p.size() : at);
  std::string_view after = t.empty() ? std::string_view() : p.substr(at + t.size());
  WSP_PROPERTY(before.find_first_not_of('"') == std::string_view::npos, printable(p));
  WSP_PROPERTY(after.find_first_not_of('"') == std::string_view::npos, printable(p));
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void check_number(std::string_view p) {
  auto v = decode_number_payload(p);
  if (!v) return;
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string text(p);
  char* end = nullptr;
  double w = strtod_l(text.c_str(), &end, c_locale);
  WSP_PROPERTY(end == text.c_str() + text.size() && same(w, *v), printable(p));
  if (!std::isfinite(*v)) return;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, *v);
  WSP_PROPERTY(res.ec == std::errc() && decode_number_payload(std::string_view(buf, res.ptr - buf)) == *v, printable(p));
  // What a page sends for it.
  WSP_PROPERTY(decode_number_payload(Json(*v).dump()) == *v, printable(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view p = wsp::fuzz::as_text(data, size);
  check_text(p);
  check_number(p);
  return 0;
}
