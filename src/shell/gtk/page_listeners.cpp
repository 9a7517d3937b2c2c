/*
 * Keeps one page's listeners keyed by the page's own handler ids, picks the ids an event reaches
 * in registration order, and builds the script text that hands an event to them.
 */
#include "shell/gtk/page_listeners.h"

#include <algorithm>

namespace wsp::gtk {

void PageListeners::add(std::uint64_t id, std::string event, std::optional<std::string> target) {
  // Re-adding an existing id replaces its entry and gives it a fresh order, so that handler then
  // comes last.
  entries_[id] = Entry{std::move(event), std::move(target), next_order_++};
}

void PageListeners::remove(std::uint64_t id) { entries_.erase(id); }

std::vector<std::uint64_t> PageListeners::reached(const EventTarget& to, const std::string& event) const {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> hits;  // (order, id)
  for (const auto& [id, e] : entries_) {
    if (e.event != event) continue;
    // A broadcast reaches every listener of the event; a targeted send skips only listeners bound
    // to another label.
    if (!to.all && e.target && *e.target != to.label) continue;
    hits.emplace_back(e.order, id);
  }
  // Orders are unique, so sorting the pairs lists ids by registration: id 9 added before id 2
  // comes first.
  std::sort(hits.begin(), hits.end());
  std::vector<std::uint64_t> out;
  out.reserve(hits.size());
  for (auto& h : hits) out.push_back(h.second);
  return out;
}

std::string payload_text(const Json& payload) {
  return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string delivery_script(const std::string& event, const std::string& payload_json,
                            const std::vector<std::uint64_t>& ids) {
  // The guard makes the script a no-op in a page without the bus object.
  std::string s = "window.__wspBus&&__wspBus.d(";
  s += Json(event).dump(-1, ' ', false, Json::error_handler_t::replace);
  s += ',';
  s += payload_json;
  s += ",[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(ids[i]);
  }
  s += "]);\n";
  return s;
}

}  // namespace wsp::gtk
