/*
 * Reads and writes the binary component stream. The stream holds a signature, then for each
 * component an optional flag prefix, its class name, its name, a property list ended by a null
 * value, and a child list ended the same way. TReader walks that layout recursively through
 * ReadComponent, ReadData and ReadProperty. It queues component references as fixups that are
 * resolved after each data block, and it bounds nesting depth and byte counts against the stream.
 * TWriter emits the same layout, picking the smallest integer and string encodings. A
 * mutex-guarded registry maps form-resource names to stream bytes, and ReadClassLevels reads one
 * resource per class level, from the ancestor down.
 */
#include "vcl/Filer.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/rtl/SysUtils.h"
#include "vcl/TypInfo.h"

namespace {

// enter() raises a read error when this depth would be exceeded, so deeply nested input cannot
// exhaust the stack.
constexpr int kMaxDepth = 200;  // nesting of components, lists and collections

// Widens each byte as it stands, so the result is only meaningful for ASCII input.
WideString ascii(std::string_view s) { return WideString(s.begin(), s.end()); }
// Maps each byte to the same code point, so bytes 128–255 become U+0080–U+00FF.
WideString latin1(const std::string& s) {
  WideString w;
  w.reserve(s.size());
  for (unsigned char c : s) w.push_back(c);
  return w;
}
// Lets WriteString choose an 8-bit encoding only when every unit fits in 7 bits.
bool isAscii(const WideString& s) {
  for (char16_t c : s) {
    if (c > 127) return false;
  }
  return true;
}
[[noreturn]] void readError(const std::string& message) { throw EReadError(message); }

}  // namespace

// ---- extended ----------------------------------------------------------------------------

void DoubleToExtended(double value, std::uint8_t out[10]) {
  // Builds an 80-bit extended value: bytes 0–7 hold a 64-bit mantissa with an explicit integer
  // bit, and bytes 8–9 hold the sign and a 15-bit exponent biased by 16383, all little-endian.
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  std::uint16_t sign = (bits >> 63) ? 0x8000 : 0;
  int exp = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint64_t mant = 0;
  std::uint16_t e = 0;
  // Infinity and NaN keep an all-ones exponent; the integer bit is set and the 52 fraction bits
  // move to the top of the mantissa.
  if (exp == 0x7FF) {
    e = 0x7FFF;
    mant = (std::uint64_t{1} << 63) | (frac << 11);
  } else if (exp == 0 && frac == 0) {
    e = 0;
  } else if (exp == 0) {
    int x = 1 - 1023;
    while (!(frac & (std::uint64_t{1} << 52))) {
      frac <<= 1;
      --x;
    }
    mant = frac << 11;
    e = static_cast<std::uint16_t>(x + 16383);
  } else {
    // A normal double only rebiases its exponent. For example, 1.0 has exp 1023 and frac 0, giving
    // mant 0x8000000000000000 and e 16383.
    mant = (std::uint64_t{1} << 63) | (frac << 11);
    e = static_cast<std::uint16_t>(exp - 1023 + 16383);
  }
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(mant >> (8 * i));
  std::uint16_t se = sign | e;
  out[8] = static_cast<std::uint8_t>(se);
  out[9] = static_cast<std::uint8_t>(se >> 8);
}

// Reverses DoubleToExtended; ldexp rounds values outside double range to infinity or toward zero.
double ExtendedToDouble(const std::uint8_t in[10]) {
  std::uint64_t mant = 0;
  for (int i = 0; i < 8; ++i) mant |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  std::uint16_t se = static_cast<std::uint16_t>(in[8] | (in[9] << 8));
  bool negative = (se & 0x8000) != 0;
  int e = se & 0x7FFF;
  double v;
  if (e == 0x7FFF) {
    // Shifting out the integer bit leaves only the fraction; any fraction bit set means NaN, none
    // means infinity.
    v = (mant << 1) ? std::nan("") : INFINITY;
  } else if (mant == 0) {
    v = 0.0;
  } else {
    // The integer bit is bit 63, so value = mant × 2^(e−16383−63). For 1.0 that is 2^63 × 2^-63.
    v = std::ldexp(static_cast<double>(mant), e - 16383 - 63);
  }
  return negative ? -v : v;
}

// Returns the name unchanged when it is empty or is not used by any other global component; the
// root itself does not count as a clash. Otherwise it returns the first free "_n" suffix: if
// "Form1" is taken, the result is "Form1_1".
WideString UniqueRootName(TComponent* root, const WideString& name) {
  auto taken = [&](const WideString& n) {
    TComponent* c = FindGlobalComponent(n);
    return c && c != root;
  };
  if (name.empty() || !taken(name)) return name;
  for (int i = 1;; ++i) {
    WideString candidate = name + u"_" + ascii(std::to_string(i));
    if (!taken(candidate)) return candidate;
  }
}

// ---- TReader -----------------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TFiler, TObject) {}
QF_IMPLEMENT_CLASS(TReader, TFiler) {}
QF_IMPLEMENT_CLASS(TWriter, TFiler) {}

TReader::TReader(TStream* stream) : stream_(stream) {}

TReader::~TReader() = default;

// Raises on a count too large for the stream's 32-bit Read or on any short read, so callers never
// see partial data.
void TReader::readBytes(void* buffer, std::size_t count) {
  if (count > static_cast<std::size_t>(INT32_MAX) ||
      stream_->Read(buffer, static_cast<std::int32_t>(count)) != static_cast<std::int32_t>(count)) {
    readError("Stream read error");
  }
}

std::uint8_t TReader::readByte() {
  std::uint8_t b;
  readBytes(&b, 1);
  return b;
}

// Checks a length taken from the stream before anything is allocated. A negative count, or count ×
// unit beyond the remaining bytes, raises. It returns the element count, not the byte count.
std::size_t TReader::checkedCount(std::int64_t count, std::size_t unit) {
  std::int64_t left = stream_->Size() - stream_->Position();
  if (count < 0 || static_cast<std::uint64_t>(count) * unit > static_cast<std::uint64_t>(left)) {
    readError("Stream read error");
  }
  return static_cast<std::size_t>(count);
}

