// minisign texts: a package's signature and the configured public key. What the readers take, written out
// again in minisign's own layout, reads as the same signature or key; the key id prints as minisign prints
// it. Everything else fails with the reader's message.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/base64.h"
#include "property.h"
#include "updater/minisign.h"

using namespace wsp;
using namespace wsp::updater;
using wsp::fuzz::printable;

namespace {

template <typename... Parts>
std::string bytes_of(const Parts&... parts) {
  std::string out;
  (out.append(reinterpret_cast<const char*>(parts.data()), parts.size()), ...);
  return out;
}

void check_signature(std::string_view text) {
  auto sig = read_signature(text);
  if (!sig) {
    WSP_PROPERTY(sig.error().kind == ErrorKind::InvalidData && !sig.error().message.empty(), printable(text));
    return;
  }
  WSP_PROPERTY(sig->trusted_comment.find('\n') == std::string::npos, printable(text));
  std::string algorithm = sig->prehashed ? "ED" : "Ed";
  // Lines end in "\r\n": the reader drops one "\r" before each break, and a comment may end in one.
  std::string written = "untrusted comment: again\r\n" +
                        encode_base64(bytes_of(algorithm, sig->key_id, sig->signature)) + "\r\ntrusted comment: " +
                        sig->trusted_comment + "\r\n" + encode_base64(bytes_of(sig->global_signature)) + "\r\n";
  auto again = read_signature(written);
  WSP_PROPERTY(again && *again == *sig, printable(written));
}

void check_public_key(std::string_view configured) {
  auto key = read_public_key(configured);
  if (!key) {
    WSP_PROPERTY(key.error().kind == ErrorKind::InvalidData && !key.error().message.empty(), printable(configured));
    return;
  }
  std::string id = key_id_text(key->key_id);
  // The number minisign prints: hexadecimal without leading zeros, of the bytes read last first.
  std::uint64_t number = 0;
  for (std::size_t i = key->key_id.size(); i-- > 0;) number = number << 8 | key->key_id[i];
  WSP_PROPERTY(!id.empty() && id.size() <= 16 && id.find_first_not_of("0123456789ABCDEF") == std::string::npos &&
                   (id == "0" || id[0] != '0') && std::strtoull(id.c_str(), nullptr, 16) == number,
               id);
  std::string file = "untrusted comment: again\n" + encode_base64(bytes_of(std::string("Ed"), key->key_id, key->key)) + "\n";
  auto again = read_public_key(encode_base64(file));
  WSP_PROPERTY(again && again->key_id == key->key_id && again->key == key->key, printable(file));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = wsp::fuzz::as_text(data, size);
  check_signature(text);
  check_public_key(text);
  return 0;
}
