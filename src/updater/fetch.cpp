/*
 * Downloads update files over HTTPS, or over HTTP to a loopback host, with libcurl.
 * check_download_url parses the address with libcurl's URL parser and applies that rule. transfer
 * repeats the check, limits protocols and redirects to the address's own scheme, sets time and
 * size limits, and hands each piece to a Sink. fetch_to_memory appends the pieces to a string;
 * fetch_to_file writes them to a descriptor and requires exactly the expected size. Only a final
 * 200 reply counts as success.
 */
#include "updater/fetch.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>

#include "base/curl_library.h"
#include "base/os_error.h"

namespace wsp::updater {

namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
};

// A part libcurl cannot return stays an empty string; each returned text is copied, then freed.
Result<UrlParts> url_parts(const std::string& url) {
  const auto& loaded = curl_library();
  if (!loaded) return fail(loaded.error());
  const CurlLibrary& http = **loaded;
  std::unique_ptr<CURLU, decltype(CurlLibrary::url_cleanup)> u(http.url(), http.url_cleanup);
  if (!u) return fail("out of memory");
  if (CURLUcode rc = http.url_set(u.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return fail("not a download address: " + url + " (" + http.url_strerror(rc) + ")", ErrorKind::InvalidData);
  }
  UrlParts parts;
  for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
    char* text = nullptr;
    if (http.url_get(u.get(), part, &text, 0) == CURLUE_OK && text) *out = text;
    http.free(text);
  }
  return parts;
}

bool loopback_host(const std::string& host) {
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "localhost" || host == "[::1]";
}

struct Sink {
  std::function<bool(const char*, std::size_t)> take;
  std::uint64_t max = 0;
  std::uint64_t got = 0;
  bool too_large = false;
  bool write_failed = false;
};

std::size_t on_data(char* data, std::size_t one, std::size_t n, void* p) {
  auto* sink = static_cast<Sink*>(p);
  std::size_t len = one * n;
  // Checked before take, so a piece that would pass max is never written: with max 100 and 90
  // received, a 20-byte piece stops the transfer.
  if (sink->got + len > sink->max) {
    sink->too_large = true;
    return 0;
  }
  if (!sink->take(data, len)) {
    sink->write_failed = true;
    return 0;
  }
  sink->got += len;
  return len;
}

Status transfer(const std::string& url, const FetchLimits& limits, const std::string& user_agent, Sink& sink) {
  if (auto st = check_download_url(url); !st) return st;
  auto parts = url_parts(url);
  if (!parts) return fail(parts.error());
  const CurlLibrary& http = **curl_library();  // url_parts loaded it

  std::unique_ptr<CURL, decltype(CurlLibrary::easy_cleanup)> curl(http.easy_init(), http.easy_cleanup);
  if (!curl) return fail("cannot start a download");
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  http.easy_setopt(c, CURLOPT_URL, url.c_str());
  http.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  http.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The protocol and every redirect are held to the URL's own scheme, so an https download cannot
  // be redirected to http.
  http.easy_setopt(c, CURLOPT_PROTOCOLS_STR, parts->scheme.c_str());
  http.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  http.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  http.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, parts->scheme.c_str());
  http.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
  http.easy_setopt(c, CURLOPT_TIMEOUT, limits.total_seconds);
  // A stalled transfer ends long before the total limit: under 1 KiB/s for a minute.
  http.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  http.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // Lets libcurl refuse early when the server announces a larger size; on_data enforces the same
  // limit for bodies that announce none.
  http.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  http.easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  http.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  http.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  sink.max = limits.max_bytes;

  CURLcode rc = http.easy_perform(c);
  // Size goes first, then the write failure, then transport: each of the first two also makes rc
  // non-OK.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return fail("the download from " + url + " is larger than " + std::to_string(limits.max_bytes) + " bytes",
                ErrorKind::InvalidData);
  }
  if (sink.write_failed) return fail("cannot store the download: " + os_error_text(errno), ErrorKind::Io);
  if (rc != CURLE_OK) return fail(errbuf[0] ? std::string(errbuf) : std::string(http.easy_strerror(rc)), ErrorKind::Network);
  long status = 0;
  http.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The final reply after redirects must be exactly 200; 204 or 206 fail too.
  if (status != 200) {
    return fail("the update server answered " + std::to_string(status) + " for " + url, ErrorKind::Network);
  }
  return ok();
}

}  // namespace

Status check_download_url(const std::string& url) {
  auto parts = url_parts(url);
  if (!parts) return fail(parts.error());
  if (parts->scheme == "https") return ok();
  if (parts->scheme == "http" && loopback_host(parts->host)) return ok();
  return fail("downloads must use https: " + url, ErrorKind::Refused);
}

Result<std::string> fetch_to_memory(const std::string& url, const FetchLimits& limits, const std::string& user_agent) {
  std::string body;
  Sink sink;
  sink.take = [&](const char* d, std::size_t n) {
    body.append(d, n);
    return true;
  };
  if (auto st = transfer(url, limits, user_agent, sink); !st) return fail(st.error());
  return body;
}

Status fetch_to_file(const std::string& url, int fd, std::uint64_t size, const FetchLimits& limits,
                     const std::string& user_agent) {
  // The expected size replaces max_bytes, so the file cannot grow past it; the check at the end
  // catches a short download.
  FetchLimits capped = limits;
  capped.max_bytes = size;
  Sink sink;
  sink.take = [fd](const char* d, std::size_t n) {
    // Loops over partial writes and retries on EINTR; a zero-byte write counts as a failure.
    while (n > 0) {
      ssize_t w = ::write(fd, d, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      d += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  };
  if (auto st = transfer(url, capped, user_agent, sink); !st) return st;
  // With size 1000 and 600 bytes received, this fails as "ended after 600 of 1000 bytes".
  if (sink.got != size) {
    return fail("the download from " + url + " ended after " + std::to_string(sink.got) + " of " +
                    std::to_string(size) + " bytes",
                ErrorKind::Network);
  }
  return ok();
}

}  // namespace wsp::updater
