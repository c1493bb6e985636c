#include "vcl/System.h"

TClass TObject::StaticClass() {
  static const TClassRecord record{"TObject", nullptr, nullptr};
  return &record;
}
