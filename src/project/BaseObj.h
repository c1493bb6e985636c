// The persistent object model of a project: objects whose published properties are their
// data, owned lists of them, and the project root with its XML file. Copying, change
// notification, the tagged text dump and XML saving and loading all walk the class's
// published-property table, so the declaration order of the properties is the file format.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/LUXMLDOM.h"
#include "platform/rtl/UString.h"
#include "vcl/Classes.h"
#include "vcl/Component.h"
#include "vcl/TypInfo.h"

class TBaseObj;
class TBaseObjList;

// Declares the class record and the virtual constructor of a persistent object class.
#define QF_BASEOBJ(Name) \
  QF_CLASS(Name)         \
  TBaseObj* Create(TObject* owner) const override { return new Name(owner); }

// A persistent object class as lists name the class of their items: its record and a way
// to make one.
struct TBaseObjClass {
  TClass Class = nullptr;
  TBaseObj* (*New)(TObject* owner) = nullptr;
};
template <class T>
TBaseObjClass BaseObjClassOf() {
  return {T::StaticClass(), [](TObject* owner) -> TBaseObj* { return new T(owner); }};
}

class TBaseObj : public TPersistent {
  QF_CLASS(TBaseObj)
  // owner: the owning TBaseObj or TBaseObjList, or null for a root object.
  explicit TBaseObj(TObject* owner = nullptr);
  ~TBaseObj() override;

  // A new object of this object's class.
  virtual TBaseObj* Create(TObject* owner) const { return new TBaseObj(owner); }
  // A new object of this object's class without owner.
  virtual TBaseObj* CreateRoot() const { return Create(nullptr); }

  TObject* Owner() const { return owner_; }
  bool Destroying() const { return destroying_; }
  virtual void SetOwner(TObject* owner);

  // Copies every published property of source (the same class or a derived one): values
  // through this object's write accessors, sub-objects and lists by their own Assign.
  void Assign(TPersistent* source) override;
  // Tells the owner chain that something changed; silent while destroying or without owner.
  virtual void Changed();
  // "<Name>value</Name>" per published property, CR LF between lines; for comparing.
  virtual void AsTaggedText(WideString& text);
  WideString AsTaggedText();
  virtual void LoadFromNode(TXMLNode* element);
  virtual void SaveToNode(TXMLNode* element);
  // The index in the owning list; -1 when the owner is no list.
  int GetIndex() const;

 protected:
  // Makes a sub-object (or list) owned by this object and freed with it.
  template <class T, class... A>
  T* Own(A&&... args) {
    auto made = std::make_unique<T>(this, std::forward<A>(args)...);
    T* result = made.get();
    owned_.push_back(std::move(made));
    return result;
  }
  // Hands an owned sub-object over to the caller (or frees it when the result is dropped).
  std::unique_ptr<TObject> Disown(TObject* sub);
  void BeginDestroy() { destroying_ = true; }

 private:
  TObject* owner_ = nullptr;
  TBaseObj* ownerObj_ = nullptr;
  TBaseObjList* ownerList_ = nullptr;
  bool destroying_ = false;
  std::vector<std::unique_ptr<TObject>> owned_;
};

// An ordered list of persistent objects it owns.
class TBaseObjList : public TList {
  QF_CLASS(TBaseObjList)
  explicit TBaseObjList(TObject* owner = nullptr);
  ~TBaseObjList() override;

  TObject* Owner() const { return owner_; }
  void SetOwner(TObject* owner) { owner_ = owner; }
  TBaseObj* Items(int index) const { return static_cast<TBaseObj*>(Get(index)); }

  int Add(TBaseObj* item);
  void Insert(int index, TBaseObj* item);
  void Delete(int index);
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);
  void Clear() override;
  virtual void Assign(TBaseObjList* list);
  // Exchanges the items of the two lists (each item moves to its new list); cheaper than
  // copying when the other list is thrown away.
  void SwapItems(TBaseObjList* other);
  virtual void Changed();
  virtual void AsTaggedText(WideString& text);
  virtual void LoadFromNode(TXMLNode* element);
  virtual void SaveToNode(TXMLNode* element);

 protected:
  void clearItems();

 private:
  TObject* owner_ = nullptr;
};

