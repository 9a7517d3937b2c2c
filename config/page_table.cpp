#include "config/page_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "base/hex.h"
#include "base/utf8.h"

namespace wsp {

PageTable::PageTable(const PageEntry* entries, std::size_t count, std::vector<std::string> script_hashes)
    : entries_(entries), count_(count), hashes_(std::move(script_hashes)) {}

std::optional<std::vector<std::uint8_t>> PageTable::get(std::string_view key) const {
  const PageEntry* end = entries_ + count_;
  const PageEntry* it =
      std::lower_bound(entries_, end, key, [](const PageEntry& e, std::string_view k) { return e.key < k; });
  if (it == end || std::string_view(it->key) != key) return std::nullopt;

  std::vector<std::uint8_t> out;
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  const std::uint8_t* next_in = it->data;
  std::size_t avail_in = it->size;
  std::uint8_t buf[16384];
  BrotliDecoderResult r;
  do {
    std::uint8_t* next_out = buf;
    std::size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buf, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::vector<std::string> PageTable::keys() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count_; ++i) out.emplace_back(entries_[i].key);
  return out;
}

namespace {

std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& body) {
  auto ends = [&](std::string_view suf) {
    return key.size() >= suf.size() && key.substr(key.size() - suf.size()) == suf;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  std::string_view head(reinterpret_cast<const char*>(body.data()), std::min<std::size_t>(body.size(), 64));
  if (head.find("<!DOCTYPE") != std::string_view::npos || head.find("<html") != std::string_view::npos) {
    return "text/html";
  }
  return "application/octet-stream";
}

}  // namespace

std::string percent_decode_lossy(std::string_view s) {
  std::string raw;
  raw.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = hex_digit_value(s[i + 1]), l = hex_digit_value(s[i + 2]);
      if (h >= 0 && l >= 0) {
        raw += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    raw += s[i];
  }
  return utf8_lossy(raw);
}

PageResponse serve_page_request(const PageTable& table, std::string_view url) {
  // 1. The path alone: no scheme, host, query or fragment.
  std::string_view path = url;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    auto slash = path.find_first_of("/?#");
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  // 2. One trailing "/" goes.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // 3.
  std::string p = percent_decode_lossy(path);
  // 4.
  if (p.empty()) {
    p = "index.html";
  } else {
    p.erase(0, 1);
  }
  // 5.
  for (const std::string& candidate : {p, p + ".html", p + "/index.html", std::string("index.html")}) {
    std::string key = "/" + candidate;
    if (auto body = table.get(key)) {
      PageResponse r;
      r.content_type = content_type_for(key, *body);
      r.body = std::move(*body);
      r.served_key = key;
      return r;
    }
  }
  PageResponse r;
  r.status = 500;
  r.content_type = "text/plain";
  const char msg[] = "page table holds no index.html";
  r.body.assign(msg, msg + sizeof msg - 1);
  return r;
}

}  // namespace wsp
