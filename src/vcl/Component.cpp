/*
 * Implements object assignment, component ownership, item collections, and several process-wide
 * registries: classes by name, identifier-to-integer maps, global components, per-thread loading
 * lists and pending cross-root references (fixups). An owner keeps its children in components_,
 * deletes them when it is destroyed, and mirrors each named child into the owner's published field
 * of the same name through SetReference. Collections and items stay linked through SetCollection,
 * which goes through insertItem and removeItem, and Update calls are held back while updateCount_
 * is non-zero. Queued fixups are applied by GlobalFixupReferences once their named root is found
 * and is not reading. Shared registries sit behind mutexes, and the loading lists are
 * thread_local.
 */
#include "vcl/Component.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/SysUtils.h"
#include "vcl/Filer.h"
#include "vcl/TypInfo.h"

namespace {

// Widens each char to one char16_t unit. It is used for class names, identifier-map names and
// std::string_view inputs.
WideString ascii(std::string_view s) { return WideString(s.begin(), s.end()); }

// Converts to UTF-8 only to build the text of exception messages.
std::string narrow(std::u16string_view s) { return WideToUTF8(s); }

}  // namespace

// ---- TPersistent -----------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TPersistent, TObject) {}

// Assignment is double-dispatched: the source is asked to copy itself into this. A subclass
// therefore supports a copy by overriding either Assign on the target side or AssignTo on the
// source side.
void TPersistent::Assign(TPersistent* source) {
  if (source) {
    source->AssignTo(this);
  } else {
    throw EConvertError("Cannot assign a nil to a " + std::string(ClassName()));
  }
}

// This is reached when neither side knows the other type, so it always throws and names both
// classes, or "nil" for a null dest.
void TPersistent::AssignTo(TPersistent* dest) {
  throw EConvertError("Cannot assign a " + std::string(ClassName()) + " to a " +
                      std::string(dest ? dest->ClassName() : "nil"));
}

void TPersistent::DefineProperties(TFiler*) {}

WideString TPersistent::GetNamePath() { return ascii(ClassName()); }

// ---- TComponent ------------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TComponent, TPersistent) {
  // Name is marked not stored, so property streaming does not write it through this entry. Tag is
  // declared as a 32-bit integer with default 0.
  b.Property("Name", &TComponent::Name, &TComponent::SetName)
      .Stored(false)
      .Property("Tag", &TComponent::Tag, &TComponent::SetTag)
      .Type(TypeInfoOf<std::int32_t>())
      .Default(0);
}

// The new component's name is still empty here, so InsertComponent's duplicate check cannot match
// and SetReference does nothing until SetName runs.
TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

// Teardown runs in a fixed order. First the whole subtree is flagged, then free-notification
// partners are told, then children are deleted, then this detaches from its owner and leaves the
// global and fixup tables.
TComponent::~TComponent() {
  Destroying();
  // Each entry is popped before its partner is notified. The base Notification then removes this
  // from the partner's own list, so neither side keeps a pointer to the other.
  while (!freeNotifies_.empty()) {
    TComponent* c = freeNotifies_.back();
    freeNotifies_.pop_back();
    c->Notification(this, opRemove);
  }
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
  RemoveGlobalComponent(this);
  // A reference still waiting for its root must not outlive the object it would set.
  RemoveFixups(this);
  // Drops queued fixups whose InstanceRoot is this component.
  RemoveFixupReferences(this);
}

// The guard stops a second pass and ensures csDestroying is set on every descendant before any of
// them is deleted.
void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return components_[static_cast<size_t>(index)];
}

// Uses a linear search of the owner's list and returns -1 when there is no owner.
int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Matching is case-insensitive through SameText. An empty name returns null, so unnamed children
// are never found.
TComponent* TComponent::FindComponent(std::u16string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (SameText(c->name_, name)) return c;
  }
  return nullptr;
}

