// TObject, the root of the class library, and the class record that ClassType() returns.
// The class record is where published properties, published methods and the factory of
// a registered class live; the reflection unit fills it in.
#pragma once

#include <string_view>

struct TClassRecord;
using TClass = const TClassRecord*;

// One static record per class that takes part in reflection. Classes without a record
// of their own report their nearest ancestor's.
struct TClassRecord {
  const char* Name = "TObject";
  TClass Parent = nullptr;
};

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static TClass StaticClass();
  virtual TClass ClassType() const { return StaticClass(); }
  std::string_view ClassName() const { return ClassType()->Name; }
  bool InheritsFrom(TClass cls) const;
};

// Deletes the object and clears the pointer, as FreeAndNil does.
template <typename T>
void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  delete tmp;
}
