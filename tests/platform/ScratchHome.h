// Points HOME and the XDG folders at a scratch folder for the whole test program, so no
// test reads or writes the real user's settings, registry store, atoms or mutexes. A child
// process started by a test inherits the parent's folder and leaves it alone.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class ScratchHome {
 public:
  ScratchHome() {
    if (const char* inherited = std::getenv("QF_SCRATCH_HOME")) {
      path_ = inherited;
      return;
    }
    std::string templ = (std::filesystem::temp_directory_path() / "qfhome-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
    owner_ = true;
    ::setenv("QF_SCRATCH_HOME", path_.c_str(), 1);
    ::setenv("HOME", path_.c_str(), 1);
    for (const char* v :
         {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const std::string dir = path_ + "/" + v;
      std::filesystem::create_directories(dir);
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
      ::setenv(v, dir.c_str(), 1);
    }
  }
  ~ScratchHome() {
    if (!owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::string path_;
  bool owner_ = false;
};

inline ScratchHome scratchHome;

}  // namespace testsupport
