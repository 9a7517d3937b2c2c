// The skin agent and its sync pass against a scripted service on the loopback interface, with the app
// layer's tray and state refresh in place.
#include "skins/agent.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "app/startup.h"
#include "app/tray.h"
#include "skins/records.h"
#include "skins/store.h"
#include "support/core_fixture.h"
#include "support/png_fixtures.h"
#include "support/skin_service.h"

namespace wsp::test {
namespace {

// These are lower-case UUIDs. Tests build registry keys as "skin-" plus one of these, and build
// the service's fetch paths from them.
const std::string kA = "0a000000-0000-4000-8000-00000000000a";
const std::string kB = "0b000000-0000-4000-8000-00000000000b";
const std::string kC = "0c000000-0000-4000-8000-00000000000c";

// Hex SHA-256 of a body, made with libsodium and the code's own formatter. It is the digest the
// served list advertises unless a test gives one.
std::string sha256(const std::string& body) {
  std::array<std::uint8_t, 32> d{};
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(body.data()), body.size());
  return skins::format_digest_hex(d);
}

// Starts from a valid bundle and only replaces the skin's name. This lets each served skin be told
// apart in the tray menu and the state snapshot.
std::string bundle_body(const std::string& name) {
  Json b = valid_bundle();
  b["skin"]["name"] = name;
  return b.dump();
}

// Before each test, the shell is configured and the service URL points at the scripted server. A
// device id is created, a link file is written and a client is built, so a cycle can go straight
// to the list request.
class AgentTest : public CoreTest {
 protected:
  AgentTest() {
    configure_shell(app());  // the app layer's tray and state refresh
    app().config.skins_service = svc.base_url();
    // This device id is the Bearer credential that the tests expect on every request the agent
    // sends.
    device = *skins::load_or_create_skin_device_id(t.config());
    write_text(skins::skin_agent_path(t.config()), R"({"server":"x","token":"t"})");
    client = *skins::build_service_client();
  }

  // Lists these versions, each served with `body` (its digest unless one is given).
  struct Served {
    std::string id;
    std::uint64_t revision = 1;
    std::string body;
    std::optional<std::string> digest;
    std::uint64_t received = 0;
  };
  // Registers the list reply and one GET route per skin under its lower-cased id. Every receipt
  // POST answers 200. For example, an id "0A00…" is served at "/skins/v1/get/0a00…", which is how
  // the upper-case-id test gets its body.
  void serve(const std::vector<Served>& skins) {
    Json list = Json::array();
    for (const auto& s : skins) {
      // The override lets a test advertise a digest that differs from the body's real hash.
      std::string digest = s.digest ? *s.digest : sha256(s.body);
      list.push_back({{"id", s.id}, {"revision", s.revision}, {"digest", digest}, {"received", s.received}});
      std::string lower = s.id;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      svc.on("GET", "/skins/v1/get/" + lower, {200, s.body});
    }
    svc.on("GET", "/skins/v1/list", {200, list.dump()});
    svc.on("POST", "/skins/v1/received", {200, "ignored"});
  }

  void cycle() { skins::skin_agent_cycle(app(), *client); }
  // Collects the payload of each "wsp:skin_error" event, each of which is a JSON string, and
  // requires every one to be addressed to the settings window.
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& e : shell().events_named("wsp:skin_error")) {
      EXPECT_EQ(e.target, "settings");
      out.push_back(Json::parse(e.payload).get<std::string>());
    }
    return out;
  }
  // Collects the key from each "wsp:skin_updated" event and requires each one to be broadcast to
  // every window ("*").
  std::vector<std::string> updated() {
    std::vector<std::string> out;
    for (const auto& e : shell().events_named("wsp:skin_updated")) {
      EXPECT_EQ(e.target, "*");
      out.push_back(Json::parse(e.payload).get<std::string>());
    }
    return out;
  }
  // Looks the key up in a copy of the registry. It returns nullopt when the agent stored nothing
  // under that key.
  std::optional<skins::Entry> stored(const std::string& key) {
    auto reg = app().skins.copy();
    auto it = reg.find(key);
    if (it == reg.end()) return std::nullopt;
    return it->second;
  }
  std::filesystem::path file_of(const std::string& id) { return t.config() / "skins" / (id + ".json"); }

  SkinService svc;
  std::string device;
  std::shared_ptr<skins::ServiceClient> client;
};

