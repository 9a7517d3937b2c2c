#include "caretscout/atspi_tree.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>

namespace caretscout {

namespace {

// Every AT-SPI failure (a gone application, a timeout, a missing interface) means "nothing here".
struct Quiet {
  GError* err = nullptr;
  ~Quiet() { g_clear_error(&err); }
  GError** out() {
    g_clear_error(&err);
    return &err;
  }
};

Accessibility::Element hold(AtspiAccessible* a) {
  if (!a) return {};
  return Accessibility::Element(a, [](void* p) { g_object_unref(p); });
}

AtspiAccessible* raw(const Accessibility::Element& e) { return static_cast<AtspiAccessible*>(e.get()); }

bool has_state(AtspiAccessible* a, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(a);
  if (!set) return false;
  bool on = atspi_state_set_contains(set, state);
  g_object_unref(set);
  return on;
}

// A bus that could not be reached is tried again after this many polls.
constexpr int kRetryPolls = 13;

// The applications report it only while someone listens for it.
constexpr const char* kSelectionChanged = "object:text-selection-changed";
// Reports are taken at every poll; this bounds what a flood between two polls can hold.
constexpr size_t kMaxChanges = 256;

AtspiApplication* app_of(const Accessibility::Element& e) {
  return e ? ATSPI_OBJECT(e.get())->app : nullptr;
}

}  // namespace

AtspiTree::AtspiTree() {
  AtspiStateSet* states = atspi_state_set_new(nullptr);
  atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
  focused_rule_ = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                       nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                       FALSE);
  g_object_unref(states);
  // A hung application costs one poll at most the normal call timeout, also in its first seconds.
  atspi_set_timeout(800, -1);
}

AtspiTree::~AtspiTree() { g_object_unref(focused_rule_); }

bool AtspiTree::ensure_connected(Locator& locator) {
  if (bus_) {
    if (dbus_connection_get_is_connected(bus_)) return true;
    locator.forget();
    disconnect();
  }
  if (retry_in_ > 0) {
    --retry_in_;
    return false;
  }
  if (atspi_init() == 0) bus_ = atspi_get_a11y_bus();
  if (bus_) {
    atspi_event_listener_register_from_callback(on_selection_changed, this, nullptr, kSelectionChanged, nullptr);
    return true;
  }
  // libatspi connects only once per initialisation; start over next time.
  atspi_exit();
  retry_in_ = kRetryPolls;
  return false;
}

void AtspiTree::disconnect() {
  atspi_event_listener_deregister_from_callback(on_selection_changed, this, kSelectionChanged, nullptr);
  changes_.clear();
  changes_lost_ = false;
  bus_ = nullptr;
  atspi_exit();
}

void AtspiTree::on_selection_changed(AtspiEvent* event, void* self) {
  auto* tree = static_cast<AtspiTree*>(self);
  if (event->source) {
    if (tree->changes_.size() < kMaxChanges) {
      tree->changes_.push_back(hold(ATSPI_ACCESSIBLE(g_object_ref(event->source))));
    } else {
      tree->changes_lost_ = true;
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

std::vector<Accessibility::Element> AtspiTree::selection_changes(const Element& app) {
  std::vector<Element> mine;
  AtspiApplication* owner = app_of(app);
  for (auto& e : changes_) {
    if (owner && app_of(e) == owner) mine.push_back(std::move(e));
  }
  if (changes_lost_) mine.emplace_back();
  changes_.clear();
  changes_lost_ = false;
  return mine;
}

std::optional<Accessibility::Front> AtspiTree::front() {
  if (!bus_) return std::nullopt;
  Element desktop = hold(atspi_get_desktop(0));
  if (!desktop) return std::nullopt;
  int apps = child_count(desktop);
  for (int i = 0; i < apps; ++i) {
    Element app = child(desktop, i);
    if (!app) continue;
    int windows = child_count(app);
    for (int j = 0; j < windows; ++j) {
      Element window = child(app, j);
      if (!window || !has_state(raw(window), ATSPI_STATE_ACTIVE)) continue;
      Quiet q;
      guint pid = atspi_accessible_get_process_id(raw(app), q.out());
      if (q.err) return std::nullopt;
      return Front{app, window, static_cast<int>(pid)};
    }
  }
  return std::nullopt;
}

Accessibility::Element AtspiTree::focused(const Front& front) {
  AtspiCollection* collection = atspi_accessible_get_collection_iface(raw(front.window));
  if (!collection) return {};
  Quiet q;
  GArray* found = atspi_collection_get_matches(collection, focused_rule_, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                               1, TRUE, q.out());
  g_object_unref(collection);
  if (!found) return {};
  Element first;
  for (guint i = 0; i < found->len; ++i) {
    auto* a = g_array_index(found, AtspiAccessible*, i);
    if (i == 0) {
      first = hold(a);
    } else if (a) {
      g_object_unref(a);
    }
  }
  g_array_free(found, TRUE);
  return first;
}

std::optional<Rect> AtspiTree::selection_bounds(const Element& e) {
  AtspiText* text = atspi_accessible_get_text_iface(raw(e));
  if (!text) return std::nullopt;
  std::optional<Rect> out;
  Quiet q;
  if (atspi_text_get_n_selections(text, q.out()) >= 1) {
    if (AtspiRange* range = atspi_text_get_selection(text, 0, q.out())) {
      int start = std::min(range->start_offset, range->end_offset);
      int end = std::max(range->start_offset, range->end_offset);
      if (end - start >= 1) {
        if (AtspiRect* r = atspi_text_get_range_extents(text, start, end, ATSPI_COORD_TYPE_SCREEN, q.out())) {
          out = Rect{double(r->x), double(r->y), double(r->width), double(r->height)};
          g_free(r);
        }
      }
      g_free(range);
    }
  }
  g_object_unref(text);
  return out;
}

int AtspiTree::child_count(const Element& e) {
  Quiet q;
  int n = atspi_accessible_get_child_count(raw(e), q.out());
  return q.err ? 0 : std::max(n, 0);
}

Accessibility::Element AtspiTree::child(const Element& e, int index) {
  Quiet q;
  return hold(atspi_accessible_get_child_at_index(raw(e), index, q.out()));
}

}  // namespace caretscout
