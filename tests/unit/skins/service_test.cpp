// The service client and skin_invite against a real HTTP server on the loopback interface.
#include "skins/service.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/commands.h"
#include "support/skin_service.h"
#include "support/test_app.h"

namespace wsp::test {
namespace {

// svc is declared before t, so it is built first, and its base URL is available when the
// constructor sets the service address.
class InviteTest : public ::testing::Test {
 protected:
  InviteTest() { t.app->config.skins_service = svc.base_url() + "/"; }  // a trailing "/" is dropped

  // The device file holds a JSON string. The first test expects it to be 72 characters long.
  std::string device() { return Json::parse(read_text(skins::skin_device_path(t.config()))).get<std::string>(); }
  std::filesystem::path agent_file() { return skins::skin_agent_path(t.config()); }
  Result<std::string> invite(const std::string& from = "settings") { return skins::skin_invite(*t.app, from); }

  SkinService svc;
  TestApp t;
};

TEST_F(InviteTest, ConnectsStoresTheLinkAndAnswersTheCode) {
  svc.on("POST", "/skins/v1/connect", {200, R"({"token":"","other":1})"});
  svc.on("POST", "/skins/v1/invite", {200, R"({"code":"K7-42"})"});
  // With the umask cleared, the 0600 mode checked below must be set explicitly rather than
  // inherited from the umask.
  ScopedUmask wide(0);
  auto code = invite();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, "K7-42");

  // The empty token is a token; the link file is compact, in its order, private.
  EXPECT_EQ(read_text(agent_file()), R"({"server":")" + svc.base_url() + R"(","token":""})");
  EXPECT_EQ(file_mode(agent_file()), 0600u);
  EXPECT_EQ(device().size(), 72u);

  auto seen = svc.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].path, i == 0 ? "/skins/v1/connect" : "/skins/v1/invite");
    EXPECT_EQ(seen[i].authorization, "Bearer " + device());
    // Both POSTs are sent with an empty body and no Content-Type header.
    EXPECT_EQ(seen[i].body, "");
    EXPECT_FALSE(seen[i].has_content_type) << seen[i].content_type;
  }
}

TEST_F(InviteTest, OnlyTheSettingsWindowMayLinkAndNothingHappensForOthers) {
  for (const char* from : {"overlay", "overlay-1", "", "Settings"}) {
    // Only the exact caller "settings" may link. Case, prefixes and an empty name are all refused
    // before any request is made or the config directory is created.
    EXPECT_EQ(invite(from).error().message, "请从设置页面连接") << from;
  }
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(t.config()));
}

