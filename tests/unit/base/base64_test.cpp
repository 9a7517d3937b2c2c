#include "base/base64.h"

#include <gtest/gtest.h>

namespace wsp::test {
namespace {

TEST(Base64, StrictTextsDecodeAndEncodeBackToThemselves) {
  for (const char* text : {"", "QQ==", "QUI=", "QUJD", "AP8A/w==", "+/+/"}) {
    auto bytes = decode_base64_strict(text);
    ASSERT_TRUE(bytes) << text << ": " << bytes.error().message;
    EXPECT_EQ(encode_base64(*bytes), text);
  }
  EXPECT_EQ(*decode_base64_strict("AP8A/w=="), std::string("\x00\xff\x00\xff", 4));
}

TEST(Base64, EachFaultIsNamedWithItsOffset) {
  struct Case {
    std::string text;
    const char* says;
  } cases[] = {
      {"QUJD\n", "invalid byte 0x0a at offset 4"},
      {"QU JD", "invalid byte 0x20 at offset 2"},
      {"QUJD\r\nQUJD", "invalid byte 0x0d at offset 4"},
      {"QQ", "missing padding at offset 2"},
      {"QUI", "missing padding at offset 3"},
      {"QQ=", "not a multiple of 4"},
      {"Q===", "misplaced padding at offset 1"},
      {"QQ==QUJD", "misplaced padding at offset 2"},
      {"QR==", "non-zero unused bits in the last symbol at offset 1"},
      {"QUJ=", "non-zero unused bits in the last symbol at offset 2"},
      {"QUJD-_==", "invalid byte 0x2d at offset 4"},  // the URL-safe alphabet is another one
      // Bytes past ASCII, which libsodium's decoder takes for symbols of the alphabet.
      {"QU\xc1J", "invalid byte 0xc1 at offset 2"},
      {"QUJD\x9a" "Bms", "invalid byte 0x9a at offset 4"},
      {"QUJDRA==\x9a", "invalid byte 0x9a at offset 8"},
  };
  for (const auto& c : cases) {
    auto bytes = decode_base64_strict(c.text);
    ASSERT_FALSE(bytes) << c.text;
    EXPECT_EQ(bytes.error().kind, ErrorKind::InvalidData);
    EXPECT_NE(bytes.error().message.find(c.says), std::string::npos) << c.text << ": " << bytes.error().message;
  }
}

// Every text of up to six symbols over a small alphabet: the strict reader takes exactly the canonical
// encodings, and names a fault for every other text.
TEST(Base64, AcceptsExactlyTheCanonicalTexts) {
  const std::string alphabet = "AQB/=\n";
  std::vector<std::string> texts = {""};
  for (std::size_t len = 1; len <= 6; ++len) {
    std::vector<std::string> next;
    for (const auto& t : texts) {
      if (t.size() + 1 != len) continue;
      for (char c : alphabet) next.push_back(t + c);
    }
    for (const auto& t : next) {
      auto bytes = decode_base64_strict(t);
      if (bytes) {
        EXPECT_EQ(encode_base64(*bytes), t);
      } else {
        EXPECT_EQ(bytes.error().message.rfind("invalid base64: ", 0), 0u) << t;
        EXPECT_EQ(bytes.error().message.find("malformed"), std::string::npos) << t << ": not explained";
      }
    }
    texts.insert(texts.end(), next.begin(), next.end());
  }
}

}  // namespace
}  // namespace wsp::test