// Each enter is matched by a leave on every path, including exceptions, in the callers shown. The
// depth is restored before throwing so the counter stays balanced.
void TReader::enter() {
  if (++depth_ > kMaxDepth) {
    --depth_;
    readError("Stream read error");
  }
}

void TReader::ReadSignature() {
  std::uint8_t sig[4];
  readBytes(sig, 4);
  if (std::memcmp(sig, kFilerSignature, 4) != 0) readError("Invalid stream format");
}

// A byte whose high nibble is 0xF0 carries flags in its low three bits, followed by an integer
// child position when ffChildPos is set. Any other byte is not a prefix, and the position is
// rewound so the byte is read again as the class name's length.
void TReader::ReadPrefix(TFilerFlags& flags, int& childPos) {
  flags = TFilerFlags();
  childPos = -1;
  std::uint8_t b;
  std::int64_t pos = stream_->Position();
  if (stream_->Read(&b, 1) != 1) readError("Stream read error");
  if ((b & 0xF0) == 0xF0) {
    flags = TFilerFlags::FromBits(b & 0x07);
    if (flags.Contains(ffChildPos)) childPos = ReadInteger();
  } else {
    stream_->SetPosition(pos);
  }
}

// Rejects tag bytes above kMaxValueType, so later switches only see known tags.
TValueType TReader::ReadValue() {
  std::uint8_t b = readByte();
  if (b > kMaxValueType) readError("Invalid property value type " + std::to_string(b));
  return static_cast<TValueType>(b);
}

TValueType TReader::NextValue() {
  // A peek: a component's prefix byte (0xF0 and up) may stand here, so no range check.
  std::int64_t pos = stream_->Position();
  // readByte raises at end of stream, so peeking past the last byte fails instead of returning a
  // tag.
  std::uint8_t b = readByte();
  stream_->SetPosition(pos);
  return static_cast<TValueType>(b);
}

// A list ends at a null tag byte.
bool TReader::EndOfList() { return NextValue() == vaNull; }

void TReader::ReadListBegin() {
  if (ReadValue() != vaList) readError("Invalid property value");
}

void TReader::ReadListEnd() {
  if (ReadValue() != vaNull) readError("Invalid property value");
}

// A short string is a length byte (0–255) followed by that many bytes, with no terminator.
std::string TReader::ReadStr() {
  std::size_t n = checkedCount(readByte(), 1);
  std::string s(n, '\0');
  if (n) readBytes(s.data(), n);
  return s;
}

