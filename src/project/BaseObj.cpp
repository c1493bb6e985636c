/*
 * Implements the persistent object model: converting property values to and from file text,
 * copying and serialising objects by walking each class's published-property table, lists that own
 * their items, and project files with older-version rewriting. Saving goes root-down:
 * TBaseProj::SaveToFile makes an "LMX" root with a version attribute, then SaveToNode recurses
 * through sub-objects and lists, with each value passing through PropValueText. Loading reverses
 * this: the file is read, rewritten if it is old, then LoadFromNode applies SetPropValueText to
 * each matched element. Every change climbs the owner chain through Changed until it reaches an
 * object without an owner.
 */
#include "project/BaseObj.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <filesystem>

#include "foundation/WideFileUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "project/App.h"
#include "project/GlobalServices.h"

QF_IMPLEMENT_CLASS(TBaseObj, TPersistent) {}
QF_IMPLEMENT_CLASS(TBaseObjList, TList) {}
// TBaseEmt publishes ID through its accessors, so every element class derived from it carries ID
// into XML, tagged text and Assign.
QF_IMPLEMENT_CLASS(TBaseEmt, TBaseObj) { b.Property("ID", &TBaseEmt::GetID, &TBaseEmt::SetID); }
QF_IMPLEMENT_CLASS(TBaseEmtList, TBaseObjList) {}
// These four registrations become TBoundsF's XML child elements and tagged lines, so this
// registration is part of the file format.
QF_IMPLEMENT_CLASS(TBoundsF, TBaseObj) {
  b.Property("Left", &TBoundsF::GetLeft, &TBoundsF::SetLeft)
      .Property("Top", &TBoundsF::GetTop, &TBoundsF::SetTop)
      .Property("Width", &TBoundsF::GetWidth, &TBoundsF::SetWidth)
      .Property("Height", &TBoundsF::GetHeight, &TBoundsF::SetHeight);
}
QF_IMPLEMENT_CLASS(TBaseProj, TBaseObj) {}

namespace {

const char16_t kCRLF[] = u"\r\n";

// Widens each byte to one UTF-16 unit, so only ASCII property and class names convert unchanged.
WideString asciiName(const char* name) {
  WideString w;
  while (*name) w.push_back(static_cast<char16_t>(*name++));
  return w;
}

// Every text-to-value failure in this file ends here with the same message, quoting the text that
// was rejected.
[[noreturn]] void invalidValue(const WideString& text) {
  throw EConvertError(Format(u"'%s' is not a valid value", {text}));
}

bool isElement(TXMLNode* node) { return node->NodeType() == ELEMENT_NODE; }

// Appends "<name>value</name>" lines, CR LF between them.
void appendTagged(WideString& text, std::u16string_view name, const WideString& value) {
  if (!text.empty()) text += kCRLF;
  text += u'<';
  text += name;
  text += u'>';
  text += value;
  text += u"</";
  text += name;
  text += u'>';
}

// Reads the user's numeric locale; German gives ','. It falls back to '.' when the locale cannot
// be made, when it has no radix text, or when that text starts with a non-ASCII byte.
char16_t localeDecimalSeparator() {
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", nullptr);
  if (!loc) return u'.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  char16_t result = (radix && radix[0] && !(radix[0] & 0x80)) ? static_cast<char16_t>(radix[0]) : u'.';
  freelocale(loc);
  return result;
}

// The function-local static is initialised once, on first use. It is atomic so that
// SetProjectDecimalSeparator may change it while other threads read it; relaxed order is enough
// for a lone value.
std::atomic<char16_t>& decimalSeparatorSlot() {
  static std::atomic<char16_t> slot{localeDecimalSeparator()};
  return slot;
}

}  // namespace

// ---- text forms ----------------------------------------------------------------------------

char16_t ProjectDecimalSeparator() { return decimalSeparatorSlot().load(std::memory_order_relaxed); }
void SetProjectDecimalSeparator(char16_t separator) {
  decimalSeparatorSlot().store(separator, std::memory_order_relaxed);
}

// Every '.' in FloatToStr's text becomes the project separator; with ',' the value 2.5 is written
// as "2,5".
WideString ProjectFloatText(double value) {
  WideString text = FloatToStr(value);
  const char16_t sep = ProjectDecimalSeparator();
  if (sep != u'.') {
    for (char16_t& c : text)
      if (c == u'.') c = sep;
  }
  return text;
}

