/*
 * Tests the XML document object: its document element, its XML declaration, the parse-error
 * record, loading from strings and files, and saving. The XMLDocumentFiles fixture gives each file
 * test its own temporary folder, named from the process id and the test name. The folder is
 * created in SetUp and removed in TearDown, and helpers build paths inside it and read or write
 * raw bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "xml/XMLTestUtil.h"

namespace {

// A scratch folder per test, removed afterwards.
class XMLDocumentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs, and the tests themselves, from sharing a
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("xmldoc-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // Runs even after a failed assertion, so leftover files are removed too.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  WideString path(const char* name) const { return UTF8ToWide((dir_ / name).string()); }
  std::string read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const char* name, const std::string& bytes) const {
    // The unnamed stream is closed at the end of the statement, so the bytes are on disk before
    // the next line reads them.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::filesystem::path dir_;
};

}  // namespace

TEST(XMLDocument, DocumentElement) {
  IXMLDocument doc = NewXMLDocument();
  EXPECT_FALSE(doc->GetDocumentElement());  // an empty document has none, and stays empty
  EXPECT_TRUE(doc->IsEmpty());
  EXPECT_EQ(U8(doc->Text()), "");
  EXPECT_EQ(doc->GetElementsByTagName(u"x")->Count(), 0);
  doc = TXMLDocument::CreateWithRoot(u"Root");
  IXMLElement root = doc->GetDocumentElement();
  EXPECT_EQ(U8(root->NodeName()), "Root");
  EXPECT_EQ(doc->GetDocumentElement(), root);
  // Replaces the old element instead of adding one: the document still has exactly one child.
  doc->SetDocumentElement(doc->CreateElement(u"Other"));
  EXPECT_EQ(doc->ChildNodes()->Count(), 1);
  EXPECT_EQ(U8(doc->GetDocumentElement()->NodeName()), "Other");
  EXPECT_EQ(U8(doc->NodeName()), "#document");
  // The document itself has no owner, though its elements report it as theirs.
  EXPECT_FALSE(doc->OwnerDocument());
  EXPECT_EQ(doc->GetDocumentElement()->OwnerDocument(), doc);
}

TEST(XMLDocument, Declaration) {
  IXMLDocument doc = Parse(u"<?xml version=\"1.0\"?><r/>");
  EXPECT_EQ(U8(doc->Version()), "1.0");
  EXPECT_EQ(U8(doc->Encoding()), "");
  doc = Parse(u"<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>");
  // Standalone is appended after version and encoding in the declaration's data.
  doc->SetStandalone(u"yes");
  EXPECT_EQ(U8(doc->FirstChild().As<TXMLProcessingInstruction>()->Data()),
            "version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"");
  EXPECT_EQ(doc->ChildNodes()->Count(), 2);
  doc = Parse(u"<r/>");
  // A document without a declaration gets one as its first child, with version 1.0 filled in.
  doc->SetEncoding(u"utf-8");
  IXMLNode first = doc->FirstChild();
  EXPECT_EQ(U8(first->NodeName()), "xml");
  EXPECT_EQ(first->ParentNode(), doc);
  EXPECT_EQ(U8(first->NodeValue()), "version=\"1.0\" encoding=\"utf-8\"");
  EXPECT_EQ(U8(doc->XML()), "<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>");
  // Only a first child with the exact target "xml" is the declaration.
  doc = Parse(u"<?XML version=\"2\"?><r/>");
  // The target's case matters, so <?XML ...?> is not the declaration.
  EXPECT_EQ(U8(doc->Version()), "");
}

TEST(XMLDocument, ParseErrorRecordIsResetByEachLoad) {
  IXMLDocument doc = NewXMLDocument();
  EXPECT_FALSE(doc->LoadXML(u"<a></b>"));
  EXPECT_EQ(doc->ParseError()->ErrorCode(), 67);
  EXPECT_EQ(doc->ParseError()->Line(), 1);
  EXPECT_TRUE(doc->ParseFailed());
  // A successful load resets the record: code 0 and an empty reason.
  EXPECT_TRUE(doc->LoadXML(u"<a></a>"));
  EXPECT_EQ(doc->ParseError()->ErrorCode(), 0);
  EXPECT_EQ(U8(doc->ParseError()->Reason()), "");
  EXPECT_FALSE(doc->ParseFailed());
  EXPECT_EQ(doc->ChildNodes()->Count(), 1);  // each load replaces the children
}

TEST(XMLDocument, AnsiStringLoads) {
  // Bytes C3 A9 are read as UTF-8 and give the single character U+00E9.
  IXMLDocument doc = LoadXMLFromAnsiString("<r>caf\xC3\xA9</r>");
  EXPECT_EQ(doc->GetDocumentElement()->Text(), u"caf\u00E9");
  // The failed parse still leaves the partial tree with root r.
  doc = LoadXMLFromAnsiString("<r><x></r>");
  EXPECT_TRUE(doc->ParseFailed());
  EXPECT_EQ(U8(doc->GetDocumentElement()->NodeName()), "r");
  doc = LoadXMLFromString(u"<r>t</r>");
  EXPECT_EQ(U8(doc->Text()), "t");
}

TEST_F(XMLDocumentFiles, LoadAndSave) {
  // LoadFromFile throws for a missing file, while LoadXMLFromFile returns an empty reference.
  EXPECT_THROW(NewXMLDocument()->LoadFromFile(path("missing.xml")), EFOpenError);
  EXPECT_FALSE(LoadXMLFromFile(path("missing.xml")));
  write("in.xml", "\xEF\xBB\xBF<r>\r\n  <a>1</a>\r\n</r>");
  IXMLDocument doc = LoadXMLFromFile(path("in.xml"));
  ASSERT_TRUE(doc);
  // Names written on a system that ignores case, with either delimiter, are found.
  std::u16string windowsForm = UTF8ToWide(dir_.string()) + u"\\IN.XML";
  ASSERT_TRUE(LoadXMLFromFile(windowsForm));
  EXPECT_EQ(U8(LoadXMLFromFile(windowsForm)->GetDocumentElement()->ChildValue(u"a")), "1");
  EXPECT_EQ(U8(doc->GetDocumentElement()->ChildValue(u"a")), "1");
  EXPECT_TRUE(SaveXMLToFile(doc, path("out.xml")));
  // The saved bytes match the input exactly, keeping the BOM, the CRLF breaks and the indentation.
  EXPECT_EQ(read("out.xml"), "\xEF\xBB\xBF<r>\r\n  <a>1</a>\r\n</r>");
  write("bad.xml", "<r>\n<a></b></r>");
  doc = NewXMLDocument();
  EXPECT_FALSE(doc->LoadFromFile(path("bad.xml")));
  // The error names the file, and the line is 2 because <a> follows the first newline.
  EXPECT_EQ(doc->ParseError()->URL(), path("bad.xml"));
  EXPECT_EQ(doc->ParseError()->Line(), 2);
  EXPECT_EQ(U8(doc->URL()), "");
}

TEST_F(XMLDocumentFiles, FailedSaveKeepsTheOldFile) {
  write("keep.xml", "<old/>");
  ::chmod((dir_ / "keep.xml").c_str(), 0640);
  IXMLDocument doc = Parse(u"<new/>");
  // A comment containing -- cannot be written, so saving throws and the old contents remain.
  doc->GetDocumentElement()->AppendChild(doc->CreateComment(u"a--b"));
  EXPECT_THROW(doc->SaveToFile(path("keep.xml")), EXMLException);
  EXPECT_EQ(read("keep.xml"), "<old/>");
  doc = Parse(u"<new/>");
  // Even without formatting options, the file starts with a UTF-8 BOM.
  doc->SaveToFile(path("keep.xml"), xofNone);
  EXPECT_EQ(read("keep.xml"), "\xEF\xBB\xBF<new/>");
  struct stat st {};
  ::stat((dir_ / "keep.xml").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary left
  std::filesystem::create_directory(dir_ / "folder");
  // A folder as the target, and a path whose folders do not exist, both throw EFCreateError.
  EXPECT_THROW(doc->SaveToFile(path("folder")), EFCreateError);
  EXPECT_THROW(doc->SaveToFile(path("no/such/dir/x.xml")), EFCreateError);
}
