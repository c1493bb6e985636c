/*
 * Tests the conversion of binary component streams into XML text and into a parsed XML document.
 * Streams are built in one of two ways: by hand with a TWriter through streamOf, which writes one
 * object and the properties a case adds, or by writing a whole component tree with WriteForm.
 * convert wraps the bytes in a stream and returns UTF-8 text. In fxmForm mode elements are named
 * after classes and keep every property, while in fxmLanguage mode they are named after components
 * and keep only string values. One test writes the XML into an ".xfm" file and reads it back to
 * check the round trip.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/FormStreamToXML.h"
#include "foundation/LUXMLPersistent.h"
#include "persistence/FormFixture.h"
#include "vcl/TypInfo.h"

namespace {

namespace fs = std::filesystem;

// The BytesStream constructor leaves the position at 0, so conversion starts at the signature. The
// wide result is turned into UTF-8 so it compares with narrow literals.
std::string convert(const std::vector<std::uint8_t>& bytes, TFormXMLMode mode) {
  BytesStream s(bytes);
  return WideToUTF8(FormStreamToXMLText(&s, mode));
}

// Builds a one-object stream whose properties are written by fill.
std::vector<std::uint8_t> streamOf(const std::function<void(TWriter&)>& fill, TFilerFlags flags = {},
                                   int childPos = 0) {
  BytesStream s;
  TWriter w(&s);
  // The signature comes first; a stream that lacks it is rejected, as DamagedStreamsRaise shows.
  w.WriteSignature();
  // The prefix carries filer flags and child position; with empty flags no FilerFlags attribute
  // appears, as in every table case.
  w.WritePrefix(flags, childPos);
  w.WriteStr("TMemo");
  w.WriteStr("memo1");
  fill(w);
  // The first list end closes the property list and the second closes the empty child list; a
  // stream cut short before them raises EReadError.
  w.WriteListEnd();
  w.WriteListEnd();
  return s.Bytes();
}

TEST(FormStreamToXML, ValueTextsTable) {
  struct Case {
    const char* what;
    std::function<void(TWriter&)> fill;
    TFormXMLMode mode;
    const char* expected;
  };
  // bin16 stays all zero, while bin40 holds 0 to 39, so each byte shows as its own hex pair in the
  // dump.
  std::vector<std::uint8_t> bin40(40), bin16(16);
  for (int i = 0; i < 40; ++i) bin40[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i);
  const Case cases[] = {
      {"simple properties",
       [](TWriter& w) {
         w.WriteStr("Left");
         w.WriteInteger(-3);
         w.WriteStr("Text");
         // Markup characters, the apostrophe included, come out as entities.
         w.WriteString(u"a<b>&'\"c");
       },
       fxmForm, "<TMemo Name=\"memo1\" Left=\"-3\" Text=\"a&lt;b&gt;&amp;&apos;&quot;c\"/>\r\n"},
      {"floats",
       [](TWriter& w) {
         // Extended prints with 18 fraction digits and no suffix, as does WriteFloat below, while
         // Single, Currency and Date get the suffixes s, c and d.
         w.WriteStr("A");
         w.WriteExtended(0.1);
         w.WriteStr("B");
         w.WriteSingle(1.5f);
         w.WriteStr("C");
         w.WriteCurrency(2.25);
         w.WriteStr("D");
         w.WriteDate(45000.5);
         w.WriteStr("E");
         w.WriteFloat(-1234.5);
       },
       fxmForm,
       "<TMemo Name=\"memo1\" A=\"0.100000000000000000\" B=\"1.5s\" C=\"2.25c\" D=\"45000.5d\" "
       "E=\"-1234.500000000000000000\"/>\r\n"},
      {"identifiers and sets",
       [](TWriter& w) {
         w.WriteStr("Align");
         w.WriteIdent(u"alClient");
         w.WriteStr("Visible");
         w.WriteBoolean(false);
         w.WriteStr("PopupMenu");
         w.WriteIdent(u"nil");
         w.WriteStr("Style");
         // 0b11 sets bits 0 and 1, which are tsBold and tsItalic in declaration order.
         w.WriteSet(TypeInfoOf<TTestStyles>(), 0b11);
         w.WriteStr("Big");
         w.WriteInteger(-5000000000LL);
       },
       fxmForm,
       "<TMemo Name=\"memo1\" Align=\"alClient\" Visible=\"False\" PopupMenu=\"nil\" Style=\"[tsBold, "
       "tsItalic]\" "
       "Big=\"-5000000000\"/>\r\n"},
      {"string list",
       [](TWriter& w) {
         // A string list becomes a child element in which each item, the last one too, is followed
         // by an escaped line feed.
         w.WriteStr("Lines.Strings");
         w.WriteListBegin();
         w.WriteString(u"one");
         w.WriteString(u"two");
         w.WriteListEnd();
       },
       fxmForm, "<TMemo Name=\"memo1\">\r\n<Lines.Strings>one&#10;two&#10;</Lines.Strings>\r\n</TMemo>\r\n"},
      {"16 binary bytes",
       [&](TWriter& w) {
         // Sixteen bytes stay inline in the attribute with no line breaks.
         w.WriteStr("Data");
         w.WriteBinary(bin16.data(), 16);
       },
       fxmForm, "<TMemo Name=\"memo1\" Data=\"00000000000000000000000000000000\"/>\r\n"},
      {"40 binary bytes",
       [&](TWriter& w) {
         // Longer data starts on a new line and breaks after 32 bytes: 00 to 1F fill the first
         // line (64 hex digits) and 20 to 27 the second.
         w.WriteStr("Data");
         w.WriteBinary(bin40.data(), 40);
       },
       fxmForm,
       "<TMemo Name=\"memo1\" Data=\"\r\n000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r\n"
       "2021222324252627\"/>\r\n"},
      {"language mode keeps strings only",
       [](TWriter& w) {
         // In language mode the tag is the component name and the integer Left is dropped.
         w.WriteStr("Left");
         w.WriteInteger(4);
         w.WriteStr("Hint");
         w.WriteString(u"tip");
       },
       fxmLanguage, "<memo1 Hint=\"tip\"/>\r\n"},
      {"language mode without strings",
       [](TWriter& w) {
         // With no strings left the element is still written, empty.
         w.WriteStr("Left");
         w.WriteInteger(4);
       },
       fxmLanguage, "<memo1/>\r\n"},
      {"collection with item order",
       [](TWriter& w) {
         w.WriteStr("Columns");
         // The integer after vaCollection becomes the Index attribute of the first item; the
         // second item, written with no index, comes out as a bare item element.
         w.WriteValue(vaCollection);
         w.WriteInteger(0);
         w.WriteListBegin();
         w.WriteStr("Caption");
         w.WriteString(u"a");
         w.WriteListEnd();
         w.WriteListBegin();
         w.WriteListEnd();
         w.WriteListEnd();
       },
       fxmForm,
       "<TMemo Name=\"memo1\">\r\n  <Columns>\r\n    <item Index=\"0\" Caption=\"a\"/>\r\n    <item />\r\n  "
       "</Columns>\r\n</TMemo>\r\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(convert(streamOf(k.fill), k.mode), k.expected) << k.what;
}

TEST(FormStreamToXML, HeaderFlagsAndChildren) {
  // ffInherited and ffChildPos with position 2 appear as FilerFlags and ChildPos before Name.
  auto bytes = streamOf([](TWriter&) {}, TFilerFlags{ffInherited, ffChildPos}, 2);
  EXPECT_EQ(convert(bytes, fxmForm), "<TMemo FilerFlags=\"inherited\" ChildPos=\"2\" Name=\"memo1\"/>\r\n");
  TTestForm form(nullptr);
  form.SetName(u"frm");
  auto* c = new TTestControl(&form);
  c->SetName(u"btn");
  c->Caption = u"Go";
  // An inline child gets FilerFlags="inline" on its element.
  c->SetInline(true);
  auto text = convert(WriteForm(&form), fxmForm);
  // Color appears as clBlack although it is 0, because the property has no default; the empty
  // Items collection still gets an element.
  EXPECT_EQ(text,
            "<TTestForm Name=\"frm\">\r\n  <TTestControl FilerFlags=\"inline\" Name=\"btn\" Caption=\"Go\" "
            "Color=\"clBlack\" Font.Name=\"Tahoma\">\r\n    <Items>\r\n    </Items>\r\n  </TTestControl>\r\n"
            "\r\n</TTestForm>\r\n");
  // Language mode drops Color, which is not a string, and tags elements by component name.
  EXPECT_EQ(
      convert(WriteForm(&form), fxmLanguage),
      "<frm>\r\n  <btn Caption=\"Go\" Font.Name=\"Tahoma\">\r\n    <Items>\r\n    </Items>\r\n  </btn>\r\n"
      "\r\n</frm>\r\n");
}

TEST(FormStreamToXML, DamagedStreamsRaise) {
  std::vector<std::uint8_t> noSig = {'X', 'P', 'F', '0', 0};
  EXPECT_THROW(convert(noSig, fxmForm), EReadError);
  auto bad = streamOf([](TWriter& w) {
    w.WriteStr("Odd");
    // A value type the reader does not handle; the message names the owner.property path and the
    // raw number.
    w.WriteValue(static_cast<TValueType>(40));
  });
  try {
    convert(bad, fxmForm);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(std::string(e.what()), "Error reading memo1.Odd: 40");
  }
  auto truncated = streamOf([](TWriter& w) {
    w.WriteStr("Text");
    w.WriteString(u"hello");
  });
  // Removing the last five bytes makes the stream end before the object is closed.
  truncated.resize(truncated.size() - 5);
  EXPECT_THROW(convert(truncated, fxmForm), EReadError);
}

// A tree written by the binary writer, dumped as XML, reads back through the ".xfm"
// reader to the same values.
TEST(FormStreamToXML, RoundTripThroughTheXfmReader) {
  // Registration lets the ".xfm" reader create the test classes by name.
  RegisterTestClasses();
  TTestForm src(nullptr);
  FillSampleForm(&src);
  // With item order on, collection items carry their indices, so the second item's Index="1" must
  // appear.
  std::string text = convert(WriteForm(&src, true), fxmForm);
  EXPECT_NE(text.find("Index=\"1\""), std::string::npos);
  // A folder named after the process id keeps concurrent runs apart.
  fs::path dir = fs::temp_directory_path() / ("fsx" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "TTestForm.xfm";
  // The dump is wrapped in the XML declaration and xform root that the ".xfm" reader expects.
  std::ofstream(file, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<xform>\r\n"
                                        << text << "</xform>\r\n";
  // The dump is well-formed XML for an independent parser too.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0);
  }
  TTestForm dst(nullptr);
  ASSERT_TRUE(ReadComponentFromXfm(UTF8ToWide(file.string()), &dst));
  EXPECT_EQ(dst.Name(), u"frmSample");
  // ExpectSampleForm compares every value that FillSampleForm set.
  ExpectSampleForm(&dst);
  fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(FormStreamToXML, ParsedIntoADocument) {
  TTestForm form(nullptr);
  form.SetName(u"frmDoc");
  form.Caption = u"Hello";
  auto* c = new TTestControl(&form);
  c->SetName(u"btn");
  // The item keeps its default values, but with item order on it still gets an Index attribute.
  c->Items()->Add();
  BytesStream s(WriteForm(&form, true));
  // FormResourceToXML returns a parsed document rather than text; in language mode the root
  // element is named after the form.
  IXMLDocument doc = FormResourceToXML(&s, fxmLanguage);
  ASSERT_TRUE(doc);
  IXMLElement root = doc->GetDocumentElement();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->NodeName(), u"frmDoc");
  EXPECT_EQ(root->GetAttribute(u"Caption"), u"Hello");
  // The item carries its order as an attribute, so the whole form parses.
  EXPECT_FALSE(doc->ParseFailed());
  // The path uses component names because language mode tags elements by Name.
  IXMLNode item = root->SelectSingleNode(u"btn/Items/item");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetAttribute(u"Index"), u"0");
}

}  // namespace
