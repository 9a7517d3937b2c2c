#include "shell/shell.h"

#include <pthread.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace wsp {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

struct Responder::Shared {
  std::mutex m;
  bool done = false;
  Fn fn;
};

Responder::Responder(Fn fn) : s_(std::make_shared<Shared>()) { s_->fn = std::move(fn); }

bool Responder::answered() const {
  if (!s_) return false;
  std::lock_guard<std::mutex> l(s_->m);
  return s_->done;
}

void Responder::answer(bool ok, Json value) const {
  if (!s_) return;
  Fn fn;
  {
    std::lock_guard<std::mutex> l(s_->m);
    if (s_->done) return;
    s_->done = true;
    fn = std::move(s_->fn);
  }
  if (fn) fn(ok, std::move(value));
}

namespace {

Unexpected arg_error(const CommandRequest& req, const std::string& key, const std::string& why) {
  return fail("invalid args `" + key + "` for command `" + req.name + "`: " + why, ErrorKind::InvalidData);
}

const Json* find_arg(const CommandRequest& req, const std::string& key) {
  if (!req.args.is_object()) return nullptr;
  auto it = req.args.find(key);
  if (it == req.args.end() || it->is_null()) return nullptr;
  return &*it;
}

Unexpected missing(const CommandRequest& req, const std::string& key) {
  return arg_error(req, key, "command " + req.name + " missing required key " + key);
}

Unexpected wrong_type(const CommandRequest& req, const std::string& key, const Json& v, const std::string& expected) {
  return arg_error(req, key, "invalid type: " + std::string(v.type_name()) + ", expected " + expected);
}

}  // namespace

Result<std::string> arg_string(const CommandRequest& req, const std::string& key) {
  const Json* v = find_arg(req, key);
  if (!v) return missing(req, key);
  if (!v->is_string()) return wrong_type(req, key, *v, "a string");
  return v->get<std::string>();
}

Result<bool> arg_bool(const CommandRequest& req, const std::string& key) {
  const Json* v = find_arg(req, key);
  if (!v) return missing(req, key);
  if (!v->is_boolean()) return wrong_type(req, key, *v, "a boolean");
  return v->get<bool>();
}

Result<std::vector<std::pair<std::string, std::string>>> arg_string_map(const CommandRequest& req,
                                                                         const std::string& key) {
  const Json* v = find_arg(req, key);
  if (!v) return missing(req, key);
  if (!v->is_object()) return wrong_type(req, key, *v, "a map");
  std::vector<std::pair<std::string, std::string>> out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it->is_string()) return wrong_type(req, key, *it, "a string for `" + it.key() + "`");
    out.emplace_back(it.key(), it->get<std::string>());
  }
  return out;
}

Status Shell::emit(const EventTarget& target, const std::string& name, const Json& payload) {
  if (!valid_event_name(name)) return fail("invalid event name: " + name, ErrorKind::InvalidData);
  return do_emit(target, name, payload);
}

Status Shell::do_start_thread(const std::string& name, std::function<void()> work) {
  try {
    std::thread([name = name.substr(0, 15), work = std::move(work)] {
      pthread_setname_np(pthread_self(), name.c_str());
      work();
    }).detach();
  } catch (const std::system_error& e) {
    return fail(e.what(), ErrorKind::Unavailable);
  }
  return ok();
}

}  // namespace wsp