TEST_F(AgentTest, WithoutTheLinkFileNothingIsAskedAndTheLoopStartsOnceItAppears) {
  std::filesystem::remove(skins::skin_agent_path(t.config()));
  serve({});
  std::vector<std::chrono::milliseconds> slept;
  int rounds = 0;
  // The callback receives each requested delay. Returning false ends the loop, so the loop runs
  // three rounds, and the link file is written during the second.
  skins::skin_agent_poll_loop(t.app, *client, [&](std::chrono::milliseconds d) {
    slept.push_back(d);
    if (++rounds == 2) write_text(skins::skin_agent_path(t.config()), "whatever it holds");
    return rounds < 3;
  });
  EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(5000)));
  // Two cycles without the file, one with it.
  auto seen = svc.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/skins/v1/list");
  // Even the first request carries the device id as its credential.
  EXPECT_EQ(seen[0].authorization, "Bearer " + device);
  EXPECT_TRUE(shell().events().empty());
}

TEST_F(AgentTest, ANewSkinIsStoredRegisteredAnnouncedListedAndAcknowledged) {
  std::string body = bundle_body("Fresh");
  serve({{kA, 3, body}});
  cycle();
  EXPECT_TRUE(errors().empty()) << errors()[0];

  // The registry key is "skin-" followed by the lower-case id.
  auto e = stored("skin-" + kA);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->version.revision, 3u);
  EXPECT_EQ(e->version.digest, sha256(body));
  EXPECT_EQ(e->bundle, Json::parse(body));
  // Both the file mode and the parsed file contents are checked against the served bundle.
  EXPECT_EQ(file_mode(file_of(kA)), 0600u);
  EXPECT_EQ(skins::read_skin_file(read_text(file_of(kA)))->bundle, Json::parse(body));
  EXPECT_EQ(updated(), std::vector<std::string>{"skin-" + kA});

  // The tray lists it after the built-in packs, the state snapshot among the skins.
  auto menu = shell().tray_menu("main");
  ASSERT_TRUE(menu);
  EXPECT_TRUE(std::any_of(menu->begin(), menu->end(), [](const MenuItem& i) { return i.id == "pack:skin-" + kA && i.text == "Fresh"; }));
  EXPECT_EQ(last_state()["skins"], Json::array({Json::array({"skin-" + kA, "Fresh"})}));

  // The receipt carries the listed version as it was listed.
  auto seen = svc.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].path, "/skins/v1/get/" + kA);
  EXPECT_EQ(seen[2].path, "/skins/v1/received");
  EXPECT_EQ(seen[2].content_type, "application/json");
  // The listed `received` value (0) is sent back unchanged, not replaced by the revision just
  // stored.
  EXPECT_EQ(seen[2].body, skins::version_text({kA, 3, sha256(body), 0}));
  for (const auto& s : seen) EXPECT_EQ(s.authorization, "Bearer " + device) << s.path;
}

TEST_F(AgentTest, APassRefreshesTheTrayAndStateForBatchesOfStoredSkinsNotForEach) {
  auto snapshot_sizes = [&] {
    std::vector<std::size_t> out;
    for (const auto& e : shell().events_named("wsp:state")) out.push_back(Json::parse(e.payload)["skins"].size());
    return out;
  };
  std::vector<Served> seven;
  for (int i = 1; i <= 7; ++i) {
    // This gives seven ids "0d000001-…-000000000001" through "0d000007-…-000000000007", each
    // listed at revision 1 with `received` 1.
    seven.push_back({"0d00000" + std::to_string(i) + "-0000-4000-8000-00000000000" + std::to_string(i), 1,
                     bundle_body("S" + std::to_string(i)), std::nullopt, 1});
  }
  // Into an empty registry: after the first, then whenever as many more were stored as the last
  // refresh listed, and at the end; every skin is still announced on its own.
  serve(seven);
  cycle();
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(updated().size(), 7u);
  // Worked sequence: the first refresh lists 1 skin. The next comes after 1 more is stored (2),
  // then after 2 more (4). The next would be at 8, so the pass ends with a final refresh at 7.
  EXPECT_EQ(snapshot_sizes(), (std::vector<std::size_t>{1, 2, 4, 7}));
  auto menu = shell().tray_menu("main");
  ASSERT_TRUE(menu);
  EXPECT_EQ(std::count_if(menu->begin(), menu->end(), [](const MenuItem& i) { return i.id.rfind("pack:skin-", 0) == 0; }), 7);

  // All seven again in new revisions: one refresh; a pass that stores nothing refreshes nothing.
  for (auto& s : seven) s.revision = 2, s.received = 2;
  shell().clear_events();
  serve(seven);
  cycle();
  EXPECT_EQ(updated().size(), 7u);
  EXPECT_EQ(snapshot_sizes(), std::vector<std::size_t>{7});
  shell().clear_events();
  cycle();
  // The third cycle finds every listed revision already stored, so it emits no snapshot,
  // announcement or error.
  EXPECT_TRUE(shell().events().empty());
}