// Accepts only the 1-, 2- and 4-byte encodings, little-endian and sign-extended; every other tag
// raises.
std::int32_t TReader::ReadInteger() {
  switch (ReadValue()) {
    case vaInt8: {
      std::int8_t v;
      readBytes(&v, 1);
      return v;
    }
    case vaInt16: {
      std::uint8_t b[2];
      readBytes(b, 2);
      return static_cast<std::int16_t>(b[0] | (b[1] << 8));
    }
    case vaInt32: {
      std::uint8_t b[4];
      readBytes(b, 4);
      return static_cast<std::int32_t>(
          static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    }
    default:
      readError("Invalid property value");
  }
}

// Falls back to ReadInteger because WriteInteger stores small 64-bit values in the shorter
// encodings; vaInt64 carries 8 little-endian bytes.
std::int64_t TReader::ReadInt64() {
  if (NextValue() != vaInt64) return ReadInteger();
  ReadValue();
  std::uint8_t b[8];
  readBytes(b, 8);
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return static_cast<std::int64_t>(v);
}

// Accepts any numeric encoding, chosen by the peeked tag. The default branch goes to ReadInteger,
// which raises for non-integer tags.
double TReader::ReadFloat() {
  switch (NextValue()) {
    case vaExtended: {
      ReadValue();
      std::uint8_t b[10];
      readBytes(b, 10);
      return ExtendedToDouble(b);
    }
    case vaDouble:
    case vaDate: {
      ReadValue();
      double d;
      // Raw bytes in host order, matching WriteFloat and WriteDate, which write the double
      // directly.
      readBytes(&d, 8);
      return d;
    }
    case vaSingle:
      return ReadSingle();
    case vaCurrency:
      return ReadCurrency();
    case vaInt64:
      return static_cast<double>(ReadInt64());
    default:
      return ReadInteger();
  }
}

float TReader::ReadSingle() {
  if (NextValue() != vaSingle) return static_cast<float>(ReadInteger());
  ReadValue();
  float f;
  readBytes(&f, 4);
  return f;
}

// Currency is stored as an int64 scaled by 10000, so a stored 12345 reads as 1.2345.
double TReader::ReadCurrency() {
  if (NextValue() != vaCurrency) return ReadInteger();
  ReadValue();
  std::int64_t v;
  readBytes(&v, 8);
  return static_cast<double>(v) / 10000.0;
}

double TReader::ReadDate() {
  if (NextValue() != vaDate) return ReadInteger();
  ReadValue();
  double d;
  readBytes(&d, 8);
  return d;
}

// Only the vaTrue tag gives true.
bool TReader::ReadBoolean() { return ReadValue() == vaTrue; }

// An empty string gives 0, and a string longer than one UTF-16 unit raises.
char16_t TReader::ReadChar() {
  WideString s = ReadString();
  if (s.size() > 1) readError("Invalid property value");
  return s.empty() ? 0 : s[0];
}

// vaString (byte length) and vaLString (int32 length) hold Latin-1 bytes, vaUTF8String is decoded
// from UTF-8, and vaWString holds a count of little-endian UTF-16 units. Every length is checked
// against the stream before allocating.
WideString TReader::ReadString() {
  switch (ReadValue()) {
    case vaString:
      return latin1(ReadStr());
    case vaLString: {
      std::int32_t n;
      // The length is a raw host-order int32, as TWriter writes it.
      readBytes(&n, 4);
      std::string s(checkedCount(n, 1), '\0');
      if (!s.empty()) readBytes(s.data(), s.size());
      return latin1(s);
    }
    case vaUTF8String: {
      std::int32_t n;
      readBytes(&n, 4);
      std::string s(checkedCount(n, 1), '\0');
      if (!s.empty()) readBytes(s.data(), s.size());
      return UTF8ToWide(s);
    }
    case vaWString: {
      std::int32_t n;
      readBytes(&n, 4);
      // Unit 2 makes checkedCount verify that 2n bytes remain for n units.
      WideString s(checkedCount(n, 2), u'\0');
      for (char16_t& c : s) {
        std::uint8_t b[2];
        readBytes(b, 2);
        c = static_cast<char16_t>(b[0] | (b[1] << 8));
      }
      return s;
    }
    default:
      readError("Invalid property value");
  }
}

// False, True, nil and Null have tags of their own, mirroring WriteIdent.
WideString TReader::ReadIdent() {
  switch (ReadValue()) {
    case vaIdent:
      return latin1(ReadStr());
    case vaFalse:
      return u"False";
    case vaTrue:
      return u"True";
    case vaNil:
      return u"nil";
    case vaNull:
      return u"Null";
    default:
      readError("Invalid property value");
  }
}

// A set is a sequence of element names, each a short string, ended by an empty name. Each name is
// mapped through the set's element type to an ordinal, which must be 0–31. For example, the names
// of ordinals 0 and 3 give 0b1001 = 9.
std::uint32_t TReader::ReadSet(PTypeInfo setType) {
  if (ReadValue() != vaSet) readError("Invalid property value");
  std::uint32_t bits = 0;
  for (;;) {
    std::string name = ReadStr();
    if (name.empty()) break;
    int v = GetEnumValue(setType ? setType->CompType : nullptr, ascii(name));
    if (v < 0 || v > 31) readError("Invalid property value");
    bits |= std::uint32_t{1} << v;
  }
  return bits;
}

// An int32 byte count followed by the raw bytes.
std::vector<std::uint8_t> TReader::ReadBinary() {
  if (ReadValue() != vaBinary) readError("Invalid property value");
  std::int32_t n;
  readBytes(&n, 4);
  std::vector<std::uint8_t> data(checkedCount(n, 1));
  if (!data.empty()) readBytes(data.data(), data.size());
  return data;
}

// Consumes one value of any type without interpreting it, recursing into lists and collections
// under the depth limit. A tag not listed here consumes only its tag byte.
void TReader::SkipValue() {
  enter();
  switch (ReadValue()) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil:
      break;
    case vaList:
      while (!EndOfList()) SkipValue();
      ReadListEnd();
      break;
    case vaInt8:
      readByte();
      break;
    case vaInt16:
      // checkedCount here only confirms that the payload is present before seeking past it.
      checkedCount(2, 1), stream_->SetPosition(stream_->Position() + 2);
      break;
    case vaInt32:
    case vaSingle:
      checkedCount(4, 1), stream_->SetPosition(stream_->Position() + 4);
      break;
    case vaExtended:
      checkedCount(10, 1), stream_->SetPosition(stream_->Position() + 10);
      break;
    case vaCurrency:
    case vaDate:
    case vaInt64:
    case vaDouble:
      checkedCount(8, 1), stream_->SetPosition(stream_->Position() + 8);
      break;
    case vaString:
    case vaIdent:
      ReadStr();
      break;
    case vaLString:
    case vaUTF8String:
    case vaBinary: {
      std::int32_t n;
      readBytes(&n, 4);
      stream_->SetPosition(stream_->Position() + static_cast<std::int64_t>(checkedCount(n, 1)));
      break;
    }
    case vaWString: {
      std::int32_t n;
      readBytes(&n, 4);
      // The count is in UTF-16 units, so the payload is twice as many bytes.
      stream_->SetPosition(stream_->Position() + static_cast<std::int64_t>(checkedCount(n, 2)) * 2);
      break;
    }
    case vaSet:
      while (!ReadStr().empty()) {
      }
      break;
    case vaCollection:
      // Each collection item is an optional integer index, then a list of name/value pairs ended
      // by null.
      while (!EndOfList()) {
        if (NextValue() == vaInt8 || NextValue() == vaInt16 || NextValue() == vaInt32) ReadInteger();
        ReadListBegin();
        while (!EndOfList()) {
          ReadStr();
          SkipValue();
        }
        ReadListEnd();
      }
      ReadListEnd();
      break;
  }
  leave();
}

// Returns true only when an OnError handler sets handled; ReadProperty then skips the value and
// goes on.
bool TReader::Error(const WideString& message) {
  bool handled = false;
  if (OnError) OnError(this, message, handled);
  return handled;
}

// Looks up a published method on the root's class. OnFindMethod may supply or replace it, and may
// clear error to accept an empty method. The call throws only when error is still set and no
// method was found.
TMethod TReader::FindMethod(TComponent* root, const WideString& name) {
  TMethod m;
  if (root) {
    if (const TMethodEntry* e = FindPublishedMethod(root->ClassType(), name)) m = TMethod{root, e->Key, e};
  }
  bool error = !m;
  if (OnFindMethod) OnFindMethod(this, name, m, error);
  if (error && !m) throw EReadError("Invalid property value");
  return m;
}

// Looks first in the published field classes of the root, then of the lookup root, then in the
// global class registry, then asks OnFindComponentClass. The result must descend from TComponent.
TClass TReader::findComponentClass(const std::string& className) {
  TClass cls = nullptr;
  if (root_) cls = FindFieldClass(root_->ClassType(), className);
  if (!cls && lookupRoot_ && lookupRoot_ != root_) cls = FindFieldClass(lookupRoot_->ClassType(), className);
  if (!cls) cls = GetClass(className);
  if (!cls && OnFindComponentClass) OnFindComponentClass(this, ascii(className), cls);
  if (!cls || !cls->InheritsFrom(TComponent::StaticClass())) {
    throw EClassNotFound("Class " + className + " not found");
  }
  return cls;
}

