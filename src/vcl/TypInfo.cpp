/*
 * Builds and queries the run-time type information behind published properties: static records for
 * built-in types, per-class property tables, typed getters and setters, and conversion of values
 * to and from text. Lookups walk a class record's Parent chain and compare names ignoring ASCII
 * case, so the nearest class that has information wins. GetPropValue and SetPropValue choose a
 * conversion by the type's kind and end in the typed accessors. Those accessors check that a
 * callback exists, and for writes that the property has a setter, before calling it. Message
 * dispatch searches the class records' message maps by the record's leading 32-bit id.
 */
#include "vcl/TypInfo.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Uppercases only ASCII a to z; every other unit is compared as it is.
char16_t upperAscii(char16_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c; }

// Compares each narrow byte with one UTF-16 unit. The unsigned char cast keeps bytes above 127
// from widening as negative values.
bool sameName(std::string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(static_cast<unsigned char>(a[i])) != upperAscii(b[i])) return false;
  }
  return true;
}

// Widens byte by byte, so each byte becomes one UTF-16 unit of the same value.
WideString ascii(std::string_view s) { return WideString(s.begin(), s.end()); }

TTypeInfo simpleType(TTypeKind kind, const char* name) {
  TTypeInfo t;
  t.Kind = kind;
  t.Name = name;
  return t;
}

TTypeInfo floatType(const char* name, TFloatType ft) {
  TTypeInfo t = simpleType(tkFloat, name);
  t.FloatType = ft;
  return t;
}

TTypeInfo unsignedType(TTypeKind kind, const char* name) {
  TTypeInfo t = simpleType(kind, name);
  t.Unsigned = true;
  return t;
}

[[noreturn]] void invalidType() { throw EPropertyError("Invalid property type"); }
[[noreturn]] void readOnly() { throw EPropertyError("Property is read-only"); }

