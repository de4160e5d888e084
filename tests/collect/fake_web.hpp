// Fake web sites for the collection tests: one plain and one TLS server on
// 127.0.0.1, with a throw-away certificate authority, and the client routed
// to them so that the real addresses (reddit, giphy, ...) are built and sent.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace ql::testing {

class FakeWeb {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeWeb();
  ~FakeWeb();

  // Serves `path` (without query) on `host` for GET and POST.
  void on(const std::string& host, const std::string& path, Handler handler);
  // The last request seen for host + path.
  const httplib::Request* last(const std::string& host, const std::string& path) const;
  int hits(const std::string& host, const std::string& path) const;

 private:
  void serve(const httplib::Request& req, httplib::Response& res);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  httplib::Server plain_;
  std::unique_ptr<httplib::SSLServer> secure_;
  std::thread plain_thread_, secure_thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, httplib::Request> last_;
  std::map<std::string, int> hits_;
};

}  // namespace ql::testing
