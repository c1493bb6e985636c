// TObject, the root of the class library, and the class record that ClassType() returns.
// The class record is where published properties, published methods, published fields
// and the factory of a registered class live; TypInfo fills them in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

struct TClassRecord;
struct TClassInfo;
class TComponent;
class TCollection;
class TObject;
using TClass = const TClassRecord*;

// One static record per class that takes part in reflection. Classes without a record
// of their own report their nearest ancestor's. Info is null for classes that publish
// nothing (TObject itself).
struct TClassRecord {
  const char* Name = "TObject";
  TClass Parent = nullptr;
  const TClassInfo* Info = nullptr;

  bool InheritsFrom(TClass cls) const {
    for (TClass c = this; c; c = c->Parent) {
      if (c == cls) return true;
    }
    return false;
  }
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
  bool ClassNameIs(std::string_view name) const;
  bool InheritsFrom(TClass cls) const { return ClassType()->InheritsFrom(cls); }

  // Message methods: a message record starts with its 32-bit id (Msg). Dispatch calls the
  // handler registered for that id by the nearest class (the class records' message
  // maps), else DefaultHandler.
  virtual void Dispatch(void* message);
  virtual void DefaultHandler(void* /*message*/) {}
  // For a handler that passes the message on, as "inherited" does: the handler of the
  // classes above cls, else DefaultHandler.
  void DispatchInherited(TClass cls, void* message);
};

// Declares the class record of a reflected class inside its body; the record itself is
// described in the class's .cpp with QF_IMPLEMENT_CLASS (TypInfo.h). Leaves the
// access at public.
#define QF_CLASS(Name)         \
 public:                       \
  static TClass StaticClass(); \
  TClass ClassType() const override { return Name::StaticClass(); }

// Deletes the object and clears the pointer, as FreeAndNil does.
template <typename T>
void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  delete tmp;
}

// A set over an enumeration with at most 32 members, stored as one bit per ordinal,
// the way published sets are streamed (TFontStyles, TAnchors ...).
template <typename E>
class TSet {
 public:
  using Element = E;
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  static constexpr TSet FromBits(std::uint32_t bits) {
    TSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr std::uint32_t Bits() const { return bits_; }
  constexpr bool Contains(E e) const { return (bits_ & bit(e)) != 0; }
  constexpr TSet& Include(E e) {
    bits_ |= bit(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    bits_ &= ~bit(e);
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr std::uint32_t bit(E e) { return std::uint32_t{1} << static_cast<unsigned>(e); }
  std::uint32_t bits_ = 0;
};
