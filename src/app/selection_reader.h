#pragma once
// caretscout's output: one line per change, "null" or a rectangle in global points, read on a thread of
// its own while selection highlighting is on and passed to the overlay routing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "overlay/routing.h"

namespace wsp {

// What one caretscout line says: whether it reports a selection at all, and its rectangle if whole.
struct SelectionLine {
  bool selection = false;
  std::optional<SelectionRect> rect;
};
// `line` is valid UTF-8 without its line ending.
SelectionLine parse_selection_line(std::string_view line);

// caretscout's lines are a few dozen bytes; a longer one is handed on empty (it reads as no selection),
// so that no output makes the reader hold more than this.
inline constexpr std::size_t kMaxSelectionLine = 64 * 1024;

// Cuts the output into lines as it arrives: a line feed ends one, with a carriage return before it.
class SelectionLineSplitter {
 public:
  explicit SelectionLineSplitter(std::size_t max_line = kMaxSelectionLine) : max_(max_line) {}
  // Gets each line; returning false ends the reading.
  using Take = std::function<bool(std::string_view line)>;
  // Hands on every line that `chunk` completes; false when `take` ended the reading.
  bool feed(std::string_view chunk, const Take& take);
  // The last line when the output ends without a line feed; its carriage return stays.
  bool finish(const Take& take);

 private:
  bool hand_on(const Take& take);
  std::size_t max_;
  std::string line_;
  bool overlong_ = false;
};

// Runs until end of file, a read error or a line that is not UTF-8; closes `fd`.
void read_selection_lines(AppHandle app, int fd);

}  // namespace wsp
