#pragma once
// One poll of the selection locator, over whatever accessibility layer is below (AT-SPI in the program, a
// tree in memory in the tests).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "caretscout/selection_line.h"

namespace caretscout {

class Accessibility {
 public:
  // A held reference to an accessible object; empty means none. Two references to one object hold the
  // same pointer.
  using Element = std::shared_ptr<void>;

  struct Front {
    Element app;     // the application's root object
    Element window;  // its active window
    int pid = 0;
  };

  virtual ~Accessibility() = default;

  // The application whose window is active, if any.
  virtual std::optional<Front> front() = 0;
  // The element that has the keyboard focus in that application, if any.
  virtual Element focused(const Front& front) = 0;
  // The bounds of the element's text selection in global screen points, when it has a non-empty one.
  virtual std::optional<Rect> selection_bounds(const Element& e) = 0;
  virtual int child_count(const Element& e) = 0;
  virtual Element child(const Element& e, int index) = 0;
  // The elements of application `app` that reported a change of their text selection since the last
  // call; reports of other applications are dropped. An empty element stands for reports that were
  // not kept.
  virtual std::vector<Element> selection_changes(const Element& app) = 0;
};

class Locator {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kSearchBudget = 3000;
  static constexpr int kSearchDepth = 20;
  // Every element costs the application a few calls across the bus, so a search of a large application
  // takes a second or more: one poll spends at most this long on it, and the next polls go on with it.
  static constexpr Clock::duration kSearchSlice = std::chrono::milliseconds(50);
  // While the application reports no change, a finished search is run again once this many times its
  // own length has passed: at every poll in a small application, seldom in a large one, where a search
  // keeps both programs busy.
  static constexpr int kRepeatAfter = 20;

  explicit Locator(Accessibility& a11y, std::function<Clock::time_point()> now = Clock::now)
      : a11y_(a11y), now_(std::move(now)) {}

  // The line for the current state: the focused element's selection, else the remembered element's, else
  // the first element of a bounded pre-order search of the front application that has one; "null" when
  // none does. Between searches, the elements that reported a change are tested again instead.
  std::string poll();

  // Drops every reference held across polls (the accessibility layer is going away).
  void forget();

 private:
  using Element = Accessibility::Element;
  struct Frame {
    Element element;
    int depth;
    int children;
    int next = 0;
  };

  static constexpr size_t kMaxChanged = 64;

  std::optional<Rect> selection_of(const Element& e);
  void note_change(Element e);
  void start_search(bool fresh);
  std::optional<Rect> search_on(Clock::time_point until);
  std::optional<Rect> test_changed();
  void found(const Element& e);

  Accessibility& a11y_;
  std::function<Clock::time_point()> now_;
  int last_app_ = 0;
  Element app_;  // the element of the last application
  Element remembered_;
  std::vector<Element> changed_;  // reported since the last poll that looked

  // The search in progress, or the last one.
  bool searching_ = false;
  bool paused_ = false;    // it found the remembered element, and goes on from there once that is gone
  bool searched_ = false;  // it finished without finding anything
  bool began_ = false;     // it began in this poll
  unsigned search_ = 0;    // which one it is
  Element next_;           // the element to test next, at depth next_depth_
  int next_depth_ = 0;
  std::vector<Frame> path_;  // the elements whose children are being searched, from the application down
  int budget_ = 0;
  Clock::duration search_time_{};
  Clock::time_point search_end_{};
  // The elements tested, with their place in the search order, by this search or (until it tests them
  // again) the one before. Held, so that their identities stay unique.
  struct Tested {
    Element element;
    int place;
    unsigned search;
  };
  std::unordered_map<const void*, Tested> tested_;
  int places_ = 0;  // elements this search has tested
};

}  // namespace caretscout