// Drops leading and trailing units at or below space, which covers tabs and line breaks as well as
// blanks.
std::u16string_view trimBlanks(std::u16string_view s) {
  while (!s.empty() && s.front() <= ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- built-in type records -------------------------------------------------------------

PTypeInfo QfTypeInfo(bool*) {
  // Boolean is an enumeration with False at 0 and True at 1, so GetPropValue shows it as False or
  // True.
  static const TTypeInfo info = MakeEnumType("Boolean", {"False", "True"});
  return &info;
}
// Each record is a function-local static built on first call, so every call for a type returns the
// same pointer.
#define QF_SIMPLE(Type, Make)           \
  PTypeInfo QfTypeInfo(Type*) {         \
    static const TTypeInfo info = Make; \
    return &info;                       \
  }
QF_SIMPLE(std::int8_t, simpleType(tkInteger, "ShortInt"))
QF_SIMPLE(std::uint8_t, unsignedType(tkInteger, "Byte"))
QF_SIMPLE(std::int16_t, simpleType(tkInteger, "SmallInt"))
QF_SIMPLE(std::uint16_t, unsignedType(tkInteger, "Word"))
QF_SIMPLE(std::int32_t, simpleType(tkInteger, "Integer"))
QF_SIMPLE(std::uint32_t, unsignedType(tkInteger, "Cardinal"))
QF_SIMPLE(std::int64_t, simpleType(tkInt64, "Int64"))
QF_SIMPLE(std::uint64_t, unsignedType(tkInt64, "UInt64"))
QF_SIMPLE(float, floatType("Single", ftSingle))
QF_SIMPLE(double, floatType("Double", ftDouble))
QF_SIMPLE(char, simpleType(tkChar, "AnsiChar"))
QF_SIMPLE(char16_t, simpleType(tkWChar, "WideChar"))
QF_SIMPLE(WideString, simpleType(tkUString, "UnicodeString"))
QF_SIMPLE(AnsiString, simpleType(tkLString, "AnsiString"))
#undef QF_SIMPLE

PTypeInfo CurrencyTypeInfo() {
  static const TTypeInfo info = floatType("Currency", ftCurr);
  return &info;
}
PTypeInfo DateTimeTypeInfo() {
  // TDateTime is stored as a double but carries its own name, so GetTypeName tells it apart from
  // Double.
  static const TTypeInfo info = floatType("TDateTime", ftDouble);
  return &info;
}
PTypeInfo ExtendedTypeInfo() {
  static const TTypeInfo info = floatType("Extended", ftExtended);
  return &info;
}

// An enumeration value is its position in names: {"a","b"} gives a as 0 and b as 1.
TTypeInfo MakeEnumType(const char* name, std::initializer_list<const char*> names) {
  TTypeInfo t = simpleType(tkEnumeration, name);
  t.EnumNames.assign(names.begin(), names.end());
  return t;
}

// A set type holds only its element type; SetToString and StringToSet take member names from that
// type.
TTypeInfo MakeSetType(const char* name, PTypeInfo compType) {
  TTypeInfo t = simpleType(tkSet, name);
  t.CompType = compType;
  return t;
}

// ---- tables ------------------------------------------------------------------------------

namespace qf_typinfo {
// Appends the entry to OwnProps and records in NameIndex its slot in Props, the list that
// GetPropList and GetPropInfo walk.
TPropInfo& addProp(TClassInfo& info, const char* name) {
  TPropInfo& p = info.OwnProps.emplace_back();
  p.Name = name;
  // A class that publishes an inherited name again (a new default, a promoted property)
  // takes the ancestor's place, so declaration order stays that of the first declaration.
  for (size_t i = 0; i < info.Props.size(); ++i) {
    if (sameName(name, ascii(info.Props[i]->Name))) {
      p.NameIndex = static_cast<int>(i);
      info.Props[i] = &p;
      return p;
    }
  }
  // A new name goes at the end: with three properties already listed, it gets NameIndex 3.
  p.NameIndex = static_cast<int>(info.Props.size());
  info.Props.push_back(&p);
  return p;
}
}  // namespace qf_typinfo

// A class without its own table publishes exactly what its nearest ancestor with a table
// publishes; the result is null when no class in the chain has any.
const TClassInfo* ClassInfoOf(TClass cls) {
  for (; cls; cls = cls->Parent) {
    if (cls->Info) return cls->Info;
  }
  return nullptr;
}

const std::vector<PPropInfo>& GetPropList(TClass cls) {
  // The empty static list lets callers iterate over the result without a null check.
  static const std::vector<PPropInfo> none;
  const TClassInfo* info = ClassInfoOf(cls);
  return info ? info->Props : none;
}

PPropInfo GetPropInfo(TClass cls, std::u16string_view name) {
  // The search is linear in declaration order and ignores ASCII case; the first match wins.
  for (PPropInfo p : GetPropList(cls)) {
    if (sameName(p->Name, name)) return p;
  }
  return nullptr;
}

// The narrow name is widened so that both overloads share one search.
PPropInfo GetPropInfo(TClass cls, std::string_view name) { return GetPropInfo(cls, ascii(name)); }

PPropInfo GetPropInfo(const TObject* obj, std::u16string_view name) {
  // A null object gives null rather than an error.
  return obj ? GetPropInfo(obj->ClassType(), name) : nullptr;
}

bool IsPublishedProp(const TObject* obj, std::u16string_view name) {
  return GetPropInfo(obj, name) != nullptr;
}

// The result is tkUnknown for a null property or one without a type record, which the switches
// below treat as an invalid type.
TTypeKind PropKind(PPropInfo prop) { return prop && prop->PropType ? prop->PropType->Kind : tkUnknown; }

bool IsStoredProp(TObject* obj, PPropInfo prop) {
  // A stored function, when present, overrides the constant.
  if (prop->StoredProc) return prop->StoredProc(obj);
  return prop->StoredConst;
}

// Ordinal kinds match only a declared Default, never kNoDefault. Int64, float, string, method and
// object kinds count as default only when zero, empty or null. Every other kind never counts as
// default.
bool IsDefaultPropertyValue(TObject* obj, PPropInfo prop) {
  switch (PropKind(prop)) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet:
      return prop->Default != kNoDefault && GetOrdProp(obj, prop) == prop->Default;
    case tkInt64:
      return GetInt64Prop(obj, prop) == 0;
    case tkFloat:
      return GetFloatProp(obj, prop) == 0.0;
    case tkLString:
    case tkWString:
    case tkUString:
    case tkString:
      return GetStrProp(obj, prop).empty();
    case tkMethod:
      return !GetMethodProp(obj, prop);
    case tkClass:
      return GetObjectProp(obj, prop) == nullptr;
    default:
      return false;
  }
}

// The class comes from the record's ClassRef function; a null type or a missing function gives
// null.
TClass GetTypeClass(PTypeInfo type) { return type && type->ClassRef ? type->ClassRef() : nullptr; }

std::string GetTypeName(PTypeInfo type) {
  if (!type) return {};
  // Class types report the class record's name, not the type record's own Name.
  if (type->Kind == tkClass) {
    TClass c = GetTypeClass(type);
    return c ? c->Name : "";
  }
  return type->Name;
}

// ---- typed access ------------------------------------------------------------------------

std::int64_t GetOrdProp(TObject* obj, PPropInfo prop) {
  // A missing getter means the property isn't of this access kind, reported as an invalid type
  // before anything is read.
  if (!prop->GetOrd) invalidType();
  return prop->GetOrd(obj);
}
void SetOrdProp(TObject* obj, PPropInfo prop, std::int64_t value) {
  if (!prop->SetOrd) invalidType();
  // The kind check comes first, so a read-only property of the wrong kind reports an invalid type
  // rather than read-only.
  if (!prop->HasSetter) readOnly();
  prop->SetOrd(obj, value);
}
// Int64 properties go through the same ordinal accessors, which already carry 64 bits.
std::int64_t GetInt64Prop(TObject* obj, PPropInfo prop) { return GetOrdProp(obj, prop); }
void SetInt64Prop(TObject* obj, PPropInfo prop, std::int64_t value) { SetOrdProp(obj, prop, value); }

double GetFloatProp(TObject* obj, PPropInfo prop) {
  if (!prop->GetFloat) invalidType();
  return prop->GetFloat(obj);
}
void SetFloatProp(TObject* obj, PPropInfo prop, double value) {
  if (!prop->SetFloat) invalidType();
  if (!prop->HasSetter) readOnly();
  prop->SetFloat(obj, value);
}

WideString GetStrProp(TObject* obj, PPropInfo prop) {
  if (!prop->GetStr) invalidType();
  return prop->GetStr(obj);
}
void SetStrProp(TObject* obj, PPropInfo prop, const WideString& value) {
  if (!prop->SetStr) invalidType();
  if (!prop->HasSetter) readOnly();
  prop->SetStr(obj, value);
}

TObject* GetObjectProp(TObject* obj, PPropInfo prop) {
  if (!prop->GetObj) invalidType();
  return prop->GetObj(obj);
}
void SetObjectProp(TObject* obj, PPropInfo prop, TObject* value) {
  if (!prop->SetObj) invalidType();
  if (!prop->HasSetter) readOnly();
  prop->SetObj(obj, value);
}

TMethod GetMethodProp(TObject* obj, PPropInfo prop) {
  if (!prop->GetMeth) invalidType();
  return prop->GetMeth(obj);
}
void SetMethodProp(TObject* obj, PPropInfo prop, const TMethod& value) {
  if (!prop->SetMeth) invalidType();
  if (!prop->HasSetter) readOnly();
  prop->SetMeth(obj, value);
}

WideString GetEnumProp(TObject* obj, PPropInfo prop) {
  // A value outside the name list comes back as its decimal digits, not as an error.
  return GetEnumName(prop->PropType, static_cast<int>(GetOrdProp(obj, prop)));
}

void SetEnumProp(TObject* obj, PPropInfo prop, std::u16string_view value) {
  int v = GetEnumValue(prop->PropType, value);
  // GetEnumValue gives -1 for an unknown name, which becomes an error that quotes the text.
  if (v < 0) throw EPropertyError("Invalid property element: " + WideToUTF8(value));
  SetOrdProp(obj, prop, v);
}

WideString GetSetProp(TObject* obj, PPropInfo prop, bool brackets) {
  // The ordinal value of a set is its bit mask, one bit per element ordinal, as in TSet.
  return SetToString(prop->PropType, static_cast<std::uint32_t>(GetOrdProp(obj, prop)), brackets);
}

void SetSetProp(TObject* obj, PPropInfo prop, std::u16string_view value) {
  SetOrdProp(obj, prop, StringToSet(prop->PropType, value));
}

// ---- names -------------------------------------------------------------------------------

WideString GetEnumName(PTypeInfo type, int value) {
  // A null type gives an empty string. A non-enumeration type or an out-of-range value gives the
  // decimal number: 5 with three names gives "5".
  if (!type) return {};
  if (type->Kind == tkEnumeration && value >= 0 && static_cast<size_t>(value) < type->EnumNames.size()) {
    return ascii(type->EnumNames[static_cast<size_t>(value)]);
  }
  return UTF8ToWide(std::to_string(value));
}

int GetEnumValue(PTypeInfo type, std::u16string_view name) {
  if (!type || type->Kind != tkEnumeration) return -1;
  for (size_t i = 0; i < type->EnumNames.size(); ++i) {
    if (sameName(type->EnumNames[i], name)) return static_cast<int>(i);
  }
  return -1;
}

// Members are listed in ordinal order, separated by commas without spaces: bits 0 and 2 of {a,b,c}
// give "a,c", or "[a,c]" with brackets. A bit with no name appears as its number.
WideString SetToString(PTypeInfo setType, std::uint32_t value, bool brackets) {
  WideString out;
  PTypeInfo comp = setType ? setType->CompType : nullptr;
  for (int i = 0; i < 32; ++i) {
    if (!(value & (std::uint32_t{1} << i))) continue;
    if (!out.empty()) out += u',';
    out += GetEnumName(comp, i);
  }
  return brackets ? u"[" + out + u"]" : out;
}

// Accepts optional brackets, blanks around items and empty items, so "[ a , ,c ]" gives bits 0 and
// 2, that is 5. An unknown name, or an ordinal past 31, throws.
std::uint32_t StringToSet(PTypeInfo setType, std::u16string_view value) {
  PTypeInfo comp = setType ? setType->CompType : nullptr;
  std::u16string_view s = trimBlanks(value);
  if (!s.empty() && s.front() == '[') s.remove_prefix(1);
  if (!s.empty() && s.back() == ']') s.remove_suffix(1);
  std::uint32_t bits = 0;
  while (!s.empty()) {
    size_t comma = s.find(u',');
    std::u16string_view item = trimBlanks(s.substr(0, comma));
    // Without a further comma the remainder is the last item and the loop ends.
    s = comma == std::u16string_view::npos ? std::u16string_view() : s.substr(comma + 1);
    if (item.empty()) continue;
    int v = GetEnumValue(comp, item);
    if (v < 0 || v > 31) throw EPropertyError("Invalid property element: " + WideToUTF8(item));
    bits |= std::uint32_t{1} << v;
  }
  return bits;
}

// ---- text values -------------------------------------------------------------------------

WideString FloatToPropText(double value, int precision) {
  // Non-finite values and zero get fixed spellings before any formatting.
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value < 0 ? u"-INF" : u"INF";
  if (value == 0) return u"0";
  char buf[64];
  // Gives scientific notation with precision significant digits, rounded once here; the steps
  // below only rearrange those digits.
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
  // buf: [-]d.ddddde[+-]xx
  std::string text(buf);
  bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t e = text.find('e');
  int exponent = std::atoi(text.c_str() + e + 1);
  // Joins the leading digit with the fraction and skips the point: "1.2500e+01" gives "12500", and
  // trimming trailing zeros leaves "12".
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  // As with %g, an exponent at or above precision, or below -4, stays scientific: 12500000 at
  // precision 5 gives "1.25E7".
  if (exponent >= precision || exponent < -4) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    // A small value gets leading zeros: 0.0125 has exponent -2, giving "0.", then one zero, then
    // "125".
    out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    // The first exponent+1 digits go before the point: 12.5 gives "12.5", and 1200 (digits "12",
    // exponent 3) is padded to "1200".
    size_t intLen = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intLen) {
      out = digits + std::string(intLen - digits.size(), '0');
    } else {
      out = digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  }
  return ascii((negative ? "-" : "") + out);
}

