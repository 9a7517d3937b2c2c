// caretscout's output lines: the rectangle's text form and printing only on change.
#include "caretscout/selection_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace caretscout {
namespace {

TEST(CaretscoutLine, Format) {
  struct Case {
    Rect r;
    const char* line;
  } cases[] = {
      {{120.2, 455.7, 301.6, 17}, R"({"x":120,"y":456,"w":302,"h":17})"},
      // Exact halves go to the even neighbour.
      {{0.5, 1.5, 2.5, 3.5}, R"({"x":0,"y":2,"w":2,"h":4})"},
      {{-2.5, -3.5, 1000.5, 1001.5}, R"({"x":-2,"y":-4,"w":1000,"h":1002})"},
      // Displays left of or above the main display.
      {{-1280.4, -0.6, 40, 18}, R"({"x":-1280,"y":-1,"w":40,"h":18})"},
      {{-2147483648.0, 2147483647.0, 2147483647.0, 2}, R"({"x":-2147483648,"y":2147483647,"w":2147483647,"h":2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_line(c.r), c.line);
  EXPECT_EQ(format_line(std::nullopt), "null");
}

TEST(CaretscoutLine, OnePointOrLessIsNoSelection) {
  struct Case {
    Rect r;
    bool selection;
  } cases[] = {
      {{0, 0, 1.01, 1.01}, true}, {{0, 0, 1, 17}, false}, {{0, 0, 300, 1}, false},
      {{0, 0, 0, 0}, false},      {{0, 0, -30, 17}, false}, {{-50, -50, 2, 2}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_selection(c.r), c.selection) << c.r.w << "x" << c.r.h;
}

TEST(CaretscoutLine, PrintsOnlyChanges) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  ChangePrinter printer(out);
  std::vector<bool> printed;
  std::size_t written = 0;
  for (auto r : std::initializer_list<std::optional<Rect>>{
           std::nullopt,             // the first line always goes out
           std::nullopt,             // unchanged
           Rect{10, 20, 30, 40},     //
           Rect{10.4, 20, 30, 40.2}, // a change below half a point leaves the line as it was
           Rect{10.6, 20, 30, 40},   // one coordinate moved after rounding
           std::nullopt,
       }) {
    std::string line = format_line(r);
    printed.push_back(printer.offer(line));
    if (printed.back()) written += line.size() + 1;
    // Flushed as it is printed: the reader sees each line at once.
    EXPECT_EQ(size, written);
  }
  EXPECT_EQ(printed, (std::vector<bool>{true, false, true, false, true, true}));
  EXPECT_EQ(std::string(text, size),
            "null\n{\"x\":10,\"y\":20,\"w\":30,\"h\":40}\n{\"x\":11,\"y\":20,\"w\":30,\"h\":40}\nnull\n");
  std::fclose(out);
  std::free(text);
}

}  // namespace
}  // namespace caretscout
