// One poll of caretscout over an accessibility tree in memory: the focused element first, then the
// remembered one, then the bounded search, which goes on over polls and is not repeated while nothing
// changes.
#include "caretscout/locator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace caretscout {
namespace {

using std::chrono::milliseconds;

struct Node {
  int id = 0;
  std::optional<Rect> selection;
  std::vector<std::shared_ptr<Node>> children;
};

class Tree : public Accessibility {
 public:
  std::shared_ptr<Node> node(int id, std::optional<Rect> sel = std::nullopt) {
    auto n = std::make_shared<Node>();
    n->id = id;
    n->selection = sel;
    return n;
  }

  // The front application; its active window is its first child.
  void set_front(std::shared_ptr<Node> app, int pid) {
    front_app = std::move(app);
    front_pid = pid;
  }

  std::optional<Front> front() override {
    if (!front_app) return std::nullopt;
    return Front{front_app, front_app->children.empty() ? nullptr : front_app->children[0], front_pid};
  }
  Element focused(const Front&) override { return focus; }
  std::optional<Rect> selection_bounds(const Element& e) override {
    auto n = std::static_pointer_cast<Node>(e);
    tested.push_back(n->id);
    now += test_cost;
    return n->selection;
  }
  int child_count(const Element& e) override { return int(std::static_pointer_cast<Node>(e)->children.size()); }
  Element child(const Element& e, int i) override { return std::static_pointer_cast<Node>(e)->children.at(i); }
  std::vector<Element> selection_changes(const Element& app) override {
    std::vector<Element> out;
    if (app == front_app) out.assign(reported.begin(), reported.end());
    reported.clear();
    return out;
  }

  // The clock of the locator, which reading a selection moves on by `test_cost`.
  Locator::Clock::time_point clock() const { return now; }

