#pragma once
// Downloads for the updater, with libcurl: HTTPS with the system's certificate checks (plain HTTP only
// to the loopback interface), a limit on connecting and on the whole transfer, a cap on the bytes
// taken, and redirects only to the scheme the address began with.

#include <cstdint>
#include <string>

#include "base/result.h"

namespace wsp::updater {

struct FetchLimits {
  long connect_seconds = 15;
  long total_seconds = 30;
  std::uint64_t max_bytes = 0;
};

// Fails for anything but an https address, or an http one whose host is on the loopback interface.
Status check_download_url(const std::string& url);

// The whole body of a 200 answer, at most `limits.max_bytes` of it.
Result<std::string> fetch_to_memory(const std::string& url, const FetchLimits& limits, const std::string& user_agent);

// Writes the body of a 200 answer to `fd`; it must be exactly `size` bytes (the cap of the transfer).
Status fetch_to_file(const std::string& url, int fd, std::uint64_t size, const FetchLimits& limits,
                     const std::string& user_agent);

}  // namespace wsp::updater