// The first character must be an ASCII letter or '_', and later characters may also be digits. For
// example, "Button1" passes, while "1Button", "" and any non-ASCII character fail.
bool IsValidIdent(std::u16string_view name) {
  if (name.empty()) return false;
  auto alpha = [](char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(name[0])) return false;
  for (char16_t c : name) {
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The steps run in order: validate, reject a sibling already using the name, detach the old field
// reference, store the name, then attach the new one. The empty name is accepted and just clears
// the reference.
void TComponent::SetName(const WideString& name) {
  if (name_ == name) return;
  if (!name.empty() && !IsValidIdent(name)) {
    throw EComponentError("'" + narrow(name) + "' is not a valid component name");
  }
  if (owner_ && !name.empty()) {
    TComponent* other = owner_->FindComponent(name);
    if (other && other != this)
      throw EComponentError("A component named " + narrow(name) + " already exists");
  }
  SetReference(false);
  name_ = name;
  SetReference(true);
}

// Looks up a published field on the owner's class whose name equals this component's name. This
// keeps, for example, a form's Button1 field pointing at its child named Button1.
void TComponent::SetReference(bool enable) {
  if (!owner_ || name_.empty()) return;
  if (const TPublishedField* f = FindPublishedField(owner_->ClassType(), name_)) {
    TObject* current = f->Get(owner_);
    if (enable) {
      f->Set(owner_, this);
    } else if (current == this) {
      f->Set(owner_, nullptr);
    }
  }
}

// These low-level list edits send no notifications and do not touch field references; the public
// Insert/RemoveComponent wrap them.
void TComponent::insert(TComponent* c) {
  components_.push_back(c);
  c->owner_ = this;
}

void TComponent::remove(TComponent* c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it != components_.end()) components_.erase(it);
  // owner_ is cleared even if c was not found in the list.
  c->owner_ = nullptr;
}

// insert must run before SetReference, because SetReference needs owner_ to be set. Notification
// comes last, so handlers see a fully attached child.
void TComponent::InsertComponent(TComponent* component) {
  if (!component->name_.empty() && FindComponent(component->name_)) {
    throw EComponentError("A component named " + narrow(component->name_) + " already exists");
  }
  insert(component);
  component->SetReference(true);
  Notification(component, opInsert);
}

// Listeners are told before the child is detached, so the child still has its owner and field
// while they react.
void TComponent::RemoveComponent(TComponent* component) {
  Notification(component, opRemove);
  component->SetReference(false);
  remove(component);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // The child is detached before deletion, so its destructor sees owner_ as null and does not
    // call RemoveComponent on this again.
    remove(c);
    delete c;
  }
}

// An opRemove also drops the departing component from this object's free-notification list. The
// call then cascades depth-first to every descendant.
void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component) removeNotification(component);
  // Children may remove themselves from the list while being told.
  for (size_t i = components_.size(); i-- > 0;) {
    if (i < components_.size()) components_[i]->Notification(component, operation);
  }
}

// Only pairs that do not share the same non-null owner are recorded. Siblings already hear about
// each other through the owner's Notification cascade.
void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (!owner_ || component->owner_ != owner_) {
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
      freeNotifies_.push_back(component);
      // The link is mutual. For A and B, A records B and calls B->FreeNotification(A); B records A
      // and calls back, and A finds B already listed, which stops the recursion.
      component->FreeNotification(this);
    }
  }
  state_.Include(csFreeNotification);
}

// Unlinks both directions of a pair made by FreeNotification.
void TComponent::RemoveFreeNotification(TComponent* component) {
  removeNotification(component);
  component->removeNotification(this);
}

void TComponent::removeNotification(TComponent* c) {
  auto it = std::find(freeNotifies_.begin(), freeNotifies_.end(), c);
  if (it != freeNotifies_.end()) freeNotifies_.erase(it);
}

void TComponent::SetSubComponent(bool isSubComponent) {
  if (isSubComponent) {
    style_.Include(csSubComponent);
  } else {
    style_.Exclude(csSubComponent);
  }
}

void TComponent::SetState(TComponentStateItem item, bool on) {
  if (on) {
    state_.Include(item);
  } else {
    state_.Exclude(item);
  }
}

// Clears csLoading.
void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::ReadState(TReader* reader) { reader->ReadData(this); }

void TComponent::WriteState(TWriter* writer) { writer->WriteData(this); }

void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}

// ---- TCollection -----------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TCollection, TPersistent) {}
QF_IMPLEMENT_CLASS(TOwnedCollection, TCollection) {}
QF_IMPLEMENT_CLASS(TCollectionItem, TPersistent) {}

