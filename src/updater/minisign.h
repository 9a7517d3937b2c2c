#pragma once
// minisign keys and signatures: the public-key form the descriptor carries and the signature text of a
// release, read strictly, and the check of a file against them (Ed25519 over the file, or over its
// BLAKE2b-512 hash in the pre-hashed variant; the trusted comment's own signature too).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace wsp::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": signed over the BLAKE2b-512 hash of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over `signature` followed by the trusted comment
  bool operator==(const Signature&) const = default;
};

// The key as configured: base64 (standard alphabet, padded) of a minisign public-key file, that is an
// "untrusted comment:" line and the base64 of "Ed", the key id and the key, each line ending in "\n".
Result<PublicKey> read_public_key(std::string_view configured);

// The four lines of a .minisig file: untrusted comment, signature, trusted comment, global signature.
Result<Signature> read_signature(std::string_view text);

// Reads the file at `fd` from its start (at most `size` bytes are expected) and checks it.
Status verify_file(int fd, std::uint64_t size, const PublicKey& key, const Signature& sig);

// The key id as minisign prints it: upper-case hexadecimal of the number its bytes make read last byte
// first, without leading zeros.
std::string key_id_text(const KeyId& id);

}  // namespace wsp::updater
