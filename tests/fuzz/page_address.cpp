// Page addresses: every request gets an entry of the table (index.html when nothing else fits) with that
// entry's bytes; a query or a fragment never changes which entry answers; percent-decoding gives UTF-8,
// and it undoes percent-encoding.
#include <algorithm>

#include "base/utf8.h"
#include "config/page_table.h"
#include "property.h"

using namespace wsp;
using wsp::fuzz::printable;

namespace {

std::string percent_encode_all(std::string_view s, bool upper) {
  static const char* lower_digits = "0123456789abcdef";
  static const char* upper_digits = "0123456789ABCDEF";
  const char* d = upper ? upper_digits : lower_digits;
  std::string out;
  for (unsigned char c : s) {
    out += '%';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const PageTable& table = embedded_page_table();
  // The entries' bytes, decompressed once: the table is fixed for the run.
  static const auto keys = table.keys();
  std::string_view url = wsp::fuzz::as_text(data, size);

  PageResponse r = serve_page_request(table, url);
  WSP_PROPERTY(r.status == 200, "no answer for " + printable(url));
  WSP_PROPERTY(std::find(keys.begin(), keys.end(), r.served_key) != keys.end(), r.served_key);
  WSP_PROPERTY(!r.content_type.empty(), r.served_key);
  auto body = table.get(r.served_key);
  WSP_PROPERTY(body && *body == r.body, "the body is not the entry's: " + r.served_key);

  if (url.find_first_of("?#") == std::string_view::npos) {
    for (const char* tail : {"?", "?a=1&b", "#", "#frag?x", "?q#f"}) {
      std::string longer = std::string(url) + tail;
      WSP_PROPERTY(serve_page_request(table, longer).served_key == r.served_key, printable(longer));
    }
  }

  std::string decoded = percent_decode_lossy(url);
  WSP_PROPERTY(valid_utf8(decoded), printable(url));
  bool upper = size > 0 && (data[0] & 1);
  WSP_PROPERTY(percent_decode_lossy(percent_encode_all(url, upper)) == utf8_lossy(url), printable(url));

  // Each entry answers its own address, however its bytes are escaped.
  if (size > 0) {
    const std::string& key = keys[data[0] % keys.size()];
    std::string address = "/" + percent_encode_all(std::string_view(key).substr(1), upper);
    WSP_PROPERTY(serve_page_request(table, address).served_key == key, printable(address));
  }
  return 0;
}
