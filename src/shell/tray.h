#pragma once
// Tray icons with their menus. The real backend builds menus on the main thread and waits for it when
// called from another thread, so callers hold none of the shared state's locks.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace wsp {

struct MenuItem {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool checked = false;
  bool enabled = true;
  bool operator==(const MenuItem&) const = default;
};
using Menu = std::vector<MenuItem>;

struct TraySpec {
  std::string id;
  std::vector<std::uint8_t> png;
  Menu menu;
  // The id of a chosen item, on the main thread.
  std::function<void(const std::string& item_id)> on_menu_event;
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Refused for an id that is taken.
  Status create(TraySpec spec);
  // Never waits for the main thread.
  bool exists(const std::string& id) { return do_exists(id); }
  Status set_menu(const std::string& id, const Menu& menu) { return do_set_menu(id, menu); }

 protected:
  static Unexpected no_tray(const std::string& id);

 private:
  virtual Status do_create(TraySpec spec) = 0;
  virtual bool do_exists(const std::string& id) = 0;
  virtual Status do_set_menu(const std::string& id, const Menu& menu) = 0;
};

}  // namespace wsp