// Reverses ProjectFloatText: with ',' the text "2,5" becomes "2.5" and parses to 2.5. Only when
// that parse fails is the untouched original text handed to ParseFloatText.
double ParseProjectFloat(const WideString& text) {
  WideString s = text;
  const char16_t sep = ProjectDecimalSeparator();
  if (sep != u'.') {
    for (char16_t& c : s)
      if (c == sep) c = u'.';
  }
  double value = 0;
  if (TryStrToFloat(s, value)) return value;
  // Files written under another locale: any non-digit is the decimal separator.
  return ParseFloatText(text);
}

// With no application object or an empty FileVersion, the text equals the newest migration limit,
// so files written then are never rewritten on load.
WideString ProjectFileVersion() {
  if (App && !App->FileVersion.empty()) return App->FileVersion;
  return u"5.1.0";
}

bool VersionBelow(const WideString& version, const WideString& limit) {
  return CompareVersionText(version, limit) < 0;
}

// Unsigned example: the bits 0xFF000000 give 4278190080 from GetOrd and are written as
// "-16777216". Enumerations are written by name, sets by SetToString, and floats in the project's
// decimal form. Class, method and other kinds give empty text.
WideString PropValueText(TObject* obj, PPropInfo prop) {
  PTypeInfo type = prop->PropType;
  switch (type->Kind) {
    case tkInteger:
      // Unsigned values (colours) are written as the signed 32-bit number of their bits.
      if (type->Unsigned)
        return IntToStr(static_cast<std::int32_t>(static_cast<std::uint32_t>(prop->GetOrd(obj))));
      return IntToStr(prop->GetOrd(obj));
    case tkInt64:
      return IntToStr(prop->GetOrd(obj));
    case tkEnumeration:
      return GetEnumName(type, static_cast<int>(prop->GetOrd(obj)));
    case tkSet:
      return SetToString(type, static_cast<std::uint32_t>(prop->GetOrd(obj)), false);
    case tkFloat:
      return ProjectFloatText(prop->GetFloat(obj));
    case tkUString:
    case tkWString:
    case tkLString:
      return prop->GetStr(obj);
    default:
      return {};
  }
}

// A property without a setter is silently skipped. Integer text must fit 32 bits: unsigned
// properties accept INT32_MIN to UINT32_MAX, so "-16777216" becomes 0xFF000000 again. Enumeration
// names are trimmed, and unknown ones raise EConvertError.
void SetPropValueText(TObject* obj, PPropInfo prop, const WideString& text) {
  if (!prop->HasSetter) return;
  PTypeInfo type = prop->PropType;
  switch (type->Kind) {
    case tkInteger: {
      std::int64_t v = 0;
      if (!TryStrToInt64(text, v)) invalidValue(text);
      if (type->Unsigned) {
        // Our own files write colours above 2^31 as negative numbers: accept those bits.
        if (v < INT32_MIN || v > static_cast<std::int64_t>(UINT32_MAX)) invalidValue(text);
        prop->SetOrd(obj, static_cast<std::uint32_t>(v));
      } else {
        if (v < INT32_MIN || v > INT32_MAX) invalidValue(text);
        prop->SetOrd(obj, v);
      }
      return;
    }
    case tkInt64: {
      std::int64_t v = 0;
      if (!TryStrToInt64(text, v)) invalidValue(text);
      prop->SetOrd(obj, v);
      return;
    }
    case tkEnumeration: {
      const int v = GetEnumValue(type, Trim(text));
      if (v < 0) invalidValue(text);
      prop->SetOrd(obj, v);
      return;
    }
    case tkSet:
      prop->SetOrd(obj, StringToSet(type, text));
      return;
    case tkFloat:
      prop->SetFloat(obj, ParseProjectFloat(text));
      return;
    case tkUString:
    case tkWString:
    case tkLString:
      prop->SetStr(obj, text);
      return;
    default:
      return;
  }
}

// ---- TBaseObj ------------------------------------------------------------------------------

TBaseObj::TBaseObj(TObject* owner) { SetOwner(owner); }

