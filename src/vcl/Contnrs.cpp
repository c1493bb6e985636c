/*
 * Implements the containers' behaviour: an owning object list frees each object it deletes, and
 * the ordered lists differ only in where they add items.
 */
#include "vcl/Contnrs.h"

#include <algorithm>

void TObjectList::Notify(void* item, TListNotification action) {
  // The object is freed before the base class handles the notification; other actions leave it
  // alive.
  if (OwnsObjects && action == lnDeleted) delete static_cast<TObject*>(item);
  TList::Notify(item, action);
}

int TObjectList::FindInstanceOf(TClass cls, bool exact, int start) const {
  for (int i = std::max(start, 0); i < Count(); ++i) {
    const TObject* obj = Items(i);
    if (obj && (exact ? obj->ClassType() == cls : obj->InheritsFrom(cls))) return i;
  }
  return -1;
}

void* TOrderedList::Push(void* item) {
  PushItem(item);
  return item;
}

// Both orders keep the next item to leave at the end of the list.
void* TOrderedList::Pop() {
  if (list_.Count() == 0) return nullptr;
  void* item = list_.Last();
  list_.Delete(list_.Count() - 1);
  return item;
}

void* TOrderedList::Peek() const { return list_.Count() ? list_.Last() : nullptr; }
