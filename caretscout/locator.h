#pragma once
// One poll of the selection locator, over whatever accessibility layer is below (AT-SPI in the program, a
// tree in memory in the tests).

#include <memory>
#include <optional>
#include <string>

#include "caretscout/selection_line.h"

namespace caretscout {

class Accessibility {
 public:
  // A held reference to an accessible object; empty means none.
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
};

class Locator {
 public:
  static constexpr int kSearchBudget = 3000;
  static constexpr int kSearchDepth = 20;

  explicit Locator(Accessibility& a11y) : a11y_(a11y) {}

  // The line for the current state: the focused element's selection, else the remembered element's, else
  // the first element of a bounded pre-order search of the front application that has one; "null" when
  // none does.
  std::string poll();

  // Drops every reference held across polls (the accessibility layer is going away).
  void forget();

 private:
  bool search(const Accessibility::Element& e, int depth, int& budget, Rect& found_rect);
  std::optional<Rect> selection_of(const Accessibility::Element& e);

  Accessibility& a11y_;
  int last_app_ = 0;
  Accessibility::Element remembered_;
};

}  // namespace caretscout
