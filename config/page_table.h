#pragma once
// The embedded pages, brotli-compressed at build time and served from memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wsp {

struct PageEntry {
  const char* key;  // "/settings.html"
  const std::uint8_t* data;
  std::size_t size;
};

class PageTable {
 public:
  // Entries sorted by key, byte-wise.
  PageTable(const PageEntry* entries, std::size_t count, std::vector<std::string> script_hashes);

  // Decompressed bytes of the entry with exactly this key; none when absent or undecodable.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  const std::vector<std::string>& script_hashes() const { return hashes_; }
  std::vector<std::string> keys() const;

 private:
  const PageEntry* entries_;
  std::size_t count_;
  std::vector<std::string> hashes_;
};

// The table built into the program from pages/ (library wsp_pages).
const PageTable& embedded_page_table();

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::string served_key;  // which entry answered
};

// Answers one request of a window's page. `url` may be a whole URL of our scheme or just a path.
PageResponse serve_page_request(const PageTable& table, std::string_view url);

// Percent-decoding whose invalid UTF-8 becomes U+FFFD.
std::string percent_decode_lossy(std::string_view s);

}  // namespace wsp
