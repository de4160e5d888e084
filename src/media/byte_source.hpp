// Random access to the bytes being ingested, whether they are in memory or
// in a file, so that detection and probing read only what they need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ql::media {

// Unsigned integers read from `b` at `i` in either byte order; `b` must hold them.
inline std::uint32_t u8_at(std::string_view b, std::size_t i) {
  return static_cast<std::uint8_t>(b[i]);
}
inline std::uint32_t be32_at(std::string_view b, std::size_t i) {
  return (u8_at(b, i) << 24) | (u8_at(b, i + 1) << 16) | (u8_at(b, i + 2) << 8) | u8_at(b, i + 3);
}
inline std::uint32_t le32_at(std::string_view b, std::size_t i) {
  return u8_at(b, i) | (u8_at(b, i + 1) << 8) | (u8_at(b, i + 2) << 16) | (u8_at(b, i + 3) << 24);
}

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to `n` bytes from `offset`; fewer only at the end. Throws
  // std::system_error when the underlying file cannot be read.
  virtual std::size_t read_at(std::uint64_t offset, void* out, std::size_t n) = 0;
  // All bytes at once (a file is mapped, not read); for decoders that want one buffer.
  virtual std::string_view view() = 0;

  // Up to `n` bytes from `offset` as a string.
  std::string read_string(std::uint64_t offset, std::size_t n);
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, void* out, std::size_t n) override;
  std::string_view view() override { return bytes_; }

 private:
  std::string_view bytes_;
};

// A file opened read-only; its size is taken once at opening.
class FileSource : public ByteSource {
 public:
  // Throws std::system_error with the system's message.
  explicit FileSource(const std::filesystem::path& file);
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  std::uint64_t size() const override { return size_; }
  std::size_t read_at(std::uint64_t offset, void* out, std::size_t n) override;
  std::string_view view() override;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  void* map_ = nullptr;
};

}  // namespace ql::media
