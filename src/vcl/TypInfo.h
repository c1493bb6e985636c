// Published-property tables. Each reflected class describes its published properties,
// methods and fields once, in its .cpp, with a small fluent builder:
//
//   QF_IMPLEMENT_CLASS(TFoo, TPersistent) {
//     b.Property("Caption", &TFoo::GetCaption, &TFoo::SetCaption)
//      .Property("Color", &TFoo::FColor, &TFoo::SetColor).Type(ColorTypeInfo()).Default(clWindow)
//      .Method<&TFoo::ButtonClick>("ButtonClick");
//   }
//
// The project file, the form readers and writers and the language manager all walk the
// same table: properties of the root-most class first, each class's in declaration order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/rtl/UString.h"
#include "vcl/Component.h"
#include "vcl/System.h"

enum TTypeKind {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
  tkUString
};
enum TFloatType { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  const char* Name = "";
  TFloatType FloatType = ftDouble;
  bool Unsigned = false;                      // integer types read back without sign
  std::vector<const char*> EnumNames;         // enumerations: names by ordinal
  PTypeInfo CompType = nullptr;               // sets: the element enumeration
  TClass (*ClassRef)() = nullptr;             // classes: the property's declared class
  const std::type_info* MethodSig = nullptr;  // events: typeid(void(Args...))
};

const std::int64_t kNoDefault = INT64_MIN;

struct TPropInfo {
  const char* Name = "";
  PTypeInfo PropType = nullptr;
  int NameIndex = 0;  // position in the class's full list
  std::int64_t Default = kNoDefault;
  bool StoredConst = true;
  std::function<bool(TObject*)> StoredProc;
  bool HasSetter = false;

  std::function<std::int64_t(TObject*)> GetOrd;
  std::function<void(TObject*, std::int64_t)> SetOrd;
  std::function<double(TObject*)> GetFloat;
  std::function<void(TObject*, double)> SetFloat;
  std::function<WideString(TObject*)> GetStr;
  std::function<void(TObject*, const WideString&)> SetStr;
  std::function<TObject*(TObject*)> GetObj;
  std::function<void(TObject*, TObject*)> SetObj;
  std::function<TMethod(TObject*)> GetMeth;
  std::function<void(TObject*, const TMethod&)> SetMeth;
};

struct TPublishedField {
  const char* Name = "";
  TClass (*ClassRef)() = nullptr;
  std::function<TObject*(TObject*)> Get;
  std::function<void(TObject*, TObject*)> Set;  // ignores objects of another class
};

struct TClassInfo {
  std::deque<TPropInfo> OwnProps;
  std::deque<TTypeInfo> OwnTypes;
  std::vector<const TPropInfo*> Props;  // every published property, declaration order
  std::deque<TMethodEntry> Methods;
  std::deque<TPublishedField> Fields;
  // Message methods by id, this class's own (ancestors have their own maps).
  std::vector<std::pair<std::uint32_t, std::function<void(TObject*, void*)>>> Messages;
  TObject* (*Construct)(TComponent* owner, TCollection* collection) = nullptr;
};

// ---- built-in type records -------------------------------------------------------------
PTypeInfo QfTypeInfo(bool*);
PTypeInfo QfTypeInfo(std::int8_t*);
PTypeInfo QfTypeInfo(std::uint8_t*);
PTypeInfo QfTypeInfo(std::int16_t*);
PTypeInfo QfTypeInfo(std::uint16_t*);
PTypeInfo QfTypeInfo(std::int32_t*);
PTypeInfo QfTypeInfo(std::uint32_t*);
PTypeInfo QfTypeInfo(std::int64_t*);
PTypeInfo QfTypeInfo(std::uint64_t*);
PTypeInfo QfTypeInfo(float*);
PTypeInfo QfTypeInfo(double*);
PTypeInfo QfTypeInfo(char*);
PTypeInfo QfTypeInfo(char16_t*);
PTypeInfo QfTypeInfo(WideString*);
PTypeInfo QfTypeInfo(AnsiString*);
PTypeInfo CurrencyTypeInfo();  // a double streamed as a 4-decimal fixed-point value
PTypeInfo DateTimeTypeInfo();  // TDateTime
PTypeInfo ExtendedTypeInfo();

