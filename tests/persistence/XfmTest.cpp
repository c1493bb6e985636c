/*
 * Tests reading components from ".xfm" XML files. The cases cover loading a form level by level
 * along its class chain, the attribute and element forms of values, references resolved after
 * reading, rejection of malformed files without changes, errors for bad properties, hex decoding
 * and root name clashes. Fixture files come from the xforms folder of the source tree; other cases
 * write files into a ScratchFolder, a temporary folder deleted on destruction. The Xfm fixture
 * registers the test classes, gathers log lines through SetXfmLogProc, and unhooks the log after
 * each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/LUXMLPersistent.h"
#include "persistence/TestClasses.h"
#include "vcl/TypInfo.h"

namespace {

namespace fs = std::filesystem;

WideString fixtureFolder() {
  // QF_SOURCE_DIR points at the source tree when it is set; otherwise the path is relative to the
  // working directory.
  const char* src = std::getenv("QF_SOURCE_DIR");
  return UTF8ToWide(std::string(src ? src : ".") + "/tests/persistence/xforms/");
}

// A scratch folder for generated ".xfm" files, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp replaces XXXXXX with a unique suffix and creates the folder, writing into the
    // buffer, so tmpl must be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "xfmtestXXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  // The trailing slash lets callers append file names directly.
  WideString Path() const { return UTF8ToWide(path_ + "/"); }
  WideString Write(const std::string& name, const std::string& text) const {
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned and read.
    std::ofstream(path_ + "/" + name, std::ios::binary) << text;
    return UTF8ToWide(path_ + "/" + name);
  }

 private:
  std::string path_;
};

// Wraps a body in the declaration and the xform root that the reader expects.
std::string xform(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<xform>\n" + body + "\n</xform>\n";
}

TTestControl* control(TComponent* owner, std::u16string_view name) {
  // Null when no component has that name or it is not a TTestControl.
  return dynamic_cast<TTestControl*>(owner->FindComponent(name));
}

class Xfm : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    // The lambda captures this, so TearDown must clear it before the fixture is destroyed.
    SetXfmLogProc([this](const WideString& line) { log.push_back(line); });
  }
  void TearDown() override { SetXfmLogProc(nullptr); }
  std::vector<WideString> log;
};

TEST_F(Xfm, ClassLevelsBaseFirstUpdateInheritedComponents) {
  TDerivedTestForm form(nullptr);
  WideString file;
  // Reads one file per class, from TTestForm down to TDerivedTestForm, base first; file receives
  // the path of the last level.
  ASSERT_TRUE(LoadFormFromXfm(&form, TTestForm::StaticClass(), fixtureFolder(), file));
  EXPECT_EQ(file, fixtureFolder() + u"TDerivedTestForm.xfm");
  EXPECT_EQ(form.Name(), u"frmTest");
  EXPECT_EQ(form.Caption, u"Derived");
  // btnOK was created by the base level and only moved by the middle one.
  EXPECT_EQ(form.ComponentCount(), 4);
  TTestControl* btn = form.btnOK;
  ASSERT_NE(btn, nullptr);
  EXPECT_EQ(btn, control(&form, u"btnOK"));
  EXPECT_EQ(btn->Left, 20);
  EXPECT_EQ(btn->Caption, u"OK");
  EXPECT_EQ(btn->Width, 80);
  EXPECT_EQ(btn->Align, taTop);
  EXPECT_FALSE(btn->Visible);
  EXPECT_EQ(static_cast<std::uint32_t>(btn->Color), 0xFF00000Fu);
  EXPECT_EQ(btn->Cursor, -21);
  EXPECT_EQ(btn->Font()->Style, (TTestStyles{tsBold, tsItalic}));
  EXPECT_EQ(btn->Font()->Size, 11);
  EXPECT_EQ(btn->Ratio, 0.25);
  EXPECT_EQ(btn->Buddy, control(&form, u"lblLater"));  // forward reference
  // OnClick was bound by method name from the file.
  btn->OnClick(btn);
  EXPECT_EQ(form.Clicks, 1);
  // Middle level: nested objects, defined properties, collections.
  TTestControl* pnl = form.pnlMiddle;
  ASSERT_NE(pnl, nullptr);
  EXPECT_EQ(pnl->Code, "x&y");
  EXPECT_EQ(pnl->Font()->Name, u"Courier New");
  EXPECT_TRUE(pnl->Font()->Style.Empty());
  EXPECT_EQ(LinesOf(pnl->Lines()), (std::vector<WideString>{u"first line", u"second line"}));
  ASSERT_EQ(pnl->Items()->Count(), 2);
  EXPECT_EQ(static_cast<TTestItem*>(pnl->Items()->Items(0))->Value, 1);
  EXPECT_EQ(static_cast<TTestItem*>(pnl->Items()->Items(1))->Caption, u"b");
  EXPECT_EQ(pnl->Data, (std::vector<std::uint8_t>{0x0A, 0x1B, 0xFF}));
  EXPECT_EQ(pnl->Big, 9000000000LL);
  EXPECT_EQ(pnl->Numbers, (std::vector<std::int32_t>{4, 5}));
  // Derived level.
  ASSERT_NE(form.lblDerived, nullptr);
  EXPECT_EQ(form.lblDerived->Caption, u"<b>bold</b>");
  EXPECT_EQ(form.lblDerived->Letter, u'X');
  EXPECT_EQ(form.lblDerived->Scale, 1.5f);
  // Loaded ran once for everything, at the end.
  EXPECT_EQ(form.LoadedCount, 1);
  EXPECT_EQ(btn->LoadedCount, 1);
  EXPECT_FALSE(form.ComponentState().Contains(csLoading));
  // The reference into frmOther waits until that form is read.
  EXPECT_EQ(form.lblDerived->Buddy, nullptr);
  ScratchFolder dir;
  WideString other = dir.Write(
      "other.xfm", xform("<TTestForm Name=\"frmOther\"><TTestControl Name=\"btnFar\"/></TTestForm>"));
  TTestForm otherForm(nullptr);
  AddGlobalComponent(&otherForm);
  // With both forms registered as globals, the pending reference resolves once frmOther has been
  // read.
  AddGlobalComponent(&form);
  ASSERT_TRUE(ReadComponentFromXfm(other, &otherForm));
  EXPECT_EQ(form.lblDerived->Buddy, control(&otherForm, u"btnFar"));
  RemoveGlobalComponent(&form);
  RemoveGlobalComponent(&otherForm);
  // otherForm is declared later and so is destroyed first, which is why the reference into it is
  // cleared here.
  form.lblDerived->Buddy = nullptr;
}

TEST_F(Xfm, OnlyTheLevelsThatHaveFiles) {
  ScratchFolder dir;
  // Written in another letter case, as files made on Windows may be.
  dir.Write("tmiddletestform.XFM", xform("<TMiddleTestForm Name=\"frmM\" Caption=\"mid\"/>"));
  TDerivedTestForm form(nullptr);
  WideString file;
  EXPECT_TRUE(LoadFormFromXfm(&form, TTestForm::StaticClass(), dir.Path(), file));
  EXPECT_EQ(form.Caption, u"mid");
  EXPECT_EQ(file, dir.Path() + u"TDerivedTestForm.xfm");  // the last level examined
  TDerivedTestForm none(nullptr);
  WideString noFile;
  ScratchFolder empty;
  // With no level file at all, the call returns false and leaves the file name empty.
  EXPECT_FALSE(LoadFormFromXfm(&none, TTestForm::StaticClass(), empty.Path(), noFile));
  EXPECT_TRUE(noFile.empty());
}

TEST_F(Xfm, MalformedFileIsNoXmlFormAndChangesNothing) {
  ScratchFolder dir;
  // The cases are an unclosed element, a file cut off mid-attribute, trailing junk after the root,
  // an unknown entity, and a wrong root element.
  const std::string cases[] = {
      xform("<TTestForm Name=\"f\" Caption=\"changed\"><TTestControl Name=\"a\"></TTestForm>"),
      "<xform><TTestForm Name=\"f\" Caption=\"changed\"><TTestControl Name=\"a\" Caption=\"x",
      xform("<TTestForm Name=\"f\" Caption=\"changed\"/><TTestForm"),
      xform("<TTestForm Name=\"f\" Caption=\"&bogus;\"/>"),
      "<notxform><TTestForm Name=\"f\" Caption=\"changed\"/></notxform>",
  };
  for (const std::string& text : cases) {
    WideString file = dir.Write("TTestForm.xfm", text);
    TTestForm form(nullptr);
    form.Caption = u"original";
    EXPECT_FALSE(ReadComponentFromXfm(file, &form)) << text;
    // A failed read leaves the form unchanged: the caption stays and no components are created.
    EXPECT_EQ(form.Caption, u"original");
    EXPECT_EQ(form.ComponentCount(), 0);
  }
  // The wrong-root case is well-formed XML, so only four entries are logged.
  EXPECT_EQ(log.size(), 4u);  // the four parse failures are logged
}

TEST_F(Xfm, PropertyErrorsTable) {
  struct Case {
    const char* body;
    const char* message;
  };
  // Each message names the owner and the property path. An element whose tag is not a class is
  // taken as a property, hence the Missing and Caption cases.
  const Case cases[] = {
      {"<TTestForm Name=\"f\" Nope=\"1\"/>", "Error reading f.Nope: Property Nope does not exist"},
      {"<TTestForm Name=\"f\"><TTestControl Name=\"a\" Caption.X=\"1\"/></TTestForm>",
       "Error reading a.Caption.X: Invalid property path"},
      {"<TTestForm Name=\"f\"><TTestControl Name=\"a\" Font.Style=\"[tsHuge]\"/></TTestForm>",
       "Error reading a.Font.Style: Invalid property value"},
      {"<TTestForm Name=\"f\"><TTestControl Name=\"a\" OnClick=\"NoSuchMethod\"/></TTestForm>",
       "Error reading a.OnClick: Invalid property value"},
      {"<TTestForm Name=\"f\"><TTestControl Name=\"a\" Align=\"taSideways\"/></TTestForm>",
       "Error reading a.Align: Invalid property value"},
      {"<TTestForm Name=\"f\"><TTestControl Name=\"a\" Left=\"abc\"/></TTestForm>",
       "Error reading a.Left: 'abc' is not a valid integer value"},
      {"<TTestForm Name=\"f\"><TTestControl Name=\"a\" Ratio=\"1,5\"/></TTestForm>",
       "Error reading a.Ratio: '1,5' is not a valid floating point value"},
      {"<TTestForm Name=\"f\"><Missing ClassName=\"X\"/></TTestForm>",
       "Error reading f.Missing: Property Missing does not exist"},
      {"<TTestForm Name=\"f\"><Caption ClassName=\"X\"/></TTestForm>",
       "Error reading f.Caption: Invalid property path"},
  };
  ScratchFolder dir;
  for (const Case& k : cases) {
    WideString file = dir.Write("f.xfm", xform(k.body));
    TTestForm form(nullptr);
    try {
      ReadComponentFromXfm(file, &form);
      ADD_FAILURE() << "no error for " << k.body;
    } catch (const EReadError& e) {
      EXPECT_EQ(WideToUTF8(e.Message()), k.message);
    }
    // No fixups for references remain pending after a failed read.
    EXPECT_EQ(GlobalFixupCount(), 0u);
  }
  WideString file = dir.Write("c.xfm", xform("<TTestForm Name=\"f\"><TNoSuchClass Name=\"x\"/></TTestForm>"));
  TTestForm form(nullptr);
  // An unknown class raises EClassNotFound rather than EReadError and adds no component.
  EXPECT_THROW(ReadComponentFromXfm(file, &form), EClassNotFound);
  EXPECT_EQ(form.ComponentCount(), 0);
}

TEST_F(Xfm, ValuesByAttributeAndByElement) {
  ScratchFolder dir;
  // Attributes carry text values, while child elements with ValueType give typed values. List text
  // is split into lines and, with DataType Integer, fills the defined Numbers property.
  // Buddy="Owner.b" and Buddy="a" name siblings and are resolved after reading.
  WideString file = dir.Write("v.xfm", xform(R"(<TTestForm Name="f">
    <TTestControl Name="a" Font.Name="Arial" Color="255" Letter="" Buddy="Owner.b">
      <Left ValueType="Integer">-5</Left>
      <Font.Size ValueType="Integer">14</Font.Size>
      <Ratio ValueType="Float">2.5E-3</Ratio>
      <Items ValueType="Collection">ignored</Items>
      <Lines.Strings ValueType="List">x
y</Lines.Strings>
      <Numbers ValueType="List" DataType="Integer">7
8</Numbers>
    </TTestControl>
    <TTestControl Name="b" Color="clNone" Buddy="a" Font.Style="[
        tsUnderline ,tsStrikeOut]"/>
  </TTestForm>)"));
  TTestForm form(nullptr);
  ASSERT_TRUE(ReadComponentFromXfm(file, &form));
  TTestControl* a = control(&form, u"a");
  TTestControl* b = control(&form, u"b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Font()->Name, u"Arial");
  EXPECT_EQ(a->Color, 255);
  // An empty Letter attribute gives 0.
  EXPECT_EQ(a->Letter, 0);
  EXPECT_EQ(a->Left, -5);
  EXPECT_EQ(a->Font()->Size, 14);
  EXPECT_DOUBLE_EQ(a->Ratio, 0.0025);
  // Text inside a Collection element adds no items.
  EXPECT_EQ(a->Items()->Count(), 0);
  EXPECT_EQ(LinesOf(a->Lines()), (std::vector<WideString>{u"x", u"y"}));
  EXPECT_EQ(a->Numbers, (std::vector<std::int32_t>{7, 8}));
  EXPECT_EQ(a->Buddy, b);
  EXPECT_EQ(b->Buddy, a);
  // clNone maps to 0x1FFFFFFF.
  EXPECT_EQ(b->Color, 0x1FFFFFFF);
  // Line breaks and spaces inside the set brackets are ignored.
  EXPECT_EQ(b->Font()->Style, (TTestStyles{tsUnderline, tsStrikeOut}));
  EXPECT_EQ(form.Name(), u"f");
}

TEST_F(Xfm, BadHexAndFailingReadProceduresGiveNoPartialData) {
  ScratchFolder dir;
  WideString file = dir.Write("h.xfm", xform(R"(<TTestForm Name="f">
    <TTestControl Name="a"><Data>0A1B G0</Data><Numbers ValueType="List" DataType="Integer">1
two</Numbers></TTestControl></TTestForm>)"));
  TTestForm form(nullptr);
  // Bad hex in Data and a non-number in Numbers do not fail the read: each property is left empty
  // and one log line is written per failure.
  ASSERT_TRUE(ReadComponentFromXfm(file, &form));
  EXPECT_TRUE(control(&form, u"a")->Data.empty());
  EXPECT_TRUE(control(&form, u"a")->Numbers.empty());
  EXPECT_EQ(log.size(), 2u);
}

TEST(XfmHex, DecodingTable) {
  struct Case {
    const char16_t* text;
    bool ok;
    std::vector<std::uint8_t> bytes;
  };
  // Decoding skips whitespace and stops at the first bad character or lone digit. It keeps the
  // bytes read so far and returns false; for example, "0A1" gives 0A and false.
  const Case cases[] = {
      {u"0A1b\r\nFF", true, {0x0A, 0x1B, 0xFF}},
      {u"  ", true, {}},
      {u"0A 1B F", false, {0x0A, 0x1B}},
      {u"0A1", false, {0x0A}},
      {u"zz", false, {}},
  };
  for (const Case& k : cases) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(ReadHexBinary(k.text, out), k.ok) << WideToUTF8(k.text);
    EXPECT_EQ(out, k.bytes) << WideToUTF8(k.text);
  }
}

TEST_F(Xfm, RootNameMadeUniqueAmongGlobals) {
  TTestForm first(nullptr);
  first.SetName(u"frmSame");
  AddGlobalComponent(&first);
  ScratchFolder dir;
  WideString file = dir.Write("s.xfm", xform("<TTestForm Name=\"frmSame\"/>"));
  TTestForm second(nullptr);
  ASSERT_TRUE(ReadComponentFromXfm(file, &second));
  // The loaded root gets the suffix _1 because a global component already holds frmSame.
  EXPECT_EQ(second.Name(), u"frmSame_1");
  RemoveGlobalComponent(&first);
}

}  // namespace
