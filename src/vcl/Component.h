// The persistent object model of the class library: method pointers (events),
// TPersistent, TComponent with ownership and name space, TCollection, the class registry,
// identifier maps (colour, cursor and charset names) and the global component name space
// with its cross-form reference fixups. Property tables are in TypInfo.h; the binary
// component stream in Filer.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"
#include "vcl/Classes.h"
#include "vcl/System.h"

class TFiler;
class TReader;
class TWriter;
struct TPropInfo;
struct TTypeInfo;
using PTypeInfo = const TTypeInfo*;
using PPropInfo = const TPropInfo*;

// ---------------------------------------------------------------------------------------
// Method pointers

// The class library's method pointers (TNotifyEvent ...) are TMethodPointer (Classes.h);
// TEvent<Args...> names the one of a handler taking Args.
template <typename... Args>
using TEvent = TMethodPointer<void(Args...)>;

// Identity of a bound member function: the bytes of its member pointer, as a method
// pointer's Code() holds them.
using TMethodKey = std::array<unsigned char, 16>;

// A published method: an event handler found by name (".xfm" files name them).
struct TMethodEntry {
  const char* Name = "";
  const std::type_info* Signature = nullptr;  // typeid(void(Args...))
  void (*Invoke)() = nullptr;                 // really void(*)(TObject*, Args...)
  TMethodKey Key{};
};

// A method pointer without its signature: target object and code. Method is the
// published method when the pointer was made from one (readers), else null.
struct TMethod {
  const void* Data = nullptr;
  TMethodKey Code{};
  const TMethodEntry* Method = nullptr;
  explicit operator bool() const { return Data != nullptr || Method != nullptr; }
  bool operator==(const TMethod& o) const { return Data == o.Data && Code == o.Code; }
};

// Binds a published method of target to an event of its signature; an empty event when
// the signatures differ.
template <typename... Args>
TEvent<Args...> MakeEvent(TObject* target, const TMethodEntry& method) {
  if (!method.Signature || *method.Signature != typeid(void(Args...))) return {};
  auto invoke = reinterpret_cast<void (*)(TObject*, Args...)>(method.Invoke);
  std::uintptr_t codeId;
  std::memcpy(&codeId, method.Key.data(), sizeof codeId);
  return TEvent<Args...>(static_cast<const void*>(target), codeId,
                         [invoke, target](Args... a) { invoke(target, std::forward<Args>(a)...); });
}

// ---------------------------------------------------------------------------------------
// TPersistent

class TPersistent : public TObject {
  QF_CLASS(TPersistent)
  // Copies source into this object: the source's AssignTo is asked when this class does
  // not know the source. Raises EConvertError "Cannot assign a %s to a %s".
  virtual void Assign(TPersistent* source);
  // The defined (non-published) properties the object streams itself: a string list's
  // "Strings", binary picture data ...
  virtual void DefineProperties(TFiler* filer);
  virtual TPersistent* GetOwner() { return nullptr; }
  virtual WideString GetNamePath();

 protected:
  virtual void AssignTo(TPersistent* dest);
};

// ---------------------------------------------------------------------------------------
// TComponent

enum TComponentStateItem {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateItem>;

enum TComponentStyleItem { csInheritable, csCheckPropAvail, csSubComponent, csTransient };
using TComponentStyle = TSet<TComponentStyleItem>;

enum TOperation { opInsert, opRemove };

using TGetChildProc = std::function<void(TComponent*)>;

class TComponent : public TPersistent {
  QF_CLASS(TComponent)
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const WideString& Name() const { return name_; }
  // Renames the component; raises EComponentError for a name that is no identifier or
  // that another component of the same owner already has.
  virtual void SetName(const WideString& name);
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  int ComponentIndex() const;
  TComponentState ComponentState() const { return state_; }
  TComponentStyle ComponentStyle() const { return style_; }
  std::intptr_t Tag() const { return tag_; }
  void SetTag(std::intptr_t tag) { tag_ = tag; }

