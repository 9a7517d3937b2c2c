#include "caretscout/locator.h"

namespace caretscout {

std::optional<Rect> Locator::selection_of(const Accessibility::Element& e) {
  auto r = a11y_.selection_bounds(e);
  if (r && is_selection(*r)) return r;
  return std::nullopt;
}

std::string Locator::poll() {
  auto front = a11y_.front();
  if (!front || front->pid < 1 || !front->app) return format_line(std::nullopt);

  // Ordinary text controls: the focused element holds the selection. The references held across polls
  // stay as they are.
  if (auto focus = a11y_.focused(*front)) {
    if (auto r = selection_of(focus)) return format_line(r);
  }

  if (front->pid != last_app_) {
    remembered_.reset();
    last_app_ = front->pid;
  } else if (remembered_) {
    if (auto r = selection_of(remembered_)) return format_line(r);
    remembered_.reset();
  }

  int budget = kSearchBudget;
  Rect r{};
  if (search(front->app, 0, budget, r)) return format_line(r);
  return format_line(std::nullopt);
}

// Pre-order, children in the application's order; elements at the depth limit are tested but not
// entered. The budget counts tested elements across the whole search.
bool Locator::search(const Accessibility::Element& e, int depth, int& budget, Rect& found_rect) {
  if (budget <= 0) return false;
  --budget;
  if (auto r = selection_of(e)) {
    found_rect = *r;
    remembered_ = e;
    return true;
  }
  if (depth >= kSearchDepth) return false;
  int n = a11y_.child_count(e);
  for (int i = 0; i < n && budget > 0; ++i) {
    auto c = a11y_.child(e, i);
    if (c && search(c, depth + 1, budget, found_rect)) return true;
  }
  return false;
}

void Locator::forget() {
  remembered_.reset();
  last_app_ = 0;
}

}  // namespace caretscout