// Reads a whole stream into root, creating root from the stream's class name when it is null;
// unique_ptr deletes it if reading fails. The global name space stays write-locked throughout.
// Loaded runs on each collected component once all are read, unless an enclosing global load
// collects them. Global fixups are resolved at the end.
TComponent* TReader::ReadRootComponent(TComponent* root) {
  ReadSignature();
  TFilerFlags flags;
  int childPos;
  ReadPrefix(flags, childPos);
  std::string className = ReadStr();
  std::unique_ptr<TComponent> created;
  if (!root) {
    TClass cls = FindClass(className);
    root = dynamic_cast<TComponent*>(CreateInstance(cls));
    if (!root) throw EClassNotFound("Class " + className + " not found");
    created.reset(root);
  }
  WideString name = latin1(ReadStr());
  GlobalNameSpace().BeginWrite();
  std::vector<TComponent*> ownLoaded;
  try {
    // Outside design mode the root is renamed to a unique global name, so two instances of the
    // same form do not clash.
    if (!root->ComponentState().Contains(csDesigning)) {
      root->SetState(csLoading, true);
      root->SetState(csReading, true);
      root->SetName(UniqueRootName(root, name));
    }
    SetRoot(root);
    lookupRoot_ = root;
    // Inside a global load, components join the shared list and their Loaded calls are left to
    // that load.
    loaded_ = GlobalLoaded() ? GlobalLoaded() : &ownLoaded;
    if (std::find(loaded_->begin(), loaded_->end(), root) == loaded_->end()) loaded_->push_back(root);
    owner_ = root;
    root->SetState(csLoading, true);
    root->SetState(csReading, true);
    root->ReadState(this);
    root->SetState(csReading, false);
    if (!GlobalLoaded()) {
      for (TComponent* c : ownLoaded) c->Loaded();
    }
    GlobalFixupReferences();
  } catch (...) {
    // Drops pending fixups that point into the root that failed to read.
    RemoveFixupReferences(root, {});
    loaded_ = nullptr;
    GlobalNameSpace().EndWrite();
    throw;
  }
  loaded_ = nullptr;
  GlobalNameSpace().EndWrite();
  // On success, ownership of a root created here passes to the caller.
  created.release();
  return root;
}

// Reads one component record. With ffInherited and no instance given, the component must already
// exist in the owner. Otherwise the class is resolved, and the component is created by
// OnCreateComponent or CreateInstance with the current owner, given its parent, and named through
// OnSetName. Only a component created here is deleted on failure.
TComponent* TReader::ReadComponent(TComponent* component) {
  enter();
  TFilerFlags flags;
  int childPos;
  ReadPrefix(flags, childPos);
  std::string className = ReadStr();
  WideString name = latin1(ReadStr());
  TComponent* result = component;
  bool createdHere = false;
  try {
    if (!result && flags.Contains(ffInherited)) {
      // A component of an ancestor form: the instance already has it.
      TComponent* lookIn = owner_ ? owner_ : root_;
      result = lookIn ? lookIn->FindComponent(name) : nullptr;
      if (!result) readError("Ancestor for '" + WideToUTF8(name) + "' not found");
    }
    if (!result) {
      TClass cls = findComponentClass(className);
      if (OnCreateComponent) OnCreateComponent(this, cls, result);
      if (!result) result = dynamic_cast<TComponent*>(CreateInstance(cls, owner_));
      if (!result) throw EClassNotFound("Class " + className + " not found");
      createdHere = true;
      result->SetState(csLoading, true);
      if (parent_) result->SetParentComponent(parent_);
      WideString newName = name;
      if (OnSetName) OnSetName(this, result, newName);
      result->SetName(newName);
    }
    result->SetState(csLoading, true);
    // Child order is applied before the component's own properties are read.
    if (flags.Contains(ffChildPos) && parent_) parent_->SetChildOrder(result, childPos);
    result->SetState(csReading, true);
    result->ReadState(this);
    result->SetState(csReading, false);
    if (loaded_ && std::find(loaded_->begin(), loaded_->end(), result) == loaded_->end()) {
      loaded_->push_back(result);
    }
  } catch (...) {
    leave();
    if (createdHere) delete result;
    throw;
  }
  leave();
  return result;
}

// readDataHook_, when set, replaces the whole read. The outermost call owns the fixup list, so
// references gathered anywhere in the subtree are resolved once at the end, after later siblings
// exist. Nested calls share that list. On an exception the list is dropped unresolved.
void TReader::ReadData(TComponent* instance) {
  if (readDataHook_) {
    readDataHook_(instance);
    return;
  }
  if (fixups_) {
    readDataInner(instance);
    return;
  }
  std::vector<Fixup> list;
  fixups_ = &list;
  try {
    readDataInner(instance);
  } catch (...) {
    fixups_ = nullptr;
    throw;
  }
  resolveFixups();
  fixups_ = nullptr;
}

// Reads properties, then children, with parent and owner switched to what the instance supplies
// for its children (the root when there is no owner). Both are restored afterwards, on error too.
void TReader::readDataInner(TComponent* instance) {
  enter();
  while (!EndOfList()) ReadProperty(instance);
  ReadListEnd();
  TComponent* oldParent = parent_;
  TComponent* oldOwner = owner_;
  parent_ = instance->GetChildParent();
  owner_ = instance->GetChildOwner();
  if (!owner_) owner_ = root_;
  try {
    while (!EndOfList()) ReadComponent(nullptr);
    ReadListEnd();
  } catch (...) {
    parent_ = oldParent, owner_ = oldOwner;
    leave();
    throw;
  }
  parent_ = oldParent, owner_ = oldOwner;
  leave();
}

// A property name may be a dotted path. Each segment before the last must be a class property
// holding a TPersistent or a TStrings. The last segment is a published property, a string list's
// "Strings", or a defined property. Any Exception is rewrapped with the object name and path; if
// OnError handles it, the value is skipped.
void TReader::ReadProperty(TPersistent* instance) {
  std::string path = ReadStr();
  WideString wpath = latin1(path);
  try {
    TObject* target = instance;
    WideString part;
    std::size_t start = 0;
    for (;;) {
      std::size_t dot = wpath.find(u'.', start);
      part = wpath.substr(start, dot == WideString::npos ? WideString::npos : dot - start);
      if (dot == WideString::npos) break;
      PPropInfo p = GetPropInfo(target, part);
      if (!p) readError("Property " + WideToUTF8(part) + " does not exist");
      TObject* next = PropKind(p) == tkClass ? GetObjectProp(target, p) : nullptr;
      if (!dynamic_cast<TPersistent*>(next) && !dynamic_cast<TStrings*>(next))
        readError("Invalid property path");
      target = next;
      start = dot + 1;
    }
    auto* list = dynamic_cast<TStrings*>(target);
    if (PPropInfo p = GetPropInfo(target, part)) {
      readPropValue(target, p);
    } else if (list && SameText(part, u"Strings")) {
      // A string list streams its lines as the defined property "Strings".
      readStrings(list);
    } else if (auto* persistent = dynamic_cast<TPersistent*>(target)) {
      // propName_ is a pending request: a matching DefineProperty or DefineBinaryProperty clears
      // it and reads the value. If it is still set afterwards, no definer took it.
      propName_ = part;
      persistent->DefineProperties(this);
      if (!propName_.empty()) {
        propName_.clear();
        readError("Property " + WideToUTF8(part) + " does not exist");
      }
    } else {
      readError("Property " + WideToUTF8(part) + " does not exist");
    }
  } catch (const Exception& e) {
    WideString objName;
    if (auto* c = dynamic_cast<TComponent*>(instance)) objName = c->Name();
    // Unnamed components and other persistents are named by their class in the message.
    if (objName.empty()) objName = ascii(instance->ClassName());
    WideString message = u"Error reading " + objName + u"." + wpath + u": " + e.Message();
    if (!Error(message)) throw EReadError(message);
    SkipValue();
  }
}