TTypeInfo MakeEnumType(const char* name, std::initializer_list<const char*> names);
TTypeInfo MakeSetType(const char* name, PTypeInfo compType);

// Declares the type record of an enumeration next to it (header):
//   enum TAlign { alNone, alTop ... };  PTypeInfo QfTypeInfo(TAlign*);
// and defines it in the .cpp:  QF_ENUM_TYPEINFO(TAlign, "alNone", "alTop" ...)
#define QF_ENUM_TYPEINFO(Type, ...)                                   \
  PTypeInfo QfTypeInfo(Type*) {                                       \
    static const TTypeInfo info = MakeEnumType(#Type, {__VA_ARGS__}); \
    return &info;                                                     \
  }

template <typename E>
PTypeInfo QfTypeInfo(TSet<E>*) {
  static const TTypeInfo info = MakeSetType("", QfTypeInfo(static_cast<E*>(nullptr)));
  return &info;
}

template <typename T>
PTypeInfo TypeInfoOf() {
  return QfTypeInfo(static_cast<T*>(nullptr));
}

// ---- generic access ----------------------------------------------------------------------
const TClassInfo* ClassInfoOf(TClass cls);
const std::vector<PPropInfo>& GetPropList(TClass cls);
// Case-insensitive (A-Z) look-up; null when the class publishes no such property.
PPropInfo GetPropInfo(TClass cls, std::string_view name);
PPropInfo GetPropInfo(TClass cls, std::u16string_view name);
PPropInfo GetPropInfo(const TObject* obj, std::u16string_view name);
bool IsPublishedProp(const TObject* obj, std::u16string_view name);
TTypeKind PropKind(PPropInfo prop);
bool IsStoredProp(TObject* obj, PPropInfo prop);
// True when the value equals the property's default (or the kind's empty value), so
// writers may leave it out.
bool IsDefaultPropertyValue(TObject* obj, PPropInfo prop);
TClass GetTypeClass(PTypeInfo type);
std::string GetTypeName(PTypeInfo type);

std::int64_t GetOrdProp(TObject* obj, PPropInfo prop);
void SetOrdProp(TObject* obj, PPropInfo prop, std::int64_t value);
std::int64_t GetInt64Prop(TObject* obj, PPropInfo prop);
void SetInt64Prop(TObject* obj, PPropInfo prop, std::int64_t value);
double GetFloatProp(TObject* obj, PPropInfo prop);
void SetFloatProp(TObject* obj, PPropInfo prop, double value);
WideString GetStrProp(TObject* obj, PPropInfo prop);
void SetStrProp(TObject* obj, PPropInfo prop, const WideString& value);
TObject* GetObjectProp(TObject* obj, PPropInfo prop);
void SetObjectProp(TObject* obj, PPropInfo prop, TObject* value);
TMethod GetMethodProp(TObject* obj, PPropInfo prop);
void SetMethodProp(TObject* obj, PPropInfo prop, const TMethod& value);
WideString GetEnumProp(TObject* obj, PPropInfo prop);
void SetEnumProp(TObject* obj, PPropInfo prop, std::u16string_view value);
WideString GetSetProp(TObject* obj, PPropInfo prop, bool brackets = false);
void SetSetProp(TObject* obj, PPropInfo prop, std::u16string_view value);

// Enumeration and set names. GetEnumValue answers -1 for an unknown name
// (case-insensitive); StringToSet raises EPropertyError "Invalid property element: %s".
WideString GetEnumName(PTypeInfo type, int value);
int GetEnumValue(PTypeInfo type, std::u16string_view name);
WideString SetToString(PTypeInfo setType, std::uint32_t value, bool brackets = false);
std::uint32_t StringToSet(PTypeInfo setType, std::u16string_view value);

// The property's value as text and back: integers in decimal, or by identifier for types
// with an identifier map (TColor "clRed", TCursor ...); int64 in decimal, characters as
// themselves, enumerations and sets by their names (sets without brackets), floats with
// "." and up to 15 significant digits; objects and events are not text values.
// Raise EPropertyError "Unknown property: %s" / "Invalid property value".
WideString GetPropValue(TObject* obj, std::u16string_view name);
void SetPropValue(TObject* obj, std::u16string_view name, std::u16string_view value);

// Locale-independent float text ("." always), general form with 15 significant
// digits ("0.1", "1E-5", "1.5E20").
WideString FloatToPropText(double value, int precision = 15);
// Parses "[+-]digits[.digits][E[+-]digits]" with "."; false on anything else.
bool PropTextToFloat(std::u16string_view text, double& value);

// Published methods and fields. A method pointer's name is found in the class of the
// object it targets (the form whose handler it is).
const TMethodEntry* FindPublishedMethod(TClass cls, std::u16string_view name);
// The published method of root that m calls, null when m targets another object.
const TMethodEntry* FindMethodOf(TObject* root, const TMethod& m);
WideString GetPublishedMethodName(TClass cls, const TMethodKey& key);
const TMethodEntry* FindPublishedMethodByKey(TClass cls, const TMethodKey& key);
const TPublishedField* FindPublishedField(TClass cls, std::u16string_view name);
// Classes of the published fields of cls and its ancestors: streaming finds component
// classes there before the registry.
TClass FindFieldClass(TClass cls, std::string_view className);

// ---- the builder ------------------------------------------------------------------------
namespace qf_typinfo {
template <class T>
struct IsTSet : std::false_type {};
template <class E>
struct IsTSet<TSet<E>> : std::true_type {};
template <class T>
struct IsTEvent : std::false_type {};
template <class... A>
struct IsTEvent<TMethodPointer<void(A...)>> : std::true_type {
  using Signature = void(A...);
  static TMethodPointer<void(A...)> make(TObject* target, const TMethodEntry& m) {
    return MakeEvent<A...>(target, m);
  }
};

template <class G, class Obj>
using GetterValue = std::decay_t<std::invoke_result_t<G, Obj*>>;

inline WideString latin1ToWide(const AnsiString& s) {
  WideString w;
  w.reserve(s.size());
  for (unsigned char c : s) w.push_back(c);
  return w;
}
inline AnsiString wideToLatin1(const WideString& w) {
  AnsiString s;
  s.reserve(w.size());
  for (char16_t c : w) s.push_back(static_cast<char>(c < 256 ? c : '?'));
  return s;
}

template <class E, class... Args>
struct MethodThunk;
}  // namespace qf_typinfo

template <class T>
class TClassBuilder {
 public:
  TClassBuilder(TClassInfo& info) : info_(info) {}

  template <class G, class S>
  TClassBuilder& Property(const char* name, G getter, S setter) {
    using V = qf_typinfo::GetterValue<G, T>;
    TPropInfo& p = addProp(name);
    p.HasSetter = !std::is_same_v<S, std::nullptr_t>;
    auto get = [getter](TObject* o) -> V { return std::invoke(getter, static_cast<T*>(o)); };
    auto set = [setter](TObject* o, V v) {
      if constexpr (std::is_same_v<S, std::nullptr_t>) {
        (void)o, (void)v;
      } else if constexpr (std::is_member_function_pointer_v<S>) {
        std::invoke(setter, static_cast<T*>(o), std::move(v));
      } else {
        std::invoke(setter, static_cast<T*>(o)) = std::move(v);
      }
    };
    bind<V>(p, get, set);
    return *this;
  }
  template <class G>
  TClassBuilder& Property(const char* name, G getter) {
    return Property(name, getter, nullptr);
  }

  // Modifiers of the property declared last.
  TClassBuilder& Default(std::int64_t value) {
    last().Default = value;
    return *this;
  }
  TClassBuilder& NoDefault() {
    last().Default = kNoDefault;
    return *this;
  }
  TClassBuilder& Stored(bool stored) {
    last().StoredConst = stored;
    return *this;
  }
  template <class C>
  TClassBuilder& Stored(bool (C::*isStored)() const) {
    last().StoredProc = [isStored](TObject* o) { return (static_cast<T*>(o)->*isStored)(); };
    return *this;
  }
  // Overrides the deduced type record (an integer that is a TColor, an enumeration
  // stored in an int ...).
  TClassBuilder& Type(PTypeInfo type) {
    last().PropType = type;
    return *this;
  }

  // A published method (event handler) found by name.
  template <auto M>
  TClassBuilder& Method(const char* name) {
    using Thunk = qf_typinfo::MethodThunk<decltype(M), T>;
    TMethodEntry& e = info_.Methods.emplace_back();
    e.Name = name;
    e.Signature = &typeid(typename Thunk::Signature);
    e.Invoke = reinterpret_cast<void (*)()>(&Thunk::template call<M>);
    auto m = M;
    static_assert(sizeof(m) <= sizeof(TMethodKey));
    std::memcpy(e.Key.data(), &m, sizeof(m));
    return *this;
  }

  // A message method: Dispatch of a message whose Msg is id calls handler.
  template <class C, class M>
  TClassBuilder& Message(std::uint32_t id, void (C::*handler)(M&)) {
    info_.Messages.emplace_back(
        id, [handler](TObject* o, void* m) { (static_cast<T*>(o)->*handler)(*static_cast<M*>(m)); });
    return *this;
  }

  // A published field: a component of the form whose name matches is stored in it.
  template <class C>
  TClassBuilder& Field(const char* name, C* T::*field) {
    TPublishedField& f = info_.Fields.emplace_back();
    f.Name = name;
    f.ClassRef = &C::StaticClass;
    f.Get = [field](TObject* o) -> TObject* { return static_cast<T*>(o)->*field; };
    f.Set = [field](TObject* o, TObject* v) {
      C* c = dynamic_cast<C*>(v);
      if (v == nullptr || c != nullptr) static_cast<T*>(o)->*field = c;
    };
    return *this;
  }

 private:
  TPropInfo& addProp(const char* name);
  TPropInfo& last() { return *last_; }

  template <class V, class Get, class Set>
  void bind(TPropInfo& p, Get get, Set set) {
    if constexpr (std::is_same_v<V, bool> || std::is_enum_v<V>) {
      p.PropType = TypeInfoOf<V>();
      p.GetOrd = [get](TObject* o) { return static_cast<std::int64_t>(get(o)); };
      p.SetOrd = [set](TObject* o, std::int64_t v) { set(o, static_cast<V>(v)); };
    } else if constexpr (qf_typinfo::IsTSet<V>::value) {
      p.PropType = TypeInfoOf<V>();
      p.GetOrd = [get](TObject* o) { return static_cast<std::int64_t>(get(o).Bits()); };
      p.SetOrd = [set](TObject* o, std::int64_t v) { set(o, V::FromBits(static_cast<std::uint32_t>(v))); };
    } else if constexpr (std::is_integral_v<V>) {
      p.PropType = TypeInfoOf<V>();
      p.GetOrd = [get](TObject* o) { return static_cast<std::int64_t>(get(o)); };
      p.SetOrd = [set](TObject* o, std::int64_t v) { set(o, static_cast<V>(v)); };
    } else if constexpr (std::is_floating_point_v<V>) {
      p.PropType = TypeInfoOf<V>();
      p.GetFloat = [get](TObject* o) { return static_cast<double>(get(o)); };
      p.SetFloat = [set](TObject* o, double v) { set(o, static_cast<V>(v)); };
    } else if constexpr (std::is_same_v<V, WideString>) {
      p.PropType = TypeInfoOf<V>();
      p.GetStr = get;
      p.SetStr = [set](TObject* o, const WideString& v) { set(o, v); };
    } else if constexpr (std::is_same_v<V, AnsiString>) {
      p.PropType = TypeInfoOf<V>();
      p.GetStr = [get](TObject* o) { return qf_typinfo::latin1ToWide(get(o)); };
      p.SetStr = [set](TObject* o, const WideString& v) { set(o, qf_typinfo::wideToLatin1(v)); };
    } else if constexpr (std::is_pointer_v<V> && std::is_base_of_v<TObject, std::remove_pointer_t<V>>) {
      using C = std::remove_pointer_t<V>;
      TTypeInfo& ti = info_.OwnTypes.emplace_back();
      ti.Kind = tkClass;
      ti.ClassRef = &C::StaticClass;
      p.PropType = &ti;
      p.GetObj = [get](TObject* o) -> TObject* { return get(o); };
      p.SetObj = [set](TObject* o, TObject* v) {
        C* c = dynamic_cast<C*>(v);
        if (v != nullptr && c == nullptr) throw EPropertyError("Invalid property value");
        set(o, c);
      };
    } else if constexpr (qf_typinfo::IsTEvent<V>::value) {
      TTypeInfo& ti = info_.OwnTypes.emplace_back();
      ti.Kind = tkMethod;
      using Traits = qf_typinfo::IsTEvent<V>;
      ti.MethodSig = &typeid(typename Traits::Signature);
      p.PropType = &ti;
      p.GetMeth = [get](TObject* o) {
        V e = get(o);
        TMethod m;
        if (e) {
          m.Data = e.Data();
          m.Code = e.Code();
        }
        return m;
      };
      p.SetMeth = [set](TObject* o, const TMethod& m) {
        if (!m.Method) {
          // Only clearing works without a published method to bind.
          if (m.Data) throw EPropertyError("Invalid property value");
          set(o, V());
          return;
        }
        if (!m.Method->Signature || *m.Method->Signature != typeid(typename Traits::Signature)) {
          throw EPropertyError("Invalid property value");
        }
        set(o, Traits::make(static_cast<TObject*>(const_cast<void*>(m.Data)), *m.Method));
      };
    } else {
      static_assert(sizeof(V) == 0, "this property type has no streaming form");
    }
  }

  TClassInfo& info_;
  TPropInfo* last_ = nullptr;
};

namespace qf_typinfo {
template <class C, class T, class... A>
struct MethodThunk<void (C::*)(A...), T> {
  using Signature = void(A...);
  template <auto M>
  static void call(TObject* self, A... a) {
    (static_cast<T*>(self)->*M)(std::forward<A>(a)...);
  }
};

TPropInfo& addProp(TClassInfo& info, const char* name);

template <class T>
TObject* construct(TComponent* owner, TCollection* collection) {
  if constexpr (std::is_abstract_v<T>) {
    (void)owner, (void)collection;
    return nullptr;
  } else if constexpr (std::is_constructible_v<T, TComponent*>) {
    (void)collection;
    return new T(owner);
  } else if constexpr (std::is_constructible_v<T, TCollection*>) {
    (void)owner;
    return new T(collection);
  } else if constexpr (std::is_default_constructible_v<T>) {
    (void)owner, (void)collection;
    return new T();
  } else {
    (void)owner, (void)collection;
    return nullptr;
  }
}

template <class T>
TClassRecord describe(const char* name, TClass parent, void (*fill)(TClassBuilder<T>&)) {
  // Lives as long as the program: class records are never released.
  auto* info = new TClassInfo();
  info->Construct = &construct<T>;
  if (const TClassInfo* inherited = ClassInfoOf(parent)) info->Props = inherited->Props;
  TClassBuilder<T> b(*info);
  fill(b);
  return TClassRecord{name, parent, info};
}
}  // namespace qf_typinfo

template <class T>
TPropInfo& TClassBuilder<T>::addProp(const char* name) {
  last_ = &qf_typinfo::addProp(info_, name);
  return *last_;
}

// Defines Name::StaticClass() with the class's published table; the braces that follow
// are the description, with the builder named b.
#define QF_IMPLEMENT_CLASS(Name, Parent)                                              \
  static void qfDescribe_##Name(TClassBuilder<Name>& b);                              \
  TClass Name::StaticClass() {                                                        \
    static const TClassRecord record =                                                \
        qf_typinfo::describe<Name>(#Name, Parent::StaticClass(), &qfDescribe_##Name); \
    return &record;                                                                   \
  }                                                                                   \
  static void qfDescribe_##Name([[maybe_unused]] TClassBuilder<Name>& b)
