// Shared helpers of the project model tests: a scratch home and memory secrets (from the
// application tests), a root that counts change notifications, and file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppTestSupport.h"
#include "project/BaseObj.h"

namespace projtest {

namespace fs = std::filesystem;
using apptest::ReadText;
using apptest::TempFolder;
using apptest::Wide;
using apptest::WriteText;

// A root object that counts the notifications reaching it.
class TCountingRoot : public TBaseObj {
 public:
  int Count = 0;
  void Changed() override { ++Count; }
};

inline fs::path Fixture(const std::string& name) {
  return fs::path(std::getenv("QF_TEST_FIXTURES")) / "project" / name;
}

// The decimal separator for one test, restored afterwards.
class DecimalSeparatorScope {
 public:
  explicit DecimalSeparatorScope(char16_t sep) : saved_(ProjectDecimalSeparator()) {
    SetProjectDecimalSeparator(sep);
  }
  ~DecimalSeparatorScope() { SetProjectDecimalSeparator(saved_); }

 private:
  char16_t saved_;
};

}  // namespace projtest
