#include "caretscout/selection_line.h"

namespace caretscout {

bool is_selection(const Rect& r) { return r.w > 1 && r.h > 1; }

std::string format_line(const std::optional<Rect>& r) {
  if (!r) return "null";
  // %.0f rounds in the default rounding mode: to nearest, ties to even.
  char buf[128];
  std::snprintf(buf, sizeof buf, "{\"x\":%.0f,\"y\":%.0f,\"w\":%.0f,\"h\":%.0f}", r->x, r->y, r->w, r->h);
  return buf;
}

bool ChangePrinter::offer(const std::string& line) {
  if (line == last_) return false;
  last_ = line;
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
  return true;
}

}  // namespace caretscout
