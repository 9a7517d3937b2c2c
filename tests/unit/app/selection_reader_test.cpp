// caretscout's output lines: what each one means, and how the reader splits and ends.
#include "app/selection_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/effects.h"
#include "support/comma_locale.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

// A selection is any single well-formed JSON value other than null. rect is set only when x, y, w
// and h are all numbers, so "w":"3" gives a selection with no box. Extra members such as "z" are
// ignored. Surrounding white space, including the Unicode spaces, is trimmed. Empty input, a
// cut-off object or two values in a row count as no selection.
TEST(SelectionLine, Meaning) {
  struct Case {
    std::string line;
    bool selection;
    std::optional<std::array<double, 4>> rect;
  } cases[] = {
      {"null", false, {}},
      {"  null  ", false, {}},
      {"\xE3\x80\x80null\xC2\xA0", false, {}},  // Unicode white space (U+3000, U+00A0) counts too
      {"", false, {}},
      {"\t", false, {}},
      {"not json", false, {}},
      {"{\"x\":1,", false, {}},
      {"{} {}", false, {}},
      {"[1,2,3]", true, {}},
      {"\"text\"", true, {}},
      {"{\"x\":1,\"y\":2}", true, {}},
      {"{\"x\":1,\"y\":2,\"w\":\"3\",\"h\":4}", true, {}},
      {"{\"x\":1.5,\"y\":2,\"w\":30,\"h\":10,\"z\":\"more\"}", true, {{1.5, 2, 30, 10}}},
      {"\xE2\x80\x83{\"x\":-4,\"y\":0,\"w\":0,\"h\":1e2}\xE2\x80\xA8", true, {{-4, 0, 0, 100}}},
  };
  // Runs the whole table. It runs a second time with ScopedCommaLocale active, so 1.5 and 1e2 must
  // parse the same whatever the process locale is.
  auto check = [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line);
      SelectionLine got = parse_selection_line(c.line);
      EXPECT_EQ(got.selection, c.selection);
      ASSERT_EQ(got.rect.has_value(), c.rect.has_value());
      if (got.rect) {
        EXPECT_EQ((std::array<double, 4>{got.rect->x, got.rect->y, got.rect->w, got.rect->h}), *c.rect);
      }
    }
  };
  check();
  ScopedCommaLocale locale;
  // Fails with the reason rather than quietly passing on the first run alone.
  ASSERT_TRUE(locale.active()) << locale.problem();
  check();
}

// With a limit of 4, each line is handed over without its "\n", and one "\r" directly before the
// "\n" is dropped. A line longer than 4 bytes comes out empty rather than cut short; for example
// "abcde\nab\n" gives "" then "ab". finish() hands over an unterminated tail and keeps its "\r".
TEST(SelectionLineSplitter, SameLinesHoweverTheBytesArriveAndLongOnesEmpty) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\r\nabcd\r\n\nx\ry\n", {"ab", "abcd", "", "x\ry"}},
      {"abcde\nab\n", {"", "ab"}},           // one byte over the limit
      {"abcdefghij\r\nab", {"", "ab"}},      // far over it, then a last line without a line feed
      {"ab\r", {"ab\r"}},                     // at the end, the carriage return stays
      {"abcdef", {""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // Tries every chunk size from 1 byte to the whole input plus one, so a "\r\n" or the limit
    // falling across feed calls must give the same lines.
    for (std::size_t chunk = 1; chunk <= c.bytes.size() + 1; ++chunk) {
      SCOPED_TRACE(c.bytes + " in chunks of " + std::to_string(chunk));
      SelectionLineSplitter splitter(4);
      std::vector<std::string> got;
      // take always returns true, so every feed and finish call here must report success.
      auto take = [&](std::string_view line) {
        got.emplace_back(line);
        return true;
      };
      for (std::size_t at = 0; at < c.bytes.size(); at += chunk) {
        ASSERT_TRUE(splitter.feed(std::string_view(c.bytes).substr(at, chunk), take));
      }
      ASSERT_TRUE(splitter.finish(take));
      EXPECT_EQ(got, c.lines);
    }
  }
}

