#pragma once
// caretscout's output: one line per change, "null" or the bounding rectangle of the selection in global
// screen points, {"x":120,"y":456,"w":302,"h":17}.

#include <cstdio>
#include <optional>
#include <string>

namespace caretscout {

struct Rect {
  double x, y, w, h;
};

// A rectangle 1 point or less in either direction marks no selection.
bool is_selection(const Rect& r);

// Each value as the nearest integer, an exact half going to the even neighbour.
std::string format_line(const std::optional<Rect>& r);

// Writes a line, with a line feed and a flush, only when it differs from the last one written. The first
// line always goes out. Write failures are ignored: the reader may be gone.
class ChangePrinter {
 public:
  explicit ChangePrinter(std::FILE* out) : out_(out) {}
  bool offer(const std::string& line);

 private:
  std::FILE* out_;
  std::string last_;
};

}  // namespace caretscout
