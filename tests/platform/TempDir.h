// A scratch folder per test, removed afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rtl/UString.h"

class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qftest-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside templ's writable buffer and creates the folder,
    // which is why templ is a non-const copy.
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Owner permissions come back first so read-only contents cannot block remove_all; the
    // error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // The path of a name inside the folder, as wide text.
  WideString W(const std::string& name) const { return UTF8ToWide(path_ + "/" + name); }
  std::string N(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const {
    // Missing parent folders of a nested name are created before the file is written.
    std::filesystem::create_directories(std::filesystem::path(N(name)).parent_path());
    std::ofstream(N(name), std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(N(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};