// destroying_ is set first so that Changed calls from sub-objects, which reach this object through
// ownerObj_, stop here instead of climbing further during teardown.
TBaseObj::~TBaseObj() {
  destroying_ = true;
  // Declaration order, as the sub-objects were made.
  for (auto& sub : owned_) sub.reset();
}

// At most one of ownerObj_ and ownerList_ is set. A list is recognised as owner only when the
// owner is not itself a TBaseObj; any other owner leaves both null, which ends change propagation.
void TBaseObj::SetOwner(TObject* owner) {
  owner_ = owner;
  ownerObj_ = dynamic_cast<TBaseObj*>(owner);
  ownerList_ = ownerObj_ ? nullptr : dynamic_cast<TBaseObjList*>(owner);
}

// Searches linearly for sub. An object that was never made by Own gives null, and the other owned
// objects keep their order.
std::unique_ptr<TObject> TBaseObj::Disown(TObject* sub) {
  for (auto it = owned_.begin(); it != owned_.end(); ++it) {
    if (it->get() == sub) {
      std::unique_ptr<TObject> result = std::move(*it);
      owned_.erase(it);
      return result;
    }
  }
  return nullptr;
}

// A change climbs one step at a time to the owning object or list; a list forwards it to its own
// owner.
void TBaseObj::Changed() {
  if (destroying_) return;
  if (ownerObj_)
    ownerObj_->Changed();
  else if (ownerList_)
    ownerList_->Changed();
}

// Linear search through the owning list; -1 whenever the owner is an object or missing.
int TBaseObj::GetIndex() const { return ownerList_ ? ownerList_->IndexOf(const_cast<TBaseObj*>(this)) : -1; }

// When source's class differs, each property of this class is looked up by name on source, and any
// name source lacks aborts with EConvertError partway through. Sub-objects and lists are copied
// into the existing ones, never replaced. Read-only and event properties are skipped. One Changed
// call follows, after all the nested ones.
void TBaseObj::Assign(TPersistent* source) {
  if (!source) return;
  // A source of this class or a derived one shares the property records.
  const bool sameTable = source->InheritsFrom(ClassType());
  for (PPropInfo prop : GetPropList(ClassType())) {
    PPropInfo from = sameTable ? prop : GetPropInfo(source, std::u16string_view(asciiName(prop->Name)));
    if (!from)
      throw EConvertError(Format(u"Cannot assign a %s to a %s",
                                 {asciiName(source->ClassName().data()), asciiName(ClassName().data())}));
    if (prop->PropType->Kind == tkClass) {
      TObject* mine = prop->GetObj(this);
      TObject* theirs = from->GetObj(source);
      if (auto* obj = dynamic_cast<TBaseObj*>(mine))
        obj->Assign(dynamic_cast<TBaseObj*>(theirs));
      else if (auto* list = dynamic_cast<TBaseObjList*>(mine))
        list->Assign(dynamic_cast<TBaseObjList*>(theirs));
      continue;
    }
    if (prop->PropType->Kind == tkMethod || !prop->HasSetter) continue;
    switch (prop->PropType->Kind) {
      case tkFloat:
        prop->SetFloat(this, from->GetFloat(source));
        break;
      case tkUString:
      case tkWString:
      case tkLString:
        prop->SetStr(this, from->GetStr(source));
        break;
      default:
        prop->SetOrd(this, from->GetOrd(source));
        break;
    }
  }
  Changed();
}

WideString TBaseObj::AsTaggedText() {
  WideString text;
  AsTaggedText(text);
  return text;
}

// A sub-object's text nests inside its property tag, for example
// "<Bounds><Left>0</Left>\r\n<Top>0</Top>…</Bounds>". Class properties holding neither an object
// nor a list, and event properties, produce no line.
void TBaseObj::AsTaggedText(WideString& text) {
  text.clear();
  for (PPropInfo prop : GetPropList(ClassType())) {
    WideString value;
    if (prop->PropType->Kind == tkClass) {
      TObject* sub = prop->GetObj(this);
      if (auto* obj = dynamic_cast<TBaseObj*>(sub))
        obj->AsTaggedText(value);
      else if (auto* list = dynamic_cast<TBaseObjList*>(sub))
        list->AsTaggedText(value);
      else
        continue;
    } else if (prop->PropType->Kind == tkMethod) {
      continue;
    } else {
      value = PropValueText(this, prop);
    }
    appendTagged(text, asciiName(prop->Name), value);
  }
}

