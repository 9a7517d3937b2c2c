#pragma once
// The skins web service: this computer's device id, the HTTP client every request goes through
// (15 s per request, no redirects, the system's trust store, a bearer credential), the replies read
// from bytes, and linking by invitation (skin_invite).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "core/app.h"

namespace wsp::skins {

inline constexpr std::chrono::milliseconds kRequestTimeout{15000};
// Replies other than a skin's bundle have no business being this large.
inline constexpr std::size_t kMaxReplyBytes = 8u * 1024u * 1024u;

struct HttpReply {
  long status = 0;
  std::string body;
};

struct HttpRequest {
  enum class Method { Get, Post } method = Method::Get;
  std::string url;
  std::string credential;               // sent as "Authorization: Bearer <credential>"
  std::optional<std::string> json_body;  // a POST without one sends no body
  std::size_t max_body = kMaxReplyBytes;
  std::string too_large;  // the failure when the body passes max_body; empty: the client's own text
};

// One easy handle, reused for its connections; requests are taken one at a time.
class ServiceClient {
 public:
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  // A reply with a status outside 400–599, body read whole. Failures (kind Network) carry the client's
  // text: transport, time-out, a status from 400 to 599; a body past `max_body` fails with `too_large`
  // (kind InvalidData) as soon as a piece would pass it.
  Result<HttpReply> send(const HttpRequest& request);

  struct Handle;
  explicit ServiceClient(std::unique_ptr<Handle> h);

 private:
  std::mutex m_;
  std::unique_ptr<Handle> h_;
};

// The service's base URL, from the settings, without a trailing "/".
std::string service_base_url(const App& app);

// libcurl is opened by the client's first request, which fails (kind Unavailable) without it: the skin
// agent's client is made at launch.
Result<std::shared_ptr<ServiceClient>> build_service_client();

// The connect reply's `token`, the invite reply's `code`: a JSON string member of an object (the empty
// one included); a body that is not JSON fails with the client's text for an undecodable body.
Result<std::string> read_connect_reply(std::string_view body);
Result<std::string> read_invite_reply(std::string_view body);

std::filesystem::path skin_device_path(const std::filesystem::path& config_dir);
std::filesystem::path skin_agent_path(const std::filesystem::path& config_dir);

// skin-device.json as a JSON string (no creation); its texts never quote the file.
Result<std::string> read_skin_device_id(const std::filesystem::path& config_dir);
// Reads the id, or makes one (two random version-4 UUIDs, 72 characters) and saves it when the file
// is missing. The id is a secret: it is never shown or logged.
Result<std::string> load_or_create_skin_device_id(const std::filesystem::path& config_dir);

// The command skin_invite: links this computer and answers the invitation code. Runs on a task.
Result<std::string> skin_invite(App& app, const std::string& window_label);

}  // namespace wsp::skins