  std::shared_ptr<Node> front_app;
  int front_pid = 0;
  std::shared_ptr<Node> focus;
  std::vector<int> tested;  // elements whose selection was read, in order
  std::vector<std::shared_ptr<Node>> reported;  // selection changes of the front application
  Locator::Clock::time_point now{};
  Locator::Clock::duration test_cost{};
};

// An application whose window holds `n` labels with ids 3, 4, ...; the app is 1 and the window 2.
std::shared_ptr<Node> app_with_labels(Tree& t, int n) {
  auto app = t.node(1), window = t.node(2);
  app->children = {window};
  for (int i = 0; i < n; ++i) window->children.push_back(t.node(3 + i));
  return app;
}

std::shared_ptr<Node> label(const std::shared_ptr<Node>& app, int id) { return app->children[0]->children.at(id - 3); }

// The elements that one poll's share of a search tests when each costs 1 ms.
const int kSlice = int(std::chrono::duration_cast<milliseconds>(Locator::kSearchSlice).count());

const Rect kBox{100, 200, 50, 17};
const char* const kBoxLine = R"({"x":100,"y":200,"w":50,"h":17})";

TEST(CaretscoutLocator, FocusedElementFirst) {
  Tree t;
  Locator loc(t, [&] { return t.clock(); });
  EXPECT_EQ(loc.poll(), "null");  // no front application

  auto app = t.node(1), window = t.node(2), field = t.node(3, kBox);
  app->children = {window};
  window->children = {field};
  t.set_front(app, 0);
  t.focus = field;
  EXPECT_EQ(loc.poll(), "null");  // no usable process id
  EXPECT_EQ(t.tested, std::vector<int>{});

  t.set_front(app, 40);
  EXPECT_EQ(loc.poll(), kBoxLine);
  EXPECT_EQ(t.tested, std::vector<int>{3});  // no search

  // A caret alone, or a box of 1 point, is no selection: the search runs (a search that takes no time
  // runs at every poll), and finds nothing either.
  for (auto sel : {std::optional<Rect>{}, std::optional<Rect>{Rect{100, 200, 1, 17}}}) {
    field->selection = sel;
    t.tested.clear();
    EXPECT_EQ(loc.poll(), "null");
    EXPECT_EQ(t.tested, (std::vector<int>{3, 1, 2, 3}));
  }
}

TEST(CaretscoutLocator, SearchRemembersWhereItFound) {
  Tree t;
  Locator loc(t, [&] { return t.clock(); });
  // app 1 ─ window 2 ─ panel 3 ─ label 4
  //                  └ document 5 (selection)
  auto app = t.node(1), window = t.node(2), panel = t.node(3), label = t.node(4), doc = t.node(5, kBox);
  app->children = {window};
  window->children = {panel, doc};
  panel->children = {label};
  t.set_front(app, 40);
  t.focus = window;

  EXPECT_EQ(loc.poll(), kBoxLine);
  EXPECT_EQ(t.tested, (std::vector<int>{2, 1, 2, 3, 4, 5}));  // pre-order

  // Next polls in the same application try the remembered element before searching.
  t.tested.clear();
  EXPECT_EQ(loc.poll(), kBoxLine);
  EXPECT_EQ(t.tested, (std::vector<int>{2, 5}));

  // Gone from there: searched again.
  doc->selection.reset();
  label->selection = Rect{10, 10, 20, 20};
  t.tested.clear();
  EXPECT_EQ(loc.poll(), R"({"x":10,"y":10,"w":20,"h":20})");
  EXPECT_EQ(t.tested, (std::vector<int>{2, 5, 1, 2, 3, 4}));

  // Another application: what was remembered in the last one is not tried there.
  auto other = t.node(7), other_window = t.node(8);
  other->children = {other_window};
  t.set_front(other, 41);
  t.focus = nullptr;
  t.tested.clear();
  EXPECT_EQ(loc.poll(), "null");
  EXPECT_EQ(t.tested, (std::vector<int>{7, 8}));
}

TEST(CaretscoutLocator, SearchIsBounded) {
  // Breadth: the application element and a window with a long row of children; the selection is the
  // n-th element in pre-order.
  for (int n : {Locator::kSearchBudget, Locator::kSearchBudget + 1}) {
    Tree t;
    Locator loc(t, [&] { return t.clock(); });
    auto app = t.node(1), window = t.node(2);
    app->children = {window};
    for (int id = 3; id <= n; ++id) window->children.push_back(t.node(id, id == n ? std::optional(kBox) : std::nullopt));
    t.set_front(app, 40);
    EXPECT_EQ(loc.poll(), n <= Locator::kSearchBudget ? kBoxLine : "null") << n;
    EXPECT_EQ(int(t.tested.size()), std::min(n, Locator::kSearchBudget)) << n;
  }

  // Over polls: a search that each poll can only take on in part keeps its budget.
  {
    Tree t;
    Locator loc(t, [&] { return t.clock(); });
    auto app = app_with_labels(t, Locator::kSearchBudget);
    label(app, Locator::kSearchBudget + 2)->selection = kBox;  // the 3001st in search order
    t.set_front(app, 40);
    t.test_cost = milliseconds(1);
    for (int i = 0; i < Locator::kSearchBudget / kSlice + 10; ++i) EXPECT_EQ(loc.poll(), "null");
    EXPECT_EQ(int(t.tested.size()), Locator::kSearchBudget);
    EXPECT_EQ(std::count(t.tested.begin(), t.tested.end(), Locator::kSearchBudget + 2), 0);
  }

  // Depth: elements at depth 20 are tested, their children are not.
  for (int depth : {Locator::kSearchDepth, Locator::kSearchDepth + 1}) {
    Tree t;
    Locator loc(t, [&] { return t.clock(); });
    auto app = t.node(0);
    auto at = app;
    for (int d = 1; d <= depth; ++d) {
      auto next = t.node(d, d == depth ? std::optional(kBox) : std::nullopt);
      at->children = {next};
      at = next;
    }
    t.set_front(app, 40);
    EXPECT_EQ(loc.poll(), depth <= Locator::kSearchDepth ? kBoxLine : "null") << depth;
    EXPECT_EQ(t.tested.back(), Locator::kSearchDepth) << depth;
  }
}

TEST(CaretscoutLocator, LongSearchGoesOnInTheNextPolls) {
  Tree t;
  Locator loc(t, [&] { return t.clock(); });
  auto app = app_with_labels(t, 10 * kSlice);
  const int at = 3 * kSlice + kSlice / 2;  // the place of this label in search order, from 1
  label(app, at)->selection = kBox;
  t.set_front(app, 40);
  t.test_cost = milliseconds(1);

  // Each poll tests the elements for about the length of a slice, then the next poll goes on from there.
  std::vector<std::string> lines;
  std::vector<int> per_poll;
  for (int i = 0; i < 5; ++i) {
    t.tested.clear();
    lines.push_back(loc.poll());
    per_poll.push_back(int(t.tested.size()));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"null", "null", "null", kBoxLine, kBoxLine}));
  EXPECT_EQ(per_poll, (std::vector<int>{kSlice, kSlice, kSlice, at - 3 * kSlice, 1}));
  EXPECT_EQ(t.tested, std::vector<int>{at});  // remembered

  // Once it is gone, the search goes on after it rather than from the start.
  label(app, at)->selection.reset();
  label(app, at + 10)->selection = kBox;
  t.tested.clear();
  EXPECT_EQ(loc.poll(), kBoxLine);
  std::vector<int> want{at};
  for (int id = at + 1; id <= at + 10; ++id) want.push_back(id);
  EXPECT_EQ(t.tested, want);
}