// Each non-event property becomes one child element, in table order. The element is added before
// the class check, so a class property holding neither an object nor a list still leaves an empty
// element.
void TBaseObj::SaveToNode(TXMLNode* element) {
  for (PPropInfo prop : GetPropList(ClassType())) {
    if (prop->PropType->Kind == tkMethod) continue;
    IXMLNode child = element->AddChild(asciiName(prop->Name));
    if (prop->PropType->Kind == tkClass) {
      TObject* sub = prop->GetObj(this);
      if (auto* obj = dynamic_cast<TBaseObj*>(sub))
        obj->SaveToNode(child.get());
      else if (auto* list = dynamic_cast<TBaseObjList*>(sub))
        list->SaveToNode(child.get());
      continue;
    }
    child->SetText(PropValueText(this, prop));
  }
}

// Elements are matched by name, so their order does not matter. Text nodes and unknown names are
// skipped, and properties with no element keep their current values.
void TBaseObj::LoadFromNode(TXMLNode* element) {
  // The list holds the children for the whole walk; they are read through it without
  // counting references one by one.
  const IXMLNodeList children = element->ChildNodes();
  const TClass cls = ClassType();
  for (const IXMLNode& item : children->Items()) {
    TXMLNode* child = item.get();
    if (!isElement(child)) continue;
    PPropInfo prop = GetPropInfo(cls, std::u16string_view(child->NodeName()));
    if (!prop) continue;
    if (prop->PropType->Kind == tkClass) {
      TObject* sub = prop->GetObj(this);
      if (auto* obj = dynamic_cast<TBaseObj*>(sub))
        obj->LoadFromNode(child);
      else if (auto* list = dynamic_cast<TBaseObjList*>(sub))
        list->LoadFromNode(child);
      continue;
    }
    if (prop->PropType->Kind == tkMethod) continue;
    // The document holds line breaks as LF; our texts separate lines with CR LF.
    WideString text = child->Text();
    if (text.find(u'\n') != WideString::npos) text = ExpandLineBreaks(text);
    SetPropValueText(this, prop, text);
  }
  Changed();
}

// ---- TBaseObjList --------------------------------------------------------------------------

TBaseObjList::TBaseObjList(TObject* owner) : owner_(owner) {}

// owner_ is cleared first, so items deleted below cannot pass a change on to this list's former
// owner.
TBaseObjList::~TBaseObjList() {
  owner_ = nullptr;
  clearItems();
}

// The items are swapped out first, so the list is already empty while each one is deleted through
// the virtual destructor.
void TBaseObjList::clearItems() {
  std::vector<void*> items;
  items.swap(List());
  for (void* p : items) delete static_cast<TBaseObj*>(p);
}

// The owner is set before adding, so the item's own later changes reach this list and, through it,
// the list's owner.
int TBaseObjList::Add(TBaseObj* item) {
  item->SetOwner(this);
  const int index = TList::Add(item);
  Changed();
  return index;
}

void TBaseObjList::Insert(int index, TBaseObj* item) {
  item->SetOwner(this);
  TList::Insert(index, item);
  Changed();
}

// The item is taken out of the list before it is freed, so the list never holds a dangling
// pointer.
void TBaseObjList::Delete(int index) {
  TBaseObj* item = Items(index);
  TList::Delete(index);
  delete item;
  Changed();
}

void TBaseObjList::Exchange(int index1, int index2) {
  TList::Exchange(index1, index2);
  Changed();
}

void TBaseObjList::Move(int curIndex, int newIndex) {
  TList::Move(curIndex, newIndex);
  Changed();
}

void TBaseObjList::Clear() {
  clearItems();
  TList::Clear();
  Changed();
}

// Each copy is made by the source item's virtual Create, so a derived item stays derived. A null
// list leaves this list emptied. Every Add sends its own change notice.
void TBaseObjList::Assign(TBaseObjList* list) {
  Clear();
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    TBaseObj* source = list->Items(i);
    TBaseObj* copy = source->Create(this);
    copy->Assign(source);
    Add(copy);
  }
}

