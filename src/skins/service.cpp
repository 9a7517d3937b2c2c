/*
 * Sends the skins service's requests through one reusable libcurl easy handle, reads their
 * replies, and keeps this computer's device id in the configuration directory. ServiceClient::send
 * loads libcurl on first use, resets the handle, builds the bearer header and collects the body
 * through on_body into a Receive bounded by max_body. It then turns an error status, an oversize
 * body and a transport error into failures, in that order. post_and_read joins send with a reply
 * reader. skin_invite uses it twice: once for a token it saves to skin-agent.json, then for the
 * invitation code. Each client's mutex lets only one request through at a time.
 */
#include "skins/service.h"

#include <sys/stat.h>

#include <cstring>

#include "base/atomic_save.h"
#include "base/curl_library.h"
#include "base/file_read.h"
#include "base/json_read.h"
#include "base/uuid.h"

namespace wsp::skins {

namespace {

// Upper bound passed to read_regular_file for skin-device.json; 64 KiB is far above a saved id.
constexpr std::size_t kMaxDeviceFile = 64 * 1024;

// Owns a libcurl header list and frees it when the scope ends, so every early return in send
// releases it. add keeps the old list when append fails: append then returns null, and the list
// built so far must still be freed.
struct Slist {
  const CurlLibrary& http;
  curl_slist* list = nullptr;
  ~Slist() { http.slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = http.slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

// What the body callback sees of one request.
struct Receive {
  const CurlLibrary* http = nullptr;
  CURL* curl = nullptr;
  // Zero is only a default; send copies the request's limit in before the transfer.
  std::size_t max_body = 0;
  std::string body;
  // Set by on_body when it stops the transfer. send reads these flags after perform to pick the
  // failure, because libcurl itself then reports only a write error.
  bool too_large = false;
  bool error_status = false;
};

long status_of(const CurlLibrary& http, CURL* curl) {
  long status = 0;
  http.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool is_error_status(long status) { return status >= 400 && status <= 599; }

// Write callback: returning fewer bytes than given makes libcurl abort with a write error. The
// status is looked up on each piece, so an error reply stops at its first body piece.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<Receive*>(user);
  std::size_t n = size * count;
  // A failed status is the answer, whatever its body holds.
  if (is_error_status(status_of(*r->http, r->curl))) {
    r->error_status = true;
    return 0;
  }
  // Checked before appending, so the body never exceeds max_body. With max_body 10, a first piece
  // of 6 is kept and a second of 6 stops the transfer (12 > 10); an exact fit is still taken.
  if (r->body.size() + n > r->max_body) {
    r->too_large = true;
    return 0;
  }
  r->body.append(data, n);
  return n;
}

// The bearer credential goes into a header line: nothing that could end the line or the header.
bool header_safe(std::string_view s) {
  // Rejects CR, LF, the other control bytes and DEL. Tab and every byte from 0x80 up pass;
  // unsigned char keeps high bytes from reading as negative.
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Only called for statuses 400–599, so below 500 means a 4xx: 404 gives "HTTP status client error
// (404) for url (…)".
std::string status_text(long status, const std::string& url) {
  const char* kind = status < 500 ? "client error" : "server error";
  return "HTTP status " + std::string(kind) + " (" + std::to_string(status) + ") for url (" + url + ")";
}

Unexpected decode_failure(const std::string& why) {
  return fail("error decoding response body: " + why, ErrorKind::InvalidData);
}

// Three outcomes. Undecodable text fails with the decode prefix. A non-object, or an object
// without that member as a string, fails with `missing`; {"token": 5} fails this way. Otherwise
// the member's text is returned.
Result<std::string> string_member(std::string_view body, const char* name, const char* missing) {
  auto v = read_json(body);
  if (!v) return decode_failure(v.error().message);
  if (!v->is_object()) return fail(missing, ErrorKind::InvalidData);
  auto it = v->find(name);
  if (it == v->end() || !it->is_string()) return fail(missing, ErrorKind::InvalidData);
  return it->get<std::string>();
}

// The reader's text without what it last read: that would quote the secret.
std::string without_quote(std::string text) {
  // Cuts from the marker to the end; text without the marker comes back whole.
  auto at = text.find("; last read: ");
  if (at != std::string::npos) text.resize(at);
  return text;
}

// POST without body; the reply's body goes to `read` (a reader of this file's replies).
Result<std::string> post_and_read(ServiceClient& client, const std::string& url, const std::string& credential,
                                  Result<std::string> (*read)(std::string_view)) {
  // Every other request field keeps its default: no JSON body, kMaxReplyBytes, and the client's
  // own oversize text. A send failure passes through unchanged.
  HttpRequest req;
  req.method = HttpRequest::Method::Post;
  req.url = url;
  req.credential = credential;
  auto reply = client.send(req);
  if (!reply) return fail(reply.error());
  return read(reply->body);
}

}  // namespace

// Filled lazily by send. The destructor frees the easy handle only when send made one; a client
// that never sent holds null.
struct ServiceClient::Handle {
  const CurlLibrary* http = nullptr;
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) http->easy_cleanup(curl);
  }
};

ServiceClient::ServiceClient(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
ServiceClient::~ServiceClient() = default;

// Makes no easy handle and loads nothing; libcurl is opened only by the first send.
Result<std::shared_ptr<ServiceClient>> build_service_client() {
  return std::make_shared<ServiceClient>(std::make_unique<ServiceClient::Handle>());
}

Result<HttpReply> ServiceClient::send(const HttpRequest& request) {
  // Held for the whole request, because the handle, its options and the Receive it points to serve
  // one transfer at a time.
  std::lock_guard<std::mutex> lock(m_);
  // First request: load libcurl and make the handle. A failure leaves curl null, so a later send
  // tries again.
  if (!h_->curl) {
    const auto& loaded = curl_library();
    if (!loaded) return fail(loaded.error());
    h_->http = *loaded;
    h_->curl = h_->http->easy_init();
    if (!h_->curl) return fail("HTTP client unavailable: cannot make a handle", ErrorKind::Unavailable);
  }
  const CurlLibrary& http = *h_->http;
  CURL* curl = h_->curl;
  // Clears every option of the previous request while keeping its connections.
  http.easy_reset(curl);

  // Checked before any header is built; the message names the URL, never the credential.
  if (!header_safe(request.credential)) {
    return fail("error building request for url (" + request.url + "): the credential is not a header value",
                ErrorKind::InvalidData);
  }
  Slist headers{http};
  bool built = headers.add("Authorization: Bearer " + request.credential);
  if (request.method == HttpRequest::Method::Post) {
    // libcurl would name a form body; a POST without body names none.
    built = built && headers.add(request.json_body ? "Content-Type: application/json" : "Content-Type:");
  }
  // built stays false once one append fails, and && skips the appends after it.
  if (!built) return fail("error building request for url (" + request.url + ")", ErrorKind::Failed);

  // Lives on this stack frame and WRITEDATA points at it; easy_perform finishes the whole transfer
  // before send goes on.
  Receive r;
  r.http = &http;
  r.curl = curl;
  r.max_body = request.max_body;
  // Zeroed so an empty first byte means libcurl wrote no message into it.
  char errbuf[CURL_ERROR_SIZE] = {};
  http.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  http.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed; a 3xx comes back as a reply.
  http.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  http.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kRequestTimeout.count()));
  // Keeps libcurl's time-outs from relying on signals.
  http.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The peer's certificate and its host name are both verified.
  http.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  http.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  http.easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  http.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  http.easy_setopt(curl, CURLOPT_WRITEDATA, &r);
  http.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  if (request.method == HttpRequest::Method::Post) {
    // A POST without json_body sends a zero-length body. The size is set before COPYPOSTFIELDS so
    // the copy takes exactly that many bytes, and since libcurl copies the text, the temporary
    // need not outlive the call.
    const std::string& body = request.json_body ? *request.json_body : std::string();
    http.easy_setopt(curl, CURLOPT_POST, 1L);
    http.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    http.easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    http.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  CURLcode rc = http.easy_perform(curl);
  // The handle keeps nothing of this request but its connections.
  http.easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  long status = status_of(http, curl);
  // An error status wins over every other outcome. r.error_status covers a reply whose body
  // on_body refused, where rc is a write error; the second test covers an empty body, where
  // on_body never ran.
  if (r.error_status || (rc == CURLE_OK && is_error_status(status))) {
    return fail(status_text(status, request.url), ErrorKind::Network);
  }
  // Checked before the transport test, because on_body's refusal also makes rc a write error.
  if (r.too_large) {
    if (!request.too_large.empty()) return fail(request.too_large, ErrorKind::InvalidData);
    return decode_failure("reply larger than " + std::to_string(request.max_body) + " bytes");
  }
  if (rc != CURLE_OK) {
    // libcurl's buffer text is preferred; trailing CR and LF are trimmed so the message stays on
    // one line.
    std::string detail = errbuf[0] ? errbuf : http.easy_strerror(rc);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    return fail("error sending request for url (" + request.url + "): " + detail, ErrorKind::Network);
  }
  // Statuses below 400 or above 599, 3xx included, arrive here as replies.
  return HttpReply{status, std::move(r.body)};
}

std::string service_base_url(const App& app) {
  std::string base = app.config.skins_service;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Result<std::string> read_connect_reply(std::string_view body) { return string_member(body, "token", "创作凭证无效"); }
Result<std::string> read_invite_reply(std::string_view body) { return string_member(body, "code", "未取得制作码"); }

std::filesystem::path skin_device_path(const std::filesystem::path& config_dir) { return config_dir / "skin-device.json"; }
std::filesystem::path skin_agent_path(const std::filesystem::path& config_dir) { return config_dir / "skin-agent.json"; }

// A read failure, a missing file included, keeps its own kind; load_or_create_skin_device_id
// relies on it to spot NotFound. A JSON error drops the reader's quote of the text, and any
// non-string fails by naming the type found.
Result<std::string> read_skin_device_id(const std::filesystem::path& config_dir) {
  auto text = read_regular_file(skin_device_path(config_dir), kMaxDeviceFile);
  if (!text) return fail(text.error());
  auto v = read_json(*text);
  if (!v) return fail(without_quote(v.error().message), ErrorKind::InvalidData);
  if (!v->is_string()) return fail(std::string("invalid type: ") + v->type_name() + ", expected a string", ErrorKind::InvalidData);
  return v->get<std::string>();
}

Result<std::string> load_or_create_skin_device_id(const std::filesystem::path& config_dir) {
  auto id = read_skin_device_id(config_dir);
  // Every outcome but a missing file returns as is, so a present but broken file is never
  // overwritten.
  if (id || id.error().kind != ErrorKind::NotFound) return id;
  // Two UUID texts joined without a separator: 36 + 36 = 72 characters.
  std::string fresh = uuid_text(new_uuid_v4()) + uuid_text(new_uuid_v4());
  // Saved before it is returned, so no caller uses an id the disk lacks.
  if (auto st = write_json_atomic(skin_device_path(config_dir), Json(fresh)); !st) return fail(st.error());
  return fresh;
}

// Only the settings window may ask. The steps are: the device id, a POST to /connect with the id
// as bearer, saving the server and token for the skin agent, then a POST to /invite whose code is
// returned. Each failure returns at once; one after the save leaves skin-agent.json written.
Result<std::string> skin_invite(App& app, const std::string& window_label) {
  if (window_label != "settings") return fail("请从设置页面连接", ErrorKind::Refused);
  auto dir = app_config_dir(app);
  if (!dir) return fail(dir.error());
  const std::string base = service_base_url(app);

  auto device = load_or_create_skin_device_id(*dir);
  if (!device) return fail(device.error());
  auto client = build_service_client();
  if (!client) return fail(client.error());
  auto token = post_and_read(**client, base + "/skins/v1/connect", *device, read_connect_reply);
  if (!token) return fail(token.error());
  // From here on the skin agent syncs, whatever happens next.
  if (auto st = write_json_atomic(skin_agent_path(*dir), Json{{"server", base}, {"token", *token}}); !st) {
    return fail(st.error());
  }

  // The second request reads the id back from disk without creating it and uses a fresh client. A
  // file removed in between therefore fails here instead of being made anew.
  device = read_skin_device_id(*dir);
  if (!device) return fail(device.error());
  client = build_service_client();
  if (!client) return fail(client.error());
  return post_and_read(**client, base + "/skins/v1/invite", *device, read_invite_reply);
}

}  // namespace wsp::skins
