// caretscout's output: however the bytes arrive, they are cut into the same lines, none longer than the
// limit; a line with a rectangle reports a selection, its rectangle is finite, and written as caretscout
// writes it (for whole numbers) or as JSON, it reads back the same.
#include <cmath>
#include <string>
#include <vector>

#include "app/selection_reader.h"
#include "base/json.h"
#include "base/utf8.h"
#include "caretscout/selection_line.h"
#include "property.h"

using namespace wsp;
using wsp::fuzz::printable;

namespace {

std::vector<std::string> split(std::string_view bytes, std::size_t chunk, std::size_t max) {
  std::vector<std::string> lines;
  SelectionLineSplitter splitter(max);
  auto take = [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  };
  for (std::size_t at = 0; at < bytes.size(); at += chunk) splitter.feed(bytes.substr(at, chunk), take);
  splitter.finish(take);
  return lines;
}

bool whole(double v) { return std::fabs(v) < 1e15 && v == std::trunc(v); }

void check_line(std::string_view line, std::size_t max) {
  WSP_PROPERTY(line.size() <= max, std::to_string(line.size()));
  WSP_PROPERTY(line.find('\n') == std::string_view::npos, printable(line));
  if (!valid_utf8(line)) return;  // the reader stops at such a line
  SelectionLine got = parse_selection_line(line);
  if (!got.rect) return;
  const SelectionRect& r = *got.rect;
  WSP_PROPERTY(got.selection, printable(line));
  WSP_PROPERTY(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h), printable(line));
  auto same = [&](const std::string& written) {
    SelectionLine back = parse_selection_line(written);
    return back.rect && back.rect->x == r.x && back.rect->y == r.y && back.rect->w == r.w && back.rect->h == r.h;
  };
  Json j = {{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}};
  WSP_PROPERTY(same(j.dump()), printable(line) + " -> " + j.dump());
  if (whole(r.x) && whole(r.y) && whole(r.w) && whole(r.h)) {
    std::string written = caretscout::format_line(caretscout::Rect{r.x, r.y, r.w, r.h});
    WSP_PROPERTY(same(written), printable(line) + " -> " + written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = wsp::fuzz::as_text(data, size);
  // A short limit (the first byte's choice) reaches the long-line paths with short inputs.
  std::size_t max = size > 0 && (data[0] & 0x80) ? 1 + data[0] % 64 : kMaxSelectionLine;
  std::vector<std::string> lines = split(bytes, bytes.size() + 1, max);
  std::size_t chunk = size > 0 ? 1 + data[0] % 7 : 1;
  WSP_PROPERTY(split(bytes, chunk, max) == lines, "chunks of " + std::to_string(chunk) + " cut otherwise");
  for (const auto& line : lines) check_line(line, max);
  return 0;
}
