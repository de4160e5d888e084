/*
 * Checks how a second launch passes its arguments to the running app. The first InstanceGuard to
 * acquire a socket path becomes First and reads a message with accept_one; a later one sends its
 * arguments and gets Handed. The message format, the takeover of a socket left by a dead process
 * and the choice of the socket's folder have tests of their own.
 */
#include "shell/core/instance.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace ql::shell {

namespace fs = std::filesystem;

TEST(InstanceMessage, RoundTrips) {
  const InstanceMessage m{{"/usr/bin/quiplocker", "quiplocker://join/AB%2FC", "", "é \n\t"}};
  const auto back = decode_message(encode_message(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, m.args);
  const auto empty = decode_message(encode_message({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->args.empty());
}

// Instances of two versions meet after an update: each reads the other's
// message, which ends in a working folder that only older ones sent.
TEST(InstanceMessage, ReadsAndIsReadByAnOlderInstance) {
  // After the magic come the argument count, each argument's length and bytes, then the folder's
  // length and bytes, with numbers as four bytes, low byte first: 4+4+4+1+4+4 = 21. The literal is
  // split before the a, which would otherwise be read as part of the hex escape.
  const std::string older = std::string(
      "QLI1\x01\x00\x00\x00\x01\x00\x00\x00"
      "a\x04\x00\x00\x00/x/y",
      21);
  const auto got = decode_message(older);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->args, std::vector<std::string>{"a"});
  // What an older instance reads: the arguments, then the folder's length.
  EXPECT_EQ(encode_message({{"a"}}), std::string("QLI1\x01\x00\x00\x00\x01\x00\x00\x00"
                                                 "a\x00\x00\x00\x00",
                                                 17));
}

TEST(InstanceMessage, RejectsMalformedFrames) {
  const std::string good = encode_message({{"a", "bc"}});
  std::vector<std::string> bad = {
      "",
      "QLI0" + good.substr(4),                 // wrong magic
      good.substr(0, good.size() - 1),         // cut short
      good + "z",                              // trailing bytes
      std::string("QLI1\xff\xff\xff\xff", 8),  // absurd argument count
  };
  // One argument that claims 2,147,483,647 bytes, none of which follow.
  std::string huge_len = "QLI1";
  huge_len += std::string("\x01\x00\x00\x00", 4);
  huge_len += std::string("\xff\xff\xff\x7f", 4);
  bad.push_back(huge_len);
  bad.push_back(std::string(kMaxMessageBytes + 1, 'Q'));
  for (const auto& b : bad) EXPECT_FALSE(decode_message(b)) << b.size();
}

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ql-inst-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    sock_ = dir_ / "i.sock";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, sock_;
};

TEST_F(Guard, SecondLaunchHandsItsArgumentsToTheFirst) {
  InstanceGuard first;
  ASSERT_EQ(first.acquire(sock_, {{"prog"}}), InstanceGuard::Role::First);
  EXPECT_EQ(fs::status(sock_).permissions() & fs::perms::others_all, fs::perms::none);

  std::thread second([&] {
    InstanceGuard g;
    EXPECT_EQ(g.acquire(sock_, {{"prog", "quiplocker://save?url=x"}}), InstanceGuard::Role::Handed);
  });
  const auto got = first.accept_one();
  // Joined before the ASSERT, which may return early: destroying a thread that is still joinable
  // ends the whole program.
  second.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->args, (std::vector<std::string>{"prog", "quiplocker://save?url=x"}));
}

TEST_F(Guard, AStaleSocketIsTakenOver) {
  // A process that dies without cleaning up leaves its socket file behind.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The _exit below skips destructors, so this guard gets no chance to remove its socket file.
    InstanceGuard crashed;
    crashed.acquire(sock_, {});
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(fs::exists(fs::symlink_status(sock_)));
  InstanceGuard next;
  EXPECT_EQ(next.acquire(sock_, {}), InstanceGuard::Role::First);
  next.release();
  EXPECT_FALSE(fs::exists(fs::symlink_status(sock_)));
}

TEST(InstanceSocketPath, RefusesASharedRuntimeFolder) {
  char tmpl[] = "/tmp/ql-rt-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because setenv may invalidate the pointer getenv returned; old itself serves later
  // just to tell unset from empty.
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(instance_socket_path(), dir / "com.quiplocker.app.sock");
  // Read and search rights for others are enough to have the folder refused.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_THROW(instance_socket_path(), std::runtime_error);
  if (old)
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(dir);
}

}  // namespace ql::shell
