#include <gtest/gtest.h>

#include "xml/XMLTestUtil.h"

TEST(XMLParser, Smoke) {
  bool ok = false;
  IXMLDocument doc = Parse(u"<?xml version=\"1.0\"?><root a=\"1\"><b>x &amp; y</b><c/></root>", &ok);
  ASSERT_TRUE(ok) << U8(doc->ParseError()->Reason());
  IXMLElement root = doc->GetDocumentElement();
  ASSERT_TRUE(root);
  EXPECT_EQ(U8(root->NodeName()), "root");
  EXPECT_EQ(U8(root->GetAttribute(u"A")), "1");
  EXPECT_EQ(U8(root->ChildValue(u"b")), "x & y");
  EXPECT_EQ(U8(root->XML()), "<root a=\"1\"><b>x &amp; y</b><c/></root>");
  std::string bytes = doc->saveToBytes(xofIndented);
  EXPECT_EQ(
      bytes,
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<root a=\"1\">\r\n  <b>x &amp; y</b>\r\n  <c />\r\n</root>");
}
