#pragma once
// A skins service on the loopback interface that a test scripts: a reply per method and path, every
// request recorded. Real HTTP through a real socket (cpp-httplib).

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace wsp::test {

class SkinService {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::map<std::string, std::string> headers;
    bool hang = false;  // never answers while the service lives
  };
  struct Seen {
    std::string method;
    std::string path;
    std::string authorization;
    std::string content_type;
    bool has_content_type = false;
    std::string body;
  };

  SkinService();
  ~SkinService();
  SkinService(const SkinService&) = delete;
  SkinService& operator=(const SkinService&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;

  // Replies to `method` ("GET", "POST") at `path`; anything unscripted gets 404.
  void on(const std::string& method, const std::string& path, Reply reply);
  std::vector<Seen> requests();
  std::size_t count(const std::string& method, const std::string& path);
  void clear_requests();

 private:
  void handle(const std::string& method, const void* req, void* res);

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Reply> replies_;
  std::vector<Seen> seen_;
};

}  // namespace wsp::test