  // Case-insensitive look-up among the owned components; null when absent or empty.
  TComponent* FindComponent(std::u16string_view name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void DestroyComponents();
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);
  void SetSubComponent(bool isSubComponent);
  bool IsSubComponent() const { return style_.Contains(csSubComponent); }

  // Streaming hooks, overridden by controls and forms.
  virtual void Loaded();
  virtual void ReadState(TReader* reader);
  virtual void WriteState(TWriter* writer);
  virtual void GetChildren(const TGetChildProc& proc, TComponent* root);
  virtual TComponent* GetChildOwner() { return nullptr; }
  virtual TComponent* GetChildParent() { return this; }
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* /*value*/) {}
  virtual void SetChildOrder(TComponent* /*child*/, int /*order*/) {}
  virtual void Notification(TComponent* component, TOperation operation);
  TPersistent* GetOwner() override { return owner_; }
  WideString GetNamePath() override { return name_; }

  // State marks used by the readers; Include/Exclude also reach sub-components where the
  // streaming code says so.
  void SetState(TComponentStateItem item, bool on);
  void SetDesigning(bool on) { SetState(csDesigning, on); }
  void SetInline(bool on) { SetState(csInline, on); }
  void SetAncestor(bool on) { SetState(csAncestor, on); }
  // Points the owner's published field of this component's name at it (or clears it).
  void SetReference(bool enable);
  // Marks this component and everything it owns csDestroying. The destructor does it;
  // derived destructors that still notify others call it first.
  void Destroying();

 private:
  void insert(TComponent* c);
  void remove(TComponent* c);
  void removeNotification(TComponent* c);

  TComponent* owner_ = nullptr;
  WideString name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  TComponentState state_;
  TComponentStyle style_;
  std::intptr_t tag_ = 0;
};

// ---------------------------------------------------------------------------------------
// TCollection

class TCollectionItem;

class TCollection : public TPersistent {
  QF_CLASS(TCollection)
  explicit TCollection(TClass itemClass);
  ~TCollection() override;

  TClass ItemClass() const { return itemClass_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  TCollectionItem* FindItemID(int id) const;
  void Assign(TPersistent* source) override;
  WideString GetNamePath() override;

 protected:
  // Called after a change to one item (or to the whole list when item is null).
  virtual void Update(TCollectionItem* item);
  virtual void Changed();

 private:
  friend class TCollectionItem;
  void insertItem(TCollectionItem* item);
  void removeItem(TCollectionItem* item);
  TClass itemClass_;
  std::vector<TCollectionItem*> items_;
  int updateCount_ = 0;
  int nextId_ = 0;
};

class TOwnedCollection : public TCollection {
  QF_CLASS(TOwnedCollection)
  TOwnedCollection(TPersistent* owner, TClass itemClass) : TCollection(itemClass), owner_(owner) {}
  TPersistent* GetOwner() override { return owner_; }

 private:
  TPersistent* owner_;
};

class TCollectionItem : public TPersistent {
  QF_CLASS(TCollectionItem)
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  void SetCollection(TCollection* value);
  int ID() const { return id_; }
  int Index() const;
  void SetIndex(int value);
  virtual WideString DisplayName() { return WideString(ClassName().begin(), ClassName().end()); }
  TPersistent* GetOwner() override { return collection_; }
  WideString GetNamePath() override;

