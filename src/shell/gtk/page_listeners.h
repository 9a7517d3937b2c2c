#pragma once
// The listeners that one web view's page has registered, and which of them an event reaches.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace wsp::gtk {

class PageListeners {
 public:
  // `id` is the page's own number for its handler; a second registration under the same id replaces it.
  void add(std::uint64_t id, std::string event, std::optional<std::string> target);
  void remove(std::uint64_t id);
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }

  // The handler ids that `event` sent to `to` reaches, in registration order: a listener with a target
  // hears only events sent to all windows or to that label; one without a target hears every event.
  std::vector<std::uint64_t> reached(const EventTarget& to, const std::string& event) const;

 private:
  struct Entry {
    std::string event;
    std::optional<std::string> target;
    std::uint64_t order;
  };
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_order_ = 0;
};

// One call of the page's delivery hook for an event: `ids` the handlers, `payload_json` valid JSON text.
std::string delivery_script(const std::string& event, const std::string& payload_json,
                            const std::vector<std::uint64_t>& ids);

// The payload as JSON text that is safe to put into a script: invalid UTF-8 is replaced.
std::string payload_text(const Json& payload);

}  // namespace wsp::gtk