TEST_F(AgentTest, AnUnchangedSkinIsNotFetchedAgainAndReceiptsFollowTheList) {
  std::string body = bundle_body("Same");
  serve({{kA, 3, body}});
  cycle();
  shell().clear_events();
  svc.clear_requests();

  // Listed again, still unacknowledged: only the list and the receipt.
  cycle();
  EXPECT_EQ(svc.count("GET", "/skins/v1/get/" + kA), 0u);
  // `received` 0 is below revision 3, so the receipt is sent again without fetching the body.
  EXPECT_EQ(svc.count("POST", "/skins/v1/received"), 1u);
  EXPECT_TRUE(updated().empty());

  // Acknowledged: the list alone.
  svc.clear_requests();
  // With `received` equal to the revision, the cycle asks for the list and nothing else.
  serve({{kA, 3, body, std::nullopt, 3}});
  cycle();
  EXPECT_EQ(svc.requests().size(), 1u);

  // The same revision under another digest is fetched again.
  std::string changed = bundle_body("Changed");
  // The stored revision matches, but the listed digest does not, so the body is fetched and
  // replaces the old bundle.
  serve({{kA, 3, changed, std::nullopt, 3}});
  cycle();
  EXPECT_EQ(svc.count("GET", "/skins/v1/get/" + kA), 1u);
  EXPECT_EQ(stored("skin-" + kA)->bundle["skin"]["name"], "Changed");
  EXPECT_TRUE(errors().empty());
}

TEST_F(AgentTest, ADigestInUpperCaseNeverMatches) {
  std::string body = bundle_body("X");
  std::string upper = sha256(body);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The upper-case digest never equals the lower-case hex computed from the body. The entry fails
  // the same way on each cycle and is never stored.
  serve({{kA, 1, body, upper}});
  cycle();
  cycle();
  EXPECT_EQ(errors(), std::vector<std::string>(2, kA + " 皮肤版本已变化或内容校验失败"));
  EXPECT_FALSE(stored("skin-" + kA));
}

TEST_F(AgentTest, ABodyOfExactlyTheLimitIsTakenAndOneByteMoreIsNot) {
  std::string body = bundle_body("Big");
  // The padding brings the body up to kMaxBundleBytes exactly. kB's body is one byte over that
  // limit.
  body.append(skins::kMaxBundleBytes - body.size(), ' ');  // white space after the value is JSON
  ASSERT_EQ(body.size(), 1400000u);
  serve({{kA, 1, body, std::nullopt, 1}, {kB, 1, body + " ", std::nullopt, 1}});
  cycle();
  EXPECT_TRUE(stored("skin-" + kA));
  EXPECT_FALSE(stored("skin-" + kB));
  EXPECT_EQ(errors(), std::vector<std::string>{kB + " 作品过大"});
}

TEST_F(AgentTest, EntriesFailOneByOneAndTheirTextsAreJoinedInListOrder) {
  serve({{kA, 1, bundle_body("A"), std::nullopt, 1},
         {kB, 1, R"({"skin":{}})", std::nullopt, 1},
         {kC, 1, bundle_body("C"), std::nullopt, 1}});
  // Only kB's entry fails, because its bundle lacks the required fields; the others are still
  // stored and announced in list order.
  cycle();
  EXPECT_TRUE(stored("skin-" + kA));
  EXPECT_TRUE(stored("skin-" + kC));
  EXPECT_FALSE(stored("skin-" + kB));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].rfind(kB + " ", 0), 0u) << errors()[0];
  EXPECT_EQ(errors()[0].find('\n'), std::string::npos);
  EXPECT_EQ(updated(), (std::vector<std::string>{"skin-" + kA, "skin-" + kC}));

  shell().clear_events();
  // "not-a-uuid" is 10 characters long, so it fails at UUID parsing before anything is fetched. kB
  // fails at JSON parsing. The two texts arrive in one event, joined by a newline.
  serve({{"not-a-uuid", 1, "{}"}, {kB, 1, "not json", std::nullopt, 1}});
  cycle();
  ASSERT_EQ(errors().size(), 1u);
  auto lines = errors()[0];
  auto nl = lines.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(lines.substr(0, nl), "not-a-uuid invalid UUID: expected 32, 36, 38 or 45 characters, found 10");
  EXPECT_EQ(lines.substr(nl + 1).rfind(kB + " parse error", 0), 0u) << lines;
}