class TBaseEmt : public TBaseObj {
  QF_BASEOBJ(TBaseEmt)
  explicit TBaseEmt(TObject* owner = nullptr) : TBaseObj(owner) {}
  const WideString& GetID() const { return FID; }
  virtual void SetID(const WideString& value);

 protected:
  WideString FID;
};

// A list whose items are all made of one class (AddNew, loading).
class TBaseEmtList : public TBaseObjList {
  QF_CLASS(TBaseEmtList)
  TBaseEmtList(TObject* owner, TBaseObjClass itemClass) : TBaseObjList(owner), ItemClass(itemClass) {}
  TBaseObj* AddNew();
  void LoadFromNode(TXMLNode* element) override;

  TBaseObjClass ItemClass;
};

// A typed list of T.
template <class T>
class TBaseEmtListOf : public TBaseEmtList {
 public:
  explicit TBaseEmtListOf(TObject* owner = nullptr) : TBaseEmtList(owner, BaseObjClassOf<T>()) {}
  T* Items(int index) const { return static_cast<T*>(Get(index)); }
  T* GetItem(int index) const { return Items(index); }
  T* operator[](int index) const { return Items(index); }
  T* AddNew() { return static_cast<T*>(TBaseEmtList::AddNew()); }
};

// A rectangle in fractions of a picture.
class TBoundsF : public TBaseObj {
  QF_BASEOBJ(TBoundsF)
  explicit TBoundsF(TObject* owner = nullptr) : TBaseObj(owner) {}
  float GetLeft() const { return FLeft; }
  float GetTop() const { return FTop; }
  float GetWidth() const { return FWidth; }
  float GetHeight() const { return FHeight; }
  void SetLeft(float v);
  void SetTop(float v);
  void SetWidth(float v);
  void SetHeight(float v);
  void SetBounds(float left, float top, float width, float height);

 private:
  float FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
};

// The root of a project and its file.
class TBaseProj : public TBaseObj {
  QF_BASEOBJ(TBaseProj)
  explicit TBaseProj(TObject* owner = nullptr);

  WideString FileName;
  bool IsNew = false;
  WideString Version;

  void Assign(TPersistent* source) override;
  // Writes the project to name (folder made when missing); logs and answers false on error.
  bool SaveProject(const WideString& name);
  bool Save() { return SaveProject(FileName); }
  // Reads name into a fresh project and takes it over only when the whole file was read;
  // a failed load logs, answers false and leaves this project as it was.
  bool LoadProject(const WideString& name);
  virtual void SaveToFile(const WideString& name);
  virtual void LoadFromFile(const WideString& name);
  virtual void AfterLoad();

 protected:
  // Takes over a project that was loaded completely; the base copies it with Assign.
  virtual void AdoptLoaded(TBaseProj* loaded);
  // True for the editors' project class: a file of another extension opens untitled.
  virtual bool OpensOnlyOwnExtension() const { return false; }
};

// ---- text forms of property values -------------------------------------------------------

// The program's file version written into project files ("5.1.0").
WideString ProjectFileVersion();
// The decimal separator of the user's locale, used for floats in project files; tests and
// callers with another locale may set it.
char16_t ProjectDecimalSeparator();
void SetProjectDecimalSeparator(char16_t separator);

// A non-class property's value as file text, and back (raises EConvertError or
// EPropertyError for text that is not a value of the property's type).
WideString PropValueText(TObject* obj, PPropInfo prop);
void SetPropValueText(TObject* obj, PPropInfo prop, const WideString& text);
// Float text in the locale's form and back (falling back to the program's own rule).
WideString ProjectFloatText(double value);
double ParseProjectFloat(const WideString& text);

// Writes a persistent object as a whole XML file under rootName (temporary file, then
// rename), and reads one back into obj; the root's name is not looked at.
void SaveObjectToXMLFile(TBaseObj* obj, const WideString& rootName, const WideString& fileName);
void LoadObjectFromXMLFile(TBaseObj* obj, const WideString& fileName);
// The older-file rewrites applied to a project file's text of the given version.
WideString MigrateProjectText(const WideString& version, WideString text);
// True when version is below limit, both compared as dotted numbers.
bool VersionBelow(const WideString& version, const WideString& limit);
