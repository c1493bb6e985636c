/*
 * Tests the binary form stream writer and reader by writing sample forms, reading them into fresh
 * instances and checking every property kind. Other tests cover component prefixes, single values
 * of each type, 80-bit float conversion, malformed streams, skipping a bad property through the
 * error event, and references between roots that wait in the global fixup list. The last test
 * reads form resources registered per class level into a derived form. The class registry, global
 * component list, fixup list and form resource registry are shared state, so tests register what
 * they need and remove what they added.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "persistence/FormFixture.h"
#include "vcl/TypInfo.h"

// Checks the values the sample form should hold after a read. These include edge cases such as a
// Width above 16 bits, a 64-bit Big, an unsigned Quality with the high bit set, a negative Cursor,
// a set, a string list, a collection, binary data, an event and a reference.
void ExpectSampleForm(TTestForm* form) {
  EXPECT_EQ(form->Caption, u"Sample <form> & \"quotes\"");
  auto* btn = dynamic_cast<TTestControl*>(form->FindComponent(u"btnOK"));
  ASSERT_NE(btn, nullptr);
  EXPECT_EQ(btn->Caption, u"OK \u00e9\u4e2d");
  EXPECT_EQ(btn->Left, 300);
  EXPECT_EQ(btn->Width, 100000);
  EXPECT_EQ(btn->Align, taClient);
  EXPECT_FALSE(btn->Visible);
  EXPECT_DOUBLE_EQ(btn->Ratio, 0.1);
  EXPECT_EQ(btn->Scale, 2.5f);
  EXPECT_DOUBLE_EQ(btn->Money, 12.3456);
  EXPECT_EQ(btn->Big, 9000000000LL);
  EXPECT_EQ(btn->Letter, u'Z');
  EXPECT_EQ(static_cast<std::uint32_t>(btn->Color), 0xFF000005u);
  EXPECT_EQ(btn->Cursor, -21);
  EXPECT_EQ(btn->Quality, 0xFFFFFFF0u);
  EXPECT_EQ(btn->Code, "abc");
  EXPECT_EQ(btn->Font()->Name, u"Arial");
  EXPECT_EQ(btn->Font()->Size, 12);
  EXPECT_EQ(btn->Font()->Style, (TTestStyles{tsBold, tsItalic}));
  EXPECT_EQ(LinesOf(btn->Lines()), (std::vector<WideString>{u"one", u"two"}));
  ASSERT_EQ(btn->Items()->Count(), 2);
  EXPECT_EQ(static_cast<TTestItem*>(btn->Items()->Items(0))->Caption, u"first");
  EXPECT_EQ(static_cast<TTestItem*>(btn->Items()->Items(0))->Value, 7);
  EXPECT_EQ(static_cast<TTestItem*>(btn->Items()->Items(1))->Caption, u"second");
  EXPECT_EQ(btn->Data, (std::vector<std::uint8_t>{0x0A, 0x1B, 0xFF}));
  // The event is read back as a method of the form that was read into, not of the form that was
  // written.
  EXPECT_TRUE(btn->OnClick == TNotifyEvent(form, &TTestForm::ButtonClick));
  auto* lbl = dynamic_cast<TTestControl*>(form->FindComponent(u"lblInfo"));
  ASSERT_NE(lbl, nullptr);
  // Buddy is a reference inside the same root, resolved once the whole form has been read.
  EXPECT_EQ(lbl->Buddy, btn);
  EXPECT_EQ(lbl->Color, 0);
}

namespace {

TEST(Filer, RoundTripEveryKind) {
  RegisterTestClasses();
  TTestForm src(nullptr);
  FillSampleForm(&src);
  auto bytes = WriteForm(&src);
  // The stream starts with the "TPF0" signature; the "no signature" case below changes it to
  // "TPF1".
  ASSERT_EQ(std::memcmp(bytes.data(), "TPF0", 4), 0);
  BytesStream in(bytes);
  TReader r(&in);
  TTestForm dst(nullptr);
  r.ReadRootComponent(&dst);
  EXPECT_EQ(dst.Name(), u"frmSample");
  ExpectSampleForm(&dst);
  EXPECT_EQ(dst.LoadedCount, 1);
  EXPECT_EQ(static_cast<TTestControl*>(dst.FindComponent(u"btnOK"))->LoadedCount, 1);
  // Loaded ran exactly once on each component, and the loading and reading states are cleared
  // again after the read.
  EXPECT_FALSE(dst.ComponentState().Contains(csLoading));
  EXPECT_FALSE(dst.ComponentState().Contains(csReading));
}

TEST(Filer, CreatesRootFromRegisteredClassAndUpdatesInheritedComponents) {
  RegisterTestClasses();
  TBaseTestForm src(nullptr);
  FillSampleForm(&src);
  // Marks btnOK as inherited, so the stream says to update an existing component rather than
  // create one.
  static_cast<TTestControl*>(src.FindComponent(u"btnOK"))->SetAncestor(true);
  BytesStream in(WriteForm(&src));
  // The instance already has btnOK from its ancestor: the stream updates it.
  TBaseTestForm dst(nullptr);
  auto* existing = new TTestControl(&dst);
  existing->SetName(u"btnOK");
  TReader r(&in);
  r.ReadRootComponent(&dst);
  EXPECT_EQ(dst.btnOK, existing);
  // Only two components: the existing btnOK was updated in place and no second btnOK was created.
  EXPECT_EQ(dst.ComponentCount(), 2);
  EXPECT_EQ(existing->Caption, u"OK \u00e9\u4e2d");
  // Without the ancestor's component the stream is refused.
  in.SetPosition(0);
  TBaseTestForm bare(nullptr);
  TReader r2(&in);
  // The stream is read again from the start into a form without btnOK, and the reader throws
  // EReadError.
  EXPECT_THROW(r2.ReadRootComponent(&bare), EReadError);
}

TEST(Filer, ChildPositionsAndFlagsInPrefix) {
  TTestForm src(nullptr);
  auto* c = new TTestControl(&src);
  c->SetName(u"a");
  BytesStream s;
  TWriter w(&s);
  // Called for each component written, including the root, so the root's prefix carries both flags
  // and the position 3.
  w.OnPrefix = [](TComponent*, TFilerFlags& flags, int& pos) {
    flags.Include(ffChildPos).Include(ffInline);
    pos = 3;
  };
  w.WriteRootComponent(&src);
  // Skips the 4-byte signature so that ReadPrefix reads the root's prefix.
  s.SetPosition(4);
  TReader r(&s);
  TFilerFlags flags;
  int pos = 0;
  r.ReadPrefix(flags, pos);
  EXPECT_TRUE(flags.Contains(ffChildPos));
  EXPECT_TRUE(flags.Contains(ffInline));
  EXPECT_EQ(pos, 3);
}

// The values are read back in the order they were written. WriteExtended and WriteFloat are both
// read with ReadFloat, the 64-bit integer with ReadInt64, and the UTF-8 string comes back through
// ReadString as a wide string.
TEST(Filer, ValuesOfEveryType) {
  BytesStream s;
  TWriter w(&s);
  w.WriteInteger(5);
  w.WriteInteger(-300);
  w.WriteInteger(70000);
  w.WriteInteger(-5000000000LL);
  w.WriteExtended(3.141592653589793);
  w.WriteFloat(-0.25);
  w.WriteSingle(1.5f);
  w.WriteCurrency(-7.1234);
  w.WriteDate(45000.5);
  w.WriteString(u"short");
  w.WriteString(WideString(300, u'x'));
  w.WriteString(u"\u00fc\u00df");
  w.WriteUTF8String("\xc3\xa9");
  w.WriteIdent(u"alClient");
  w.WriteBoolean(true);
  w.WriteIdent(u"nil");
  w.WriteSet(TypeInfoOf<TTestStyles>(), 0b101);
  w.WriteBinary("\x01\x02", 2);
  s.SetPosition(0);
  TReader r(&s);
  EXPECT_EQ(r.ReadInteger(), 5);
  EXPECT_EQ(r.ReadInteger(), -300);
  EXPECT_EQ(r.ReadInteger(), 70000);
  EXPECT_EQ(r.ReadInt64(), -5000000000LL);
  EXPECT_DOUBLE_EQ(r.ReadFloat(), 3.141592653589793);
  EXPECT_EQ(r.ReadFloat(), -0.25);
  EXPECT_EQ(r.ReadSingle(), 1.5f);
  EXPECT_DOUBLE_EQ(r.ReadCurrency(), -7.1234);
  EXPECT_EQ(r.ReadDate(), 45000.5);
  EXPECT_EQ(r.ReadString(), u"short");
  EXPECT_EQ(r.ReadString(), WideString(300, u'x'));
  EXPECT_EQ(r.ReadString(), u"\u00fc\u00df");
  EXPECT_EQ(r.ReadString(), u"\u00e9");
  EXPECT_EQ(r.ReadIdent(), u"alClient");
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_EQ(r.ReadIdent(), u"nil");
  // 0b101 is the set holding the first and third members.
  EXPECT_EQ(r.ReadSet(TypeInfoOf<TTestStyles>()), 0b101u);
  EXPECT_EQ(r.ReadBinary(), (std::vector<std::uint8_t>{1, 2}));
}

TEST(Filer, ExtendedConversion) {
  // The round trip must give the same value for zero, negative zero, a subnormal, the largest
  // double and inexact fractions such as 0.1.
  for (double v : {0.0, -0.0, 1.0, -2.5, 1e-310, 1.7976931348623157e308, 0.1, 123456.789}) {
    std::uint8_t b[10];
    DoubleToExtended(v, b);
    EXPECT_EQ(ExtendedToDouble(b), v);
  }
  // 1.0 as an 80-bit value: explicit integer bit, exponent 0x3FFF.
  std::uint8_t one[10];
  DoubleToExtended(1.0, one);
  // The bytes are little-endian: the 64-bit mantissa 0x8000000000000000 comes first, then the sign
  // and exponent in the last two bytes.
  const std::uint8_t expected[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(std::memcmp(one, expected, 10), 0);
}

// Damaged streams: every length and count is checked against the bytes left.
TEST(Filer, MalformedStreamsAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"no signature", {'T', 'P', 'F', '1', 0, 0}},
      {"truncated header", {'T', 'P', 'F', '0', 5, 'T', 'F'}},
      {"huge long string",
       {'T', 'P', 'F', '0', 9,   'T', 'T', 'e', 's', 't',       'F',  'o',  'r',  'm',  1,
        'f', 7,   'C', 'a', 'p', 't', 'i', 'o', 'n', vaLString, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"negative wide string",
       {'T', 'P', 'F', '0', 9,   'T', 'T', 'e', 's', 't',       'F',  'o',  'r',  'm', 1,
        'f', 7,   'C', 'a', 'p', 't', 'i', 'o', 'n', vaWString, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"unknown value type", {'T', 'P', 'F', '0', 9,   'T', 'T', 'e', 's', 't', 'F', 'o', 'r',
                              'm', 1,   'f', 7,   'C', 'a', 'p', 't', 'i', 'o', 'n', 40}},
      {"unknown property", {'T', 'P', 'F', '0', 9, 'T', 'T', 'e', 's',    't', 'F', 'o',
                            'r', 'm', 1,   'f', 3, 'B', 'a', 'd', vaInt8, 1,   0,   0}},
  };
  RegisterTestClasses();
  for (const Case& k : cases) {
    BytesStream s(k.bytes);
    TReader r(&s);
    TTestForm f(nullptr);
    // Each damaged stream must raise EStreamError when it is read, not crash or read past its
    // bytes.
    EXPECT_THROW(r.ReadRootComponent(&f), EStreamError) << k.what;
  }
}

TEST(Filer, ErrorEventCanSkipABadProperty) {
  const std::vector<std::uint8_t> bytes = {'T', 'P', 'F', '0', 9,   'T', 'T',      'e', 's',    't', 'F', 'o',
                                           'r', 'm', 1,   'f', 3,   'B', 'a',      'd', vaInt8, 1,   7,   'C',
                                           'a', 'p', 't', 'i', 'o', 'n', vaString, 2,   'h',    'i', 0,   0};
  BytesStream s(bytes);
  TReader r(&s);
  WideString seen;
  // Setting handled makes the reader skip the unknown property and go on, so Caption is still
  // read.
  r.OnError = [&](TReader*, const WideString& msg, bool& handled) {
    seen = msg;
    handled = true;
  };
  TTestForm f(nullptr);
  r.ReadRootComponent(&f);
  EXPECT_EQ(seen, u"Error reading f.Bad: Property Bad does not exist");
  EXPECT_EQ(f.Caption, u"hi");
}

TEST(Filer, CrossRootReferenceWaitsForTheOtherRoot) {
  RegisterTestClasses();
  // frmA.lbl.Buddy points at frmB.btn, and frmB is read later.
  TTestForm a(nullptr);
  a.SetName(u"frmA");
  TTestForm b(nullptr);
  b.SetName(u"frmB");
  auto* btn = new TTestControl(&b);
  btn->SetName(u"btn");
  auto* lbl = new TTestControl(&a);
  lbl->SetName(u"lbl");
  lbl->Buddy = btn;
  auto bytesA = WriteForm(&a);
  auto bytesB = WriteForm(&b);

  TTestForm readA(nullptr);
  {
    BytesStream s(bytesA);
    TReader r(&s);
    r.ReadRootComponent(&readA);
  }
  AddGlobalComponent(&readA);
  auto* readLbl = static_cast<TTestControl*>(readA.FindComponent(u"lbl"));
  // The reference into frmB cannot be resolved yet, so Buddy stays null and one fixup waits in the
  // global list.
  EXPECT_EQ(readLbl->Buddy, nullptr);
  EXPECT_EQ(GlobalFixupCount(), 1u);
  {
    TTestForm readB(nullptr);
    BytesStream s(bytesB);
    TReader r(&s);
    r.ReadRootComponent(&readB);
    AddGlobalComponent(&readB);
    // Once frmB is on the global list, running the fixups resolves lbl.Buddy to its button and
    // empties the list.
    GlobalFixupReferences();
    EXPECT_EQ(readLbl->Buddy, readB.FindComponent(u"btn"));
    EXPECT_EQ(GlobalFixupCount(), 0u);
    // Cleared so that readLbl does not keep pointing at readB's button after readB goes out of
    // scope.
    readLbl->Buddy = nullptr;
  }
  // Removes readA from the global list before it is destroyed at the end of the test.
  RemoveGlobalComponent(&readA);
}

TEST(Filer, PendingFixupsOfAFreedRootAreDropped) {
  TTestForm a(nullptr);
  a.SetName(u"frmA");
  auto* lbl = new TTestControl(&a);
  lbl->SetName(u"lbl");
  TTestForm other(nullptr);
  other.SetName(u"frmGone");
  auto* target = new TTestControl(&other);
  target->SetName(u"x");
  lbl->Buddy = target;
  auto bytes = WriteForm(&a);
  {
    TTestForm readA(nullptr);
    BytesStream s(bytes);
    TReader r(&s);
    r.ReadRootComponent(&readA);
    EXPECT_EQ(GlobalFixupCount(), 1u);
  }
  // frmGone is never read, so its fixup can never be resolved. Destroying readA drops that pending
  // fixup, and the count returns to 0.
  EXPECT_EQ(GlobalFixupCount(), 0u);
}

}  // namespace

namespace {

// Compiled forms per class level: the derived level's stream updates the components its
// ancestor's stream created (they carry the inherited flag), and Loaded runs once.
TEST(FormResources, InheritedComponentInitialisation) {
  RegisterTestClasses();
  TBaseTestForm base(nullptr);
  base.SetName(u"frmRes");
  auto* ok = new TTestControl(&base);
  ok->SetName(u"btnOK");
  ok->Caption = u"base";
  // Registers the base form's stream under its class name. The middle level does the same below,
  // with btnOK marked inherited and a new pnlMiddle added.
  RegisterFormResource("TBaseTestForm", WriteForm(&base));

  TMiddleTestForm middle(nullptr);
  middle.SetName(u"frmRes");
  auto* inherited = new TTestControl(&middle);
  inherited->SetName(u"btnOK");
  inherited->Caption = u"middle";
  inherited->SetAncestor(true);
  auto* pnl = new TTestControl(&middle);
  pnl->SetName(u"pnlMiddle");
  RegisterFormResource("TMiddleTestForm", WriteForm(&middle));

  TDerivedTestForm form(nullptr);
  // The base and middle streams are both applied to the derived form. The later level's caption
  // wins, pnlMiddle is added, only two components exist and Loaded runs once per component.
  EXPECT_TRUE(InitInheritedComponent(&form, TTestForm::StaticClass()));
  EXPECT_EQ(form.ComponentCount(), 2);
  ASSERT_NE(form.btnOK, nullptr);
  EXPECT_EQ(form.btnOK->Caption, u"middle");
  EXPECT_EQ(form.btnOK->LoadedCount, 1);
  EXPECT_NE(form.pnlMiddle, nullptr);
  EXPECT_EQ(form.LoadedCount, 1);

  TTestForm plain(nullptr);
  // A plain TTestForm gets false.
  EXPECT_FALSE(InitInheritedComponent(&plain, TComponent::StaticClass()));
  // The registrations are removed so that later tests see an empty form resource registry.
  UnregisterFormResource("TBaseTestForm");
  UnregisterFormResource("TMiddleTestForm");
  EXPECT_TRUE(FormResourceNames().empty());
}

}  // namespace
