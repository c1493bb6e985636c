/*
 * Tests the IniFiles, Resources, SyncObjs and Contnrs units: typed ini values read back
 * case-insensitively with defaults on bad input, a read-only resource stream, the reader-writer
 * lock with re-entrant and upgrading use, an auto-reset event, and an owning object list beside a
 * stack and a queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/TempDir.h"
#include "platform/kernel/Resources.h"
#include "vcl/Classes.h"
#include "vcl/Contnrs.h"
#include "vcl/IniFiles.h"
#include "vcl/SyncObjs.h"

TEST(TIniFile, TypedValuesOverTheProfileApi) {
  TempDir dir;
  TIniFile ini(dir.W("settings.ini"));
  ini.WriteString(u"Main", u"Title", u"My \u00E9 album");
  ini.WriteInteger(u"Main", u"Count", -12);
  ini.WriteBool(u"Main", u"Shown", true);
  ini.WriteFloat(u"Main", u"Ratio", 0.75);
  ini.WriteString(u"Other", u"Long", WideString(5000, u'x'));
  EXPECT_EQ(ini.ReadString(u"main", u"title", u""), u"My \u00E9 album");
  EXPECT_EQ(ini.ReadInteger(u"Main", u"Count", 0), -12);
  // "Title" holds text, not a number, so the default 7 comes back.
  EXPECT_EQ(ini.ReadInteger(u"Main", u"Title", 7), 7);  // not a number: the default
  EXPECT_TRUE(ini.ReadBool(u"Main", u"Shown", false));
  EXPECT_EQ(ini.ReadFloat(u"Main", u"Ratio", 0), 0.75);
  EXPECT_EQ(ini.ReadString(u"Other", u"Long", u"").size(), 5000u);  // read whole
  TStringList keys, sections, values;
  ini.ReadSection(u"Main", &keys);
  // Keys are listed in the order they were written.
  EXPECT_EQ(keys.CommaText(), u"Title,Count,Shown,Ratio");
  ini.ReadSections(&sections);
  EXPECT_EQ(sections.CommaText(), u"Main,Other");
  ini.ReadSectionValues(u"Main", &values);
  EXPECT_EQ(values.Values(u"Count"), u"-12");
  EXPECT_TRUE(ini.ValueExists(u"Main", u"shown"));
  ini.DeleteKey(u"Main", u"Shown");
  EXPECT_FALSE(ini.ValueExists(u"Main", u"Shown"));
  ini.EraseSection(u"Other");
  EXPECT_FALSE(ini.SectionExists(u"Other"));
  TIniFile readOnly(dir.W("no/such/folder/x.ini"));
  // Writing into a folder that does not exist raises EIniFileException.
  EXPECT_THROW(readOnly.WriteString(u"a", u"b", u"c"), EIniFileException);
}

TEST(TResourceStream, ReadsEmbeddedDataAndRaisesWhenMissing) {
  TResourceStream s(nullptr, u"HELLO", RT_RCDATA);
  EXPECT_EQ(s.Size(), 33);
  char buf[5];
  s.ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "Hello");
  EXPECT_THROW(s.WriteBuffer("x", 1), EStreamError);
  try {
    TResourceStream missing(nullptr, u"PhotoMissing", RT_RCDATA);
    FAIL();
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), u"Resource PhotoMissing not found");
  }
}

TEST(SyncObjs, ReadersShareWriterExcludesAndNesting) {
  TMREWSync lock;
  lock.BeginRead();
  lock.BeginRead();  // re-entrant read
  std::atomic<int> phase{0};
  std::thread writer([&] {
    lock.BeginWrite();
    phase = 1;
    lock.BeginRead();  // the writer may read
    lock.EndRead();
    lock.EndWrite();
  });
  // While this thread reads, the writer waits.
  for (int i = 0; i < 1000 && phase == 0; ++i) std::this_thread::yield();
  EXPECT_EQ(phase.load(), 0);
  lock.EndRead();
  lock.EndRead();
  writer.join();
  EXPECT_EQ(phase.load(), 1);
  // A lone reader may upgrade.
  lock.BeginRead();
  // This thread is the only reader, so the upgrade is granted.
  EXPECT_TRUE(lock.BeginWrite());
  lock.EndWrite();
  lock.EndRead();

  TSyncEvent ev(false, false);
  EXPECT_EQ(ev.WaitFor(0), wrTimeout);
  ev.SetEvent();
  EXPECT_EQ(ev.WaitFor(0), wrSignaled);
  EXPECT_EQ(ev.WaitFor(0), wrTimeout);  // auto-reset
}

TEST(Contnrs, OwningListStackAndQueue) {
  struct Tracked : TObject {
    explicit Tracked(int* n) : n(n) {}
    ~Tracked() override { ++*n; }
    int* n;
  };
  int freed = 0;
  {
    TObjectList list;
    auto* kept = new Tracked(&freed);
    list.Add(new Tracked(&freed));
    list.Add(kept);
    list.Add(new Tracked(&freed));
    // Index 0 is returned, since the first item is a TObject.
    EXPECT_EQ(list.FindInstanceOf(TObject::StaticClass(), false), 0);
    list.Delete(0);
    EXPECT_EQ(freed, 1);
    // Extract removes the item without freeing it, so the test deletes it itself.
    EXPECT_EQ(list.Extract(kept), kept);
    delete kept;
    EXPECT_EQ(freed, 2);
  }
  EXPECT_EQ(freed, 3);  // the rest went with the list
  int a = 1, b = 2;
  TStack stack;
  TQueue queue;
  for (int* p : {&a, &b}) {
    stack.Push(p);
    queue.Push(p);
  }
  EXPECT_EQ(stack.Pop(), &b);
  EXPECT_EQ(queue.Pop(), &a);
  EXPECT_EQ(queue.Peek(), &b);
  queue.Pop();
  // Popping an empty queue returns nullptr rather than raising.
  EXPECT_EQ(queue.Pop(), nullptr);
}