// Replaces the list's contents; BeginUpdate is always balanced by EndUpdate, even when a read
// fails.
void TReader::readStrings(TStrings* list) {
  ReadListBegin();
  list->BeginUpdate();
  try {
    list->Clear();
    while (!EndOfList()) list->Add(ReadString());
    ReadListEnd();
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}

// A property without a setter is accepted only when it is class-typed and holds a subcomponent, or
// holds a collection and the stream has a collection value. Both are filled in place.
void TReader::readPropValue(TObject* instance, PPropInfo prop) {
  TTypeKind kind = PropKind(prop);
  if (!prop->HasSetter) {
    bool ok = false;
    if (kind == tkClass) {
      TObject* current = GetObjectProp(instance, prop);
      auto* comp = dynamic_cast<TComponent*>(current);
      ok = (comp && comp->IsSubComponent()) ||
           (dynamic_cast<TCollection*>(current) && NextValue() == vaCollection);
    }
    if (!ok) readError("Property is read-only");
  }
  switch (kind) {
    case tkInteger:
      // An integer may be streamed as an identifier, converted by the type's ident-to-int
      // function; with no converter, or an unknown identifier, it raises.
      if (NextValue() == vaIdent) {
        WideString ident = ReadIdent();
        std::int32_t v = 0;
        TIdentToInt toInt = FindIdentToInt(prop->PropType);
        if (!toInt || !toInt(ident, v)) readError("Invalid property value");
        SetOrdProp(instance, prop, v);
      } else {
        SetOrdProp(instance, prop, ReadInt64());  // unsigned values above 2^31 come as Int64
      }
      break;
    case tkChar:
    case tkWChar:
      SetOrdProp(instance, prop, ReadChar());
      break;
    case tkEnumeration: {
      // Enumerations are streamed by name; an unknown name gives a negative value and raises.
      int v = GetEnumValue(prop->PropType, ReadIdent());
      if (v < 0) readError("Invalid property value");
      SetOrdProp(instance, prop, v);
      break;
    }
    case tkFloat:
      SetFloatProp(instance, prop, ReadFloat());
      break;
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      SetStrProp(instance, prop, ReadString());
      break;
    case tkSet:
      SetOrdProp(instance, prop, ReadSet(prop->PropType));
      break;
    case tkInt64:
      SetOrdProp(instance, prop, ReadInt64());
      break;
    case tkMethod:
      // A nil tag clears the handler; otherwise the name is looked up on root_.
      if (NextValue() == vaNil) {
        ReadValue();
        SetMethodProp(instance, prop, TMethod());
      } else {
        SetMethodProp(instance, prop, FindMethod(root_, ReadIdent()));
      }
      break;
    case tkClass:
      switch (NextValue()) {
        case vaNil:
          ReadValue();
          SetObjectProp(instance, prop, nullptr);
          break;
        case vaCollection: {
          ReadValue();
          auto* coll = dynamic_cast<TCollection*>(GetObjectProp(instance, prop));
          if (!coll) readError("Invalid property value");
          ReadCollection(coll);
          break;
        }
        // A component reference by name is queued as a fixup inside ReadData, so components read
        // later can be found. Outside ReadData it is resolved against root_ at once.
        default: {
          WideString name = ReadIdent();
          if (fixups_) {
            fixups_->push_back({instance, prop, name, root_});
          } else {
            SetObjectProp(instance, prop, FindNestedComponent(root_, name));
          }
        }
      }
      break;
    // Property kinds not handled above have their values skipped.
    default:
      SkipValue();
  }
}

// Clears the collection only when the stream has at least one item, so an empty stream list leaves
// existing items in place. Each item's optional index is read and ignored, and the item is
// appended.
void TReader::ReadCollection(TCollection* collection) {
  enter();
  collection->BeginUpdate();
  try {
    if (!EndOfList()) collection->Clear();
    while (!EndOfList()) {
      TValueType v = NextValue();
      if (v == vaInt8 || v == vaInt16 || v == vaInt32) ReadInteger();
      TCollectionItem* item = collection->Add();
      ReadListBegin();
      while (!EndOfList()) ReadProperty(item);
      ReadListEnd();
    }
    ReadListEnd();
  } catch (...) {
    collection->EndUpdate();
    leave();
    throw;
  }
  collection->EndUpdate();
  leave();
}

// Looks the name up under root, then through findInstance. Any earlier fixup for this instance and
// property is removed. A dotted name not found becomes a global fixup split at the first dot:
// "Form2.Button1" gives RootName "Form2" and Name "Button1". Otherwise the property is set to the
// result, which is null for an empty or unfound name.
void ResolveReference(TObject* instance, PPropInfo prop, const WideString& name, TComponent* root,
                      const std::function<void(const WideString&, TComponent*&)>& findInstance) {
  TComponent* found = name.empty() ? nullptr : FindNestedComponent(root, name);
  if (!found && !name.empty() && findInstance) findInstance(name, found);
  RemoveFixups(instance, prop);
  std::size_t dot = name.find(u'.');
  if (!found && dot != WideString::npos) {
    TGlobalFixup g;
    g.Instance = instance;
    g.InstanceRoot = root;
    g.PropInfo = prop;
    g.RootName = name.substr(0, dot);
    g.Name = name.substr(dot + 1);
    AddGlobalFixup(g);
  } else {
    SetObjectProp(instance, prop, found);
  }
}

// OnReferenceName may rewrite each name before resolution; OnFindComponentInstance is asked about
// names not found under the root.
void TReader::resolveFixups() {
  auto findInstance = [this](const WideString& name, TComponent*& found) {
    if (OnFindComponentInstance) OnFindComponentInstance(this, name, found);
  };
  for (Fixup& f : *fixups_) {
    WideString name = f.name;
    if (OnReferenceName) OnReferenceName(this, name);
    ResolveReference(f.instance, f.prop, name, f.root, findInstance);
  }
}

// Reads only when the name matches the pending propName_, ignoring case. Clearing propName_ first
// marks it handled, so a second definer of the same name does not read again.
void TReader::DefineProperty(const WideString& name, const TReaderProc& readData, const TWriterProc&, bool) {
  if (readData && !propName_.empty() && SameText(name, propName_)) {
    propName_.clear();
    readData(this);
  }
}

// The binary payload is copied into a memory stream rewound to 0 before the callback sees it.
void TReader::DefineBinaryProperty(const WideString& name, const TStreamProc& readData, const TStreamProc&,
                                   bool) {
  if (readData && !propName_.empty() && SameText(name, propName_)) {
    propName_.clear();
    std::vector<std::uint8_t> bytes = ReadBinary();
    TMemoryStream data;
    data.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    data.SetPosition(0);
    readData(&data);
  }
}

// ---- TWriter -----------------------------------------------------------------------------

void TWriter::WriteSignature() { writeBytes(kFilerSignature, 4); }

// Writes nothing for empty flags; otherwise 0xF0 | bits, the form ReadPrefix recognises.
void TWriter::WritePrefix(TFilerFlags flags, int childPos) {
  if (flags.Empty()) return;
  std::uint8_t b = static_cast<std::uint8_t>(0xF0 | flags.Bits());
  writeBytes(&b, 1);
  if (flags.Contains(ffChildPos)) WriteInteger(childPos);
}

void TWriter::WriteValue(TValueType value) { writeBytes(&value, 1); }

// Values longer than 255 bytes are cut to 255, because the length must fit one byte.
void TWriter::WriteStr(const std::string& value) {
  std::uint8_t n = static_cast<std::uint8_t>(std::min<std::size_t>(value.size(), 255));
  writeBytes(&n, 1);
  writeBytes(value.data(), n);
}

// Uses the smallest encoding that fits: 100 gives vaInt8 64; 1000 gives vaInt16 E8 03; 70000 gives
// vaInt32; anything beyond 32 bits gives vaInt64.
void TWriter::WriteInteger(std::int64_t value) {
  if (value >= -128 && value <= 127) {
    WriteValue(vaInt8);
    auto v = static_cast<std::int8_t>(value);
    writeBytes(&v, 1);
  } else if (value >= -32768 && value <= 32767) {
    WriteValue(vaInt16);
    auto v = static_cast<std::uint16_t>(value);
    std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    writeBytes(b, 2);
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    WriteValue(vaInt32);
    auto v = static_cast<std::uint32_t>(value);
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    writeBytes(b, 4);
  } else {
    WriteValue(vaInt64);
    auto v = static_cast<std::uint64_t>(value);
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    writeBytes(b, 8);
  }
}

// The double goes out as raw host-order bytes, which ReadFloat reads back directly.
void TWriter::WriteFloat(double value) {
  WriteValue(vaDouble);
  writeBytes(&value, 8);
}

void TWriter::WriteExtended(double value) {
  WriteValue(vaExtended);
  std::uint8_t b[10];
  DoubleToExtended(value, b);
  writeBytes(b, 10);
}

void TWriter::WriteSingle(float value) {
  WriteValue(vaSingle);
  writeBytes(&value, 4);
}

void TWriter::WriteCurrency(double value) {
  WriteValue(vaCurrency);
  // Rounds to the nearest 1/10000: 1.23456 is stored as 12346.
  auto v = static_cast<std::int64_t>(std::llround(value * 10000.0));
  writeBytes(&v, 8);
}

void TWriter::WriteDate(double value) {
  WriteValue(vaDate);
  writeBytes(&value, 8);
}

// ASCII-only strings use 8 bits: up to 255 characters as vaString, longer as vaLString. Any unit
// above 127 switches to vaWString, little-endian UTF-16. For example, "Ab" is written as vaString
// 02 41 62.
void TWriter::WriteString(const WideString& value) {
  if (isAscii(value)) {
    std::string s(value.begin(), value.end());
    if (s.size() <= 255) {
      WriteValue(vaString);
      WriteStr(s);
    } else {
      WriteValue(vaLString);
      auto n = static_cast<std::int32_t>(s.size());
      writeBytes(&n, 4);
      writeBytes(s.data(), s.size());
    }
    return;
  }
  WriteValue(vaWString);
  auto n = static_cast<std::int32_t>(value.size());
  writeBytes(&n, 4);
  for (char16_t c : value) {
    std::uint8_t b[2] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)};
    writeBytes(b, 2);
  }
}