// Only the pointer storage is exchanged, then each item's owner is repointed. The qualified call
// bypasses any SetOwner override in derived item classes.
void TBaseObjList::SwapItems(TBaseObjList* other) {
  List().swap(other->List());
  for (void* p : List()) static_cast<TBaseObj*>(p)->TBaseObj::SetOwner(this);
  for (void* p : other->List()) static_cast<TBaseObj*>(p)->TBaseObj::SetOwner(other);
  Changed();
  other->Changed();
}

void TBaseObjList::Changed() {
  if (auto* obj = dynamic_cast<TBaseObj*>(owner_)) obj->Changed();
}

// Items are tagged by class name; two TBoundsF items give
// "<TBoundsF>…</TBoundsF>\r\nTBoundsF>…</TBoundsF>".
void TBaseObjList::AsTaggedText(WideString& text) {
  text.clear();
  WideString value;
  for (int i = 0; i < Count(); ++i) {
    TBaseObj* item = Items(i);
    item->AsTaggedText(value);
    const WideString name = asciiName(item->ClassName().data());
    appendTagged(text, name, value);
  }
}

void TBaseObjList::SaveToNode(TXMLNode* element) {
  for (int i = 0; i < Count(); ++i) {
    TBaseObj* item = Items(i);
    IXMLNode child = element->AddChild(asciiName(item->ClassName().data()));
    item->SaveToNode(child.get());
  }
}

void TBaseObjList::LoadFromNode(TXMLNode* /*element*/) {}

// ---- TBaseEmt, TBaseEmtList, TBoundsF ---------------------------------------------------------

void TBaseEmt::SetID(const WideString& value) {
  // Setting an equal ID sends no change notice.
  if (value == FID) return;
  FID = value;
  Changed();
}

TBaseObj* TBaseEmtList::AddNew() {
  TBaseObj* item = ItemClass.New(this);
  Add(item);
  return item;
}

// Clear comes first, so loading replaces the list instead of appending to it. Every element child
// becomes an item of ItemClass whatever its name. The unique_ptr frees an item whose loading
// throws before it is added.
void TBaseEmtList::LoadFromNode(TXMLNode* element) {
  Clear();
  const IXMLNodeList children = element->ChildNodes();
  for (const IXMLNode& node : children->Items()) {
    TXMLNode* child = node.get();
    if (!isElement(child)) continue;
    std::unique_ptr<TBaseObj> item(ItemClass.New(this));
    item->LoadFromNode(child);
    Add(item.release());
  }
  Changed();
}

namespace {
// Notifies only on a real change, and floats are compared exactly. SetBounds can therefore send
// anywhere from zero to four notices.
template <class T>
void setChanged(TBaseObj* obj, T& field, T value) {
  if (field == value) return;
  field = value;
  obj->Changed();
}
}  // namespace

void TBoundsF::SetLeft(float v) { setChanged(this, FLeft, v); }
void TBoundsF::SetTop(float v) { setChanged(this, FTop, v); }
void TBoundsF::SetWidth(float v) { setChanged(this, FWidth, v); }
void TBoundsF::SetHeight(float v) { setChanged(this, FHeight, v); }
void TBoundsF::SetBounds(float left, float top, float width, float height) {
  SetLeft(left);
  SetTop(top);
  SetWidth(width);
  SetHeight(height);
}

// ---- XML files -----------------------------------------------------------------------------

namespace {

IXMLDocument newProjectDocument(const WideString& rootName, IXMLNode& root) {
  IXMLDocument doc = TXMLDocument::Create();
  doc->SetVersion(u"1.0");
  doc->SetEncoding(u"utf-8");
  root = doc->AddChild(rootName);
  return doc;
}

// Creates every missing folder level. Errors are kept in ec, so a failure shows up only when the
// following save fails.
void ensureFolderOf(const WideString& fileName) {
  const WideString dir = WideExtractFileDir(fileName);
  if (dir.empty() || WideDirectoryExists(dir)) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(WideToUTF8(dir)), ec);
}

