// One poll of caretscout over an accessibility tree in memory: the focused element first, then the
// remembered one, then the bounded search.
#include "caretscout/locator.h"

#include <gtest/gtest.h>

#include <vector>

namespace caretscout {
namespace {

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
    return n->selection;
  }
  int child_count(const Element& e) override { return int(std::static_pointer_cast<Node>(e)->children.size()); }
  Element child(const Element& e, int i) override { return std::static_pointer_cast<Node>(e)->children.at(i); }

  std::shared_ptr<Node> front_app;
  int front_pid = 0;
  std::shared_ptr<Node> focus;
  std::vector<int> tested;  // elements whose selection was read, in order
};

const Rect kBox{100, 200, 50, 17};
const char* const kBoxLine = R"({"x":100,"y":200,"w":50,"h":17})";

TEST(CaretscoutLocator, FocusedElementFirst) {
  Tree t;
  Locator loc(t);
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

  // A caret alone, or a box of 1 point, is no selection: the search runs, and finds nothing either.
  for (auto sel : {std::optional<Rect>{}, std::optional<Rect>{Rect{100, 200, 1, 17}}}) {
    field->selection = sel;
    t.tested.clear();
    EXPECT_EQ(loc.poll(), "null");
    EXPECT_EQ(t.tested, (std::vector<int>{3, 1, 2, 3}));
  }
}

TEST(CaretscoutLocator, SearchRemembersWhereItFound) {
  Tree t;
  Locator loc(t);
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
    Locator loc(t);
    auto app = t.node(1), window = t.node(2);
    app->children = {window};
    for (int id = 3; id <= n; ++id) window->children.push_back(t.node(id, id == n ? std::optional(kBox) : std::nullopt));
    t.set_front(app, 40);
    EXPECT_EQ(loc.poll(), n <= Locator::kSearchBudget ? kBoxLine : "null") << n;
    EXPECT_EQ(int(t.tested.size()), std::min(n, Locator::kSearchBudget)) << n;
  }

  // Depth: elements at depth 20 are tested, their children are not.
  for (int depth : {Locator::kSearchDepth, Locator::kSearchDepth + 1}) {
    Tree t;
    Locator loc(t);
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

}  // namespace
}  // namespace caretscout
