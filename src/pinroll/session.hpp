// The sticker-service session: signed out, or a base address with the
// session cookie. It lives in memory only.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace ql::pinroll {

struct SessionData {
  std::string base;    // "https://host[:port]", no trailing slash
  std::string cookie;  // the session cookie's value; never logged or shown
};

class Session {
 public:
  std::optional<SessionData> get() const {
    std::lock_guard lock(mutex_);
    return data_;
  }
  void set(SessionData data) {
    std::lock_guard lock(mutex_);
    data_ = std::move(data);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    data_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<SessionData> data_;
};

}  // namespace ql::pinroll
