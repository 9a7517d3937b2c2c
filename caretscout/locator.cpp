#include "caretscout/locator.h"

namespace caretscout {

std::optional<Rect> Locator::selection_of(const Element& e) {
  auto r = a11y_.selection_bounds(e);
  if (r && is_selection(*r)) return r;
  return std::nullopt;
}

std::string Locator::poll() {
  const auto until = now_() + kSearchSlice;
  began_ = false;
  for (auto& e : a11y_.selection_changes(app_)) note_change(std::move(e));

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
    app_ = front->app;
    start_search(true);
  } else if (remembered_) {
    if (auto r = selection_of(remembered_)) return format_line(r);
    remembered_.reset();
    if (paused_) {
      paused_ = false;
      searching_ = true;
    }
  }

  if (auto r = test_changed()) return format_line(r);
  // A search that finishes here may be due again at once (in a small application), but once a poll.
  for (int round = 0; round < 2; ++round) {
    if (searched_ && !began_ && now_() - search_end_ >= kRepeatAfter * search_time_) start_search(false);
    if (!searching_) break;
    if (auto r = search_on(until)) return format_line(r);
  }
  return format_line(std::nullopt);
}

// While a focused or remembered selection holds, reports pile up untested; past a bound they give way to
// a new search.
void Locator::note_change(Element e) {
  for (const auto& c : changed_) {
    if (c.get() == e.get()) return;
  }
  if (changed_.size() >= kMaxChanged) {
    changed_.assign(1, nullptr);
    return;
  }
  changed_.push_back(std::move(e));
}

// A search tests each element once, so one that reports a change after its test is tested again. Since
// the others kept what they had when tested, the first of these in search order that now holds a
// selection is what a new search would find. An element that no search tested may be new or have moved:
// a finished search then starts over, one in progress may still come to it. Reports that were not kept
// could be of any element.
std::optional<Rect> Locator::test_changed() {
  if (changed_.empty()) return std::nullopt;
  std::vector<Element> changed;
  changed.swap(changed_);
  bool unknown = false, lost = false;
  int best_place = 0;
  Element best;
  std::optional<Rect> best_rect;
  for (const auto& e : changed) {
    auto it = e ? tested_.find(e.get()) : tested_.end();
    if (!e) {
      lost = true;
    } else if (it == tested_.end()) {
      unknown = true;
    } else if (!best || it->second.place < best_place) {
      if (auto r = selection_of(e)) {
        best_place = it->second.place;
        best = e;
        best_rect = r;
      }
    }
  }
  if (best) {
    found(best);
    return best_rect;
  }
  if (lost || (unknown && !searching_)) start_search(false);
  return std::nullopt;
}

// A fresh search (in another application) forgets what the last one tested; any other keeps it until it
// tests those elements again, so that reports can be placed meanwhile.
void Locator::start_search(bool fresh) {
  searching_ = began_ = true;
  paused_ = searched_ = false;
  ++search_;
  next_ = app_;
  next_depth_ = 0;
  path_.clear();
  budget_ = kSearchBudget;
  places_ = 0;
  if (fresh) tested_.clear();
  changed_.clear();
  search_time_ = {};
}

void Locator::found(const Element& e) {
  remembered_ = e;
  if (searching_) {
    searching_ = false;
    paused_ = true;
  }
}

// Pre-order, children in the application's order; elements at the depth limit are tested but not
// entered. The budget counts tested elements across the whole search, over as many polls as it takes.
std::optional<Rect> Locator::search_on(Clock::time_point until) {
  const auto started = now_();
  std::optional<Rect> hit;
  bool done = false;
  for (;;) {
    if (next_) {
      Element e = std::move(next_);
      next_.reset();
      --budget_;
      tested_.insert_or_assign(e.get(), Tested{e, places_++, search_});
      hit = selection_of(e);
      // The children of a found element are counted only if the search goes on past it.
      if (next_depth_ < kSearchDepth) path_.push_back(Frame{e, next_depth_, hit ? -1 : a11y_.child_count(e)});
      if (hit) {
        found(e);
        break;
      }
    } else if (path_.empty() || budget_ <= 0) {
      done = true;
      break;
    } else if (Frame& top = path_.back(); top.children < 0) {
      top.children = a11y_.child_count(top.element);
    } else if (top.next >= top.children) {
      path_.pop_back();
    } else {
      next_ = a11y_.child(top.element, top.next++);
      next_depth_ = top.depth + 1;
    }
    if (now_() >= until) break;
  }
  const auto ended = now_();
  search_time_ += ended - started;
  if (done) {
    searching_ = false;
    searched_ = true;
    search_end_ = ended;
    path_.clear();
    std::erase_if(tested_, [&](const auto& t) { return t.second.search != search_; });
  }
  return hit;
}

void Locator::forget() {
  remembered_.reset();
  app_.reset();
  last_app_ = 0;
  changed_.clear();
  searching_ = paused_ = searched_ = false;
  next_.reset();
  path_.clear();
  tested_.clear();
}

}  // namespace caretscout
