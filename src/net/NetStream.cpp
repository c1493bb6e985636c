/*
 * Memory and file byte sources, each keeping its own read position; the file version reads at that
 * position with pread, so the descriptor's offset never moves.
 */
#include "net/NetStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int MemoryNetStream::Read(void* Buffer, int Count) {
  if (Count <= 0 || pos_ >= GetSize()) return 0;
  // Reads only what is left: 10 bytes, position 7 and Count 5 give 3.
  auto n = static_cast<int>(std::min<std::int64_t>(Count, GetSize() - pos_));
  std::memcpy(Buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

void MemoryNetStream::SetPosition(std::int64_t Position) {
  pos_ = std::clamp<std::int64_t>(Position, 0, GetSize());
}

std::unique_ptr<FileNetStream> FileNetStream::Open(const std::string& Utf8Path) {
  int fd = ::open(Utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Only regular files are accepted; anything else closes the descriptor and gives null.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<FileNetStream>(new FileNetStream(fd, st.st_size));
}

FileNetStream::~FileNetStream() { ::close(fd_); }

int FileNetStream::Read(void* Buffer, int Count) {
  if (Count <= 0) return 0;
  ssize_t n;
  do {
    // A read interrupted by a signal is retried; any other error reads as 0, the same as the end.
    n = ::pread(fd_, Buffer, static_cast<size_t>(Count), pos_);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  pos_ += n;
  return static_cast<int>(n);
}

void FileNetStream::SetPosition(std::int64_t Position) { pos_ = std::max<std::int64_t>(Position, 0); }