void TWriter::WriteUTF8String(const std::string& value) {
  WriteValue(vaUTF8String);
  auto n = static_cast<std::int32_t>(value.size());
  writeBytes(&n, 4);
  writeBytes(value.data(), value.size());
}

// The four special identifiers, in any case, get their own tags. Others are written as a UTF-8
// short string, which ReadIdent widens byte by byte.
void TWriter::WriteIdent(const WideString& ident) {
  if (SameText(ident, u"False")) {
    WriteValue(vaFalse);
  } else if (SameText(ident, u"True")) {
    WriteValue(vaTrue);
  } else if (SameText(ident, u"nil")) {
    WriteValue(vaNil);
  } else if (SameText(ident, u"Null")) {
    WriteValue(vaNull);
  } else {
    WriteValue(vaIdent);
    WriteStr(WideToUTF8(ident));
  }
}

// Writes the element name of each set bit from 0 to 31, then an empty name; 9 writes the names of
// ordinals 0 and 3.
void TWriter::WriteSet(PTypeInfo setType, std::uint32_t value) {
  WriteValue(vaSet);
  for (int i = 0; i < 32; ++i) {
    if (value & (std::uint32_t{1} << i)) {
      WriteStr(WideToUTF8(GetEnumName(setType ? setType->CompType : nullptr, i)));
    }
  }
  WriteStr("");
}

