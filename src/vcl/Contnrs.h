// Object containers of the class library: TObjectList (optionally owning its objects),
// and the ordered lists TStack and TQueue with their object forms.
#pragma once

#include "vcl/Classes.h"

class TObjectList : public TList {
 public:
  explicit TObjectList(bool ownsObjects = true) : OwnsObjects(ownsObjects) {}
  // Frees owned objects here, while Notify still reaches this class.
  ~TObjectList() override { Clear(); }
  int Add(TObject* obj) { return TList::Add(obj); }
  void Insert(int index, TObject* obj) { TList::Insert(index, obj); }
  int Remove(TObject* obj) { return TList::Remove(obj); }
  int IndexOf(const TObject* obj) const { return TList::IndexOf(const_cast<TObject*>(obj)); }
  TObject* Extract(TObject* obj) { return static_cast<TObject*>(TList::Extract(obj)); }
  TObject* Items(int index) const { return static_cast<TObject*>(Get(index)); }
  void SetItem(int index, TObject* obj) { Put(index, obj); }
  TObject* First() const { return static_cast<TObject*>(TList::First()); }
  TObject* Last() const { return static_cast<TObject*>(TList::Last()); }
  // Index of the first object of class cls (or a descendant unless exact), from start.
  int FindInstanceOf(TClass cls, bool exact = true, int start = 0) const;
  bool OwnsObjects;

 protected:
  void Notify(void* item, TListNotification action) override;
};

class TOrderedList : public TObject {
 public:
  int Count() const { return list_.Count(); }
  bool AtLeast(int count) const { return list_.Count() >= count; }
  void* Push(void* item);
  // nullptr when empty.
  void* Pop();
  void* Peek() const;

 protected:
  virtual void PushItem(void* item) = 0;
  TList list_;
};

class TStack : public TOrderedList {
 protected:
  void PushItem(void* item) override { list_.Add(item); }
};

// A queue pops its oldest item; stored newest first like the class library's.
class TQueue : public TOrderedList {
 protected:
  void PushItem(void* item) override { list_.Insert(0, item); }
};

class TObjectStack : public TStack {
 public:
  TObject* Push(TObject* obj) { return static_cast<TObject*>(TStack::Push(obj)); }
  TObject* Pop() { return static_cast<TObject*>(TStack::Pop()); }
  TObject* Peek() const { return static_cast<TObject*>(TStack::Peek()); }
};

class TObjectQueue : public TQueue {
 public:
  TObject* Push(TObject* obj) { return static_cast<TObject*>(TQueue::Push(obj)); }
  TObject* Pop() { return static_cast<TObject*>(TQueue::Pop()); }
  TObject* Peek() const { return static_cast<TObject*>(TQueue::Peek()); }
};
