// The sticker-service client: sign-in by e-mailed code, the session cookie
// kept in memory, and authenticated reads of service paths. Every failure
// throws ipc::CommandError with the text to show; the cookie never appears
// in a message.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "pinroll/session.hpp"

namespace ql::pinroll {

// The origin of the service address ("https://host[:port]").
std::string parse_server_address(std::string_view server);

void request_code(std::string_view server, const std::string& email);
// The reply body as JSON (null when it is not JSON); signs the session in.
nlohmann::json verify(Session& session, std::string_view server, const std::string& email,
                      const std::string& code);
void adopt(Session& session, std::string_view server, std::string_view cookie);
// The reply body of GET base + path, as bytes.
std::string get(Session& session, std::string_view path);
void forget(Session& session);

}  // namespace ql::pinroll
