// Reading the on-screen window list: integers and bounds of one entry, the search under a press point
// and the moved check.
#include "overlay/window_info.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "support/overlay_fixtures.h"
#include "support/test_app.h"

namespace wsp::test {
namespace {

TEST(OverlayWindowInfo, I64ReadsExactIntegersOnly) {
  Json j = {{"i", -5}, {"u", 4294967296ULL}, {"f", 7.0}, {"frac", 7.5}, {"s", "7"}, {"b", true},
            {"big", 18446744073709551615ULL}, {"huge", 1e300}, {"null", nullptr}};
  EXPECT_EQ(window_info_get_i64(j, "i"), -5);
  EXPECT_EQ(window_info_get_i64(j, "u"), 4294967296LL);
  EXPECT_EQ(window_info_get_i64(j, "f"), 7);
  EXPECT_EQ(window_info_get_i64(j, "frac"), std::nullopt);
  EXPECT_EQ(window_info_get_i64(j, "s"), std::nullopt);
  EXPECT_EQ(window_info_get_i64(j, "b"), std::nullopt);
  EXPECT_EQ(window_info_get_i64(j, "big"), std::nullopt);
  EXPECT_EQ(window_info_get_i64(j, "huge"), std::nullopt);
  EXPECT_EQ(window_info_get_i64(j, "null"), std::nullopt);
  EXPECT_EQ(window_info_get_i64(j, "absent"), std::nullopt);
  EXPECT_EQ(window_info_get_i64(Json::array({1, 2}), "i"), std::nullopt);
}

TEST(OverlayWindowInfo, BoundsNeedARectangleAndAU32Number) {
  const Json good = window_entry(42, 10, 20, 300.5, 400);
  EXPECT_EQ(read_window_bounds(good), (PressWindow{42, 10, 20, 300.5, 400}));

  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::optional<std::uint32_t> number;  // none: no bounds read
  };
  const Case cases[] = {
      {"no bounds", [](Json& j) { j.erase("bounds"); }, std::nullopt},
      {"bounds as text", [](Json& j) { j["bounds"] = "0,0,10,10"; }, std::nullopt},
      {"no height", [](Json& j) { j["bounds"].erase("Height"); }, std::nullopt},
      {"x as text", [](Json& j) { j["bounds"]["X"] = "10"; }, std::nullopt},
      {"no number", [](Json& j) { j.erase("number"); }, std::nullopt},
      {"number as text", [](Json& j) { j["number"] = "42"; }, std::nullopt},
      {"negative number", [](Json& j) { j["number"] = -1; }, std::nullopt},
      {"number beyond u32", [](Json& j) { j["number"] = 4294967296LL; }, std::nullopt},
      {"largest u32", [](Json& j) { j["number"] = 4294967295LL; }, 4294967295u},
      {"whole float number", [](Json& j) { j["number"] = 42.0; }, 42u},
      {"fractional number", [](Json& j) { j["number"] = 42.5; }, std::nullopt},
  };
  for (const auto& c : cases) {
    Json j = good;
    c.change(j);
    auto w = read_window_bounds(j);
    EXPECT_EQ(w ? std::optional<std::uint32_t>(w->number) : std::nullopt, c.number) << c.what;
  }
}

struct WindowSearch : ::testing::Test {
  TestApp t;
  std::optional<PressWindow> search(std::int32_t x, std::int32_t y) { return window_under_point(t.shell, x, y); }
};

TEST_F(WindowSearch, FrontMostOrdinaryWindowOfAnotherProcess) {
  Json own = window_entry(1, 0, 0, 2000, 2000);
  own["owner_pid"] = static_cast<std::int64_t>(::getpid());
  Json menu_bar = window_entry(2, 0, 0, 2000, 2000);
  menu_bar["layer"] = 25;
  Json no_layer = window_entry(3, 0, 0, 2000, 2000);
  no_layer.erase("layer");
  Json invisible = window_entry(4, 0, 0, 2000, 2000);
  invisible["alpha"] = 0;
  Json bad_bounds = window_entry(5, 0, 0, 2000, 2000);
  bad_bounds["bounds"] = nullptr;
  Json elsewhere = window_entry(6, 500, 500, 100, 100);
  Json target = window_entry(7, 50, 100, 200, 200);
  Json behind = window_entry(8, 0, 0, 2000, 2000);
  set_window_list(t.shell, std::vector<Json>{own, menu_bar, no_layer, invisible, bad_bounds, elsewhere, target, behind});

  EXPECT_EQ(search(100, 200), (PressWindow{7, 50, 100, 200, 200}));
  // Half-open: the right and bottom edges are outside.
  EXPECT_EQ(search(250, 200)->number, 8u);
  EXPECT_EQ(search(100, 300)->number, 8u);
  EXPECT_EQ(search(50, 100)->number, 7u);
}

TEST_F(WindowSearch, OwnerPidOfTheWrongTypeIsNotOurs) {
  Json odd = window_entry(9, 0, 0, 100, 100);
  odd["owner_pid"] = std::to_string(::getpid());
  Json no_pid = window_entry(10, 0, 0, 100, 100);
  no_pid.erase("owner_pid");
  set_window_list(t.shell, std::vector<Json>{odd});
  EXPECT_EQ(search(1, 1)->number, 9u);
  set_window_list(t.shell, std::vector<Json>{no_pid});
  EXPECT_EQ(search(1, 1)->number, 10u);
}

TEST_F(WindowSearch, AnUnreadableAlphaEndsTheSearch) {
  Json target = window_entry(7, 0, 0, 300, 300);
  Json absent = window_entry(1, 1000, 1000, 10, 10);
  absent.erase("alpha");
  Json text = window_entry(2, 1000, 1000, 10, 10);
  text["alpha"] = "1";
  Json inexact = window_entry(3, 1000, 1000, 10, 10);
  inexact["alpha"] = 9007199254740993ULL;  // 2^53 + 1 has no exact f64

  for (const Json& blocker : {absent, text, inexact}) {
    set_window_list(t.shell, std::vector<Json>{blocker, target});
    EXPECT_FALSE(search(10, 10)) << blocker.dump();
  }
  // After a skipped window (own or not ordinary) the alpha is not even read.
  Json own_without_alpha = absent;
  own_without_alpha["owner_pid"] = static_cast<std::int64_t>(::getpid());
  set_window_list(t.shell, std::vector<Json>{own_without_alpha, target});
  EXPECT_EQ(search(10, 10)->number, 7u);
  // An integer alpha is a number.
  Json int_alpha = target;
  int_alpha["alpha"] = 1;
  set_window_list(t.shell, std::vector<Json>{int_alpha});
  EXPECT_EQ(search(10, 10)->number, 7u);
}

TEST_F(WindowSearch, WindowsBehindTheAnswerAreNotDescribed) {
  Json own = window_entry(1, 0, 0, 2000, 2000);
  own["owner_pid"] = static_cast<std::int64_t>(::getpid());
  Json no_alpha = window_entry(4, 900, 900, 10, 10);
  no_alpha.erase("alpha");
  set_window_list(t.shell, std::vector<Json>{own, window_entry(2, 0, 0, 100, 100), window_entry(3, 200, 0, 100, 100),
                                             no_alpha, window_entry(5, 0, 0, 2000, 2000)});
  struct Case {
    std::int32_t x, y;
    std::optional<std::uint32_t> number;
    int described;
  };
  const Case cases[] = {
      {10, 10, 2u, 2},             // own window skipped, the first other one holds the point
      {250, 10, 3u, 3},            // one further back
      {1000, 1000, std::nullopt, 4},  // the unreadable alpha ends the walk before the window behind it
  };
  for (const auto& c : cases) {
    t.shell.windows_described = 0;
    auto w = search(c.x, c.y);
    EXPECT_EQ(w ? std::optional<std::uint32_t>(w->number) : std::nullopt, c.number) << c.x << "," << c.y;
    EXPECT_EQ(t.shell.windows_described.load(), c.described) << c.x << "," << c.y;
  }
  // Without a match every window is walked.
  set_window_list(t.shell, std::vector<Json>{own, window_entry(2, 0, 0, 100, 100), window_entry(3, 200, 0, 100, 100)});
  t.shell.windows_described = 0;
  EXPECT_FALSE(search(1500, 1500));
  EXPECT_EQ(t.shell.windows_described.load(), 3);
}

TEST_F(WindowSearch, NoListNoWindow) {
  set_window_list(t.shell, std::nullopt);
  EXPECT_FALSE(search(10, 10));
  set_window_list(t.shell, std::vector<Json>{});
  EXPECT_FALSE(search(10, 10));
}

struct MovedCheck : ::testing::Test {
  TestApp t;
  PressRecord record{PressWindow{42, 10, 20, 300, 400}, 100, 200, false};
  bool moved_after(std::optional<std::vector<Json>> list) {
    set_window_list(t.shell, std::move(list));
    PressRecord r = record;
    check_press_window_moved(t.shell, r);
    return r.moved;
  }
};

TEST_F(MovedCheck, SameBoundsIsNotMoved) {
  EXPECT_FALSE(moved_after(std::vector<Json>{window_entry(7, 0, 0, 5, 5), window_entry(42, 10, 20, 300, 400)}));
}

TEST_F(MovedCheck, AnyBoundDifferingIsMoved) {
  EXPECT_TRUE(moved_after(std::vector<Json>{window_entry(42, 11, 20, 300, 400)}));
  EXPECT_TRUE(moved_after(std::vector<Json>{window_entry(42, 10, 20.5, 300, 400)}));
  EXPECT_TRUE(moved_after(std::vector<Json>{window_entry(42, 10, 20, 301, 400)}));
  EXPECT_TRUE(moved_after(std::vector<Json>{window_entry(42, 10, 20, 300, 399)}));
}

TEST_F(MovedCheck, GoneOrUnreadableIsMoved) {
  EXPECT_TRUE(moved_after(std::nullopt));
  EXPECT_TRUE(moved_after(std::vector<Json>{}));
  EXPECT_TRUE(moved_after(std::vector<Json>{window_entry(7, 10, 20, 300, 400)}));
  // The window's entry is there but its bounds cannot be read: moved.
  Json unreadable = window_entry(42, 10, 20, 300, 400);
  unreadable.erase("bounds");
  EXPECT_TRUE(moved_after(std::vector<Json>{unreadable}));
  Json bad_width = window_entry(42, 10, 20, 300, 400);
  bad_width["bounds"]["Width"] = "300";
  EXPECT_TRUE(moved_after(std::vector<Json>{bad_width}));
}

TEST_F(MovedCheck, NothingHappensWithoutAWindowOrOnceMoved) {
  set_window_list(t.shell, std::nullopt);
  PressRecord no_window{std::nullopt, 1, 2, false};
  check_press_window_moved(t.shell, no_window);
  EXPECT_FALSE(no_window.moved);

  PressRecord already = record;
  already.moved = true;
  set_window_list(t.shell, std::vector<Json>{window_entry(42, 10, 20, 300, 400)});
  check_press_window_moved(t.shell, already);
  EXPECT_TRUE(already.moved);  // stays moved even though the window is back in place
}

}  // namespace
}  // namespace wsp::test
