// The byte source the socket layer sends from and the FTP client stores: a position, a
// size and sequential reads. Memory and file versions cover the network layer's callers
// and tests; a class library stream can stand behind it with a small adapter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class NetStream {
 public:
  virtual ~NetStream() = default;
  // Reads up to Count bytes from the current position; the number read, 0 at the end.
  virtual int Read(void* Buffer, int Count) = 0;
  virtual std::int64_t GetPosition() const = 0;
  virtual void SetPosition(std::int64_t Position) = 0;
  virtual std::int64_t GetSize() const = 0;
};

// Reads from a byte string it holds.
class MemoryNetStream : public NetStream {
 public:
  explicit MemoryNetStream(std::string Data) : data_(std::move(Data)) {}
  int Read(void* Buffer, int Count) override;
  std::int64_t GetPosition() const override { return pos_; }
  void SetPosition(std::int64_t Position) override;
  std::int64_t GetSize() const override { return static_cast<std::int64_t>(data_.size()); }

 private:
  std::string data_;
  std::int64_t pos_ = 0;
};

// Reads a file opened for reading; others may read it at the same time.
class FileNetStream : public NetStream {
 public:
  // Null when the file cannot be opened.
  static std::unique_ptr<FileNetStream> Open(const std::string& Utf8Path);
  ~FileNetStream() override;
  int Read(void* Buffer, int Count) override;
  std::int64_t GetPosition() const override { return pos_; }
  void SetPosition(std::int64_t Position) override;
  std::int64_t GetSize() const override { return size_; }

 private:
  FileNetStream(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::int64_t size_;
  std::int64_t pos_ = 0;
};
