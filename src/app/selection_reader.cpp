#include "app/selection_reader.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "base/json_read.h"
#include "base/utf8.h"

namespace wsp {

namespace {

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at s[i] of valid UTF-8; sets len to its byte count.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  char32_t c = b(0);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  if (c < 0xE0) {
    len = 2;
    return ((c & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (c < 0xF0) {
    len = 3;
    return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  len = 4;
  return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

std::string_view trim_unicode_space(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = 0;
    if (!unicode_space(decode_at(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    if (!unicode_space(decode_at(s, start, len))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

void handle_selection_line(App& app, const std::string& line) {
  SelectionLine parsed = parse_selection_line(line);
  app.drag.selection_seen_at.replace(parsed.selection ? std::optional<MonoInstant>(std::chrono::steady_clock::now())
                                                      : std::nullopt);
  bool route = app.state.with([](AppState& st) { return st.enabled && st.sel_hi; });
  if (route) route_selection_rect(app, parsed.rect);
}

}  // namespace

SelectionLine parse_selection_line(std::string_view line) {
  std::string_view text = trim_unicode_space(line);
  if (text.empty() || text == "null") return {};
  auto read = read_json(text);
  if (!read || read->is_null()) return {};
  const Json& v = *read;
  SelectionLine out{true, std::nullopt};
  if (!v.is_object()) return out;
  double xywh[4];
  const char* keys[4] = {"x", "y", "w", "h"};
  for (int k = 0; k < 4; ++k) {
    auto it = v.find(keys[k]);
    if (it == v.end() || !it->is_number()) return out;
    xywh[k] = it->get<double>();
  }
  out.rect = SelectionRect{xywh[0], xywh[1], xywh[2], xywh[3]};
  return out;
}

bool SelectionLineSplitter::feed(std::string_view chunk, const Take& take) {
  while (!chunk.empty()) {
    std::size_t end = chunk.find('\n');
    std::string_view part = chunk.substr(0, end);
    if (!overlong_) {
      if (line_.size() + part.size() > max_ + 1) {  // room for the carriage return
        overlong_ = true;
        line_.clear();
      } else {
        line_.append(part);
      }
    }
    if (end == std::string_view::npos) return true;
    chunk.remove_prefix(end + 1);
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > max_) {
      overlong_ = true;
      line_.clear();
    }
    if (!hand_on(take)) return false;
  }
  return true;
}

bool SelectionLineSplitter::finish(const Take& take) {
  if (line_.size() > max_) {
    overlong_ = true;
    line_.clear();
  }
  if (line_.empty() && !overlong_) return true;
  return hand_on(take);
}

bool SelectionLineSplitter::hand_on(const Take& take) {
  std::string line;
  line.swap(line_);
  overlong_ = false;
  return take(line);
}

void read_selection_lines(AppHandle app, int fd) {
  std::vector<char> buf(8 * 1024);
  SelectionLineSplitter splitter;
  // A line that is not UTF-8 ends the reader.
  auto take = [&](std::string_view line) {
    if (!valid_utf8(line)) return false;
    handle_selection_line(*app, std::string(line));
    return true;
  };
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      splitter.finish(take);
      break;
    }
    if (!splitter.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), take)) break;
  }
  ::close(fd);
}

}  // namespace wsp
