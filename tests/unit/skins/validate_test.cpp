#include "skins/validate.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/base64.h"
#include "skins/schema.h"
#include "support/png_fixtures.h"

namespace wsp::test {
namespace {

using skins::Entry;
using skins::validate_skin_bundle;

const std::string kId = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";

std::string check(const Json& bundle, const std::string& id = kId) {
  Status st = validate_skin_bundle(Entry{{id, 1, "", 0}, bundle});
  return st ? std::string("ok") : st.error().message;
}

// The valid bundle changed at one JSON Pointer (a null value removes the member).
Json with(Json bundle, const std::string& pointer, Json value) {
  if (value.is_null()) {
    Json::json_pointer p(pointer);
    bundle.at(p.parent_pointer()).erase(p.back());
  } else {
    bundle[Json::json_pointer(pointer)] = std::move(value);
  }
  return bundle;
}

Json frames(std::initializer_list<Json> offsets) {
  Json out = Json::array();
  for (const Json& o : offsets) out.push_back({{"offset", o}});
  return out;
}

Json with_action(Json frame_list) {
  return with(valid_bundle(), "/skin/cursor/layers/0/actions",
              Json::array({{{"event", "click"}, {"duration", 300}, {"frames", std::move(frame_list)}}}));
}

TEST(ValidateSkinBundle, EachStepHasItsMessage) {
  Json images13 = Json::object();
  for (int i = 0; i < 13; ++i) images13["assets/i" + std::to_string(i) + ".png"] = png_base64();
  Json unreferenced_bad = valid_bundle();
  unreferenced_bad["images"]["assets/unused.png"] = "QQ";
  struct Case {
    const char* what;
    Json bundle;
    std::string id;
    std::string message;
  } cases[] = {
      {"the valid bundle", valid_bundle(), kId, "ok"},
      {"braced id", valid_bundle(), "{" + kId + "}", "ok"},
      {"URN id", valid_bundle(), "urn:uuid:" + kId, "ok"},
      {"35-character id", valid_bundle(), kId.substr(1), "invalid UUID: expected 32, 36, 38 or 45 characters, found 35"},
      {"no images", with(valid_bundle(), "/images", nullptr), kId, "缺少素材"},
      {"images an array", with(valid_bundle(), "/images", Json::array({1})), kId, "缺少素材"},
      {"13 images", with(valid_bundle(), "/images", images13), kId, "素材过多"},
      {"layer asset missing", with(valid_bundle(), "/skin/cursor/layers/0/asset", "assets/b.png"), kId, "图层素材不存在"},
      {"layer asset in another case", with(valid_bundle(), "/skin/cursor/layers/0/asset", "assets/A.png"), kId,
       "图层素材不存在"},
      {"companion without its image", with(valid_bundle(), "/skin/companion", {{"asset", "assets/c.png"}}), kId,
       "引用素材不存在"},
      {"selection without asset", with(valid_bundle(), "/skin/selection", {{"color", "#A0b1C2"}}), kId, "ok"},
      {"click with its image", with(valid_bundle(), "/skin/click", {{"asset", "assets/a.png"}, {"count", 3}}), kId, "ok"},
      {"image not a text", with(valid_bundle(), "/images/assets~1a.png", 5), kId, "图片无效"},
      {"image text over the limit", with(valid_bundle(), "/images/assets~1a.png", std::string(120001, 'A')), kId,
       "图片过大"},
      {"base64 with a newline", with(valid_bundle(), "/images/assets~1a.png", png_base64() + "\n"), kId,
       "invalid base64: invalid byte 0x0a at offset " + std::to_string(png_base64().size())},
      {"64 x 64", with(valid_bundle(), "/images/assets~1a.png", png_base64({64, 64})), kId, "图片尺寸无效"},
      {"animated", with(valid_bundle(), "/images/assets~1a.png", png_base64({.actl_before_data = true})), kId,
       "图片尺寸无效"},
      {"unreferenced broken image", unreferenced_bad, kId, "invalid base64: missing padding at offset 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.bundle, c.id), c.message) << c.what;

  // Base64 without its padding: the decoder's text.
  std::string unpadded = png_base64({.pad_to = 1000});
  while (unpadded.back() == '=') unpadded.pop_back();
  ASSERT_NE(unpadded.size() % 4, 0u);
  EXPECT_EQ(check(with(valid_bundle(), "/images/assets~1a.png", unpadded)).rfind("invalid base64: missing padding", 0), 0u);
}

TEST(ValidateSkinBundle, SchemaErrorsAreAPointerASpaceAndTheValidatorsText) {
  struct Case {
    const char* what;
    Json bundle;
    std::string starts;  // the pointer and the space
    std::string contains;
  } cases[] = {
      {"no skin", Json::object(), " ", "type"},
      {"not an object", Json::array(), " ", "type"},
      {"an extra member", with(valid_bundle(), "/skin/version", 1), " ", "additional"},
      {"no cursor", with(valid_bundle(), "/skin/cursor", nullptr), " ", "cursor"},
      {"a bad asset pattern", with(valid_bundle(), "/skin/cursor/layers/0/asset", "assets/a.gif"), "/cursor/layers/0/asset ",
       "pattern"},
      {"an asset with a final line break", with(valid_bundle(), "/skin/cursor/layers/0/asset", "assets/a.png\n"),
       "/cursor/layers/0/asset ", "pattern"},
      {"a size with a fraction", with(valid_bundle(), "/skin/cursor/size", 32.5), "/cursor/size ", "type"},
      {"a size out of range", with(valid_bundle(), "/skin/cursor/size", 129), "/cursor/size ", "less than or equal"},
      {"a motion not listed", with(valid_bundle(), "/skin/cursor/layers/0/motion", "spin"), "/cursor/layers/0/motion ", "enum"},
      {"formatVersion 2", with(valid_bundle(), "/skin/formatVersion", 2), "/formatVersion ", "const"},
      {"a 65-character name", with(valid_bundle(), "/skin/name", std::string(65 * 3, '\0').replace(0, 195, [] {
         std::string s;
         for (int i = 0; i < 65; ++i) s += "皮";
         return s;
       }())),
       "/name ", "no more than 64"},
      {"a hotspot of three", with(valid_bundle(), "/skin/cursor/hotspot", {1, 2, 3}), "/cursor/hotspot ", "no more than 2"},
  };
  for (const auto& c : cases) {
    std::string got = check(c.bundle);
    EXPECT_EQ(got.rfind(c.starts, 0), 0u) << c.what << ": " << got;
    EXPECT_NE(got.find(c.contains), std::string::npos) << c.what << ": " << got;
  }

  // Lengths count code points; a number with a zero fraction is an integer; the bounds hold inclusive.
  std::string name64;
  for (int i = 0; i < 64; ++i) name64 += "皮";
  EXPECT_EQ(check(with(valid_bundle(), "/skin/name", name64)), "ok");
  EXPECT_EQ(check(with(valid_bundle(), "/skin/cursor/size", 32.0)), "ok");
  EXPECT_EQ(check(with(valid_bundle(), "/skin/formatVersion", 1.0)), "ok");
  EXPECT_EQ(check(with(valid_bundle(), "/skin/cursor/hotspot", {0, 48})), "ok");
  EXPECT_EQ(check(with(valid_bundle(), "/skin/cursor/layers/0/asset", "assets/A-b_9.svg")).rfind("图层素材不存在", 0), 0u);
}

TEST(ValidateSkinBundle, TheFirstFailureDecides) {
  // A schema violation beside a missing layer image: the schema's.
  Json both = with(with(valid_bundle(), "/skin/cursor/layers/0/asset", "assets/none.png"), "/skin/author", 7);
  EXPECT_EQ(check(both).rfind("/author ", 0), 0u) << check(both);
  // A bad id before everything.
  EXPECT_EQ(check(both, "x").rfind("invalid UUID", 0), 0u);
  // Images in byte-wise order of their names: "assets/A.png" comes before "assets/a.png".
  Json order = valid_bundle();
  order["images"]["assets/A.png"] = png_base64({64, 64});
  order["images"]["assets/a.png"] = 1;
  EXPECT_EQ(check(order), "图片尺寸无效");
  order["images"]["assets/A.png"] = png_base64();
  EXPECT_EQ(check(order), "图片无效");
  // Layers before references.
  Json layer_and_ref = with(with(valid_bundle(), "/skin/trail", {{"asset", "assets/t.png"}}),
                            "/skin/cursor/layers/0/asset", "assets/l.png");
  EXPECT_EQ(check(layer_and_ref), "图层素材不存在");
}

TEST(ValidateSkinBundle, KeyFrameOffsetsRunFromZeroToOneStrictlyUp) {
  struct Case {
    Json frames;
    const char* message;
  } cases[] = {
      {frames({0, 1}), "ok"},
      {frames({0, 0.5, 0.5, 1}), "关键帧时间无效"},
      {frames({0.1, 1}), "关键帧时间无效"},
      {frames({0, 0.9}), "关键帧时间无效"},
      {frames({0, 1.0}), "ok"},
      {frames({0.0, 0.25, 0.75, 1}), "ok"},
      {frames({0, 0.7, 0.3, 1}), "关键帧时间无效"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(with_action(c.frames)), c.message) << c.frames.dump();
  EXPECT_EQ(check(with_action(frames({0}))).rfind("/cursor/layers/0/actions/0/frames ", 0), 0u);  // the schema's 2–32
}

TEST(ValidateSkinBundle, ImageTextsOfExactlyTheLimitAreDecoded) {
  // 90,000 bytes of PNG are 120,000 bytes of base64: the whole check passes.
  std::string at_limit = png_base64({.pad_to = 90000});
  ASSERT_EQ(at_limit.size(), 120000u);
  EXPECT_EQ(check(with(valid_bundle(), "/images/assets~1a.png", at_limit)), "ok");
  std::string over = png_base64({.pad_to = 90001});
  EXPECT_EQ(check(with(valid_bundle(), "/images/assets~1a.png", over)), "图片过大");
  // Whatever the extension says, the image is a PNG.
  Json svg = with(valid_bundle(), "/skin/cursor/layers/0/asset", "assets/cursor.svg");
  svg["images"] = {{"assets/cursor.svg", png_base64()}};
  EXPECT_EQ(check(svg), "ok");
}

// Outside input as large as a reply may be: no stack overflow in the pattern, no list of every error.
TEST(ValidateSkinBundle, HugeDefinitionsAreAnsweredByTheirFirstError) {
  std::string asset = "assets/" + std::string(1000000, 'a') + ".png";
  Json bundle = with(valid_bundle(), "/skin/cursor/layers/0/asset", asset);
  EXPECT_EQ(check(bundle), "图层素材不存在");  // it matches; only the image is missing
  bundle["images"][asset] = png_base64();
  EXPECT_EQ(check(bundle), "ok");
  EXPECT_EQ(check(with(valid_bundle(), "/skin/cursor/layers/0/asset", std::string(1000000, 'a'))).rfind("/cursor/layers/0/asset ", 0),
            0u);

  Json many = Json::array();
  for (int i = 0; i < 200000; ++i) many.push_back(i < 5 ? Json{{"asset", "assets/a.png"}} : Json(1));
  EXPECT_EQ(check(with(valid_bundle(), "/skin/cursor/layers", many)).rfind("/cursor/layers/5 ", 0), 0u);
  Json members = valid_bundle();
  for (int i = 0; i < 100000; ++i) members["skin"]["cursor"]["x" + std::to_string(i)] = i;
  EXPECT_NE(check(members).find("'x0'"), std::string::npos) << check(members);
}

TEST(ValidateSkinBundle, ManyThreadsShareOneCompiledSchema) {
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { got[i] = check(i % 2 ? valid_bundle() : Json::object()); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i] == "ok", i % 2 == 1) << got[i];
  EXPECT_EQ(&skins::compile_skin_schema(), &skins::compile_skin_schema());
}

TEST(SkinSchema, ABrokenSchemaTextRefusesEveryBundle) {
  EXPECT_EQ(skins::compile_schema_text("{").error().message, "皮肤规范无效");
  EXPECT_EQ(skins::compile_schema_text(R"({"type": 5})").error().message, "无法加载皮肤规范");
  EXPECT_EQ(skins::compile_schema_text(R"({"pattern": "(("})").error().message, "无法加载皮肤规范");
  EXPECT_TRUE(skins::compile_schema_text(skins::SKIN_SCHEMA));
}

TEST(SkinSchema, JsonPointerTokensAreEscaped) {
  EXPECT_EQ(skins::json_pointer({}), "");
  EXPECT_EQ(skins::json_pointer({"cursor", "layers", "0"}), "/cursor/layers/0");
  EXPECT_EQ(skins::json_pointer({"a/b", "m~n", ""}), "/a~1b/m~0n/");
}

}  // namespace
}  // namespace wsp::test
