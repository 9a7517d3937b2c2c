/*
 * Reads minisign public keys and signatures, and verifies a file against them with libsodium. Both
 * readers split the text with lines_of and decode each base64 line strictly. They check fixed
 * lengths and the two-byte algorithm tag before copying bytes into fixed arrays. verify_file
 * matches key ids first, then rereads the file from offset 0. It verifies the Ed25519 signature
 * over the file, or over its BLAKE2b-512 hash, then the global signature over the signature bytes
 * and trusted comment.
 */
#include "updater/minisign.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/base64.h"
#include "base/os_error.h"

namespace wsp::updater {

namespace {

Unexpected bad(std::string what) { return fail(std::move(what), ErrorKind::InvalidData); }

bool ensure_sodium() {
  // The function-local static is initialised once, so sodium_init runs on the first call only and
  // its outcome is reused after that.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The strict base64 reader of base/, into bytes.
bool decode_base64(std::string_view in, std::vector<std::uint8_t>& out) {
  auto bytes = decode_base64_strict(in);
  if (!bytes) return false;
  out.assign(bytes->begin(), bytes->end());
  return true;
}

// The text split at "\n"; a final line break ends the last line instead of starting another, and one
// "\r" before each break is dropped, as files written on other systems have it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // Example: "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", "" and "b". An empty line
    // in the middle still counts toward the line total.
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::string key_id_text(const KeyId& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Walks the bytes last to first, so the last byte gives the two most significant of the 16
  // digits.
  for (std::size_t i = id.size(); i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  // minisign prints the id as a number, without leading zeros.
  std::size_t first = out.find_first_not_of('0');
  // Example: a first byte of 1 with all other bytes 0 gives 0000000000000001, which is trimmed to
  // 1.
  return first == std::string::npos ? "0" : out.substr(first);
}

Result<PublicKey> read_public_key(std::string_view configured) {
  std::vector<std::uint8_t> file;
  if (!decode_base64(configured, file)) return bad("the update public key is not base64");
  auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  // The decoded file must be exactly two lines. lines_of allows one final line break, but a
  // further blank line makes a third line.
  if (lines.size() != 2 || !starts_with(lines[0], kUntrusted)) {
    return bad("the update public key is not a minisign public key");
  }
  std::vector<std::uint8_t> raw;
  // 42 bytes: the 2-byte tag, then the 8-byte key id copied from offset 2 and the 32-byte key
  // copied from offset 10.
  if (!decode_base64(lines[1], raw) || raw.size() != 42) return bad("the update public key is not a minisign public key");
  if (raw[0] != 'E' || raw[1] != 'd') return bad("the update public key is not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, 8);
  std::memcpy(key.key.data(), raw.data() + 10, 32);
  return key;
}

Result<Signature> read_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) {
    return bad("the package signature is not a minisign signature");
  }
  std::vector<std::uint8_t> raw, global;
  // 74 bytes: the 2-byte tag, the 8-byte key id at offset 2 and the 64-byte signature at offset
  // 10.
  if (!decode_base64(lines[1], raw) || raw.size() != 74) return bad("the package signature does not read");
  if (!decode_base64(lines[3], global) || global.size() != 64) {
    return bad("the package signature's trusted comment signature does not read");
  }
  Signature sig;
  // "ED" marks the pre-hashed variant and "Ed" the plain one. Any other tag fails.
  if (raw[0] == 'E' && raw[1] == 'D') {
    sig.prehashed = true;
  } else if (!(raw[0] == 'E' && raw[1] == 'd')) {
    return bad("the package signature uses an unknown algorithm");
  }
  std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
  std::memcpy(sig.signature.data(), raw.data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(sig.global_signature.data(), global.data(), 64);
  return sig;
}

Status verify_file(int fd, std::uint64_t size, const PublicKey& key, const Signature& sig) {
  if (!ensure_sodium()) return fail("the signature library cannot start");
  // A different key id fails as Refused, with both ids in the message, before any byte of the file
  // is read.
  if (sig.key_id != key.key_id) {
    return fail("the package is signed with another key (" + key_id_text(sig.key_id) + ", not " +
                    key_id_text(key.key_id) + ")",
                ErrorKind::Refused);
  }
  // Reads from the start of the file, whatever the descriptor's current offset is.
  if (::lseek(fd, 0, SEEK_SET) != 0) return fail("cannot read the package: " + os_error_text(errno), ErrorKind::Io);

  // The pre-hashed variant is read in pieces; the other needs the whole file in memory.
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> whole;
  std::vector<std::uint8_t> buf(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read the package: " + os_error_text(errno), ErrorKind::Io);
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Stops as soon as more than size bytes have arrived, which keeps the in-memory copy of the
    // plain variant to size bytes at most. Fewer bytes than size are not refused here.
    if (total > size) return fail("the package is larger than announced", ErrorKind::InvalidData);
    if (sig.prehashed) {
      crypto_generichash_update(&hash, buf.data(), static_cast<std::size_t>(n));
    } else {
      whole.insert(whole.end(), buf.begin(), buf.begin() + n);
    }
  }
  bool good;
  if (sig.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&hash, digest.data(), digest.size());
    good = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(sig.signature.data(), whole.data(), whole.size(), key.key.data()) == 0;
  }
  if (!good) return fail("the package's signature does not match it", ErrorKind::Refused);

  // The global signature covers the 64 signature bytes followed by the trusted comment text, with
  // nothing between them.
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return fail("the package signature's trusted comment does not match it", ErrorKind::Refused);
  }
  return ok();
}

}  // namespace wsp::updater
