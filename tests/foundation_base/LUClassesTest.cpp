/*
 * Exercises the foundation classes: an event list that keeps unique (data, code) pairs and grows
 * in steps, a FIFO queue, an owning object list and its notifications, a reference-counted
 * singleton, and a thread that keeps its fatal exception. It also covers a string stream, a
 * 1-based tokenizer, and a file stream's create and error behaviour.
 */
#include <gtest/gtest.h>

#include "platform/ScratchHome.h"

#include "foundation/LUClasses.h"
#include "platform/TempDir.h"

TEST(LUEventList, UniquePairsAndGrowth) {
  TLUEventList list;
  TObject a, b;
  auto handler = [](TObject*) {};
  // onA and onA2 match in both data and code. otherCode shares a's data but has code 2, so it
  // counts as a different pair.
  const TNotifyEvent onA(&a, 1, handler), onA2(&a, 1, handler), onB(&b, 1, handler),
      otherCode(&a, 2, handler);
  EXPECT_EQ(list.Add(onA), 0);
  EXPECT_EQ(list.Add(onA2), 0);  // same code, same data: one entry
  EXPECT_EQ(list.Add(onB), 1);   // same code, other data: a second entry
  EXPECT_EQ(list.Add(otherCode), 2);
  EXPECT_EQ(list.Remove(TNotifyEvent(&b, 9, handler)), -1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Remove(onB), 1);
  // Removing index 1 shifts otherCode from 2 down to 1, and the count drops to 2, so index 2 is
  // now out of range.
  EXPECT_EQ(list.IndexOf(otherCode), 1);
  EXPECT_THROW(list.GetItem(2), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
  // A capacity below the current count of 2 is refused.
  EXPECT_THROW(list.SetCapacity(1), EListError);
  EXPECT_THROW(list.SetCapacity(134217728), EListError);

  TLUEventList growing;
  std::vector<TObject> targets(96);
  std::vector<int> capacities;
  for (auto& t : targets) {
    growing.Add(TNotifyEvent(&t, 1, handler));
    if (capacities.empty() || capacities.back() != growing.Capacity())
      capacities.push_back(growing.Capacity());
  }
  // The expected steps grow by 4 up to 12, then by 16 up to 76, then by a quarter: 76 + 19 = 95
  // and 95 + 23 = 118.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

TEST(ThreadedQueue, OrderRemoveAndEmpty) {
  TThreadedQueue q;
  int items[4];
  EXPECT_EQ(q.Pop(), nullptr);  // empty: nothing, no exception
  EXPECT_EQ(q.Peek(), nullptr);
  for (auto& i : items) q.Push(&i);
  // items 0 to 3 were pushed in order, so items[3] is position 0 and items[1] is position 2. Pop
  // still returns the oldest first.
  EXPECT_EQ(q.Remove(&items[1]), 2);  // positions count from the newest
  EXPECT_EQ(q.Remove(&items[1]), -1);
  EXPECT_TRUE(q.Contains(&items[3]));
  EXPECT_EQ(q.Peek(), &items[0]);
  EXPECT_EQ(q.Pop(), &items[0]);
  EXPECT_EQ(q.Pop(), &items[2]);
  EXPECT_EQ(q.Pop(), &items[3]);
  EXPECT_EQ(q.Count(), 0);
  TList* list = q.LockList();
  list->Add(&items[0]);
  q.UnlockList();
  EXPECT_EQ(q.Count(), 1);
}

TEST(LUObjectList, OwnsOnDeleteNotOnExtract) {
  struct Tracked : TObject {
    explicit Tracked(int* n) : n(n) {}
    ~Tracked() override { ++*n; }
    int* n;
  };
  int freed = 0;
  std::vector<std::pair<void*, TListNotification>> seen;
  TLUObjectList list(true);
  list.OnListNotify = TListNotifyEvent(&list, 1, [&](void* item, TListNotification action) {
    // The notifications run as add a, add b, extract a, delete b. For the delete, seen.size() is
    // 3, so freed must still be 0: the notification comes before b is destroyed.
    EXPECT_EQ(freed, 0 + (action == lnDeleted ? static_cast<int>(seen.size()) - 3 : 0));  // not yet freed
    seen.emplace_back(item, action);
  });
  auto* a = new Tracked(&freed);
  auto* b = new Tracked(&freed);
  list.Add(a);
  list.Add(b);
  EXPECT_EQ(list.Extract(a), a);
  EXPECT_EQ(freed, 0);
  // After a was extracted, b is at index 0. Deleting it frees it because the list was built
  // owning.
  list.Delete(0);
  EXPECT_EQ(freed, 1);
  // Extract handed ownership back, so a is deleted by hand.
  delete a;
  EXPECT_EQ(seen.size(), 4u);
}

namespace {

class Counter : public TSingleton {
 public:
  int value = 0;
};

class Worker : public TLUThread {
 public:
  explicit Worker(bool suspended) : TLUThread(suspended) {}
  int body = 0;

 protected:
  void Execute() override {
    ++body;
    SetReturnValue(3);
    throw EConvertError("worker failed");
  }
};

}  // namespace

TEST(LUClasses, SingletonSharesOneInstance) {
  Counter* a = TSingleton::Acquire<Counter>();
  Counter* b = TSingleton::Acquire<Counter>();
  EXPECT_EQ(a, b);
  // Users counts acquisitions, and Instance stays set until the last Release.
  EXPECT_EQ(a->Users(), 2);
  b->Release();
  EXPECT_EQ(TSingleton::Instance(), a);
  a->Release();
  EXPECT_EQ(TSingleton::Instance(), nullptr);
}

TEST(LUThread, FatalExceptionKeptAndHandlerReports) {
  auto* w = TThread::Create<Worker>(false);
  // WaitFor returns the value set by SetReturnValue, even though Execute then threw.
  EXPECT_EQ(w->WaitFor(), 3u);
  ASSERT_NE(w->FatalException(), nullptr);
  EXPECT_EQ(w->FatalException()->Message(), u"worker failed");
  delete w;

  // An exception from OnTerminate goes to the application's handler, not out of the thread.
  int reported = 0;
  ApplicationHandleException = [&](TObject*) { ++reported; };
  auto* t = TThread::Create<Worker>(true);
  t->OnTerminate = TNotifyEvent(t, 1, [](TObject*) { throw EAbort("stop"); });
  t->Terminate();
  t->Start();
  t->WaitFor();
  // Terminate before Start keeps Execute from running. OnTerminate still fires, and its exception
  // reaches ApplicationHandleException once.
  EXPECT_EQ(t->body, 0);  // terminated before it ran
  EXPECT_EQ(reported, 1);
  delete t;
  ApplicationHandleException = nullptr;
}

TEST(LUClasses, AnsiStringStreamAndNextToken) {
  TAnsiStringStream s("0123456789");
  s.SetPosition(1);
  // Writing at position 1 leaves the data ending after the written bytes, so size is 3. A seek
  // past the end stops at 3.
  s.WriteBuffer("ab", 2);
  EXPECT_EQ(s.DataString(), "0ab");
  EXPECT_EQ(s.Seek(0, soFromEnd), 3);
  EXPECT_EQ(s.Seek(100, soFromBeginning), 3);
  EXPECT_EQ(s.Size(), 3);

  const WideString text = u"a,,b";
  int pos = 1;
  struct Step {
    const char16_t* token;
    int pos;
  } steps[] = {{u"a", 3}, {u"", 4}, {u"b", 5}, {u"", 5}};
  for (const auto& step : steps) {
    EXPECT_EQ(NextToken(text, pos, ","), step.token);
    EXPECT_EQ(pos, step.pos);
  }
  pos = 1;
  EXPECT_EQ(NextToken(u"x\u0100y", pos, "\xC4"), u"x\u0100y");  // code 256+ is never a delimiter
}

TEST(LUClasses, WideFileStreamCreateTruncatesAndReportsErrors) {
  TempDir dir;
  dir.Write("x.bin", "old content");
  {
    TWideFileStream s(dir.W("x.bin"), fmCreate);
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.FileName, dir.W("x.bin"));
  }
  EXPECT_THROW(TWideFileStream(dir.W("none/x.bin"), fmCreate), EFCreateError);
  try {
    TWideFileStream s(dir.W("nope.bin"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(),
              u"Cannot open file \"" + dir.W("nope.bin") + u"\". The system cannot find the file specified.");
  }
}
