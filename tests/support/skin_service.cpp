#include "support/skin_service.h"

#include <httplib.h>

#include <stdexcept>

namespace wsp::test {

SkinService::SkinService() : server_(std::make_unique<httplib::Server>()) {
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle("GET", &req, &res); });
  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) { handle("POST", &req, &res); });
  // One request per connection: a client that keeps its connection would hold the server's end for its
  // keep-alive time when the test is over.
  server_->set_keep_alive_max_count(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the loopback service cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() before the accept loop runs would be missed and the loop would never end.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SkinService::~SkinService() {
  {
    std::lock_guard<std::mutex> l(m_);
    stopping_ = true;
  }
  released_.notify_all();
  server_->stop();
  thread_.join();
}

std::string SkinService::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void SkinService::on(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> l(m_);
  replies_[{method, path}] = std::move(reply);
}

std::vector<SkinService::Seen> SkinService::requests() {
  std::lock_guard<std::mutex> l(m_);
  return seen_;
}

std::size_t SkinService::count(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> l(m_);
  std::size_t n = 0;
  for (const auto& s : seen_) n += (s.method == method && s.path == path);
  return n;
}

void SkinService::clear_requests() {
  std::lock_guard<std::mutex> l(m_);
  seen_.clear();
}

void SkinService::handle(const std::string& method, const void* request, void* response) {
  const auto& req = *static_cast<const httplib::Request*>(request);
  auto& res = *static_cast<httplib::Response*>(response);
  Reply reply;
  {
    std::unique_lock<std::mutex> l(m_);
    seen_.push_back({method, req.path, req.get_header_value("Authorization"), req.get_header_value("Content-Type"),
                     req.has_header("Content-Type"), req.body});
    auto it = replies_.find({method, req.path});
    if (it == replies_.end()) {
      reply.status = 404;
      reply.body = "{\"error\":\"not scripted\"}";
    } else {
      reply = it->second;
    }
    if (reply.hang) {
      released_.wait(l, [&] { return stopping_; });
      return;
    }
  }
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k, v);
  res.set_content(reply.body, reply.content_type);
}

}  // namespace wsp::test