// Only ASCII text parses, after outer blanks are trimmed. from_chars takes no leading plus, so one
// plus is skipped here and a sign after it is refused ("+-1" fails). The whole text must be
// consumed, so "1.5x" fails. from_chars accepts inf and nan in any case, so INF, -INF and NAN read
// back.
bool PropTextToFloat(std::u16string_view text, double& value) {
  std::u16string_view s = trimBlanks(text);
  std::string a;
  for (char16_t c : s) {
    if (c > 127) return false;
    a.push_back(static_cast<char>(c));
  }
  if (a.empty()) return false;
  size_t start = 0;
  if (a[0] == '+') {
    start = 1;
    if (a.size() > 1 && (a[1] == '+' || a[1] == '-')) return false;
  }
  const char* first = a.data() + start;
  const char* last = a.data() + a.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  return ec == std::errc() && ptr == last;
}

namespace {

// Non-ASCII units become '?', which from_chars rejects, so they fail instead of being dropped. One
// leading plus is skipped. Empty, partly numeric or out-of-range text throws.
std::int64_t parseInteger(std::u16string_view text) {
  std::u16string_view s = trimBlanks(text);
  std::string a;
  for (char16_t c : s) a.push_back(c < 128 ? static_cast<char>(c) : '?');
  const char* first = a.data();
  if (!a.empty() && a[0] == '+') ++first;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(first, a.data() + a.size(), v);
  if (a.empty() || ec != std::errc() || ptr != a.data() + a.size()) {
    throw EPropertyError("Invalid property value");
  }
  return v;
}

// Unknown names, and a null object, throw with the name in the message.
PPropInfo requireProp(TObject* obj, std::u16string_view name) {
  PPropInfo p = GetPropInfo(obj, name);
  if (!p) throw EPropertyError("Unknown property: " + WideToUTF8(name));
  return p;
}

}  // namespace

