/*
 * Tests the lightweight XPath dialect that document and element nodes answer through SelectNodes
 * and SelectSingleNode, using one small language-resource document. Each case reduces the selected
 * list to a comma-joined string through names(), so an expected result reads as plain text. The
 * dialect differs from standard XPath in places: "[n]" counts from zero, "*" inside a quoted value
 * matches like a wildcard, "!name" tests that an attribute is absent, and "@name" after a step
 * selects the attribute node itself. CompiledSteps checks the parsed form of an expression through
 * TXPathLite.
 */
#include <gtest/gtest.h>

#include "xml/XMLTestUtil.h"

namespace {

const char16_t kLanguage[] =
    u"<?xml version=\"1.0\"?>"
    u"<LanguageResource Id=\"1\">"
    u"<Forms count=\"2\">"
    u"<frmMain><TfrmMain name=\"x\"/></frmMain>"
    u"<TfrmMain name=\"FRMMAIN\" id=\"1\"/>"
    u"<TfrmMain name=\"frmOther\" id=\"2\"/>"
    u"<frmAbout/>"
    u"</Forms>"
    u"<Strings><Item k=\"a\">A</Item><Item k=\"b\">B</Item><Group><Item k=\"c\"/></Group></Strings>"
    u"</LanguageResource>";

// Each node contributes its name, then ":k" and "#id" when those attributes are non-empty; for
// example, Item k="a" gives "Item:a", and attribute nodes give only their own name.
std::string names(const IXMLNodeList& list) {
  std::string out;
  for (const IXMLNode& n : *list) {
    if (!out.empty()) out += ",";
    out += U8(n->NodeName());
    WideString k = n->GetAttribute(u"k");
    WideString id = n->GetAttribute(u"id");
    if (!k.empty()) out += ":" + U8(k);
    if (!id.empty()) out += "#" + U8(id);
  }
  return out;
}

}  // namespace

TEST(XPath, SelectsFromAnyNodeOfTheDocument) {
  IXMLDocument doc = Parse(kLanguage);
  IXMLNode strings = doc->GetDocumentElement()->ChildNodes()->FindNode(u"Strings");
  // An absolute path gives the same single match whether it starts from the document, the root
  // element or a nested element.
  for (IXMLNode start : {IXMLNode(doc), IXMLNode(doc->GetDocumentElement()), strings}) {
    IXMLNode form = start->SelectSingleNode(u"/LanguageResource/Forms/frmMain");
    ASSERT_TRUE(form);
    EXPECT_EQ(U8(form->NodeName()), "frmMain");
    EXPECT_EQ(names(start->SelectNodes(u"/LanguageResource/Forms/frmMain")), "frmMain");
  }
}

TEST(XPath, Expressions) {
  IXMLDocument doc = Parse(kLanguage);
  IXMLNode root = doc->GetDocumentElement();
  struct Case {
    IXMLNode start;
    const char16_t* expression;
    const char* found;
  };
  // The first case shows that matching "frmMain" finds the element whose name is "FRMMAIN". "[1]"
  // picks the second Item, and "[5]" beyond the end gives an empty list. "//LanguageResource" from
  // the document is empty, while "//TfrmMain" also reaches the one nested inside frmMain.
  const Case cases[] = {
      {doc, u"/LanguageResource/Forms/TfrmMain[@name=\"frmMain\"]", "TfrmMain#1"},
      {doc, u"/LanguageResource/Forms/TfrmMain[@name=\"frm*\"]", "TfrmMain#1,TfrmMain#2"},
      {doc, u"/LanguageResource/Forms/TfrmMain[@name!=\"frmMain\"][@id=\"2\"]", "TfrmMain#2"},
      {doc, u"/LanguageResource/Forms/TfrmMain[@name!=\"x\"][@id=\"2\"]", "TfrmMain#2"},
      {doc, u"/LanguageResource/Forms/*[@id]", "TfrmMain#1,TfrmMain#2"},
      {doc, u"/LanguageResource/Forms/*[!id]", "frmMain,frmAbout"},
      {doc, u"//Item", "Item:a,Item:b,Item:c"},
      {doc, u"//LanguageResource", ""},
      {doc, u"//TfrmMain", "TfrmMain#1,TfrmMain#2,TfrmMain"},
      {root, u"Strings/*", "Item:a,Item:b,Group"},
      {root, u"Strings/Item[1]", "Item:b"},
      {root, u"Strings/Item[5]", ""},
      {root, u"Forms@count", "count"},
      {root, u"Nothing/Item", ""},
      {root, u"", ""},
      {root, u"/", ""},
      {root, u"Strings/", "Strings"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(c.start->SelectNodes(c.expression)), c.found) << U8(c.expression);
  }
  EXPECT_EQ(U8(root->SelectSingleNode(u"Forms@count")->NodeValue()), "2");
  EXPECT_EQ(U8(root->SelectSingleNode(u"//Item")->GetAttribute(u"k")), "a");
  EXPECT_FALSE(root->SelectSingleNode(u"Strings/Missing"));
  EXPECT_FALSE(root->SelectSingleNode(u""));
}

TEST(XPath, PositionAnswersItsNodeOnce) {
  IXMLDocument doc = Parse(u"<r><a><b i=\"0\"/><b i=\"1\"/></a></r>");
  IXMLNode root = doc->GetDocumentElement();
  EXPECT_EQ(root->SelectNodes(u"a/b")->Count(), 2);
  // A position filter must give exactly one node, not one per matching parent or step.
  IXMLNodeList second = root->SelectNodes(u"a/b[1]");
  ASSERT_EQ(second->Count(), 1);
  EXPECT_EQ(U8(second->Item(0)->GetAttribute(u"i")), "1");
  EXPECT_EQ(U8(root->SelectSingleNode(u"a/b[1]")->GetAttribute(u"i")), "1");
}

TEST(XPath, CompiledSteps) {
  // A doubled quote inside a quoted value stands for one quote, and the "/" inside the quotes does
  // not split a step. The path therefore compiles to three steps, and the trailing "@z" becomes a
  // test on step c.
  TXPathLite path(u"//a/b[@x=\"q\"\"/\"][!y][2]/c@z");
  const auto& steps = path.Steps();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_TRUE(steps[0].Descendant);
  EXPECT_EQ(U8(steps[0].ElementName), "a");
  ASSERT_EQ(steps[1].Tests.size(), 3u);
  EXPECT_EQ(steps[1].Tests[0].Kind, pkEquals);
  EXPECT_EQ(U8(steps[1].Tests[0].Value), "q\"/");
  EXPECT_EQ(steps[1].Tests[1].Kind, pkNoAttribute);
  EXPECT_EQ(steps[1].Tests[2].Kind, pkPosition);
  EXPECT_EQ(steps[2].Tests[0].Kind, pkSelectAttribute);
  EXPECT_EQ(U8(steps[2].Tests[0].AttributeName), "z");
}
