// Strict base64: whatever the text, the reader gives bytes or names the fault and where it is. Each byte
// string has exactly one text that reads as it: what the reader takes is what the writer writes for the
// bytes it gave, and what the writer writes the reader takes.
#include <string>

#include "base/base64.h"
#include "property.h"

using namespace wsp;
using wsp::fuzz::printable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = wsp::fuzz::as_text(data, size);
  auto bytes = decode_base64_strict(text);
  if (bytes) {
    WSP_PROPERTY(encode_base64(*bytes) == text, printable(text));
  } else {
    const std::string& why = bytes.error().message;
    WSP_PROPERTY(why.rfind("invalid base64: ", 0) == 0, why);
    // The explanation finds the fault every time it is asked.
    WSP_PROPERTY(why != "invalid base64: malformed text", printable(text));
    auto at = why.find(" at offset ");
    if (at != std::string::npos) WSP_PROPERTY(std::stoul(why.substr(at + 11)) <= text.size(), why);
  }

  std::string written = encode_base64(text);
  WSP_PROPERTY(written.size() == (text.size() + 2) / 3 * 4, printable(text));
  auto back = decode_base64_strict(written);
  WSP_PROPERTY(back && *back == text, printable(written));
  return 0;
}
