/*
 * Reads ".xfm" XML form files into live components, as an alternative to the binary form-stream
 * format. The file's bytes are parsed with the suite's DOM and copied into a small
 * case-insensitive Node tree, and only trees whose top element is "xform" are kept. TXMLReader
 * then walks that tree. Attributes and text-only elements are set as published properties through
 * type info. Named child elements become created or reused components, read through each
 * component's own ReadState with a data hook. Elements with a ValueType are turned into binary
 * stream values for DefineProperty read procedures. Component references are collected and
 * resolved once the outermost object is read.
 */
#include "foundation/LUXMLPersistent.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "foundation/LUXMLDOM.h"
#include "platform/kernel/Paths.h"
#include "vcl/TypInfo.h"

// ---- the element tree of an ".xfm" file ------------------------------------------------
//
// The reader needs elements, attributes in document order and text; names are matched
// without regard to ASCII case, as the suite's XML files expect.

namespace xfm {

namespace {
// Only 'a' to 'z' are folded, by subtracting 32 (so 'q' becomes 'Q'); every other code unit,
// accented letters included, compares exactly.
char16_t upperAscii(char16_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c; }
}  // namespace

// Lengths are compared first, so names of different length never match; "xForm" and "XFORM" do.
bool sameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

// One node type serves both kinds: text nodes use only text, element nodes use name, attrs and
// children. Each node owns its children, so the tree is freed from the root.
struct Node {
  bool isText = false;
  WideString name;  // element name
  WideString text;  // text and CDATA content
  std::vector<std::pair<WideString, WideString>> attrs;
  std::vector<std::unique_ptr<Node>> children;

  // Returns the first attribute in document order whose name matches without regard to case, or
  // nullptr; the pointer stays valid while the node and its attrs vector are unchanged.
  const WideString* attr(std::u16string_view n) const {
    for (const auto& [k, v] : attrs) {
      if (sameName(k, n)) return &v;
    }
    return nullptr;
  }
  // True only for exactly one text child, so an element with no children at all, or with mixed
  // content, is not counted as a text-only value.
  bool onlyText() const { return children.size() == 1 && children[0]->isText; }
  // Joins the text of all descendants depth-first with no separator, so text split across nested
  // elements runs together.
  WideString textContent() const {
    if (isText) return text;
    WideString out;
    for (const auto& c : children) out += c->textContent();
    return out;
  }
  // Text children are skipped; the first element with a matching name wins when names repeat.
  const Node* child(std::u16string_view n) const {
    for (const auto& c : children) {
      if (!c->isText && sameName(c->name, n)) return c.get();
    }
    return nullptr;
  }
  const Node* firstElement() const {
    for (const auto& c : children) {
      if (!c->isText) return c.get();
    }
    return nullptr;
  }
};

namespace {

// The reader recurses once per element level; deeper files are no XML form.
constexpr int kMaxDepth = 256;

// Any depth over kMaxDepth fails the whole copy, because each recursive failure returns false up
// to parse, which then drops the tree. Comments and other node kinds are skipped by the continue
// and never become children.
bool copyElement(TXMLNode* from, Node& to, int depth) {
  if (depth > kMaxDepth) return false;
  to.name = from->NodeName();
  for (int i = 0; i < from->attrCount(); ++i) {
    // Attributes are read through the attribute map's item list by index, which keeps them in
    // document order for readProperties.
    TXMLNode* a = from->attributeMap().Items()[static_cast<size_t>(i)].get();
    to.attrs.emplace_back(a->NodeName(), a->NodeValue());
  }
  for (int i = 0; i < from->childCount(); ++i) {
    TXMLNode* c = from->childAt(i);
    auto n = std::make_unique<Node>();
    if (c->NodeType() == ELEMENT_NODE) {
      if (!copyElement(c, *n, depth + 1)) return false;
    } else if (c->NodeType() == TEXT_NODE || c->NodeType() == CDATA_SECTION_NODE) {
      n->isText = true;
      n->text = c->NodeValue();
    } else {
      continue;
    }
    to.children.push_back(std::move(n));
  }
  return true;
}

}  // namespace

// Parses the file's bytes with the suite's DOM; null with error set when the text is no
// well-formed XML (a partial tree is never used).
std::unique_ptr<Node> parse(const std::string& bytes, std::string& error) {
  // A load failure and a parse flagged as failed both report the DOM's reason, line and position
  // in error.
  IXMLDocument doc = TXMLDocument::Create();
  if (!doc->loadFromBytes(bytes) || doc->ParseFailed()) {
    IXMLParseError e = doc->ParseError();
    error = WideToUTF8(e->Reason()) + " at line " + std::to_string(e->Line()) + ", position " +
            std::to_string(e->LinePos());
    return nullptr;
  }
  // The synthetic "#document" node holds the document element as its only child, so OpenText finds
  // it with firstElement; a document without an element gives an empty root.
  auto root = std::make_unique<Node>();
  root->name = u"#document";
  if (IXMLElement top = doc->GetDocumentElement()) {
    auto n = std::make_unique<Node>();
    if (!copyElement(top.get(), *n, 0)) {
      error = "elements nested too deeply";
      return nullptr;
    }
    root->children.push_back(std::move(n));
  }
  return root;
}

}  // namespace xfm

// ---- helpers -----------------------------------------------------------------------------