// A null item class falls back to TCollectionItem, so Add always has a class to build.
TCollection::TCollection(TClass itemClass)
    : itemClass_(itemClass ? itemClass : TCollectionItem::StaticClass()) {}

TCollection::~TCollection() {
  // Keeping updateCount_ above zero while the destructor clears means the removeItem and EndUpdate
  // calls inside Clear never reach Update.
  updateCount_ = 1;
  Clear();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return items_[static_cast<size_t>(index)];
}

TCollectionItem* TCollection::Add() {
  TObject* obj = CreateInstance(itemClass_, nullptr, this);
  auto* item = dynamic_cast<TCollectionItem*>(obj);
  if (!item) {
    delete obj;
    throw EComponentError("Cannot create an item of class " + std::string(itemClass_->Name));
  }
  if (item->collection_ != this) item->SetCollection(this);
  return item;
}

// The new item is appended and then moved. Its index is clamped, so Insert(100) on a short list
// leaves the item last.
TCollectionItem* TCollection::Insert(int index) {
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

// Deleting the item is enough, because its destructor calls SetCollection(nullptr), which removes
// it from items_.
void TCollection::Delete(int index) { delete Items(index); }

// The loop relies on each item's destructor removing it from items_; otherwise items_.back() would
// never change.
void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) delete items_.back();
  EndUpdate();
}

// The counter never goes below zero. Update(nullptr) fires only when the count reaches zero, so
// nested Begin/End pairs produce a single Update.
void TCollection::EndUpdate() {
  if (updateCount_ > 0) --updateCount_;
  Changed();
}

// IDs come from nextId_ and are never reused, so unlike Index they stay stable when items are
// reordered.
TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_) {
    if (item->id_ == id) return item;
  }
  return nullptr;
}

void TCollection::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TCollection*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // Self-assignment must return early, because Clear would delete the very items about to be
  // copied.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : other->items_) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Items append "[index]" to this path, so it names the owner when there is one.
WideString TCollection::GetNamePath() {
  TPersistent* owner = GetOwner();
  return owner ? owner->GetNamePath() : ascii(ClassName());
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

// Each insertion takes a fresh ID. For example, with nextId_ at 3 the item gets 3 and the counter
// becomes 4, and an item that is moved out and back gets a new ID.
void TCollection::insertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = nextId_++;
  Changed();
}

void TCollection::removeItem(TCollectionItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
  item->collection_ = nullptr;
  Changed();
}

// Construction attaches the item and destruction detaches it. Because of this, deleting an item is
// the normal way to remove it.
TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