// A missing file raises EFOpenError. An unparsable file, or one without a root element, raises
// EXMLException carrying the parser's reason.
IXMLDocument loadDocument(const WideString& fileName) {
  if (!WideFileExists(fileName)) throw EFOpenError(Format(u"Cannot open file \"%s\"", {fileName}));
  IXMLDocument doc = TXMLDocument::Create();
  if (!doc->LoadFromFile(fileName) || !doc->GetDocumentElement())
    throw EXMLException(
        Format(u"%s is not a well-formed XML file: %s", {fileName, doc->ParseError()->Reason()}));
  return doc;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not matched again. With all false, only the first match is rewritten.
void replaceText(WideString& text, std::u16string_view find, std::u16string_view with, bool all) {
  std::size_t pos = 0;
  while ((pos = text.find(find, pos)) != WideString::npos) {
    text.replace(pos, find.size(), with);
    pos += with.size();
    if (!all) return;
  }
}

struct Rewrite {
  const char16_t* Find;
  const char16_t* With;
  bool All;
};

// Files before 5.0.0 stored numbers where newer ones store identifiers, and older names.
const Rewrite kBefore500[] = {
    {u"<ImageType>0</ImageType>", u"<ImageType>itImage</ImageType>", true},
    {u"<ImageType>1</ImageType>", u"<ImageType>itBlank</ImageType>", true},
    {u"UserBKImage", u"UseBKImage", true},
    {u"<Position>pt_Stretch</Position>", u"<ImageType>0</ImageType>", true},
    {u"<Position>pt_Tile</Position>", u"<ImageType>1</ImageType>", true},
    {u"<Position>pt_Center</Position>", u"<ImageType>2</ImageType>", true},
    {u"Trans_effect", u"TransEffect", true},
    {u"Blank_Template", u"blank", false},
    {u"RedLeft", u"NumLeft", false},
    {u"RedRight", u"NumRight", false},
    {u"<Category>1</Category>", u"<Category>0</Category>", false},
    {u"<Category>2</Category>", u"<Category>1</Category>", false},
    {u"<Category>3</Category>", u"<Category>2</Category>", false},
    {u"<Category>4</Category>", u"<Category>3</Category>", false},
    {u"<Category>5</Category>", u"<Category>4</Category>", false},
};

// Files before 5.1.0: identifiers for the template category and photo type, and the two
// play-bar flags that used to sit in the export settings move to the template.
const Rewrite kBefore510[] = {
    {u"<Category>0</Category>", u"<Category>tcSimple</Category>", false},
    {u"<Category>1</Category>", u"<Category>tcTheme</Category>", false},
    {u"<Category>2</Category>", u"<Category>tcCustom</Category>", false},
    {u"<Category>3</Category>", u"<Category>tcAlbum</Category>", false},
    {u"<Category>4</Category>", u"<Category>tc3D</Category>", false},
    {u"<ImageType>itImage</ImageType>", u"<ImageType>ptImage</ImageType>", true},
    {u"<ImageType>itBlank</ImageType>", u"<ImageType>ptBlank</ImageType>", true},
    {u"<ShowPlaybar>", u"</ExportSetting><Template><ShowPlaybar>", false},
    {u"</ShowPlaybar>", u"</ShowPlaybar></Template>", false},
    {u"<ShowCtrlbar>", u"<Template><ShowCtrlbar>", false},
    {u"</ShowCtrlbar>", u"</ShowCtrlbar></Template><ExportSetting>", false},
};

}  // namespace

// Rewrites run in array order, and that order matters. In kBefore500 the Position rules come after
// the ImageType rules, so their numeric results survive, and Category shifts run upward. Example,
// version "4.0.0" with "<Category>2</Category>": the earlier 1→0 rule has already passed, so 2→1
// happens only once, and kBefore510 then makes it "tcTheme".
WideString MigrateProjectText(const WideString& version, WideString text) {
  if (VersionBelow(version, u"5.0.0")) {
    for (const Rewrite& r : kBefore500) replaceText(text, r.Find, r.With, r.All);
  }
  if (VersionBelow(version, u"5.1.0")) {
    for (const Rewrite& r : kBefore510) replaceText(text, r.Find, r.With, r.All);
  }
  return text;
}

// The object's properties become the children of a new root named rootName, and the document is
// written indented.
void SaveObjectToXMLFile(TBaseObj* obj, const WideString& rootName, const WideString& fileName) {
  IXMLNode root;
  IXMLDocument doc = newProjectDocument(rootName, root);
  obj->SaveToNode(root.get());
  doc->SaveToFile(fileName, xofIndented);
}

