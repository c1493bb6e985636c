/*
 * Tests the core class library: TList growth and notifications, TThread lifetimes, file, memory
 * and string streams, and TStringList sorting, name-value lines, comma text and text encodings.
 * RecordingList and ProbeThread override the library's hooks to record what it calls, and the
 * thread tests use CheckSynchronize to serve work the threads queue for this main thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/ScratchHome.h"
#include "platform/TempDir.h"
#include "vcl/Classes.h"

namespace {

class RecordingList : public TList {
 public:
  std::vector<std::pair<void*, TListNotification>> seen;
  // Clearing here, while the object is still a RecordingList, sends the deletions through this
  // Notify. The base destructor could no longer reach it.
  ~RecordingList() override { Clear(); }

 protected:
  void Notify(void* item, TListNotification action) override { seen.emplace_back(item, action); }
};

int a = 1, b = 2, c = 3;

}  // namespace

TEST(TList, GrowthAndNotifications) {
  RecordingList list;
  std::vector<int> capacities;
  for (int i = 0; i < 70; ++i) {
    list.Add(&a);
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // Capacity grows in steps of 4 up to 12, then in steps of 16. Seventy adds end at 76.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76}));
  list.Clear();
  list.seen.clear();
  list.Add(&a);
  list.Add(&b);
  list.Add(nullptr);  // nil items raise no notification
  list.Add(&c);
  EXPECT_EQ(list.Extract(&b), &b);
  list.Clear();
  using N = std::vector<std::pair<void*, TListNotification>>;
  // Clear removes from the end, so c is deleted before a. The nil item raises nothing, and b,
  // already extracted, is not deleted.
  EXPECT_EQ(
      list.seen,
      (N{{&a, lnAdded}, {&b, lnAdded}, {&c, lnAdded}, {&b, lnExtracted}, {&c, lnDeleted}, {&a, lnDeleted}}));
  // The list is empty after Clear, so index 0 is out of bounds.
  EXPECT_THROW(list.Delete(0), EListError);
  try {
    list.Get(5);
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (5)");
  }
}

namespace {

struct Probe {
  // These are atomic because the worker thread writes them while the test thread reads them.
  std::atomic<int> executed{0};
  std::atomic<int> terminated{0};
  std::atomic<bool> destroyed{false};
};

class ProbeThread : public TThread {
 public:
  ProbeThread(bool suspended, Probe* probe, bool raise = false)
      : TThread(suspended), probe_(probe), raise_(raise) {}
  ~ProbeThread() override {
    // Waits for the thread to finish before marking the probe, so `destroyed` also means Execute
    // has ended.
    TerminateAndWait();
    probe_->destroyed = true;
  }
  void HandleTerminate(TObject*) { ++probe_->terminated; }

 protected:
  void Execute() override {
    ++probe_->executed;
    // The return value is set before the optional throw, so WaitFor still reports 42 when Execute
    // raises.
    SetReturnValue(42);
    if (raise_) throw EInvalidOperation("boom");
    while (!Terminated()) Synchronize([] {});  // stays until told, and exercises Synchronize
  }

 private:
  Probe* probe_;
  bool raise_;
};

}  // namespace

TEST(TThread, TerminatedBeforeRunningSkipsExecuteButStillTerminates) {
  Probe probe;
  auto* t = TThread::Create<ProbeThread>(true, &probe);
  t->OnTerminate = TNotifyEvent(t, &ProbeThread::HandleTerminate);
  t->SetFreeOnTerminate(true);
  // Terminate comes before Start, so Execute is skipped. The thread frees itself, and `t` must not
  // be used after Start.
  t->Terminate();
  t->Start();
  // OnTerminate runs on this (main) thread; serve it until the object is gone.
  while (!probe.destroyed) CheckSynchronize(10);
  EXPECT_EQ(probe.executed, 0);
  EXPECT_EQ(probe.terminated, 1);
}

TEST(TThread, FatalExceptionAndReturnValue) {
  Probe probe;
  auto* t = TThread::Create<ProbeThread>(false, &probe, true);
  // The exception thrown by Execute is kept as FatalException, not lost, and WaitFor still returns
  // the value set before the throw.
  EXPECT_EQ(t->WaitFor(), 42u);
  ASSERT_NE(t->FatalException(), nullptr);
  EXPECT_EQ(t->FatalException()->Message(), u"boom");
  EXPECT_TRUE(t->Finished());
  delete t;
  EXPECT_TRUE(probe.destroyed);
}

TEST(TThread, OnTerminateMayTurnOnFreeOnTerminate) {
  Probe probe;
  auto* t = TThread::Create<ProbeThread>(false, &probe);
  t->OnTerminate = TNotifyEvent(t, 1, [t, &probe](TObject*) {
    ++probe.terminated;
    t->SetFreeOnTerminate(true);
  });
  while (probe.executed == 0) CheckSynchronize(10);
  t->Terminate();
  while (!probe.destroyed) CheckSynchronize(10);
  EXPECT_EQ(probe.executed, 1);
  EXPECT_EQ(probe.terminated, 1);
}

TEST(TThread, DestroyingARunningThreadStopsIt) {
  Probe probe;
  auto* t = TThread::Create<ProbeThread>(false, &probe);
  delete t;  // terminates, serves its Synchronize calls and waits
  EXPECT_TRUE(probe.destroyed);
  // A thread never started is started to finish, without running its body.
  Probe idle;
  delete TThread::Create<ProbeThread>(true, &idle);
  EXPECT_EQ(idle.executed, 0);
}

// The exception is thrown on the main thread while Synchronize runs there, and is caught inside
// Execute on the worker.
TEST(TThread, SynchronizeRaisesInTheCallingThread) {
  class Raiser : public TThread {
   public:
    Raiser() : TThread(false) {}
    ~Raiser() override { TerminateAndWait(); }
    bool caught = false;

   protected:
    void Execute() override {
      try {
        Synchronize([] { throw EConvertError("bad"); });
      } catch (const EConvertError&) {
        caught = true;
      }
    }
  };
  auto* t = TThread::Create<Raiser>();
  // WaitFor is called on the main thread while Execute waits in Synchronize, so the test finishes
  // only if WaitFor serves that queued call.
  t->WaitFor();
  EXPECT_TRUE(t->caught);
  delete t;
}

TEST(Streams, FileStreamModesAndErrors) {
  TempDir dir;
  const WideString name = dir.W("s.bin");
  {
    TFileStream out(name, fmCreate);
    out.WriteBuffer("0123456789", 10);
    // Open for writing without sharing: nobody may read.
    EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone), EFOpenError);
  }
  {
    TFileStream in(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(in.Size(), 10);
    char buf[4];
    in.SetPosition(6);
    in.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    // The position is already at the end of the 10 bytes, so even one more byte cannot be read.
    EXPECT_THROW(in.ReadBuffer(buf, 1), EReadError);
    TFileStream second(name, fmOpenRead | fmShareDenyWrite);  // readers share
    // Both open readers deny writing, so a writer is refused.
    EXPECT_THROW(TFileStream(name, fmOpenWrite | fmShareDenyNone), EFOpenError);
  }
  {
    TFileStream again(name, fmCreate);  // create truncates
    EXPECT_EQ(again.Size(), 0);
  }
  try {
    TFileStream missing(dir.W("nope/x.bin"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), u"Cannot open file \"" + dir.W("nope/x.bin") +
                               u"\". The system cannot find the path specified.");
  }
}

TEST(Streams, MemoryAndStringStreams) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  // Writing at 5 when the size is 3 fills the gap with zeros, giving "abc\0\0z".
  m.SetPosition(5);
  m.WriteBuffer("z", 1);
  EXPECT_EQ(m.Size(), 6);
  EXPECT_EQ(std::string(static_cast<char*>(m.Memory()), 6), std::string("abc\0\0z", 6));
  m.SetSize(2);
  // Shrinking to 2 pulls the position, which was 6, back to the new end.
  EXPECT_EQ(m.Position(), 2);
  TStringStream s("hello");
  // Two back from the end of "hello" is position 3, so only "lo" is left to read, though 10 are
  // asked for.
  s.Seek(std::int64_t{-2}, soEnd);
  EXPECT_EQ(s.ReadString(10), "lo");
  s.SetPosition(1);
  s.WriteString("EY");
  EXPECT_EQ(s.DataString(), "hEYlo");
  TMemoryStream copy;
  // A count of 0 copies the whole source, all 5 bytes.
  copy.CopyFrom(&s, 0);
  EXPECT_EQ(copy.Size(), 5);
  TempDir dir;
  copy.SaveToFile(dir.W("m.bin"));
  EXPECT_EQ(dir.Read("m.bin"), "hEYlo");
  TMemoryStream back;
  back.LoadFromFile(dir.W("m.bin"));
  EXPECT_EQ(back.Size(), 5);
}

TEST(TStringList, SortedCaseInsensitiveDuplicates) {
  TStringList list;
  list.SetSorted(true);
  for (const char16_t* s : {u"pear", u"Apple", u"banana", u"apple"}) list.Add(s);
  // Sorting compares without case here, so "Apple" sorts first and "apple" counts as its
  // duplicate.
  EXPECT_EQ(list.Count(), 3);  // "apple" is a duplicate of "Apple", ignored
  EXPECT_EQ(list.CommaText(), u"Apple,banana,pear");
  EXPECT_EQ(list.IndexOf(u"BANANA"), 1);
  list.Duplicates = dupError;
  EXPECT_THROW(list.Add(u"PEAR"), EStringListError);
  // A sorted list refuses to insert at a chosen index.
  EXPECT_THROW(list.Insert(0, u"x"), EStringListError);
  list.SetCaseSensitive(true);
  list.Duplicates = dupIgnore;
  list.Add(u"apple");
  EXPECT_EQ(list.Count(), 4);
  int index = -1;
  EXPECT_FALSE(list.Find(u"cherry", index));
  // On a miss, `index` is where "cherry" would be inserted, just before "pear".
  EXPECT_EQ(index, 3);
}

TEST(TStringList, NamesValuesObjectsAndText) {
  // The true argument makes the list own its objects, so Delete frees them.
  TStringList list(true);
  // Lines may end in CRLF, LF or CR, giving the four lines "a=1", "b=2", "c" and "d=".
  list.SetText(u"a=1\r\nb=2\nc\rd=");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Values(u"B"), u"2");
  EXPECT_EQ(list.Names(2), u"");
  list.SetValue(u"a", u"9");
  list.SetValue(u"b", u"");  // an empty value removes the line
  list.SetValue(u"e", u"5");
  EXPECT_EQ(list.Text(), u"a=9\r\nc\r\nd=\r\ne=5\r\n");
  class Owned : public TObject {
   public:
    explicit Owned(int* counter) : counter_(counter) {}
    ~Owned() override { ++*counter_; }
    int* counter_;
  };
  int freed = 0;
  list.AddObject(u"obj", new Owned(&freed));
  list.Delete(list.IndexOf(u"obj"));
  EXPECT_EQ(freed, 1);
  // Spaces around unquoted items are trimmed, a doubled quote inside quotes is one quote, and the
  // trailing comma adds an empty item.
  list.SetCommaText(u"one, \"two three\" ,\"q\"\"x\",");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list[1], u"two three");
  EXPECT_EQ(list[2], u"q\"x");
  EXPECT_EQ(list[3], u"");
  EXPECT_EQ(list.CommaText(), u"one,\"two three\",\"q\"\"x\",");
  int changes = 0;
  list.OnChange = TNotifyEvent(&list, 1, [&](TObject*) { ++changes; });
  list.BeginUpdate();
  list.Add(u"x");
  list.Add(u"y");
  list.EndUpdate();
  // Changes made between BeginUpdate and EndUpdate raise OnChange once.
  EXPECT_EQ(changes, 1);
}

TEST(TStringList, LoadAndSaveKeepEncodingWithBom) {
  TempDir dir;
  struct Case {
    std::string bytes;
    TTextEncoding encoding;
  } cases[] = {
      {"\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\nx", TTextEncoding::UTF8},
      {std::string("\xFF\xFE\xE9\0t\0\xE9\0\r\0\n\0x\0", 14), TTextEncoding::Unicode},
      {std::string("\xFE\xFF\0\xE9\0t\0\xE9\0\n\0x", 12), TTextEncoding::BigEndianUnicode},
      {"\xE9t\xE9\nx", TTextEncoding::Ansi},
  };
  for (const auto& c : cases) {
    dir.Write("in.txt", c.bytes);
    TStringList list;
    list.LoadFromFile(dir.W("in.txt"));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], u"\u00E9t\u00E9");
    EXPECT_EQ(list.Encoding(), c.encoding);
    list.SaveToFile(dir.W("out.txt"));
    TStringList back;
    back.LoadFromFile(dir.W("out.txt"));
    EXPECT_TRUE(back.Equals(list));
    EXPECT_EQ(back.Encoding(), c.encoding);
  }
}
