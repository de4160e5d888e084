// quipctl: runs commands against a library folder without a window, for
// tests, benchmarks and checking the back end by hand.
//
//   quipctl --data DIR [--temp DIR] call NAME [JSON]
//   quipctl --data DIR [--temp DIR] call NAME --raw FILE [-H x-name=value]...
//   quipctl --data DIR [--temp DIR] batch      (one {"name":..,"args":{..}} per line)
//
// Every event prints as {"event":..,"to":"all"|"main","payload":..}; each call
// ends with {"ok":VALUE}, {"bytes":N,"sha256":HEX} or {"error":TEXT}.
// Exit status: 0 ok, 1 a command failed, 2 bad usage or a bad batch line.
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "desktop/fake/fake_desktop.hpp"
#include "ipc/args.hpp"
#include "util/json.hpp"

namespace {

using ql::ipc::Json;

class PrintingSink : public ql::ipc::EventSink {
 public:
  void emit(std::string_view name, std::string payload_json, ql::ipc::Audience audience) override {
    std::lock_guard lock(mutex_);
    std::string line = "{\"event\":" + Json(std::string(name)).dump() + ",\"to\":\"" +
                       (audience == ql::ipc::Audience::All ? "all" : "main") +
                       "\",\"payload\":" + payload_json + "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  std::mutex mutex_;
};

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

int usage(const std::string& why) {
  std::fprintf(stderr,
               "quipctl: %s\n"
               "usage: quipctl --data DIR [--temp DIR] call NAME [JSON]\n"
               "       quipctl --data DIR [--temp DIR] call NAME --raw FILE [-H x-name=value]...\n"
               "       quipctl --data DIR [--temp DIR] batch\n",
               why.c_str());
  return 2;
}

// A JSON string of `text`, whatever bytes it holds: error texts may quote
// the input, invalid UTF-8 and all.
std::string json_text(const std::string& text) {
  return ql::util::json_text(Json(text));
}

// Reads a whole file; on failure `why` says which file and why.
bool read_file(const std::string& path, std::string& out, std::string& why) {
  why = "cannot read " + path;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    why += ": " + std::string(std::strerror(EISDIR));
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why += ": " + std::string(std::strerror(errno));
    return false;
  }
  try {
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    // The stream throws on a read error (a folder it could open, say).
    return false;
  }
  return !in.bad();
}

// Prints the call's final line and returns its exit status.
int answer(PrintingSink& sink, ql::app::App& app, ql::ipc::Call call) {
  const ql::ipc::Answer a = app.dispatcher().call(std::move(call));
  std::string line;
  switch (a.kind) {
    case ql::ipc::Answer::Kind::Value: {
      // Written in place: a whole library's answer is tens of megabytes.
      std::lock_guard lock(sink.mutex_);
      std::fputs("{\"ok\":", stdout);
      std::fwrite(a.body.data(), 1, a.body.size(), stdout);
      std::fputs("}\n", stdout);
      std::fflush(stdout);
      return 0;
    }
    case ql::ipc::Answer::Kind::Bytes:
      line = "{\"bytes\":" + std::to_string(a.body.size()) + ",\"sha256\":\"" + sha256_hex(a.body) +
             "\"}";
      break;
    case ql::ipc::Answer::Kind::Error:
      line = "{\"error\":" + json_text(a.body) + "}";
      break;
  }
  std::lock_guard lock(sink.mutex_);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return a.ok() ? 0 : 1;
}

// A batch line: {"name":..,"args":{..}} or {"name":..,"raw":FILE,"headers":{..}}.
// Read once. A key named twice in any of its objects, its own or one
// inside it (the args, a free value in them, the headers), makes it a bad
// line: which copy was meant is not ours to guess, and a command that never
// reads that key would run as if it were not there.
bool call_from_line(const std::string& text, ql::ipc::Call& call, std::string& why) {
  ql::ipc::CallText line;
  try {
    line = ql::ipc::parse_call_text(text, "args");
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
  if (line.repeated) {
    why = "a line has one \"" + *line.repeated + "\"";
    return false;
  }
  if (line.nested) {
    why = "a line names \"" + *line.nested + "\" twice in one object";
    return false;
  }
  const Json& value = line.value;
  if (!value.is_object() || !value.contains("name") || !value["name"].is_string()) {
    why = "each line needs a \"name\"";
    return false;
  }
  const std::string name = value["name"].get<std::string>();
  if (value.contains("raw")) {
    std::string bytes;
    if (!value["raw"].is_string()) {
      why = "\"raw\" must be a file path";
      return false;
    }
    if (!read_file(value["raw"].get<std::string>(), bytes, why)) return false;
    std::vector<std::pair<std::string, std::string>> headers;
    if (value.contains("headers") && value["headers"].is_object()) {
      for (auto& [k, v] : value["headers"].items()) {
        if (v.is_string()) headers.emplace_back(k, v.get<std::string>());
      }
    }
    call = ql::ipc::Call::with_raw(name, std::move(bytes), std::move(headers));
    return true;
  }
  call = ql::ipc::Call{name, std::move(line.args), {}};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string data, temp;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--data" && i + 1 < args.size()) {
      data = args[++i];
    } else if (args[i] == "--temp" && i + 1 < args.size()) {
      temp = args[++i];
    } else {
      break;
    }
  }
  if (data.empty()) return usage("--data DIR is required");
  if (i >= args.size()) return usage("missing call or batch");
  if (temp.empty()) temp = (std::filesystem::path(data) / "tmp").string();

