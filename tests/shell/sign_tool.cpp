// ql-test-sign KEY.pem KEY.pub FILE: prints FILE's minisign signature
// (Base64 of the .minisig text, as update manifests carry it).
#include <cstdio>
#include <fstream>
#include <iterator>

#include "shell/core/minisign.hpp"
#include "sign.hpp"
#include "util/base64.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ql-test-sign KEY.pem KEY.pub FILE\n");
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string sig =
      ql::test::minisign_sign(argv[1], argv[2], data, "timestamp:0\tfile:package");
  std::printf("%s\n", ql::util::base64_encode(sig).c_str());
  return 0;
}
