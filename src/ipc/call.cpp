/*
 * Builds the two kinds of Call by moving the parts in; a call built from JSON starts with no
 * duplicate key recorded.
 */
#include "ipc/call.hpp"

namespace ql::ipc {

Call Call::with_json(std::string name, Json args, std::string window) {
  return Call{std::move(name), JsonArgs{std::move(args), std::nullopt}, std::move(window)};
}

Call Call::with_raw(std::string name, std::string bytes,
                    std::vector<std::pair<std::string, std::string>> headers, std::string window) {
  return Call{std::move(name), RawBody{std::move(bytes), std::move(headers)}, std::move(window)};
}

}  // namespace ql::ipc