  PrintingSink sink;
  ql::desktop::FakeDesktop fake;
  std::unique_ptr<ql::app::App> app;
  try {
    app = std::make_unique<ql::app::App>(ql::app::Paths::under(data, temp), sink, fake.desktop());
  } catch (const std::exception& e) {
    std::printf("{\"error\":%s}\n", json_text(e.what()).c_str());
    return 1;
  }

  const std::string mode = args[i++];
  if (mode == "call") {
    if (i >= args.size()) return usage("missing command name");
    const std::string name = args[i++];
    if (i < args.size() && args[i] == "--raw") {
      if (i + 1 >= args.size()) return usage("--raw needs a file");
      std::string bytes;
      std::string why;
      if (!read_file(args[i + 1], bytes, why)) return usage(why);
      std::vector<std::pair<std::string, std::string>> headers;
      for (i += 2; i < args.size(); ++i) {
        if (args[i] != "-H" || i + 1 >= args.size()) return usage("expected -H x-name=value");
        const std::string& h = args[++i];
        const auto eq = h.find('=');
        if (eq == std::string::npos) return usage("expected -H x-name=value");
        headers.emplace_back(h.substr(0, eq), h.substr(eq + 1));
      }
      return answer(sink, *app,
                    ql::ipc::Call::with_raw(name, std::move(bytes), std::move(headers)));
    }
    const std::string json = i < args.size() ? args[i++] : "{}";
    if (i < args.size()) return usage("unexpected argument " + args[i]);
    ql::ipc::Call call;
    try {
      call = ql::ipc::Call{name, ql::ipc::parse_json_args(json), {}};
    } catch (const std::exception& e) {
      return usage(e.what());
    }
    return answer(sink, *app, std::move(call));
  }
  if (mode == "batch") {
    int status = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      // Whatever a line does, the batch goes on with the next one.
      std::string why;
      try {
        ql::ipc::Call call;
        if (call_from_line(line, call, why)) {
          status = std::max(status, answer(sink, *app, std::move(call)));
          continue;
        }
      } catch (const std::exception& e) {
        why = e.what();
      }
      std::printf("{\"error\":%s}\n", json_text(why).c_str());
      std::fflush(stdout);
      status = std::max(status, 2);
    }
    return status;
  }
  return usage("unknown mode " + mode);
}