TEST(CaretscoutLocator, FinishedSearchWaitsForAChange) {
  Tree t;
  Locator loc(t, [&] { return t.clock(); });
  auto app = app_with_labels(t, 18);  // a search of 20 elements, 20 ms: within one poll
  auto field = label(app, 3);
  t.set_front(app, 40);
  t.focus = field;
  t.test_cost = milliseconds(1);
  EXPECT_EQ(loc.poll(), "null");
  EXPECT_EQ(t.tested.size(), 21u);

  // Nothing reported: only the focused element is tested, until twenty times the search's length has
  // passed since it ended; then it runs again.
  auto wait_polls = [&] {
    int polls = 0;
    for (;;) {
      t.now += milliseconds(150);
      t.tested.clear();
      EXPECT_EQ(loc.poll(), "null");
      ++polls;
      if (t.tested != std::vector<int>{3}) return polls;
    }
  };
  EXPECT_EQ(wait_polls(), 3);  // 400 ms
  EXPECT_EQ(t.tested.size(), 21u);

  // A reported element that the search tested is tested alone.
  struct Case {
    std::vector<int> selected;  // labels that now hold a selection
    std::vector<int> reported;
    std::vector<int> tested;  // after the focused element
    const char* line;
  } cases[] = {
      {{}, {20}, {20}, "null"},
      {{15}, {15}, {15}, kBoxLine},
      // Several: the first in search order wins, whatever the order of the reports.
      {{20, 10}, {20, 10}, {20, 10}, R"({"x":10,"y":10,"w":20,"h":20})"},
      // A report for an element that holds none does not hide the others.
      {{10}, {20, 10}, {20, 10}, R"({"x":10,"y":10,"w":20,"h":20})"},
  };
  for (const auto& c : cases) {
    Tree u;
    Locator loc2(u, [&] { return u.clock(); });
    auto app2 = app_with_labels(u, 18);
    u.set_front(app2, 40);
    u.focus = label(app2, 3);
    u.test_cost = milliseconds(1);
    EXPECT_EQ(loc2.poll(), "null");
    for (int id : c.selected) label(app2, id)->selection = id == 10 ? Rect{10, 10, 20, 20} : kBox;
    for (int id : c.reported) u.reported.push_back(label(app2, id));
    u.now += milliseconds(150);
    u.tested.clear();
    EXPECT_EQ(loc2.poll(), c.line) << c.reported[0];
    std::vector<int> want{3};
    want.insert(want.end(), c.tested.begin(), c.tested.end());
    EXPECT_EQ(u.tested, want) << c.reported[0];
  }

  // The one found is remembered. Once it is gone, the finished search still tells that no other holds
  // one.
  label(app, 15)->selection = kBox;
  t.reported.push_back(label(app, 15));
  t.tested.clear();
  EXPECT_EQ(loc.poll(), kBoxLine);
  t.tested.clear();
  EXPECT_EQ(loc.poll(), kBoxLine);
  EXPECT_EQ(t.tested, (std::vector<int>{3, 15}));
  label(app, 15)->selection.reset();
  t.reported.push_back(label(app, 15));
  t.tested.clear();
  EXPECT_EQ(loc.poll(), "null");
  EXPECT_EQ(t.tested, (std::vector<int>{3, 15, 15}));

  // An element the search did not test (new, or moved) starts a new search at once; so do reports that
  // were not kept.
  for (int lost = 0; lost < 2; ++lost) {
    auto added = t.node(99, kBox);
    if (lost) {
      t.reported.push_back(nullptr);
    } else {
      t.reported.push_back(added);
    }
    app->children[0]->children.insert(app->children[0]->children.begin(), added);
    t.now += milliseconds(150);
    t.tested.clear();
    EXPECT_EQ(loc.poll(), kBoxLine) << lost;
    EXPECT_EQ(t.tested, (std::vector<int>{3, 1, 2, 99})) << lost;
    added->selection.reset();
    EXPECT_EQ(loc.poll(), "null");  // a search, which finishes
  }
}