// The reader run on a pipe of the test's own, on a thread the test joins.
class SelectionReaderTest : public test::CoreTest {
 protected:
  // enabled and sel_hi are set before the reader starts. The reader runs on the read end of a
  // close-on-exec pipe and sets done_ when read_selection_lines returns.
  SelectionReaderTest() {
    app().state.with([](AppState& s) {
      s.enabled = true;
      s.sel_hi = true;
    });
    EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    reader_ = std::thread([this, handle = app().handle(), fd = fds_[0]] {
      read_selection_lines(handle, fd);
      done_ = true;
    });
  }
  // Closing the writer gives the reader end of file, so the join cannot wait forever. The -1 check
  // makes the close safe to repeat after a test has already closed it.
  ~SelectionReaderTest() override {
    close_writer();
    reader_.join();
  }

  void write(const std::string& bytes) { ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void close_writer() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  std::vector<std::string> boxes() {
    std::vector<std::string> out;
    for (auto& e : shell().events_named("wsp:selection")) out.push_back(e.payload);
    return out;
  }
  // Polls, because the events come from the reader thread.
  bool wait_boxes(std::size_t n) {
    return test::wait_until([&] { return boxes().size() >= n; });
  }

  int fds_[2] = {-1, -1};
  std::atomic<bool> done_{false};
  std::thread reader_;
};

TEST_F(SelectionReaderTest, LinesAcrossWritesLongLinesCrlfAndALastLineWithoutEnding) {
  write("{\"x\":1,\"y\":1,");
  write("\"w\":2,\"h\":2}\r\n");
  // One JSON record split over two writes and ending in CRLF gives exactly one box.
  ASSERT_TRUE(wait_boxes(1));
  EXPECT_TRUE(app().drag.selection_seen_at.copy().has_value());

  write("null\n");
  ASSERT_TRUE(wait_boxes(2));
  // A rectangle sets drag.selection_seen_at, and a later null clears it.
  EXPECT_FALSE(app().drag.selection_seen_at.copy().has_value());

  // Longer than the 8 KiB buffer, and split across its edge.
  write("{\"pad\":\"" + std::string(20000, 'a') + "\",\"x\":3,\"y\":3,\"w\":4,\"h\":4}\n");
  ASSERT_TRUE(wait_boxes(3));

  // Beyond the limit: read as no selection, and the reader goes on.
  write(std::string(kMaxSelectionLine + 1, ' ') + "\n");
  // The over-limit line yields a "null" event, and the next record is still read.
  ASSERT_TRUE(wait_boxes(4));

  write("{\"x\":5,\"y\":5,\"w\":6,\"h\":6}");
  close_writer();
  // The last record has no line feed. It is handed over only when the writer closes, before the
  // reader returns.
  ASSERT_TRUE(test::wait_until([&] { return done_.load(); }));
  // The payloads are re-encoded with keys in alphabetical order and numbers written as decimals,
  // so the "pad" member and the input's formatting do not show.
  EXPECT_EQ(boxes(), (std::vector<std::string>{
                         "{\"h\":2.0,\"w\":2.0,\"x\":1.0,\"y\":1.0}",
                         "null",
                         "{\"h\":4.0,\"w\":4.0,\"x\":3.0,\"y\":3.0}",
                         "null",
                         "{\"h\":6.0,\"w\":6.0,\"x\":5.0,\"y\":5.0}",
                     }));
}

// Invalid UTF-8 stops the reader. Afterwards, polling the write end reports POLLERR, which on a
// Linux pipe means no reader is left, so the reader closed the descriptor it was given. The bad
// line added no event, so the count stays at 1.
TEST_F(SelectionReaderTest, ALineThatIsNotUtf8EndsTheReaderAndClosesThePipe) {
  write("{\"x\":1,\"y\":1,\"w\":2,\"h\":2}\n");
  ASSERT_TRUE(wait_boxes(1));
  write("\xed\xa0\x80\n");  // an encoded surrogate is not UTF-8
  ASSERT_TRUE(test::wait_until([&] { return done_.load(); }));

  pollfd p{fds_[1], POLLOUT, 0};
  ASSERT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(p.revents & POLLERR) << "the reading end is still open";
  EXPECT_EQ(boxes().size(), 1u);
}

}  // namespace
}  // namespace wsp::test