namespace {

using xfm::Node;
using xfm::sameName;

// Each char becomes one char16_t unit, so only ASCII text maps one-to-one.
WideString ascii(std::string_view s) { return WideString(s.begin(), s.end()); }

// Both the lock and the callback are function-local statics, built on first use.
std::mutex& logLock() {
  static std::mutex m;
  return m;
}
std::function<void(const WideString&)>& logProc() {
  static std::function<void(const WideString&)> proc;
  return proc;
}

// The callback is copied under the lock and called outside it, so a callback that itself calls
// SetXfmLogProc cannot deadlock, and a replacement made meanwhile does not affect the running
// call. With no callback set, lines go to standard error.
void logLine(const WideString& line) {
  std::function<void(const WideString&)> proc;
  {
    std::lock_guard g(logLock());
    proc = logProc();
  }
  if (proc) {
    proc(line);
  } else {
    std::cerr << WideToUTF8(line) << '\n';
  }
}

// Every code unit up to and including space, control characters among them, is removed from both
// ends.
WideString trim(std::u16string_view s) {
  while (!s.empty() && s.front() <= ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() <= ' ') s.remove_suffix(1);
  return WideString(s);
}

[[noreturn]] void readError(const std::string& message) { throw EReadError(message); }

// The whole trimmed text must be consumed: "12" gives 12, while "12px" fails because used is 2 of
// 4. Out-of-range numbers make stoll throw, which is caught and reported with the same conversion
// error.
std::int64_t parseInt(std::u16string_view text) {
  WideString t = trim(text);
  std::string a = WideToUTF8(t);
  try {
    size_t used = 0;
    long long v = std::stoll(a, &used, 10);
    if (used == a.size()) return v;
  } catch (const std::exception&) {
  }
  throw EConvertError("'" + a + "' is not a valid integer value");
}

double parseFloat(std::u16string_view text) {
  double d = 0;
  // Parsing is left entirely to PropTextToFloat; its failure becomes a conversion error quoting
  // the untrimmed text.
  if (!PropTextToFloat(text, d))
    throw EConvertError("'" + WideToUTF8(text) + "' is not a valid floating point value");
  return d;
}

// Set text: one leading "[" and one trailing "]" removed, items separated by ",", the
// blanks, tabs, line breaks and brackets around each item skipped.
std::uint32_t parseSetText(PTypeInfo setType, std::u16string_view text) {
  // Example: "[akLeft, akTop]" loses its outer brackets, splits at the comma, and sets the bit for
  // each name's enum value. "[]" or a trailing comma give empty items, which are skipped, so an
  // empty set yields 0.
  std::u16string_view s = text;
  if (!s.empty() && s.front() == '[') s.remove_prefix(1);
  if (!s.empty() && s.back() == ']') s.remove_suffix(1);
  auto skip = [](char16_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '[' || c == ']';
  };
  std::uint32_t bits = 0;
  while (!s.empty()) {
    size_t comma = s.find(u',');
    std::u16string_view item = s.substr(0, comma);
    // With no comma left the rest is emptied, which ends the loop after this item.
    s = comma == std::u16string_view::npos ? std::u16string_view() : s.substr(comma + 1);
    while (!item.empty() && skip(item.front())) item.remove_prefix(1);
    while (!item.empty() && skip(item.back())) item.remove_suffix(1);
    if (item.empty()) continue;
    // The set's element type comes from CompType; with no set type, null is passed and the lookup
    // is left to GetEnumValue.
    int v = GetEnumValue(setType ? setType->CompType : nullptr, item);
    // Only values 0 to 31 fit the 32-bit result; anything outside that range is rejected as an
    // invalid value.
    if (v < 0 || v > 31) throw EReadError("Invalid property value");
    bits |= std::uint32_t{1} << v;
  }
  return bits;
}

// One value in the binary component-stream form, from its ".xfm" text.
void writeTypedValue(TWriter& w, std::u16string_view type, const WideString& text) {
  // The type name picks the binary writer call, compared without regard to case. Integer is cut to
  // 32 bits while Int64 keeps 64. Boolean is written as an identifier, just like Ident. Any type
  // not listed here, "String" included, is written as a string.
  if (sameName(type, u"Integer")) {
    w.WriteInteger(static_cast<std::int32_t>(parseInt(text)));
  } else if (sameName(type, u"Float") || sameName(type, u"Double")) {
    w.WriteFloat(parseFloat(text));
  } else if (sameName(type, u"Single")) {
    w.WriteSingle(static_cast<float>(parseFloat(text)));
  } else if (sameName(type, u"Currency")) {
    w.WriteCurrency(parseFloat(text));
  } else if (sameName(type, u"Date")) {
    w.WriteDate(parseFloat(text));
  } else if (sameName(type, u"Int64")) {
    w.WriteInteger(parseInt(text));
  } else if (sameName(type, u"Ident")) {
    w.WriteIdent(trim(text));
  } else if (sameName(type, u"Boolean")) {
    w.WriteIdent(trim(text));
  } else if (sameName(type, u"nil")) {
    w.WriteValue(vaNil);
  } else if (sameName(type, u"Null")) {
    w.WriteValue(vaNull);
  } else if (sameName(type, u"Set")) {
    // A set is its marker, then each trimmed item name as a short string, then an empty string
    // that ends the set.
    w.WriteValue(vaSet);
    std::u16string_view s = text;
    if (!s.empty() && s.front() == '[') s.remove_prefix(1);
    if (!s.empty() && s.back() == ']') s.remove_suffix(1);
    while (!s.empty()) {
      size_t comma = s.find(u',');
      WideString item = trim(s.substr(0, comma));
      s = comma == std::u16string_view::npos ? std::u16string_view() : s.substr(comma + 1);
      if (!item.empty()) w.WriteStr(WideToUTF8(item));
    }
    w.WriteStr("");
  } else {
    w.WriteString(text);
  }
}

bool knownValueType(std::u16string_view t) {
  // Sixteen type names are accepted; an element whose ValueType is not one of them is ignored by
  // DefineProperty.
  static const char16_t* const kTypes[] = {
      u"Integer", u"String", u"Ident", u"Boolean", u"Float", u"Single",     u"Double", u"Currency",
      u"Int64",   u"Date",   u"Set",   u"Binary",  u"List",  u"Collection", u"nil",    u"Null"};
  for (const char16_t* k : kTypes) {
    if (sameName(t, k)) return true;
  }
  return false;
}

// The lines of a text, split at LF (CR LF already read as LF).
std::vector<WideString> lines(const WideString& text) {
  // A trailing line break adds no empty last line ("a\nb\n" gives "a" and "b"), but blank lines
  // inside the text are kept ("a\n\nb" gives three lines). Empty text gives no lines.
  std::vector<WideString> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find(u'\n', start);
    if (nl == WideString::npos) {
      if (start < text.size()) out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// The value of a defined property element in the binary form its read procedure expects.
bool buildBinaryValue(const Node* element, std::u16string_view type, TMemoryStream& out) {
  // The writer appends to out, which is rewound at the end so the read procedure starts at the
  // value's first byte.
  TWriter w(&out);
  if (sameName(type, u"List")) {
    const WideString* dt = element->attr(u"DataType");
    // A missing or unknown DataType falls back to String for every item.
    WideString itemType = (dt && knownValueType(*dt)) ? *dt : WideString(u"String");
    w.WriteListBegin();
    bool hasElements = std::any_of(element->children.begin(), element->children.end(),
                                   [](const auto& c) { return !c->isText; });
    // Without element children the text is split into lines, one item each; with element children
    // each child's text is one item, and text between them is ignored.
    if (!hasElements) {
      for (const WideString& line : lines(element->textContent())) writeTypedValue(w, itemType, line);
    } else {
      for (const auto& c : element->children) {
        if (!c->isText) writeTypedValue(w, itemType, c->textContent());
      }
    }
    w.WriteListEnd();
  } else if (sameName(type, u"Collection")) {
    // The element's content is not read here; this fixed sequence of markers is written for every
    // Collection value.
    w.WriteValue(vaCollection);
    w.WriteListBegin();
    w.WriteListEnd();
    w.WriteListEnd();
  } else if (sameName(type, u"Binary")) {
    std::vector<std::uint8_t> bytes;
    // Bad hex text returns false before anything is written, so no partial value reaches the
    // reader.
    if (!ReadHexBinary(element->textContent(), bytes)) return false;
    // A whole binary value (with its count), so the read procedure can use ReadBinary.
    w.WriteBinary(bytes.data(), bytes.size());
  } else {
    writeTypedValue(w, type, element->textContent());
  }
  out.SetPosition(0);
  return true;
}

// The whole file through the class library's file stream (which also finds names written
// in another letter case); false when it cannot be opened.
bool readFile(const WideString& fileName, std::string& bytes) {
  // Any class-library exception while opening or reading yields false instead of propagating.
  try {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    std::int64_t size = file.Size();
    // Sizes above INT32_MAX are refused before the buffer is sized.
    if (size < 0 || size > INT32_MAX) return false;
    bytes.resize(static_cast<size_t>(size));
    if (size > 0) file.ReadBuffer(bytes.data(), size);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

// Passing an empty function sends later lines back to standard error.
void SetXfmLogProc(std::function<void(const WideString&)> proc) {
  std::lock_guard g(logLock());
  logProc() = std::move(proc);
}

// Accepts runs of hex digit pairs separated by whitespace, in either letter case: "0A1B 2c"
// appends 0x0A, 0x1B and 0x2C. Bytes are appended to out, not replacing its contents.
bool ReadHexBinary(std::u16string_view text, std::vector<std::uint8_t>& out) {
  auto digit = [](char16_t c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  size_t i = 0;
  for (;;) {
    while (i < text.size() && text[i] <= ' ') ++i;
    // Only whitespace or nothing left ends the decode successfully, so empty text is valid and
    // yields no bytes.
    if (i >= text.size()) return true;
    int pairs = 0;
    // A run stops after 256 pairs, but the outer loop starts the next run at once, so long
    // unbroken runs still decode fully.
    while (pairs < 256 && i + 1 < text.size() && digit(text[i]) >= 0 && digit(text[i + 1]) >= 0) {
      out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
      i += 2;
      ++pairs;
    }
    // A run that yields no pair means an odd digit or a non-hex character ("ABC" leaves a lone
    // "C"); bytes already appended stay in out, and the callers in this file then do not use them.
    if (pairs == 0) return false;
  }
}

// ---- TXMLReader --------------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TXMLReader, TFiler) {}

TXMLReader::TXMLReader() = default;
TXMLReader::~TXMLReader() = default;

// The lookup root follows the root, so findComponentClass also searches the root's declared field
// classes.
void TXMLReader::SetRoot(TComponent* root) {
  TFiler::SetRoot(root);
  lookupRoot_ = root;
}

// An unreadable file fails here without a log line; only parse failures are logged.
bool TXMLReader::Open(const WideString& fileName) {
  std::string bytes;
  if (!readFile(fileName, bytes)) return false;
  return OpenText(bytes, fileName);
}

// The previous tree is dropped first, so a failed open leaves no earlier document to read from.
bool TXMLReader::OpenText(const std::string& text, const WideString& name) {
  fileName_ = name;
  document_.reset();
  rootElement_ = nullptr;
  std::string error;
  std::unique_ptr<Node> doc = xfm::parse(text, error);
  if (!doc) {
    // A damaged file is no XML form: the caller falls back to the compiled form.
    logLine(u"WARN: " + name + u" is no valid XML form: " + UTF8ToWide(error));
    return false;
  }
  const Node* top = doc->firstElement();
  // A well-formed file whose top element is not "xform" is refused without a warning.
  if (!top || !sameName(top->name, u"xform")) return false;
  document_ = std::move(doc);
  // The form's element is the first element inside "xform"; if there is none, ReadRootComponent
  // returns nullptr.
  rootElement_ = top->firstElement();
  return true;
}

// The handler gets a null sender and must set handled to true to let reading go on; with no
// handler every error stays unhandled.
bool TXMLReader::offerError(const WideString& message) {
  bool handled = false;
  if (OnError) OnError(nullptr, message, handled);
  return handled;
}

// The root is renamed from the file only outside design mode. Components read are gathered in the
// shared loaded list when one exists (an enclosing load), otherwise in a local one whose Loaded
// calls happen here. The name-space write lock is released on both the normal and the exception
// path.
TComponent* TXMLReader::ReadRootComponent(TComponent* root) {
  if (!rootElement_ || !root) return nullptr;
  current_ = rootElement_;
  GlobalNameSpace().BeginWrite();
  std::vector<TComponent*> ownLoaded;
  try {
    if (!root->ComponentState().Contains(csDesigning)) {
      root->SetState(csLoading, true);
      root->SetState(csReading, true);
      if (const WideString* name = rootElement_->attr(u"Name")) root->SetName(UniqueRootName(root, *name));
    }
    SetRoot(root);
    loaded_ = GlobalLoaded() ? GlobalLoaded() : &ownLoaded;
    // The root is added once, even when an enclosing load already listed it.
    if (std::find(loaded_->begin(), loaded_->end(), root) == loaded_->end()) loaded_->push_back(root);
    owner_ = root;
    root->SetState(csLoading, true);
    root->SetState(csReading, true);
    readComponentState(root);
    root->SetState(csReading, false);
    if (!GlobalLoaded()) {
      for (TComponent* c : ownLoaded) c->Loaded();
    }
    for (;;) {
      try {
        // Each failed fixup pass is offered to OnError; a handled error retries the whole pass, an
        // unhandled one is rethrown.
        GlobalFixupReferences();
        break;
      } catch (const Exception& e) {
        if (!offerError(e.Message())) throw;
      }
    }
  } catch (...) {
    // On any failure the reading state and the root's pending references are cleared before
    // rethrowing.
    root->SetState(csReading, false);
    RemoveFixupReferences(root);
    loaded_ = nullptr;
    GlobalNameSpace().EndWrite();
    throw;
  }
  loaded_ = nullptr;
  GlobalNameSpace().EndWrite();
  return root;
}

// The helper TReader gets this reader's context and event handlers, so ReadState and
// defined-property read procedures see the same owner, parent, roots and callbacks.
void TXMLReader::makeHelperReader(TReader& reader) {
  reader.SetOwner(owner_);
  reader.SetParent(parent_);
  reader.SetRoot(root_);
  reader.SetLookupRoot(lookupRoot_);
  reader.SetAncestor(ancestor_);
  reader.OnError = OnError;
  reader.OnFindMethod = OnFindMethod;
  reader.OnCreateComponent = OnCreateComponent;
  reader.OnFindComponentClass = OnFindComponentClass;
  reader.OnSetName = OnSetName;
  reader.OnReferenceName = OnReferenceName;
  reader.OnFindComponentInstance = OnFindComponentInstance;
}

void TXMLReader::readComponentState(TComponent* component) {
  // The component's own ReadState (its parent and alignment steps) wraps the XML read as
  // it wraps a binary one; this reader alone takes over the data step.
  TMemoryStream empty;
  // The stream stays empty because the hook replaces the data step; the element is captured now
  // because current_ changes as reading descends.
  TReader reader(&empty);
  makeHelperReader(reader);
  const Node* element = current_;
  reader.SetReadDataHook([this, element](TComponent* c) { readObjectAndFixup(c, element); });
  component->ReadState(&reader);
}

void TXMLReader::readObjectAndFixup(TPersistent* object, const Node* element) {
  // Only the outermost call owns a fixup list; nested reads append to it. References are resolved
  // after the whole subtree is read, so a property can name a component that appears later in the
  // file.
  if (fixups_) {
    readObject(object, element);
    return;
  }
  std::vector<Fixup> list;
  fixups_ = &list;
  try {
    readObject(object, element);
    resolveFixups();
  } catch (...) {
    // On failure the list is discarded unresolved and the pointer cleared, so the next read starts
    // its own list.
    fixups_ = nullptr;
    throw;
  }
  fixups_ = nullptr;
}

// current_, parent_ and owner_ are saved and restored on both paths, so a nested object's read
// cannot leak its context to the caller. Children of a component with no child owner are owned by
// root_.
void TXMLReader::readObject(TPersistent* object, const Node* element) {
  const Node* oldElement = current_;
  TComponent* oldParent = parent_;
  TComponent* oldOwner = owner_;
  auto* comp = dynamic_cast<TComponent*>(object);
  if (comp) {
    parent_ = comp->GetChildParent();
    owner_ = comp->GetChildOwner();
    if (!owner_) owner_ = root_;
  }
  try {
    current_ = element;
    readProperties(object, element);
    if (comp) readChildren(comp, element);
  } catch (...) {
    current_ = oldElement, parent_ = oldParent, owner_ = oldOwner;
    throw;
  }
  current_ = oldElement, parent_ = oldParent, owner_ = oldOwner;
}

void TXMLReader::readProperties(TPersistent* object, const Node* element) {
  // Attributes are read first, in document order, so an element child for the same property is
  // applied after them.
  for (const auto& [name, value] : element->attrs) {
    if (sameName(name, u"ClassName")) continue;
    // Markers of the form-stream dump (filer flags, child positions, item order) are
    // not properties unless the object publishes one of that name.
    if ((sameName(name, u"FilerFlags") || sameName(name, u"ChildPos") || sameName(name, u"Index")) &&
        !GetPropInfo(object, name)) {
      continue;
    }
    readProperty(object, name, value, nullptr);
  }
  // Elements that have a Name or hold other elements under a ValueType are left alone here;
  // components are read by readChildren and defined properties by DefineProperties.
  std::vector<const Node*> handled;
  for (const auto& child : element->children) {
    if (child->isText) continue;
    if (child->attr(u"ClassName")) {
      readNestedObject(object, child.get());
      handled.push_back(child.get());
    } else if (child->onlyText() && child->attr(u"ValueType")) {
      readProperty(object, child->name, child->textContent(), child.get());
      handled.push_back(child.get());
    } else if (!child->attr(u"Name") && !child->attr(u"ValueType")) {
      // The form-stream dump writes string lists under their stored path
      // ("Lines.Strings") and collections without a class name.
      if (child->name.find(u'.') != WideString::npos) {
        readProperty(object, child->name, child->textContent(), child.get());
        handled.push_back(child.get());
      } else if (PPropInfo p = GetPropInfo(object, child->name);
                 p && PropKind(p) == tkClass && dynamic_cast<TCollection*>(GetObjectProp(object, p))) {
        readNestedObject(object, child.get());
        handled.push_back(child.get());
      }
    }
  }
  // Defined properties find their own elements; those already read as published
  // properties above are not read twice.
  const Node* oldCurrent = current_;
  TPersistent* oldDefining = defining_;
  // The handled list is passed through handled_ so definedPropertyElement skips those elements.
  // All three fields are restored on both paths because DefineProperties can start nested reads.
  std::vector<const Node*> oldHandled = std::move(handled_);
  current_ = element;
  defining_ = object;
  handled_ = std::move(handled);
  try {
    object->DefineProperties(this);
  } catch (...) {
    current_ = oldCurrent, defining_ = oldDefining, handled_ = std::move(oldHandled);
    throw;
  }
  current_ = oldCurrent, defining_ = oldDefining, handled_ = std::move(oldHandled);
}

// Any Exception becomes "Error reading Object.Property: reason", using the component name or, when
// empty, the class name. OnError may accept it and reading continues with the next property.
void TXMLReader::readProperty(TPersistent* object, const WideString& name, const WideString& text,
                              const Node* element) {
  try {
    readPropertyInner(object, name, text, element);
  } catch (const Exception& e) {
    WideString objName;
    if (auto* c = dynamic_cast<TComponent*>(object)) objName = c->Name();
    if (objName.empty()) objName = ascii(object->ClassName());
    WideString message = u"Error reading " + objName + u"." + name + u": " + e.Message();
    if (!offerError(message)) throw EReadError(message);
  }
}

void TXMLReader::readPropertyInner(TPersistent* object, const WideString& name, const WideString& text,
                                   const Node* element) {
  // Component names are set when the component is created or found, so a Name property is skipped
  // here.
  if (sameName(name, u"Name") && dynamic_cast<TComponent*>(object)) return;  // set at creation
  TObject* object0 = object;
  size_t start = 0;
  WideString part;
  // A dotted path is walked one published class property at a time: "Font.Style" fetches the Font
  // object, then sets Style on it. Each step must hold a persistent object or a string list.
  for (;;) {
    size_t dot = name.find(u'.', start);
    part = name.substr(start, dot == WideString::npos ? WideString::npos : dot - start);
    if (dot == WideString::npos) break;
    PPropInfo p = GetPropInfo(object0, part);
    if (!p) readError("Property " + WideToUTF8(part) + " does not exist");
    TObject* next = PropKind(p) == tkClass ? GetObjectProp(object0, p) : nullptr;
    if (!dynamic_cast<TPersistent*>(next) && !dynamic_cast<TStrings*>(next))
      readError("Invalid property path");
    object0 = next;
    start = dot + 1;
  }
  if (PPropInfo p = GetPropInfo(object0, part)) {
    readPropValue(object0, p, text, element);
    return;
  }
  // Reached only when the last part is not published on the final object.
  if (auto* list = dynamic_cast<TStrings*>(object0)) {
    // A string list's lines ("Lines.Strings"): the whole text, trimmed.
    if (!sameName(part, u"Strings")) readError("Property " + WideToUTF8(part) + " does not exist");
    list->SetText(trim(element ? element->textContent() : text));
    return;
  }
  auto* target = dynamic_cast<TPersistent*>(object0);
  if (!target) readError("Property " + WideToUTF8(part) + " does not exist");
  // Not published: one of the object's defined properties, which finds its element.
  const Node* oldCurrent = current_;
  TPersistent* oldDefining = defining_;
  WideString oldFilter = definedFilter_;
  bool oldMatched = definedMatched_;
  // A defined property given as an attribute (binary data in the form-stream dump) is
  // read as an element holding that text.
  Node attributeElement;
  // The synthetic element is a local, so it lives through the DefineProperties call below.
  if (!element) {
    attributeElement.name = part;
    auto t = std::make_unique<Node>();
    t->isText = true;
    t->text = text;
    attributeElement.children.push_back(std::move(t));
    element = &attributeElement;
  }
  // With the filter set to this name, only the matching DefineProperty reads, and it reads the
  // given element instead of looking up a child. definedMatched_ reports whether the object
  // defines that name at all.
  const Node* oldDefinedElement = definedElement_;
  definedElement_ = element;
  defining_ = target;
  definedFilter_ = part;
  definedMatched_ = false;
  try {
    target->DefineProperties(this);
  } catch (...) {
    current_ = oldCurrent, defining_ = oldDefining, definedFilter_ = oldFilter, definedMatched_ = oldMatched;
    definedElement_ = oldDefinedElement;
    throw;
  }
  bool matched = definedMatched_;
  current_ = oldCurrent, defining_ = oldDefining, definedFilter_ = oldFilter, definedMatched_ = oldMatched;
  definedElement_ = oldDefinedElement;
  // An object that defines no property of this name is reported as a missing property.
  if (!matched) readError("Property " + WideToUTF8(part) + " does not exist");
}

// A ValueType is only available when the value came from an element; attribute values have none.
void TXMLReader::readPropValue(TObject* object, PPropInfo prop, const WideString& text, const Node* element) {
  WideString valueType;
  if (element) {
    if (const WideString* vt = element->attr(u"ValueType")) valueType = *vt;
  }
  TTypeKind kind = PropKind(prop);
  bool collectionValue = kind == tkClass && sameName(valueType, u"Collection");
  // A property without a setter may still be read when it holds a sub-component or is given as a
  // Collection value, because both are filled in place rather than assigned.
  if (!prop->HasSetter) {
    auto* comp = kind == tkClass ? dynamic_cast<TComponent*>(GetObjectProp(object, prop)) : nullptr;
    if (!(comp && comp->IsSubComponent()) && !collectionValue) readError("Property is read-only");
  }
  switch (kind) {
    case tkInteger: {
      std::int32_t v = 0;
      // An identifier mapping (such as a named constant for the type) is tried first; otherwise
      // the text must be a whole integer. Unsigned types keep the 64-bit value, others are cut to
      // 32 bits.
      TIdentToInt toInt = FindIdentToInt(prop->PropType);
      if (toInt && toInt(trim(text), v)) {
        SetOrdProp(object, prop, v);
      } else {
        std::int64_t n = parseInt(text);
        SetOrdProp(object, prop,
                   prop->PropType && prop->PropType->Unsigned ? n : static_cast<std::int32_t>(n));
      }
      break;
    }
    case tkChar:
    case tkWChar:
      // The text is not trimmed: the first code unit is the value, and empty text gives 0.
      SetOrdProp(object, prop, text.empty() ? 0 : text[0]);
      break;
    case tkEnumeration: {
      int v = GetEnumValue(prop->PropType, trim(text));
      if (v < 0) readError("Invalid property value");
      SetOrdProp(object, prop, v);
      break;
    }
    case tkFloat: {
      // The form-stream dump marks singles, currencies and dates with "s", "c" and "d".
      double d = 0;
      WideString t = trim(text);
      // "1.5s" fails plain parsing, loses its suffix and is read as 1.5. Text that parses
      // directly, or that fails with and without a suffix, goes to parseFloat, which either reads
      // it or raises the conversion error.
      if (!PropTextToFloat(t, d) && t.size() > 1 && (t.back() == 's' || t.back() == 'c' || t.back() == 'd') &&
          PropTextToFloat(std::u16string_view(t).substr(0, t.size() - 1), d)) {
        SetFloatProp(object, prop, d);
      } else {
        SetFloatProp(object, prop, parseFloat(t));
      }
      break;
    }
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      // String values are stored as given, without trimming, so surrounding whitespace is kept.
      SetStrProp(object, prop, text);
      break;
    case tkSet:
      SetOrdProp(object, prop, parseSetText(prop->PropType, text));
      break;
    case tkInt64:
      SetOrdProp(object, prop, parseInt(text));
      break;
    case tkMethod: {
      WideString name = trim(text);
      if (name.empty()) {
        SetMethodProp(object, prop, TMethod());
        break;
      }
      TMethod m;
      // The method is looked up by name among the root class's published methods. OnFindMethod may
      // supply or replace it; the error flag it receives is true when nothing was found. Only a
      // non-empty method at the end is accepted.
      if (root_) {
        if (const TMethodEntry* e = FindPublishedMethod(root_->ClassType(), name))
          m = TMethod{root_, e->Key, e};
      }
      bool error = !m;
      if (OnFindMethod) OnFindMethod(nullptr, name, m, error);
      if (!m) readError("Invalid property value");
      SetMethodProp(object, prop, m);
      break;
    }
    case tkClass:
      if (collectionValue) {
        auto* coll = dynamic_cast<TCollection*>(GetObjectProp(object, prop));
        if (!coll) readError("Invalid property value");
        readCollection(coll, element);
      } else if (fixups_) {
        fixups_->push_back({object, prop, trim(text), root_});
      } else {
        WideString name = trim(text);
        SetObjectProp(object, prop, name.empty() ? nullptr : FindNestedComponent(root_, name));
      }
      break;
    default:
      break;
  }
}

// Existing items are cleared and one item is added per element child, so three child elements give
// three items; BeginUpdate and EndUpdate stay balanced when an item fails.
void TXMLReader::readCollection(TCollection* collection, const Node* element) {
  collection->BeginUpdate();
  try {
    collection->Clear();
    for (const auto& child : element->children) {
      if (child->isText) continue;
      readObject(collection->Add(), child.get());
    }
  } catch (...) {
    collection->EndUpdate();
    throw;
  }
  collection->EndUpdate();
}

// A nested element names a class-typed property of object and is read into the object that
// property already holds; nothing is created or assigned.
void TXMLReader::readNestedObject(TPersistent* object, const Node* element) {
  try {
    PPropInfo p = GetPropInfo(object, element->name);
    if (!p) readError("Property " + WideToUTF8(element->name) + " does not exist");
    TObject* value = PropKind(p) == tkClass ? GetObjectProp(object, p) : nullptr;
    if (auto* list = dynamic_cast<TStrings*>(value)) {
      // <Lines ClassName="TStrings"><Strings>...</Strings></Lines>: the whole text.
      if (const Node* strings = element->child(u"Strings")) list->SetText(trim(strings->textContent()));
      return;
    }
    auto* nested = dynamic_cast<TPersistent*>(value);
    if (!nested) readError("Invalid property path");
    if (auto* coll = dynamic_cast<TCollection*>(nested)) {
      readCollection(coll, element);
    } else {
      readObject(nested, element);
    }
  } catch (const EReadError& e) {
    // Messages already prefixed with "Error reading " pass through unchanged, so a deep failure is
    // not wrapped once per level. Only read errors are caught here; other exceptions propagate as
    // they are.
    if (e.Message().rfind(u"Error reading ", 0) == 0) throw;
    WideString objName;
    if (auto* c = dynamic_cast<TComponent*>(object)) objName = c->Name();
    if (objName.empty()) objName = ascii(object->ClassName());
    WideString message = u"Error reading " + objName + u"." + element->name + u": " + e.Message();
    if (!offerError(message)) throw EReadError(message);
  }
}

// An inline component becomes root_ while its children are read, so method and reference lookups
// use it; the previous root is restored on both paths.
void TXMLReader::readChildren(TComponent* object, const Node* element) {
  TComponent* oldRoot = root_;
  if (object->ComponentState().Contains(csInline)) root_ = object;
  try {
    for (const auto& child : element->children) {
      if (child->isText || child->attr(u"ClassName")) continue;
      const WideString* name = child->attr(u"Name");
      // Only elements with a non-empty Name are components; nested objects carrying a ClassName
      // were read by readProperties.
      if (name && !name->empty()) readComponent(child.get());
    }
  } catch (...) {
    root_ = oldRoot;
    throw;
  }
  root_ = oldRoot;
}

// Classes are looked up in order: the root's declared field classes, then the lookup root's, then
// registered classes, then OnFindComponentClass. The result must descend from TComponent or
// EClassNotFound is thrown.
TClass TXMLReader::findComponentClass(const WideString& className) {
  std::string name = WideToUTF8(className);
  TClass cls = nullptr;
  if (root_) cls = FindFieldClass(root_->ClassType(), name);
  if (!cls && lookupRoot_) cls = FindFieldClass(lookupRoot_->ClassType(), name);
  if (!cls) cls = GetClass(name);
  if (!cls && OnFindComponentClass) OnFindComponentClass(nullptr, className, cls);
  if (!cls || !cls->InheritsFrom(TComponent::StaticClass()))
    throw EClassNotFound("Class " + name + " not found");
  return cls;
}

void TXMLReader::readComponent(const Node* element) {
  // The Name attribute is dereferenced without a check; readChildren only calls this for elements
  // with a non-empty Name.
  const WideString name = *element->attr(u"Name");
  TComponent* oldParent = parent_;
  TComponent* oldLookupRoot = lookupRoot_;
  TComponent* comp = nullptr;
  bool created = false;
  try {
    // A component the form already has from an earlier class level is updated in place,
    // as inherited forms update their ancestor's components.
    if (owner_) comp = owner_->FindComponent(name);
    if (!comp) {
      TClass cls = findComponentClass(element->name);
      if (OnCreateComponent) OnCreateComponent(nullptr, cls, comp);
      if (!comp) comp = dynamic_cast<TComponent*>(CreateInstance(cls, owner_));
      if (!comp) throw EClassNotFound("Class " + WideToUTF8(element->name) + " not found");
      created = true;
      comp->SetState(csLoading, true);
      // The parent is set before the name, and OnSetName may change the name the component
      // receives.
      if (parent_) comp->SetParentComponent(parent_);
      WideString newName = name;
      if (OnSetName) OnSetName(nullptr, comp, newName);
      comp->SetName(newName);
    }
    comp->SetState(csLoading, true);
    comp->SetState(csReading, true);
    const Node* oldCurrent = current_;
    current_ = element;
    try {
      readComponentState(comp);
    } catch (...) {
      current_ = oldCurrent;
      throw;
    }
    current_ = oldCurrent;
    comp->SetState(csReading, false);
    if (loaded_) {
      // Sub-components are listed before their owner, so Loaded runs on them first.
      for (int i = 0; i < comp->ComponentCount(); ++i) {
        TComponent* sub = comp->Components(i);
        if (sub->IsSubComponent() && std::find(loaded_->begin(), loaded_->end(), sub) == loaded_->end()) {
          loaded_->push_back(sub);
        }
      }
      if (std::find(loaded_->begin(), loaded_->end(), comp) == loaded_->end()) loaded_->push_back(comp);
    }
  } catch (...) {
    parent_ = oldParent, lookupRoot_ = oldLookupRoot;
    // On failure a component created here is removed from the loaded list and deleted; one found
    // in the owner is kept and only leaves the reading state.
    if (created) {
      if (loaded_) loaded_->erase(std::remove(loaded_->begin(), loaded_->end(), comp), loaded_->end());
      delete comp;
    } else if (comp) {
      comp->SetState(csReading, false);
    }
    throw;
  }
  parent_ = oldParent, lookupRoot_ = oldLookupRoot;
}

// OnReferenceName may rewrite each name before it is resolved; OnFindComponentInstance is passed
// to ResolveReference as the lookup for names it cannot find itself.
void TXMLReader::resolveFixups() {
  auto findInstance = [this](const WideString& name, TComponent*& found) {
    if (OnFindComponentInstance) OnFindComponentInstance(nullptr, name, found);
  };
  for (Fixup& f : *fixups_) {
    WideString name = f.name;
    if (OnReferenceName) OnReferenceName(nullptr, name);
    ResolveReference(f.instance, f.prop, name, f.root, findInstance);
  }
}

// With a filter set (from readPropertyInner) only the filtered name answers, the match is
// recorded, and the supplied element is returned. Otherwise the named child of the current element
// is used unless readProperties already read it.
const Node* TXMLReader::definedPropertyElement(const WideString& name) {
  if (!current_) return nullptr;
  if (!definedFilter_.empty()) {
    if (!sameName(name, definedFilter_)) return nullptr;
    definedMatched_ = true;
  }
  if (definedElement_) return definedElement_;
  // Elements already read as published properties are not read again.
  const Node* element = current_->child(name);
  if (element && std::find(handled_.begin(), handled_.end(), element) != handled_.end()) return nullptr;
  return element;
}

// Nothing is read for write-only properties, absent elements, or a missing or unknown ValueType. A
// value that cannot be built, or that the read procedure rejects, is logged and skipped instead of
// stopping the form.
void TXMLReader::DefineProperty(const WideString& name, const TReaderProc& readData, const TWriterProc&,
                                bool) {
  if (!readData) return;
  const Node* element = definedPropertyElement(name);
  if (!element) return;
  const WideString* type = element->attr(u"ValueType");
  if (!type || !knownValueType(*type)) return;
  TMemoryStream value;
  try {
    if (!buildBinaryValue(element, *type, value)) {
      logLine(u"WARN: " + fileName_ + u": the value of " + name +
              u" is not valid hexadecimal text; not read");
      return;
    }
  } catch (const Exception& e) {
    logLine(u"WARN: " + fileName_ + u": the value of " + name + u" is not valid: " + e.Message());
    return;
  }
  TReader reader(&value);
  makeHelperReader(reader);
  try {
    readData(&reader);
  } catch (const Exception& e) {
    // A defined property the object cannot take is skipped, as the class library does,
    // but not silently.
    logLine(u"WARN: " + fileName_ + u": " + name + u" was not read: " + e.Message());
  }
}

// Unlike a Binary value through DefineProperty, the stream holds only the decoded bytes, with no
// count in front of them.
void TXMLReader::DefineBinaryProperty(const WideString& name, const TStreamProc& readData, const TStreamProc&,
                                      bool) {
  if (!readData) return;
  const Node* element = definedPropertyElement(name);
  if (!element) return;
  std::vector<std::uint8_t> bytes;
  if (!ReadHexBinary(element->textContent(), bytes)) {
    // Half-decoded data never reaches the object.
    logLine(u"WARN: " + fileName_ + u": " + name + u" is not valid hexadecimal text; not read");
    return;
  }
  TMemoryStream data;
  data.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  data.SetPosition(0);
  try {
    readData(&data);
  } catch (const Exception& e) {
    logLine(u"WARN: " + fileName_ + u": " + name + u" was not read: " + e.Message());
  }
}

// ---- entries -----------------------------------------------------------------------------

bool ReadComponentFromXfm(const WideString& fileName, TComponent* instance) {
  // False only when the file cannot be opened or is not an XML form; errors while reading the form
  // are thrown.
  TXMLReader reader;
  if (!reader.Open(fileName)) return false;
  reader.ReadRootComponent(instance);
  return true;
}

bool LoadFormFromXfm(TComponent* instance, TClass stopClass, const WideString& folder, WideString& fileName) {
  // With no folder given the program's folder is used, and a separator is added when missing, so
  // level TForm1 reads "<dir>/TForm1.xfm".
  WideString dir = folder.empty() ? ProgramFolder() : folder;
  if (!dir.empty() && dir.back() != u'/' && dir.back() != u'\\') dir += u'/';
  bool anyRead = false;
  return ReadClassLevels(instance, stopClass, [&](TClass level) {
    // Every level is tried; once one was read, the name follows the last level examined.
    WideString file = dir + ascii(level->Name) + u".xfm";
    bool read = ReadComponentFromXfm(file, instance);
    anyRead = anyRead || read;
    if (anyRead) fileName = file;
    return read;
  });
}