// Moving an item between collections removes it from the old list first, which calls Changed on
// both collections.
void TCollectionItem::SetCollection(TCollection* value) {
  if (collection_ == value) return;
  if (collection_) collection_->removeItem(this);
  if (value) value->insertItem(this);
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  auto& list = collection_->items_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The target is clamped to the current list. For example, with 4 items, moving index 1 to 10
// becomes 3 (last), and to -5 becomes 0. Changed(true) reports the whole collection, because
// several indexes shift.
void TCollectionItem::SetIndex(int value) {
  int current = Index();
  if (current < 0 || value == current) return;
  auto& list = collection_->items_;
  value = std::clamp(value, 0, static_cast<int>(list.size()) - 1);
  list.erase(list.begin() + current);
  list.insert(list.begin() + value, this);
  Changed(true);
}

// A null argument to Update means all items changed. The call is skipped while the collection is
// inside BeginUpdate.
void TCollectionItem::Changed(bool allItems) {
  if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

// For example, if the collection's path is "Columns", the item at index 2 yields "Columns[2]".
WideString TCollectionItem::GetNamePath() {
  if (!collection_) return ascii(ClassName());
  return collection_->GetNamePath() + u"[" + UTF8ToWide(std::to_string(Index())) + u"]";
}

// ---- class registry ----------------------------------------------------------------------

namespace {
struct Registry {
  std::mutex lock;
  std::vector<TClass> classes;
};
Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

// Registering the same class pointer again does nothing. A different class whose name matches an
// existing one ignoring case throws.
void RegisterClass(TClass cls) {
  Registry& r = registry();
  std::lock_guard g(r.lock);
  for (TClass c : r.classes) {
    if (c == cls) return;
    if (SameText(ascii(c->Name), ascii(cls->Name))) {
      throw EFilerError("A class named " + std::string(cls->Name) + " already exists");
    }
  }
  r.classes.push_back(cls);
}

void RegisterClasses(std::initializer_list<TClass> classes) {
  for (TClass c : classes) RegisterClass(c);
}

void UnRegisterClass(TClass cls) {
  Registry& r = registry();
  std::lock_guard g(r.lock);
  r.classes.erase(std::remove(r.classes.begin(), r.classes.end(), cls), r.classes.end());
}

// Lookup is case-insensitive and returns null on a miss; FindClass is the throwing variant.
TClass GetClass(std::string_view name) {
  Registry& r = registry();
  std::lock_guard g(r.lock);
  WideString wanted = ascii(name);
  for (TClass c : r.classes) {
    if (SameText(ascii(c->Name), wanted)) return c;
  }
  return nullptr;
}

TClass FindClass(std::string_view name) {
  TClass c = GetClass(name);
  if (!c) throw EClassNotFound("Class " + std::string(name) + " not found");
  return c;
}

// Returns null unless the class carries a constructor. The owner and collection are passed through
// to it.
TObject* CreateInstance(TClass cls, TComponent* owner, TCollection* collection) {
  if (!cls || !cls->Info || !cls->Info->Construct) return nullptr;
  return cls->Info->Construct(owner, collection);
}

// ---- identifier maps ---------------------------------------------------------------------

bool IdentToInt(std::u16string_view ident, std::int32_t& value, const TIdentMapEntry* map,
                std::size_t count) {
  // The first entry whose name matches ignoring case wins. IntToIdent likewise returns the first
  // entry with the value, so table order decides which name a repeated value gets.
  for (std::size_t i = 0; i < count; ++i) {
    if (SameText(ascii(map[i].Name), ident)) {
      value = map[i].Value;
      return true;
    }
  }
  return false;
}

bool IntToIdent(std::int32_t value, WideString& ident, const TIdentMapEntry* map, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (map[i].Value == value) {
      ident = ascii(map[i].Name);
      return true;
    }
  }
  return false;
}

namespace {
struct IntConstEntry {
  PTypeInfo type;
  TIdentToInt identToInt;
  TIntToIdent intToIdent;
};
std::mutex& intConstLock() {
  static std::mutex m;
  return m;
}
std::vector<IntConstEntry>& intConsts() {
  static std::vector<IntConstEntry> list;
  return list;
}

constexpr std::int32_t kSysColor = static_cast<std::int32_t>(0xFF000000u);
const TIdentMapEntry kColors[] = {
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {kSysColor | 0, "clScrollBar"},
    {kSysColor | 1, "clBackground"},
    {kSysColor | 2, "clActiveCaption"},
    {kSysColor | 3, "clInactiveCaption"},
    {kSysColor | 4, "clMenu"},
    {kSysColor | 5, "clWindow"},
    {kSysColor | 6, "clWindowFrame"},
    {kSysColor | 7, "clMenuText"},
    {kSysColor | 8, "clWindowText"},
    {kSysColor | 9, "clCaptionText"},
    {kSysColor | 10, "clActiveBorder"},
    {kSysColor | 11, "clInactiveBorder"},
    {kSysColor | 12, "clAppWorkSpace"},
    {kSysColor | 13, "clHighlight"},
    {kSysColor | 14, "clHighlightText"},
    {kSysColor | 15, "clBtnFace"},
    {kSysColor | 16, "clBtnShadow"},
    {kSysColor | 17, "clGrayText"},
    {kSysColor | 18, "clBtnText"},
    {kSysColor | 19, "clInactiveCaptionText"},
    {kSysColor | 20, "clBtnHighlight"},
    {kSysColor | 21, "cl3DDkShadow"},
    {kSysColor | 22, "cl3DLight"},
    {kSysColor | 23, "clInfoText"},
    {kSysColor | 24, "clInfoBk"},
    {kSysColor | 26, "clHotLight"},
    {kSysColor | 27, "clGradientActiveCaption"},
    {kSysColor | 28, "clGradientInactiveCaption"},
    {kSysColor | 29, "clMenuHighlight"},
    {kSysColor | 30, "clMenuBar"},
    {0x1FFFFFFF, "clNone"},
    {0x20000000, "clDefault"},
};

const TIdentMapEntry kCursors[] = {
    {0, "crDefault"},   {-1, "crNone"},       {-2, "crArrow"},    {-3, "crCross"},    {-4, "crIBeam"},
    {-22, "crSizeAll"}, {-6, "crSizeNESW"},   {-7, "crSizeNS"},   {-8, "crSizeNWSE"}, {-9, "crSizeWE"},
    {-10, "crUpArrow"}, {-11, "crHourGlass"}, {-12, "crDrag"},    {-13, "crNoDrop"},  {-14, "crHSplit"},
    {-15, "crVSplit"},  {-16, "crMultiDrag"}, {-17, "crSQLWait"}, {-18, "crNo"},      {-19, "crAppStart"},
    {-20, "crHelp"},    {-21, "crHandPoint"}, {-22, "crSize"},
};

const TIdentMapEntry kCharsets[] = {
    {0, "ANSI_CHARSET"},      {1, "DEFAULT_CHARSET"},    {2, "SYMBOL_CHARSET"},
    {77, "MAC_CHARSET"},      {128, "SHIFTJIS_CHARSET"}, {129, "HANGEUL_CHARSET"},
    {130, "JOHAB_CHARSET"},   {134, "GB2312_CHARSET"},   {136, "CHINESEBIG5_CHARSET"},
    {161, "GREEK_CHARSET"},   {162, "TURKISH_CHARSET"},  {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},  {178, "ARABIC_CHARSET"},   {186, "BALTIC_CHARSET"},
    {204, "RUSSIAN_CHARSET"}, {222, "THAI_CHARSET"},     {238, "EASTEUROPE_CHARSET"},
    {255, "OEM_CHARSET"},
};

// Gives the element count of a map array at compile time, so each lookup passes the table's exact
// size.
template <std::size_t N>
constexpr std::size_t countOf(const TIdentMapEntry (&)[N]) {
  return N;
}

TTypeInfo integerType(const char* name) {
  TTypeInfo t;
  t.Kind = tkInteger;
  t.Name = name;
  return t;
}
}  // namespace

void RegisterIntegerConsts(PTypeInfo type, TIdentToInt identToInt, TIntToIdent intToIdent) {
  std::lock_guard g(intConstLock());
  intConsts().push_back({type, identToInt, intToIdent});
}

// The three type-info calls must run before the lock is taken, because each registers through
// RegisterIntegerConsts, which locks the same non-recursive mutex.
TIdentToInt FindIdentToInt(PTypeInfo type) {
  // The built-in maps register themselves on first use.
  ColorTypeInfo(), CursorTypeInfo(), CharsetTypeInfo();
  std::lock_guard g(intConstLock());
  for (const auto& e : intConsts()) {
    if (e.type == type) return e.identToInt;
  }
  return nullptr;
}

TIntToIdent FindIntToIdent(PTypeInfo type) {
  ColorTypeInfo(), CursorTypeInfo(), CharsetTypeInfo();
  std::lock_guard g(intConstLock());
  for (const auto& e : intConsts()) {
    if (e.type == type) return e.intToIdent;
  }
  return nullptr;
}

bool IdentToColor(std::u16string_view ident, std::int32_t& color) {
  return IdentToInt(ident, color, kColors, countOf(kColors));
}
bool ColorToIdent(std::int32_t color, WideString& ident) {
  return IntToIdent(color, ident, kColors, countOf(kColors));
}
bool IdentToCursor(std::u16string_view ident, std::int32_t& cursor) {
  return IdentToInt(ident, cursor, kCursors, countOf(kCursors));
}
bool CursorToIdent(std::int32_t cursor, WideString& ident) {
  return IntToIdent(cursor, ident, kCursors, countOf(kCursors));
}
bool IdentToCharset(std::u16string_view ident, std::int32_t& charset) {
  return IdentToInt(ident, charset, kCharsets, countOf(kCharsets));
}
bool CharsetToIdent(std::int32_t charset, WideString& ident) {
  return IntToIdent(charset, ident, kCharsets, countOf(kCharsets));
}

// Function-local statics make creation and registration happen once, including under concurrent
// first calls. The address of info is the key that FindIdentToInt and FindIntToIdent compare by
// pointer.
PTypeInfo ColorTypeInfo() {
  static const TTypeInfo info = [] {
    TTypeInfo t = integerType("TColor");
    return t;
  }();
  static const bool registered = (RegisterIntegerConsts(&info, IdentToColor, ColorToIdent), true);
  (void)registered;
  return &info;
}
PTypeInfo CursorTypeInfo() {
  static const TTypeInfo info = integerType("TCursor");
  static const bool registered = (RegisterIntegerConsts(&info, IdentToCursor, CursorToIdent), true);
  (void)registered;
  return &info;
}
PTypeInfo CharsetTypeInfo() {
  static const TTypeInfo info = integerType("TFontCharset");
  static const bool registered = (RegisterIntegerConsts(&info, IdentToCharset, CharsetToIdent), true);
  (void)registered;
  return &info;
}

// ---- global name space -------------------------------------------------------------------

namespace {
std::mutex& globalsLock() {
  static std::mutex m;
  return m;
}
std::vector<TComponent*>& globals() {
  static std::vector<TComponent*> list;
  return list;
}
std::vector<TFindGlobalComponent>& finders() {
  static std::vector<TFindGlobalComponent> list;
  return list;
}
}  // namespace

// Duplicates are ignored, so repeated adds keep a single entry.
void AddGlobalComponent(TComponent* component) {
  std::lock_guard g(globalsLock());
  auto& list = globals();
  if (std::find(list.begin(), list.end(), component) == list.end()) list.push_back(component);
}

void RemoveGlobalComponent(TComponent* component) {
  std::lock_guard g(globalsLock());
  auto& list = globals();
  list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

// Registered components are searched first, ignoring case. If none match, the finder procs are
// called in registration order.
TComponent* FindGlobalComponent(std::u16string_view name) {
  std::vector<TFindGlobalComponent> procs;
  {
    std::lock_guard g(globalsLock());
    for (TComponent* c : globals()) {
      if (SameText(c->Name(), name)) return c;
    }
    // The procs are copied under the lock and called after it is released, so a proc may itself
    // register, unregister or search without deadlocking on the non-recursive mutex.
    procs = finders();
  }
  for (TFindGlobalComponent proc : procs) {
    if (TComponent* c = proc(name)) return c;
  }
  return nullptr;
}

void RegisterFindGlobalComponentProc(TFindGlobalComponent proc) {
  std::lock_guard g(globalsLock());
  finders().push_back(proc);
}

void UnregisterFindGlobalComponentProc(TFindGlobalComponent proc) {
  std::lock_guard g(globalsLock());
  auto& list = finders();
  list.erase(std::remove(list.begin(), list.end(), proc), list.end());
}

TNameSpaceLock& GlobalNameSpace() {
  static TNameSpaceLock lock;
  return lock;
}

namespace {
// Each thread has its own stack of lists, one per nested BeginGlobalLoading, and the innermost
// list receives additions.
thread_local std::vector<std::unique_ptr<std::vector<TComponent*>>> tlsLoading;
}

// Every BeginGlobalLoading must be matched by EndGlobalLoading on the same thread.
void BeginGlobalLoading() { tlsLoading.push_back(std::make_unique<std::vector<TComponent*>>()); }

// Calls Loaded on a copy of the innermost list, so the list can change during those calls without
// affecting this loop.
void NotifyGlobalLoading() {
  if (tlsLoading.empty()) return;
  // Loaded may load further components; walk by index over a stable copy.
  std::vector<TComponent*> list = *tlsLoading.back();
  for (TComponent* c : list) c->Loaded();
}

void EndGlobalLoading() {
  if (!tlsLoading.empty()) tlsLoading.pop_back();
}

std::vector<TComponent*>* GlobalLoaded() { return tlsLoading.empty() ? nullptr : tlsLoading.back().get(); }

// Does nothing outside a Begin/End pair, and adds each component at most once.
void AddToGlobalLoaded(TComponent* component) {
  if (auto* list = GlobalLoaded()) {
    if (std::find(list->begin(), list->end(), component) == list->end()) list->push_back(component);
  }
}

// ---- fixups ------------------------------------------------------------------------------

namespace {
// The mutex is recursive, so code running while it is held, such as a finder proc reached from
// GlobalFixupReferences, can call the fixup functions again on the same thread.
std::recursive_mutex& fixupLock() {
  static std::recursive_mutex m;
  return m;
}
std::vector<TGlobalFixup>& fixups() {
  static std::vector<TGlobalFixup> list;
  return list;
}
}  // namespace

void AddGlobalFixup(const TGlobalFixup& fixup) {
  std::lock_guard g(fixupLock());
  fixups().push_back(fixup);
}

// Follows a path one segment at a time from root. For example, "Panel1.Button1" resolves to
// root->FindComponent("Panel1")->FindComponent("Button1"). It returns null if any step misses, and
// root itself for an empty path.
TComponent* FindNestedComponent(TComponent* root, std::u16string_view path) {
  TComponent* current = root;
  while (current && !path.empty()) {
    size_t dot = path.find(u'.');
    size_t arrow = path.find(u"->");
    size_t cut = std::min(dot, arrow);
    std::u16string_view part = path.substr(0, cut);
    if (cut == std::u16string_view::npos) {
      path = {};
    } else {
      // The cut is two characters wide for "->" and one for '.'. For example, "Owner->Edit1"
      // leaves "Edit1".
      path = path.substr(cut + (cut == arrow ? 2 : 1));
    }
    // An "Owner" segment is skipped without moving, so "Owner->Edit1" looks Edit1 up directly
    // under root.
    if (SameText(part, u"Owner")) continue;
    current = current->FindComponent(part);
  }
  return current;
}

// Each fixup has three outcomes. If its property is already set, it is dropped untouched. If its
// root is found and not reading, it is queued and applied. Otherwise it stays for a later call.
void GlobalFixupReferences() {
  GlobalNameSpace().BeginWrite();
  // Take the resolvable fixups out first: setting a property may free objects, which
  // drops their own fixups from the list.
  std::vector<std::pair<TGlobalFixup, TComponent*>> ready;
  {
    std::lock_guard g(fixupLock());
    auto& list = fixups();
    for (size_t i = 0; i < list.size();) {
      TGlobalFixup& f = list[i];
      bool done = false;
      if (GetObjectProp(f.Instance, f.PropInfo) != nullptr) {
        done = true;
      } else if (TComponent* root = FindGlobalComponent(f.RootName)) {
        // A root that is still reading may not have created the target yet, so its fixups wait.
        if (!root->ComponentState().Contains(csReading)) {
          ready.emplace_back(f, root);
          done = true;
        }
      }
      if (done) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  try {
    // Properties are set after the fixup lock is released. A target that is not found sets the
    // property to null.
    for (auto& [f, root] : ready) SetObjectProp(f.Instance, f.PropInfo, FindNestedComponent(root, f.Name));
  } catch (...) {
    // The global name space is released before the exception propagates, keeping BeginWrite and
    // EndWrite paired.
    GlobalNameSpace().EndWrite();
    throw;
  }
  GlobalNameSpace().EndWrite();
}

// A fixup is removed if its InstanceRoot is root or its RootName matches rootName ignoring case. A
// null root or an empty name disables that test.
void RemoveFixupReferences(TComponent* root, std::u16string_view rootName) {
  std::lock_guard g(fixupLock());
  auto& list = fixups();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const TGlobalFixup& f) {
                              return (root && f.InstanceRoot == root) ||
                                     (!rootName.empty() && SameText(f.RootName, rootName));
                            }),
             list.end());
}

// A null prop removes every queued fixup of the instance, and otherwise only those for that
// property.
void RemoveFixups(TObject* instance, PPropInfo prop) {
  std::lock_guard g(fixupLock());
  auto& list = fixups();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const TGlobalFixup& f) {
                              return f.Instance == instance && (!prop || f.PropInfo == prop);
                            }),
             list.end());
}

// The count is read under the lock; it can change as soon as the lock is released.
std::size_t GlobalFixupCount() {
  std::lock_guard g(fixupLock());
  return fixups().size();
}
