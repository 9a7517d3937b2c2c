#pragma once
// The locator's accessibility layer on AT-SPI 2.

#include <vector>

#include "caretscout/locator.h"

typedef struct _AtspiEvent AtspiEvent;
typedef struct _AtspiMatchRule AtspiMatchRule;
typedef struct DBusConnection DBusConnection;

namespace caretscout {

class AtspiTree : public Accessibility {
 public:
  AtspiTree();
  ~AtspiTree() override;
  AtspiTree(const AtspiTree&) = delete;
  AtspiTree& operator=(const AtspiTree&) = delete;

  // Connects to the accessibility bus if not connected, and notices a bus that went away. False while
  // there is no bus; every query then finds nothing. `locator` forgets its references before a
  // disconnected bus is let go.
  bool ensure_connected(Locator& locator);

  std::optional<Front> front() override;
  Element focused(const Front& front) override;
  std::optional<Rect> selection_bounds(const Element& e) override;
  int child_count(const Element& e) override;
  Element child(const Element& e, int index) override;
  std::vector<Element> selection_changes(const Element& app) override;

 private:
  static void on_selection_changed(AtspiEvent* event, void* self);
  void disconnect();

  DBusConnection* bus_ = nullptr;
  AtspiMatchRule* focused_rule_ = nullptr;
  int retry_in_ = 0;  // polls to wait before the next connection attempt
  std::vector<Element> changes_;  // sources of selection reports, all applications
  bool changes_lost_ = false;
};

}  // namespace caretscout