TEST_F(AgentTest, AFailedNewRevisionLeavesTheOldOneAndADroppedSkinStays) {
  serve({{kA, 1, bundle_body("Old"), std::nullopt, 1}});
  cycle();
  serve({{kA, 2, R"({"skin":{"name":5}})", std::nullopt, 1}});
  // Revision 2 is never stored, so every cycle fetches it again and reports the same error.
  cycle();
  cycle();
  EXPECT_EQ(errors().size(), 2u);  // again every cycle
  EXPECT_EQ(stored("skin-" + kA)->version.revision, 1u);
  EXPECT_EQ(skins::read_skin_file(read_text(file_of(kA)))->version.revision, 1u);

  shell().clear_events();
  // A skin missing from the list is neither removed from the registry nor deleted from disk.
  serve({});
  cycle();
  EXPECT_TRUE(shell().events().empty());  // an empty list is a quiet success
  EXPECT_TRUE(stored("skin-" + kA));
  EXPECT_TRUE(std::filesystem::exists(file_of(kA)));
}

TEST_F(AgentTest, AnUpperCaseIdIsStoredUnderItsLowerCaseFormAndKeepsItsTextAndItsKeyAfterARestart) {
  std::string upper = "0A000000-0000-4000-8000-00000000000A";
  serve({{upper, 1, bundle_body("U"), std::nullopt, 0}});
  cycle();
  auto e = stored("skin-" + kA);
  ASSERT_TRUE(e);
  // The stored version keeps the id exactly as listed. Only the key and the file name use the
  // lower-case form.
  EXPECT_EQ(e->version.id, upper);
  EXPECT_TRUE(std::filesystem::exists(file_of(kA)));
  EXPECT_NE(svc.requests().back().body.find(upper), std::string::npos);  // the receipt as listed

  // The next start finds the stored skin under the same key, so the agent has nothing to fetch and the
  // skin is listed once.
  ASSERT_TRUE(skins::load_installed_skins(app()));
  svc.clear_requests();
  shell().clear_events();
  cycle();
  EXPECT_EQ(svc.count("GET", "/skins/v1/get/" + kA), 0u);
  EXPECT_TRUE(updated().empty());
  emit_state_snapshot(app());
  EXPECT_EQ(last_state()["skins"], Json::array({Json::array({"skin-" + kA, "U"})}));
}

TEST_F(AgentTest, AFailedReceiptIsAnEntryErrorThoughTheSkinIsStored) {
  serve({{kA, 2, bundle_body("R"), std::nullopt, 1}});
  svc.on("POST", "/skins/v1/received", {500, "down"});
  cycle();
  // The skin is stored before the receipt is posted, so a failed receipt leaves it in place and
  // produces an error prefixed with the id.
  EXPECT_TRUE(stored("skin-" + kA));
  EXPECT_EQ(errors(), std::vector<std::string>{kA + " HTTP status server error (500) for url (" + svc.base_url() +
                                                "/skins/v1/received)"});
}

TEST_F(AgentTest, AFailedListOrDeviceFileIsTheCyclesOneText) {
  struct Case {
    const char* what;
    SkinService::Reply list;
    std::string says;
  } cases[] = {
      {"a failing status", {503, "[]"}, "HTTP status server error (503) for url (" + svc.base_url() + "/skins/v1/list)"},
      {"not an array", {200, R"({"skins":[]})"}, "error decoding response body: invalid type: map"},
      {"not versions", {200, R"([{"id":"x"}])"}, "error decoding response body: missing field `revision`"},
  };
  for (const auto& c : cases) {
    shell().clear_events();
    svc.on("GET", "/skins/v1/list", c.list);
    cycle();
    ASSERT_EQ(errors().size(), 1u) << c.what;
    EXPECT_EQ(errors()[0].rfind(c.says, 0), 0u) << c.what << ": " << errors()[0];
  }
  shell().clear_events();
  svc.clear_requests();
  // Without the device file, the cycle reports the OS error, sends nothing and does not recreate
  // the file.
  std::filesystem::remove(skins::skin_device_path(t.config()));
  cycle();
  EXPECT_EQ(errors(), std::vector<std::string>{"No such file or directory (os error 2)"});
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(skins::skin_device_path(t.config())));  // not made here
}

TEST(SkinDigest, WrittenAsLowerCaseHexMostSignificantByteFirst) {
  std::array<std::uint8_t, 32> d{};
  d[0] = 0xAB;
  d[31] = 0x0F;
  // Byte 0 becomes the first two characters and byte 31 the last two. Each byte is padded to two
  // lower-case digits.
  EXPECT_EQ(skins::format_digest_hex(d), "ab" + std::string(60, '0') + "0f");
  // SHA-256 of "abc".
  std::string abc = "abc";
  // This compares against libsodium's SHA-256 of "abc" to confirm the full formatting of a real
  // digest.
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(abc.data()), abc.size());
  EXPECT_EQ(skins::format_digest_hex(d), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace wsp::test