 protected:
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

// ---------------------------------------------------------------------------------------
// Class registry (streaming creates components by class name)

void RegisterClass(TClass cls);
void RegisterClasses(std::initializer_list<TClass> classes);
void UnRegisterClass(TClass cls);
// Null when no class of that name (case-insensitive) is registered.
TClass GetClass(std::string_view name);
// Raises EClassNotFound "Class %s not found".
TClass FindClass(std::string_view name);
// Makes a new instance of a registered or reflected class; owner for components,
// collection for collection items. Null when the class has no factory.
TObject* CreateInstance(TClass cls, TComponent* owner = nullptr, TCollection* collection = nullptr);

// ---------------------------------------------------------------------------------------
// Identifier maps

struct TIdentMapEntry {
  std::int32_t Value;
  const char* Name;
};
using TIdentToInt = bool (*)(std::u16string_view ident, std::int32_t& value);
using TIntToIdent = bool (*)(std::int32_t value, WideString& ident);

bool IdentToInt(std::u16string_view ident, std::int32_t& value, const TIdentMapEntry* map, std::size_t count);
bool IntToIdent(std::int32_t value, WideString& ident, const TIdentMapEntry* map, std::size_t count);
// Lets integer properties of a type (TColor, TCursor, TFontCharset) be streamed by name.
void RegisterIntegerConsts(PTypeInfo type, TIdentToInt identToInt, TIntToIdent intToIdent);
TIdentToInt FindIdentToInt(PTypeInfo type);
TIntToIdent FindIntToIdent(PTypeInfo type);

bool IdentToColor(std::u16string_view ident, std::int32_t& color);
bool ColorToIdent(std::int32_t color, WideString& ident);
bool IdentToCursor(std::u16string_view ident, std::int32_t& cursor);
bool CursorToIdent(std::int32_t cursor, WideString& ident);
bool IdentToCharset(std::u16string_view ident, std::int32_t& charset);
bool CharsetToIdent(std::int32_t charset, WideString& ident);
// Integer types whose properties stream by identifier; their maps are registered.
PTypeInfo ColorTypeInfo();
PTypeInfo CursorTypeInfo();
PTypeInfo CharsetTypeInfo();

// ---------------------------------------------------------------------------------------
// Global name space: the top-level components (forms, frames loaded as roots) that
// references such as "frmMain.btnOK" point into.

void AddGlobalComponent(TComponent* component);
void RemoveGlobalComponent(TComponent* component);
// Registered global components first, then any finder the windowing layer installs.
TComponent* FindGlobalComponent(std::u16string_view name);
using TFindGlobalComponent = TComponent* (*)(std::u16string_view name);
void RegisterFindGlobalComponentProc(TFindGlobalComponent proc);
void UnregisterFindGlobalComponentProc(TFindGlobalComponent proc);

// The lock every reader takes for writing while it creates and names components; taken
// again by the same thread it only counts.
class TNameSpaceLock {
 public:
  void BeginWrite() { mutex_.lock(); }
  void EndWrite() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};
TNameSpaceLock& GlobalNameSpace();

// Per-thread list of components loaded together (the class levels of one form):
// their Loaded runs once at the end.
void BeginGlobalLoading();
void NotifyGlobalLoading();
void EndGlobalLoading();
std::vector<TComponent*>* GlobalLoaded();
void AddToGlobalLoaded(TComponent* component);

// A reference to a component in another root that was not loaded yet.
struct TGlobalFixup {
  TObject* Instance = nullptr;
  TComponent* InstanceRoot = nullptr;
  PPropInfo PropInfo = nullptr;
  WideString RootName;  // the other root's name
  WideString Name;      // path below that root
};
void AddGlobalFixup(const TGlobalFixup& fixup);
// Resolves what can be resolved now (roots loaded and not being read).
void GlobalFixupReferences();
// Drops the pending fixups of one root (and those naming a root name when given).
void RemoveFixupReferences(TComponent* root, std::u16string_view rootName = {});
// Drops the pending fixups of one instance (all properties when prop is null).
void RemoveFixups(TObject* instance, PPropInfo prop = nullptr);
std::size_t GlobalFixupCount();
// Looks up "A.B.C" or "A->B" below root; "Owner" steps to the owner. Null when absent.
TComponent* FindNestedComponent(TComponent* root, std::u16string_view path);

// A name is a valid component name when it is an identifier (letter or "_" first, then
// letters, digits or "_").
bool IsValidIdent(std::u16string_view name);