TEST_F(InviteTest, TheReplysRulesDecideTheMessageAndWhatStays) {
  struct Case {
    const char* what;
    SkinService::Reply connect;
    SkinService::Reply invite;
    std::string says;
    // The link file is written only once connect returns an object with a string token. Invite
    // failures come after that, so the file stays.
    bool linked;  // skin-agent.json written
  } cases[] = {
      {"a token that is a number", {200, R"({"token":5})"}, {}, "创作凭证无效", false},
      {"a reply that is an array", {200, R"(["token"])"}, {}, "创作凭证无效", false},
      {"a reply that is not JSON", {200, "<html>"}, {}, "error decoding response body: parse error", false},
      {"refused", {401, R"({"token":"t"})"}, {},
       "HTTP status client error (401) for url (" + svc.base_url() + "/skins/v1/connect)", false},
      // A redirect is not followed: its own body is the reply.
      {"a redirect", {302, "moved", "text/plain", {{"Location", "/skins/v1/elsewhere"}}}, {},
       "error decoding response body", false},
      {"an invite that fails", {200, R"({"token":"t"})"}, {500, "{}"},
       "HTTP status server error (500) for url (" + svc.base_url() + "/skins/v1/invite)", true},
      {"an invite without code", {200, R"({"token":"t"})"}, {200, R"({"code":7})"}, "未取得制作码", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(agent_file());
    svc.on("POST", "/skins/v1/connect", c.connect);
    svc.on("POST", "/skins/v1/invite", c.invite);
    auto code = invite();
    ASSERT_FALSE(code) << c.what;
    EXPECT_EQ(code.error().message.rfind(c.says, 0), 0u) << c.what << ": " << code.error().message;
    EXPECT_EQ(std::filesystem::exists(agent_file()), c.linked) << c.what;
  }
  // The redirect's Location target is never requested, by either method.
  EXPECT_EQ(svc.count("GET", "/skins/v1/elsewhere") + svc.count("POST", "/skins/v1/elsewhere"), 0u);
  // No text carries the credential.
  EXPECT_EQ(svc.requests().front().authorization, "Bearer " + device());
}

TEST_F(InviteTest, ADeviceFileThatCannotBeReadStopsBeforeAnyRequest) {
  // With a directory at the device path, reading it fails with the OS text, and no request is
  // made.
  std::filesystem::create_directories(skins::skin_device_path(t.config()));
  EXPECT_EQ(invite().error().message, "Is a directory (os error 21)");
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(InviteTest, ACredentialThatWouldBreakItsHeaderIsNeverSent) {
  // The file decodes to a credential containing CR LF. It is refused as a header value before
  // sending, and the credential does not appear in the error text.
  write_text(skins::skin_device_path(t.config()), "\"abc\\r\\nX-Injected: 1\"");
  auto code = invite();
  ASSERT_FALSE(code);
  EXPECT_NE(code.error().message.find("not a header value"), std::string::npos) << code.error().message;
  EXPECT_EQ(code.error().message.find("abc"), std::string::npos);
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(InviteTest, TheCommandIsAnsweredFromATask) {
  svc.on("POST", "/skins/v1/connect", {200, R"({"token":"t"})"});
  svc.on("POST", "/skins/v1/invite", {200, R"({"code":"C"})"});
  auto answers = std::make_shared<std::vector<std::pair<bool, Json>>>();
  CommandRequest req{"skin_invite", Json::object(), "settings",
                     Responder([answers](bool ok, Json v) { answers->push_back({ok, std::move(v)}); })};
  // Dispatch returns straight away, and nothing is sent until the shell runs its queued tasks. The
  // responder is then called once with (true, code).
  ASSERT_TRUE(dispatch_ipc_command(*t.app, req));
  EXPECT_TRUE(svc.requests().empty()) << "the dispatcher did the work itself";
  t.shell.run_tasks();
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_EQ((*answers)[0], std::make_pair(true, Json("C")));
}

// A reply that never comes: the request gives up after 15 seconds with the client's time-out text.
TEST(ServiceClient, ARequestEndsAfterFifteenSeconds) {
  SkinService svc;
  svc.on("GET", "/skins/v1/list", {.hang = true});
  auto client = skins::build_service_client();
  ASSERT_TRUE(client);
  skins::HttpRequest req;
  req.url = svc.base_url() + "/skins/v1/list";
  req.credential = "c";
  auto start = std::chrono::steady_clock::now();
  auto reply = (*client)->send(req);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::Network);
  EXPECT_NE(reply.error().message.find("timed out"), std::string::npos) << reply.error().message;
  // The bounds allow for scheduling jitter around the 15-second time-out, while still catching a
  // time-out that was never applied.
  EXPECT_GE(took, std::chrono::milliseconds(14900));
  EXPECT_LT(took, std::chrono::seconds(30));
}

TEST(ServiceClient, TransportFailuresAndTheBodyLimitHaveTheirTexts) {
  auto client = skins::build_service_client();
  ASSERT_TRUE(client);
  skins::HttpRequest req;
  req.url = "http://127.0.0.1:1/skins/v1/list";  // nothing listens there
  auto reply = (*client)->send(req);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ErrorKind::Network);
  // Connection refused is a Network error, whose text starts with the URL and goes on to the
  // transport's reason.
  EXPECT_EQ(reply.error().message.rfind("error sending request for url (http://127.0.0.1:1/skins/v1/list): ", 0), 0u)
      << reply.error().message;

  req.url = "file:///etc/passwd";
  // A file: URL is refused rather than read.
  EXPECT_FALSE((*client)->send(req));

  SkinService svc;
  svc.on("GET", "/big", {200, std::string(10000, 'x')});
  req.url = svc.base_url() + "/big";
  req.max_body = 9999;
  req.too_large = "too large";
  reply = (*client)->send(req);
  ASSERT_FALSE(reply);
  // A 10000-byte body over a 9999-byte limit fails as InvalidData with the request's own too_large
  // text. A body exactly at the limit is returned whole.
  EXPECT_EQ(reply.error().message, "too large");
  EXPECT_EQ(reply.error().kind, ErrorKind::InvalidData);
  req.max_body = 10000;
  EXPECT_EQ((*client)->send(req)->body.size(), 10000u);
}

}  // namespace
}  // namespace wsp::test