void TWriter::WriteBinary(const void* data, std::size_t count) {
  WriteValue(vaBinary);
  auto n = static_cast<std::int32_t>(count);
  writeBytes(&n, 4);
  writeBytes(data, count);
}

// The propPath_ prefix gives nested persistent properties dotted names, e.g. "Font." + "Size"
// gives "Font.Size", which ReadProperty splits again.
void TWriter::WritePropName(const WideString& name) { WriteStr(WideToUTF8(propPath_ + name)); }

void TWriter::WriteRootComponent(TComponent* root) { WriteDescendent(root, nullptr); }

// Sets the root and lookup root that method and reference names are written relative to, then
// writes the signature and the root record.
void TWriter::WriteDescendent(TComponent* root, TComponent* ancestor) {
  SetRoot(root);
  lookupRoot_ = root;
  ancestor_ = ancestor;
  WriteSignature();
  WriteComponent(root);
}

// csWriting is restored to its earlier value afterwards, even on an exception, so a nested call
// does not clear an outer writer's flag.
void TWriter::WriteComponent(TComponent* component) {
  bool wasWriting = component->ComponentState().Contains(csWriting);
  component->SetState(csWriting, true);
  try {
    component->WriteState(this);
  } catch (...) {
    component->SetState(csWriting, wasWriting);
    throw;
  }
  component->SetState(csWriting, wasWriting);
}

// Writes the record ReadComponent expects. Non-root components in the ancestor state get
// ffInherited, and OnPrefix may change the flags or child position. With IgnoreChildren the child
// list is written empty. root_ is saved and restored around the children.
void TWriter::WriteData(TComponent* instance) {
  TFilerFlags flags;
  int childPos = 0;
  if (instance != root_ && instance->ComponentState().Contains(csAncestor)) flags.Include(ffInherited);
  if (instance->ComponentState().Contains(csInline)) flags.Include(ffInline);
  if (OnPrefix) OnPrefix(instance, flags, childPos);
  WritePrefix(flags, childPos);
  WriteStr(std::string(instance->ClassName()));
  WriteStr(WideToUTF8(instance->Name()));
  WriteProperties(instance);
  WriteListEnd();
  if (!IgnoreChildren) {
    TComponent* oldRoot = root_;
    instance->GetChildren([this](TComponent* child) { WriteComponent(child); }, root_);
    root_ = oldRoot;
  }
  WriteListEnd();
}

// Skips properties that are not stored, and non-class properties at their default. Class
// properties are always visited, since their nested contents may need writing. DefineProperties
// then adds custom data.
void TWriter::WriteProperties(TPersistent* instance) {
  for (PPropInfo p : GetPropList(instance->ClassType())) {
    if (!IsStoredProp(instance, p)) continue;
    if (PropKind(p) != tkClass && IsDefaultPropertyValue(instance, p)) continue;
    WriteProperty(instance, p);
  }
  instance->DefineProperties(this);
}

// Names a component relative to the lookup root. A directly owned component gives "Name", the
// lookup root itself gives "Owner", and another owned component gives "OwnerName.Name". A named
// component whose owner is missing or unnamed gives "Name.Owner". An empty result means the
// reference is not written.
WideString TWriter::componentReference(TComponent* c) {
  if (c->Owner() == lookupRoot_) return c->Name();
  if (c == lookupRoot_) return u"Owner";
  if (c->Owner() && !c->Owner()->Name().empty() && !c->Name().empty())
    return c->Owner()->Name() + u"." + c->Name();
  if (!c->Name().empty()) return c->Name() + u".Owner";
  return {};
}

void TWriter::WriteProperty(TPersistent* instance, PPropInfo prop) {
  WideString name = ascii(prop->Name);
  switch (PropKind(prop)) {
    case tkInteger: {
      auto v = static_cast<std::int32_t>(GetOrdProp(instance, prop));
      WritePropName(name);
      WideString ident;
      TIntToIdent toIdent = FindIntToIdent(prop->PropType);
      if (toIdent && toIdent(v, ident)) {
        WriteIdent(ident);
      } else {
        // Unsigned types are widened, so values above 2^31 go out as Int64, as the reader expects.
        WriteInteger(prop->PropType && prop->PropType->Unsigned
                         ? static_cast<std::int64_t>(static_cast<std::uint32_t>(v))
                         : v);
      }
      break;
    }
    case tkChar:
    case tkWChar:
      WritePropName(name);
      WriteChar(static_cast<char16_t>(GetOrdProp(instance, prop)));
      break;
    case tkEnumeration:
      WritePropName(name);
      WriteIdent(GetEnumProp(instance, prop));
      break;
    case tkSet:
      WritePropName(name);
      WriteSet(prop->PropType, static_cast<std::uint32_t>(GetOrdProp(instance, prop)));
      break;
    case tkInt64:
      WritePropName(name);
      WriteInteger(GetOrdProp(instance, prop));
      break;
    case tkFloat: {
      double v = GetFloatProp(instance, prop);
      WritePropName(name);
      if (prop->PropType == DateTimeTypeInfo()) {
        WriteDate(v);
      } else if (prop->PropType->FloatType == ftSingle) {
        WriteSingle(static_cast<float>(v));
      } else if (prop->PropType->FloatType == ftCurr) {
        WriteCurrency(v);
      } else if (prop->PropType->FloatType == ftExtended) {
        WriteExtended(v);
      } else {
        WriteFloat(v);
      }
      break;
    }
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      WritePropName(name);
      WriteString(GetStrProp(instance, prop));
      break;
    case tkMethod: {
      // Handlers are written by name: methods of the form being written.
      const TMethodEntry* e = FindMethodOf(lookupRoot_, GetMethodProp(instance, prop));
      // Handlers that are not published methods of the lookup root are left out.
      if (!e) break;
      WritePropName(name);
      WriteIdent(ascii(e->Name));
      break;
    }
    case tkClass: {
      TObject* obj = GetObjectProp(instance, prop);
      if (!obj) break;
      auto* comp = dynamic_cast<TComponent*>(obj);
      // A component that is not a subcomponent is written as a reference. Subcomponents fall
      // through to the persistent branch and stream their own properties.
      if (comp && !comp->IsSubComponent()) {
        WideString ref = componentReference(comp);
        if (ref.empty()) break;
        WritePropName(name);
        WriteIdent(ref);
      } else if (auto* list = dynamic_cast<TStrings*>(obj)) {
        // Empty lists are left out; others are written as "<prop>.Strings" followed by a list of
        // strings.
        if (list->Count() == 0) break;
        WideString old = propPath_;
        propPath_ += name + u".";
        WritePropName(u"Strings");
        WriteListBegin();
        for (int i = 0; i < list->Count(); ++i) WriteString(list->Get(i));
        WriteListEnd();
        propPath_ = old;
      } else if (auto* coll = dynamic_cast<TCollection*>(obj)) {
        WritePropName(name);
        WriteCollection(coll);
      } else if (auto* nested = dynamic_cast<TPersistent*>(obj)) {
        WideString old = propPath_;
        propPath_ += name + u".";
        WriteProperties(nested);
        propPath_ = old;
      }
      break;
    }
    default:
      break;
  }
}