WideString GetPropValue(TObject* obj, std::u16string_view name) {
  PPropInfo p = requireProp(obj, name);
  switch (PropKind(p)) {
    case tkInteger: {
      std::int64_t v = GetOrdProp(obj, p);
      // The type's identifier function is tried first, so a value it can name shows as that name;
      // any other value shows in decimal.
      if (TIntToIdent toIdent = FindIntToIdent(p->PropType)) {
        WideString ident;
        if (toIdent(static_cast<std::int32_t>(v), ident)) return ident;
      }
      return UTF8ToWide(std::to_string(v));
    }
    case tkInt64:
      return UTF8ToWide(std::to_string(GetOrdProp(obj, p)));
    case tkChar:
    case tkWChar: {
      std::int64_t v = GetOrdProp(obj, p);
      // A zero character reads as empty text, and SetPropValue writes empty text as 0.
      return v ? WideString(1, static_cast<char16_t>(v)) : WideString();
    }
    case tkEnumeration:
      return GetEnumProp(obj, p);
    case tkSet:
      // Sets are read without brackets.
      return GetSetProp(obj, p, false);
    case tkFloat:
      return FloatToPropText(GetFloatProp(obj, p));
    case tkLString:
    case tkWString:
    case tkUString:
    case tkString:
      return GetStrProp(obj, p);
    default:
      throw EPropertyError("Invalid property type");
  }
}

