// Shared helpers of the application tests: a scratch home for the whole program (from the
// platform tests), a memory secret store, and small file helpers.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ScratchHome.h"
#include "platform/rtl/UString.h"
#include "platform/shell/SecretStore.h"

namespace apptest {

namespace fs = std::filesystem;

inline fs::path Home() { return fs::path(std::getenv("HOME")); }

inline void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

inline WideString Wide(const fs::path& p) { return UTF8ToWide(p.string()); }

// A fresh folder below the scratch home, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    static int counter = 0;
    path_ = Home() / ("t" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  WideString wide() const { return Wide(path_) + u"/"; }

 private:
  fs::path path_;
};

// Every test of this program sees secrets in memory, never the desktop's keyring.
struct TestSecrets {
  MemorySecretStore store;
  TestSecrets() { SetSecretStore(&store); }
};
inline TestSecrets testSecrets;

}  // namespace apptest