// propPath_ is cleared so item property names start fresh, and it is restored afterwards. With
// CollectionItemOrder, each item's index goes before it, and the reader ignores it.
void TWriter::WriteCollection(TCollection* collection) {
  WriteValue(vaCollection);
  WideString old = propPath_;
  propPath_.clear();
  for (int i = 0; i < collection->Count(); ++i) {
    if (CollectionItemOrder) WriteInteger(i);
    WriteListBegin();
    WriteProperties(collection->Items(i));
    WriteListEnd();
  }
  propPath_ = old;
  WriteListEnd();
}

void TWriter::DefineProperty(const WideString& name, const TReaderProc&, const TWriterProc& writeData,
                             bool hasData) {
  // Writes the name, then lets the callback write its own value, only when hasData is set.
  if (hasData && writeData) {
    WritePropName(name);
    writeData(this);
  }
}

// The callback fills a memory stream first, and its bytes are then written after the name as
// vaBinary.
void TWriter::DefineBinaryProperty(const WideString& name, const TStreamProc&, const TStreamProc& writeData,
                                   bool hasData) {
  if (hasData && writeData) {
    TMemoryStream data;
    writeData(&data);
    WritePropName(name);
    WriteBinary(data.Memory(), static_cast<std::size_t>(data.Size()));
  }
}

// ---- compiled form resources ---------------------------------------------------------

namespace {
struct FormResources {
  std::mutex lock;
  // Keys are upper-cased ASCII, so lookups ignore ASCII case only.
  std::map<std::string, std::vector<std::uint8_t>> byName;  // upper-case names
  TFormResourceFinder finder;
};
FormResources& formResources() {
  static FormResources r;
  return r;
}
std::string upperName(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}
}  // namespace

void RegisterFormResource(std::string_view name, std::vector<std::uint8_t> bytes) {
  FormResources& r = formResources();
  std::lock_guard g(r.lock);
  r.byName[upperName(name)] = std::move(bytes);
}

void UnregisterFormResource(std::string_view name) {
  FormResources& r = formResources();
  std::lock_guard g(r.lock);
  r.byName.erase(upperName(name));
}

std::vector<std::string> FormResourceNames() {
  FormResources& r = formResources();
  std::lock_guard g(r.lock);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : r.byName) names.push_back(name);
  return names;
}

void SetFormResourceFinder(TFormResourceFinder finder) {
  FormResources& r = formResources();
  std::lock_guard g(r.lock);
  r.finder = std::move(finder);
}

// A set finder is called outside the lock, and the registered bytes are used if it fails. The
// bytes are copied out, so the caller's vector never aliases the registry.
bool FindFormResource(std::string_view name, std::vector<std::uint8_t>& bytes) {
  FormResources& r = formResources();
  TFormResourceFinder finder;
  {
    std::lock_guard g(r.lock);
    finder = r.finder;
    if (!finder) {
      auto it = r.byName.find(upperName(name));
      if (it == r.byName.end()) return false;
      bytes = it->second;
      return true;
    }
  }
  if (finder(name, bytes)) return true;
  std::lock_guard g(r.lock);
  auto it = r.byName.find(upperName(name));
  if (it == r.byName.end()) return false;
  bytes = it->second;
  return true;
}

// Returns false only when no resource is found; errors while reading propagate.
bool ReadComponentRes(std::string_view name, TComponent* instance) {
  std::vector<std::uint8_t> bytes;
  if (!FindFormResource(name, bytes)) return false;
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
  TReader reader(&stream);
  reader.ReadRootComponent(instance);
  return true;
}

// Collects classes from the instance's class upward, stopping before stopClass or TComponent, then
// reads them from the most ancestral down, so descendant data is applied last. Global loading
// starts only when the instance is neither loading nor inline, and it is notified only on success.
// Returns true when any level read something.
bool ReadClassLevels(TComponent* instance, TClass stopClass, const std::function<bool(TClass)>& readLevel) {
  GlobalNameSpace().BeginWrite();
  bool globalLoading =
      !instance->ComponentState().Contains(csLoading) && !instance->ComponentState().Contains(csInline);
  if (globalLoading) BeginGlobalLoading();
  bool result = false;
  try {
    std::vector<TClass> levels;
    for (TClass c = instance->ClassType(); c && c != stopClass && c != TComponent::StaticClass();
         c = c->Parent) {
      levels.push_back(c);
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
      if (readLevel(*it)) result = true;
    }
    if (globalLoading) NotifyGlobalLoading();
  } catch (...) {
    if (globalLoading) EndGlobalLoading();
    GlobalNameSpace().EndWrite();
    throw;
  }
  if (globalLoading) EndGlobalLoading();
  GlobalNameSpace().EndWrite();
  return result;
}

// Each class level reads the form resource named after that class.
bool InitInheritedComponent(TComponent* instance, TClass rootAncestor) {
  return ReadClassLevels(instance, rootAncestor,
                         [instance](TClass level) { return ReadComponentRes(level->Name, instance); });
}
