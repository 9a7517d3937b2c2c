#pragma once
// The event bus between native code and the pages, and the pages' commands.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace wsp {

// Who an event is sent to: every window, or the windows (and page listeners) with one label.
struct EventTarget {
  bool all = true;
  std::string label;
  static EventTarget any() { return {}; }
  static EventTarget to_label(std::string l) { return {false, std::move(l)}; }
  bool operator==(const EventTarget&) const = default;
};

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool valid_event_name(std::string_view name);

// An event as a native listener receives it: the payload is the JSON text the sender produced.
struct PageEvent {
  std::string name;
  std::string payload;
  std::string window_label;  // the sending page's window; empty for the shell's own events
};
using EventHandler = std::function<void(const PageEvent&)>;
using ListenerId = std::uint64_t;

// One-shot answer to a page's command. Copies share the same once-flag; later answers are dropped.
class Responder {
 public:
  using Fn = std::function<void(bool ok, Json value)>;
  Responder() = default;
  explicit Responder(Fn fn);
  void resolve(Json value) const { answer(true, std::move(value)); }
  void reject(Json value) const { answer(false, std::move(value)); }
  bool answered() const;

 private:
  void answer(bool ok, Json value) const;
  struct Shared;
  std::shared_ptr<Shared> s_;
};

struct CommandRequest {
  std::string name;
  Json args = Json::object();
  std::string window_label;
  Responder responder;
};
// Returns true when the request was taken (and will be answered); false leaves it to the shell.
using CommandHandler = std::function<bool(CommandRequest&)>;

// Reading one named argument of a request; the error text names the command and the key.
Result<std::string> arg_string(const CommandRequest& req, const std::string& key);
Result<bool> arg_bool(const CommandRequest& req, const std::string& key);
Result<std::vector<std::pair<std::string, std::string>>> arg_string_map(const CommandRequest& req,
                                                                         const std::string& key);

}  // namespace wsp