// The root element's name is never checked; its children load straight into obj.
void LoadObjectFromXMLFile(TBaseObj* obj, const WideString& fileName) {
  IXMLDocument doc = loadDocument(fileName);
  obj->LoadFromNode(doc->GetDocumentElement().get());
}

// ---- TBaseProj -----------------------------------------------------------------------------

TBaseProj::TBaseProj(TObject* owner) : TBaseObj(owner) { IsNew = owner == nullptr; }

// Besides the published properties, FileName and IsNew are copied when source is a project;
// Version is not.
void TBaseProj::Assign(TPersistent* source) {
  TBaseObj::Assign(source);
  if (auto* proj = dynamic_cast<TBaseProj*>(source)) {
    FileName = proj->FileName;
    IsNew = proj->IsNew;
  }
}

// FileName and IsNew change only after SaveToFile has returned, so a failed save keeps the
// previous name. Only Exception-derived errors are caught.
bool TBaseProj::SaveProject(const WideString& name) {
  try {
    ensureFolderOf(name);
    SaveToFile(name);
    FileName = name;
    IsNew = false;
    return true;
  } catch (const Exception& e) {
    WriteLog(u"EXCEPTION: " + Format(u"Save project %s fail, information is: %s", {name, e.Message()}));
    return false;
  }
}

// The file is read into a fresh object of this class, so a throw leaves this project untouched.
// Version is copied by hand because Assign skips it. AfterLoad may then discard the name again.
bool TBaseProj::LoadProject(const WideString& name) {
  try {
    std::unique_ptr<TBaseProj> loaded(static_cast<TBaseProj*>(CreateRoot()));
    loaded->FileName = name;
    loaded->IsNew = false;
    loaded->LoadFromFile(name);
    AdoptLoaded(loaded.get());
    FileName = name;
    IsNew = false;
    Version = loaded->Version;
    AfterLoad();
    return true;
  } catch (const Exception& e) {
    WriteLog(u"EXCEPTION: " + Format(u"Load project %s fail, information is: %s", {name, e.Message()}));
    return false;
  }
}

void TBaseProj::AdoptLoaded(TBaseProj* loaded) { Assign(loaded); }

// Version is updated only after the document has been written, so a failed write keeps the old
// value.
void TBaseProj::SaveToFile(const WideString& name) {
  IXMLNode root;
  IXMLDocument doc = newProjectDocument(u"LMX", root);
  const WideString version = ProjectFileVersion();
  root->SetAttribute(u"version", version);
  SaveToNode(root.get());
  doc->SaveToFile(name, xofIndented);
  Version = version;
}

// A missing version attribute is an error. Files below 5.1.0 are serialised to text, rewritten,
// and parsed again; "5.0.3" gets only the 5.1.0 rules, while "4.2" gets both sets. Version keeps
// the file's original number.
void TBaseProj::LoadFromFile(const WideString& name) {
  IXMLDocument doc = loadDocument(name);
  IXMLNode root = doc->GetDocumentElement();
  IXMLAttr versionAttr = root->GetAttributeNode(u"version");
  if (!versionAttr) throw EXMLException(Format(u"%s has no version", {name}));
  Version = versionAttr->Value();
  if (VersionBelow(Version, u"5.1.0")) {
    root->SetAttribute(u"version", ProjectFileVersion());
    const WideString text = MigrateProjectText(Version, doc->XML());
    doc = TXMLDocument::Create();
    if (!doc->LoadXML(text) || !doc->GetDocumentElement())
      throw EXMLException(Format(u"%s cannot be converted: %s", {name, doc->ParseError()->Reason()}));
    root = doc->GetDocumentElement();
  }
  LoadFromNode(root.get());
}

// Opening "a.xyz" in an editor with another extension clears FileName and sets IsNew, so the next
// save has to ask for a name; the comparison ignores case.
void TBaseProj::AfterLoad() {
  // A project of the other editor (or any other extension) opens as an untitled project.
  if (!App || !OpensOnlyOwnExtension()) return;
  if (!SameText(WideExtractFileExt(FileName), App->GetProjectExt())) {
    FileName.clear();
    IsNew = true;
  }
}
