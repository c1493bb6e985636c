/*
 * Defines TObject's own class record, which ends every parent chain, and a class-name comparison
 * that ignores ASCII case.
 */
#include "vcl/System.h"

TClass TObject::StaticClass() {
  static const TClassRecord record{"TObject", nullptr, nullptr};
  return &record;
}

bool TObject::ClassNameIs(std::string_view name) const {
  std::string_view mine = ClassName();
  if (mine.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char a = mine[i], b = name[i];
    // Only ASCII letters are folded, so "tbutton" matches "TButton".
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}
