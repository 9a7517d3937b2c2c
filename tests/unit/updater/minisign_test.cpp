/*
 * Tests minisign reading and checking. Signatures made by two throwaway keys are parsed with
 * read_signature and checked against the first key's public key with verify_file on an open file.
 * They are refused when the bytes, the key or the trusted comment differ. Further tests pin how a
 * key id prints and which signature and public-key texts are refused.
 */
#include "updater/minisign.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/releases.h"

namespace wsp::test {
namespace {

using updater::read_public_key;
using updater::read_signature;

class Minisign : public ::testing::Test {
 protected:
  // Keys are made once for the whole suite and held through static raw pointers, both inside one
  // temporary folder.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ours_ = new SigningKey(make_signing_key(dir_->path() / "ours"));
    theirs_ = new SigningKey(make_signing_key(dir_->path() / "theirs"));
  }
  // The keys are freed before the folder that holds them.
  static void TearDownTestSuite() {
    delete ours_;
    delete theirs_;
    delete dir_;
  }

  // Checks `bytes` (as a file) against our key.
  Status check(const std::string& bytes, const std::string& sig_text) {
    auto key = read_public_key(ours_->configured());
    EXPECT_TRUE(key) << key.error().message;
    // The signature is parsed before any file is written, so a text that does not read returns its
    // own error and verify_file is never reached.
    auto sig = read_signature(sig_text);
    if (!sig) return fail(sig.error());
    std::filesystem::path file = dir_->path() / "checked";
    write_text(file, bytes);
    int fd = ::open(file.c_str(), O_RDONLY);
    // verify_file reads through the descriptor and is given the byte count separately.
    Status st = updater::verify_file(fd, bytes.size(), *key, *sig);
    ::close(fd);
    return st;
  }

  static TempDir* dir_;
  static SigningKey* ours_;
  static SigningKey* theirs_;
};
TempDir* Minisign::dir_ = nullptr;
SigningKey* Minisign::ours_ = nullptr;
SigningKey* Minisign::theirs_ = nullptr;

TEST_F(Minisign, TheProgramsSignaturesVerifyInBothVariants) {
  std::string bytes = "a release\n" + std::string(100000, 'x');
  // legacy signatures must read back as not pre-hashed and the others as pre-hashed; both must
  // verify.
  for (bool legacy : {false, true}) {
    std::string sig = ours_->sign(bytes, legacy);
    auto parsed = read_signature(sig);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->prehashed, !legacy);
    EXPECT_EQ(parsed->trusted_comment, "wisplet release");
    EXPECT_TRUE(check(bytes, sig)) << (legacy ? "legacy" : "pre-hashed");
  }
  // The key id as minisign prints it in the key's comment line.
  auto key = read_public_key(ours_->configured());
  EXPECT_NE(read_text(ours_->pub).find(updater::key_id_text(key->key_id)), std::string::npos);
  // The key in the build's own file reads the same way.
  EXPECT_TRUE(read_public_key(SigningKey{WSP_TEST_SOURCE_DIR "/../config/keys/update-signing.pub", {}}.configured()));
}

// Each text is the eight id bytes read last to first as uppercase hex, leading zeros dropped. 53 …
// 12 reversed gives 1257EDFC86492653; with 0a last, its zero goes and fifteen digits remain.
TEST(MinisignKeyId, ReadsAsMinisignPrintsIt) {
  // One key in sixteen has a leading zero digit, which minisign leaves out.
  const struct {
    updater::KeyId id;
    const char* text;
  } cases[] = {
      {{0x53, 0x26, 0x49, 0x86, 0xfc, 0xed, 0x57, 0x12}, "1257EDFC86492653"},
      {{0xf2, 0x92, 0xc6, 0x07, 0x56, 0xa9, 0x83, 0x0a}, "A83A95607C692F2"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::key_id_text(c.id), c.text);
}

TEST_F(Minisign, RefusesWhatDoesNotMatch) {
  std::string bytes = "a release\n";
  std::string sig = ours_->sign(bytes);
  std::string flipped = bytes;
  // Flipping the lowest bit of the first byte changes the content but not the size.
  flipped[0] ^= 1;
  auto tampered = check(flipped, sig);
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error().message, "the package's signature does not match it");

  auto other = check(bytes, theirs_->sign(bytes));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message.rfind("the package is signed with another key", 0), 0u) << other.error().message;

  // The trusted comment is signed too.
  std::string comment = sig;
  // Both strings are 15 characters, so only the signed comment's content differs.
  comment.replace(comment.find("wisplet release"), 15, "wisplet  relase");
  auto changed = check(bytes, comment);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message, "the package signature's trusted comment does not match it");
}

TEST_F(Minisign, ReadsOnlyTheFormats) {
  std::string sig = ours_->sign("x");
  auto lines = [&] {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Splits on newlines; text after the last newline is dropped, so four lines means the
    // signature ends with one.
    for (std::size_t nl; (nl = sig.find('\n', start)) != std::string::npos; start = nl + 1) out.push_back(sig.substr(start, nl - start));
    return out;
  }();
  ASSERT_EQ(lines.size(), 4u);
  // CRLF endings and a missing final newline are still accepted.
  EXPECT_TRUE(read_signature(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3]));
  std::string raw = lines[1];
  // Refused: empty, one line, three lines, the first two lines swapped, the signature line cut by
  // four characters or given an extra "=", a fifth line, and the last line cut to 40 characters.
  for (const std::string& bad : {std::string(), lines[0], lines[0] + "\n" + lines[1] + "\n" + lines[2],
                                 lines[1] + "\n" + lines[0] + "\n" + lines[2] + "\n" + lines[3],
                                 lines[0] + "\n" + raw.substr(4) + "\n" + lines[2] + "\n" + lines[3],
                                 lines[0] + "\n" + raw + "=\n" + lines[2] + "\n" + lines[3],
                                 lines[0] + "\n" + raw + "\n" + lines[2] + "\n" + lines[3] + "\nmore",
                                 lines[0] + "\n" + raw + "\n" + lines[2] + "\n" + lines[3].substr(0, 40)}) {
    EXPECT_FALSE(read_signature(bad)) << bad;
  }
  // A key missing its first four characters or followed by a newline is refused, unlike a
  // signature.
  for (const std::string& bad : {std::string(), std::string("not base64!"), std::string("aGVsbG8="),
                                  ours_->configured().substr(4), ours_->configured() + "\n"}) {
    EXPECT_FALSE(read_public_key(bad)) << bad;
  }
}

}  // namespace
}  // namespace wsp::test