void SetPropValue(TObject* obj, std::u16string_view name, std::u16string_view value) {
  PPropInfo p = requireProp(obj, name);
  switch (PropKind(p)) {
    case tkInteger: {
      std::int32_t ident = 0;
      TIdentToInt toInt = FindIdentToInt(p->PropType);
      // A name that the type's identifier function accepts wins over a number. Without such a
      // function, or for a name it doesn't know, the text must be a plain integer.
      if (toInt && toInt(trimBlanks(value), ident)) {
        SetOrdProp(obj, p, ident);
      } else {
        SetOrdProp(obj, p, parseInteger(value));
      }
      return;
    }
    case tkInt64:
      SetOrdProp(obj, p, parseInteger(value));
      return;
    case tkChar:
    case tkWChar:
      // Only the first unit is used and the rest is ignored; empty text writes 0.
      SetOrdProp(obj, p, value.empty() ? 0 : value[0]);
      return;
    case tkEnumeration:
      // Enumeration names are trimmed here, while SetSetProp trims each item itself.
      SetEnumProp(obj, p, trimBlanks(value));
      return;
    case tkSet:
      SetSetProp(obj, p, value);
      return;
    case tkFloat: {
      double d = 0;
      if (!PropTextToFloat(value, d)) throw EPropertyError("Invalid property value");
      SetFloatProp(obj, p, d);
      return;
    }
    case tkLString:
    case tkWString:
    case tkUString:
    case tkString:
      // Every string kind takes the UTF-16 text unchanged.
      SetStrProp(obj, p, WideString(value));
      return;
    default:
      throw EPropertyError("Invalid property type");
  }
}