TEST(CaretscoutLocator, ReportsDuringASearch) {
  // A search of 5 slices' worth of labels at 1 ms each takes six polls. A report during one is placed by
  // what this search or, for the elements it has not come to again, the last one tested.
  const int labels = 5 * kSlice, early = kSlice / 2, late = 4 * kSlice;
  struct Case {
    bool repeat;  // during the search that follows a finished one, else during the first
    int id;       // the label that gets a selection, reported after the search's first poll
    bool lost;    // the report was not kept
    std::vector<int> tested;  // in the poll after the report; empty: the search goes on and finds it
  } cases[] = {
      {false, early, false, {early}},  // tested already: again
      {false, late, false, {}},        // not yet: in its turn
      {true, late, false, {late}},     // tested by the last search
      {false, early, true, {}},        // lost: the search starts over
  };
  for (const auto& c : cases) {
    Tree t;
    Locator loc(t, [&] { return t.clock(); });
    auto app = app_with_labels(t, labels);
    t.set_front(app, 40);
    t.test_cost = milliseconds(1);
    EXPECT_EQ(loc.poll(), "null");
    if (c.repeat) {
      for (int i = 0; i < 5; ++i) EXPECT_EQ(loc.poll(), "null");
      t.now += Locator::kRepeatAfter * milliseconds(labels + 2);
      t.tested.clear();
      EXPECT_EQ(loc.poll(), "null");
      ASSERT_EQ(int(t.tested.size()), kSlice);  // the search began again
    }
    label(app, c.id)->selection = kBox;
    t.reported.push_back(c.lost ? nullptr : label(app, c.id));
    t.tested.clear();
    if (!c.tested.empty()) {
      EXPECT_EQ(loc.poll(), kBoxLine) << c.id;
      EXPECT_EQ(t.tested, c.tested) << c.id;
      continue;
    }
    std::string line;
    for (int i = 0; i < 6 && line != kBoxLine; ++i) line = loc.poll();
    EXPECT_EQ(line, kBoxLine) << c.id;
    EXPECT_EQ(t.tested.back(), c.id);
    EXPECT_EQ(std::count(t.tested.begin(), t.tested.end(), c.id), 1);
    if (c.lost) {
      EXPECT_EQ(t.tested.front(), 1);
    }
  }
}

}  // namespace
}  // namespace caretscout
