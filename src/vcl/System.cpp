#include "vcl/System.h"

TClass TObject::StaticClass() {
  static const TClassRecord record{"TObject", nullptr};
  return &record;
}

bool TObject::InheritsFrom(TClass cls) const {
  for (TClass c = ClassType(); c; c = c->Parent) {
    if (c == cls) return true;
  }
  return false;
}