// ---- methods and fields --------------------------------------------------------------------

const TMethodEntry* FindPublishedMethod(TClass cls, std::u16string_view name) {
  // The walk goes from cls to the root and skips classes with no information, so a derived class's
  // method hides a same-named one above it.
  for (; cls; cls = cls->Parent) {
    if (!cls->Info) continue;
    for (const TMethodEntry& m : cls->Info->Methods) {
      if (sameName(m.Name, name)) return &m;
    }
  }
  return nullptr;
}

const TMethodEntry* FindMethodOf(TObject* root, const TMethod& m) {
  // Only a method bound to root itself counts; a handler bound to another object, or to none,
  // gives null. A stored entry is used as it is; otherwise the code key is looked up in root's
  // class chain.
  if (!root || !m.Data || m.Data != static_cast<const void*>(root)) return nullptr;
  if (m.Method) return m.Method;
  return FindPublishedMethodByKey(root->ClassType(), m.Code);
}

const TMethodEntry* FindPublishedMethodByKey(TClass cls, const TMethodKey& key) {
  for (; cls; cls = cls->Parent) {
    if (!cls->Info) continue;
    for (const TMethodEntry& m : cls->Info->Methods) {
      if (m.Key == key) return &m;
    }
  }
  return nullptr;
}

WideString GetPublishedMethodName(TClass cls, const TMethodKey& key) {
  // Empty when no class in the chain publishes a method with this key.
  const TMethodEntry* m = FindPublishedMethodByKey(cls, key);
  return m ? ascii(m->Name) : WideString();
}

const TPublishedField* FindPublishedField(TClass cls, std::u16string_view name) {
  for (; cls; cls = cls->Parent) {
    if (!cls->Info) continue;
    for (const TPublishedField& f : cls->Info->Fields) {
      if (sameName(f.Name, name)) return &f;
    }
  }
  return nullptr;
}

// Matches the name of each field's class, not the field's name, ignoring ASCII case; fields
// without a class reference are skipped.
TClass FindFieldClass(TClass cls, std::string_view className) {
  WideString wanted = ascii(className);
  for (; cls; cls = cls->Parent) {
    if (!cls->Info) continue;
    for (const TPublishedField& f : cls->Info->Fields) {
      TClass fc = f.ClassRef ? f.ClassRef() : nullptr;
      if (fc && sameName(fc->Name, wanted)) return fc;
    }
  }
  return nullptr;
}

// ---- message methods -------------------------------------------------------------------

namespace {
bool dispatchFrom(TObject* obj, TClass cls, void* message) {
  std::uint32_t id;
  // memcpy reads the leading 32-bit Msg without assuming the record's alignment or type.
  std::memcpy(&id, message, sizeof id);
  for (; cls; cls = cls->Parent) {
    if (!cls->Info) continue;
    // The nearest class with a handler for the id ends the walk, and within one class the first
    // matching entry wins.
    for (const auto& [msg, handler] : cls->Info->Messages) {
      if (msg == id) {
        handler(obj, message);
        return true;
      }
    }
  }
  return false;
}
}  // namespace

void TObject::Dispatch(void* message) {
  if (!dispatchFrom(this, ClassType(), message)) DefaultHandler(message);
}

void TObject::DispatchInherited(TClass cls, void* message) {
  // Starting at cls->Parent skips cls's own handler, so a handler that passes its own class
  // reaches the next one up. A null cls goes straight to DefaultHandler.
  if (!cls || !dispatchFrom(this, cls->Parent, message)) DefaultHandler(message);
}
