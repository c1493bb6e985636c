// Scratch folders, byte files and the outside checker for the publishing tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/UString.h"

namespace publish_test {

using Bytes = std::vector<std::uint8_t>;

// Per-test scratch folder, named from the process id, suite name and test name, so concurrent
// processes and different tests never share one.
class ScratchDir {
 public:
  ScratchDir() {
    // current_test_info is only set while a test runs, so a ScratchDir must be built inside a test
    // body or fixture.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("qf_publish_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    // Clears anything left by an earlier run with the same name before recreating the folder
    // empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  WideString WPath(const std::string& name) const { return UTF8ToWide(Path(name)); }
  const std::filesystem::path& Root() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads the whole file as raw bytes; a missing or unreadable file gives an empty vector, because
// the failed stream yields an empty iterator range.
inline Bytes ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& path, const Bytes& b) {
  // trunc drops any older content, so a shorter write leaves no old tail behind.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void WriteText(const std::string& path, const std::string& s) {
  WriteBytes(path, Bytes(s.begin(), s.end()));
}

// Runs the independent SWF checker (swfparser and a length check) on one file.
inline bool SwfParserAccepts(const std::string& path) {
  // Locates the checker script in the source tree named by QF_SOURCE_DIR, which must be set.
  const std::string script = std::string(std::getenv("QF_SOURCE_DIR")) + "/tests/publish/check_swf.sh";
  // Both paths are single-quoted for the shell and all output is discarded; only exit status zero
  // counts as acceptance.
  return std::system(("'" + script + "' '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace publish_test
