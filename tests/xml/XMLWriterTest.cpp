/*
 * Checks the writer: the three output formats, escaping in text and attributes, empty text and
 * markup that cannot be written. It also covers round trips in each format and the standalone
 * helpers for escaping, line breaks, trimming, entity lookup and reading the encoding from a
 * declaration. Output bytes are compared whole, so any change to spacing, line endings or the
 * byte-order mark fails these tests.
 */
#include <gtest/gtest.h>

#include "xml/XMLTestUtil.h"

namespace {

const char16_t kSample[] =
    u"<?xml version=\"1.0\"?><root a=\"1\"><item>x</item><empty/><list><n>1</n><n>2</n></list>"
    u"<mixed>t<b/></mixed><!--c--><![CDATA[d]]></root>";

}  // namespace

TEST(XMLWriter, ThreeOutputFormats) {
  IXMLDocument doc = Parse(kSample);
  struct Case {
    TXMLOutputFormat format;
    const char* bytes;
  };
  // Text-only elements stay on one line in every format. xofLineBreaks puts CRLF between nodes,
  // and xofIndented adds two spaces per level and a space before />. In mixed content the break
  // comes after the text t.
  const Case cases[] = {
      {xofNone,
       "<?xml version=\"1.0\"?><root a=\"1\"><item>x</item><empty/><list><n>1</n><n>2</n></list>"
       "<mixed>t<b/></mixed><!--c--><![CDATA[d]]></root>"},
      {xofLineBreaks,
       "<?xml version=\"1.0\"?>\r\n<root "
       "a=\"1\">\r\n<item>x</item>\r\n<empty/>\r\n<list>\r\n<n>1</n>\r\n<n>2</n>\r\n"
       "</list>\r\n<mixed>t\r\n<b/>\r\n</mixed>\r\n<!--c-->\r\n<![CDATA[d]]>\r\n</root>"},
      {xofIndented,
       "<?xml version=\"1.0\"?>\r\n<root a=\"1\">\r\n  <item>x</item>\r\n  <empty />\r\n  <list>\r\n    "
       "<n>1</n>\r\n"
       "    <n>2</n>\r\n  </list>\r\n  <mixed>t\r\n    <b />\r\n  </mixed>\r\n  <!--c-->\r\n  "
       "<![CDATA[d]]>\r\n</root>"},
  };
  for (const Case& c : cases) {
    // No encoding is declared, so each output starts with the UTF-8 mark.
    EXPECT_EQ(doc->saveToBytes(c.format), std::string("\xEF\xBB\xBF") + c.bytes) << int(c.format);
  }
}

TEST(XMLWriter, EscapingOfTextAndAttributes) {
  IXMLDocument doc = NewXMLDocument();
  IXMLNode root = doc->AppendChild(doc->CreateElement(u"r"));
  root->SetAttribute(u"q", u"say \"hi\" it's <&>");
  root->SetAttribute(u"lines", u"a\n\nb\r\nc\rd");
  root->AppendChild(doc->CreateTextNode(u"1\n2 'x' <&>"));
  // Attributes escape the double quote but not the apostrophe, while text escapes the apostrophe.
  // In both, each line break becomes &#10;, whether LF, CRLF or a lone CR.
  EXPECT_EQ(U8(root->XML()),
            "<r q=\"say &quot;hi&quot; it's &lt;&amp;&gt;\" lines=\"a&#10;&#10;b&#10;c&#10;d\">"
            "1&#10;2 &apos;x&apos; &lt;&amp;&gt;</r>");
  // Two line breaks in a row come back as two.
  IXMLDocument back = Parse(root->XML());
  EXPECT_EQ(U8(back->GetDocumentElement()->GetAttribute(u"lines")), "a\n\nb\nc\nd");
}

TEST(XMLWriter, EmptyTextElementIsWrittenEmpty) {
  IXMLDocument doc = NewXMLDocument();
  IXMLNode root = doc->AppendChild(doc->CreateElement(u"r"));
  // An empty text child is written as an empty element, not as <e></e>.
  root->AddChild(u"e")->AppendChild(doc->CreateTextNode(u""));
  EXPECT_EQ(U8(root->XML()), "<r><e/></r>");
  EXPECT_EQ(doc->saveToBytes(xofIndented), "\xEF\xBB\xBF<r>\r\n  <e />\r\n</r>");
}

TEST(XMLWriter, RefusesMarkupThatWouldBreakTheDocument) {
  IXMLDocument doc = NewXMLDocument();
  IXMLNode root = doc->AppendChild(doc->CreateElement(u"r"));
  // A comment holding -- or ending in -, or PI data holding ?>, cannot be written; saving raises
  // EXMLException, with reason 31 for the PI.
  IXMLNode comment = root->AppendChild(doc->CreateComment(u"a--b"));
  EXPECT_THROW(doc->saveToBytes(), EXMLException);
  comment->SetNodeValue(u"ends-");
  EXPECT_THROW(doc->saveToBytes(), EXMLException);
  root->RemoveChild(comment);
  IXMLNode pi = root->AppendChild(doc->CreateProcessingInstruction(u"p", u"a?>b"));
  try {
    doc->saveToBytes();
    FAIL();
  } catch (const EXMLException& e) {
    EXPECT_EQ(e.Reason(), 31);
  }
}

TEST(XMLWriter, RoundTripKeepsTheTree) {
  IXMLDocument doc = NewXMLDocument();
  doc->SetEncoding(u"utf-8");
  IXMLNode root = doc->AppendChild(doc->CreateElement(u"Skin"));
  for (int i = 0; i < 5; ++i) {
    IXMLNode item = root->AddChild(u"Item");
    item->SetAttribute(u"Name", u"n" + std::u16string(1, u'0' + i) + u" & \u00E9\u4E2D\U0001F600");
    item->SetChildValue(u"Caption", u"line one\nline \"two\"");
    item->AppendChild(doc->CreateCDATASection(u"<raw>"));
    item->AppendChild(doc->CreateComment(u" note "));
  }
  // Saving, loading and saving again must give the same bytes in each format, and the reloaded
  // tree must write the same XML. So escaping, CDATA, comments and characters above U+FFFF must
  // survive every format.
  for (TXMLOutputFormat format : {xofNone, xofLineBreaks, xofIndented}) {
    std::string bytes = doc->saveToBytes(format);
    bool ok = false;
    IXMLDocument back = ParseBytes(bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back->saveToBytes(format), bytes);
    EXPECT_EQ(U8(back->GetDocumentElement()->XML()), U8(root->XML()));
  }
}

TEST(XMLWriter, TextHelpers) {
  struct Case {
    std::u16string_view in;
    const char* escaped;
    const char* escapedApos;
  };
  // The second argument decides whether the apostrophe is escaped; CRLF counts as one break, but
  // LF CR and CR CR count as two.
  const Case cases[] = {
      {u"", "", ""},
      {u"plain", "plain", "plain"},
      {u"a'b\"c", "a'b&quot;c", "a&apos;b&quot;c"},
      {u"\r\n", "&#10;", "&#10;"},
      {u"\n\r", "&#10;&#10;", "&#10;&#10;"},
      {u"\r\r", "&#10;&#10;", "&#10;&#10;"},
      {u"x\ny", "x&#10;y", "x&#10;y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U8(XMLEscapeText(c.in, false)), c.escaped);
    EXPECT_EQ(U8(XMLEscapeText(c.in, true)), c.escapedApos);
  }
  EXPECT_EQ(U8(NormalizeLineBreaks(u"a\r\nb\rc\nd")), "a\nb\nc\nd");
  // Every LF becomes CRLF, even one that already follows a CR, so \r\n becomes \r\r\n.
  EXPECT_EQ(U8(ExpandLineBreaks(u"a\nb\r\nc")), "a\r\nb\r\r\nc");
  EXPECT_EQ(U8(TrimXMLWhiteSpace(u" \t\r\nx y\n ")), "x y");
  EXPECT_EQ(U8(TrimXMLWhiteSpace(u" \t ")), "");
  // Entity lookup is case-sensitive: eacute and Eacute differ, and EACUTE is unknown.
  EXPECT_EQ(LookupEntity(u"eacute"), u'\u00E9');
  EXPECT_EQ(LookupEntity(u"Eacute"), u'\u00C9');
  EXPECT_FALSE(LookupEntity(u"EACUTE"));
  // The encoding pseudo-attribute is found regardless of case and with spaces around =, but an
  // unquoted value yields 0.
  EXPECT_EQ(EncodingFromDeclaration(u"version=\"1.0\" ENCODING='Windows-1251'"), 1251);
  EXPECT_EQ(EncodingFromDeclaration(u"version=\"1.0\" encoding = \"utf-8\""), 65001);
  EXPECT_FALSE(EncodingFromDeclaration(u"version=\"1.0\" encoding=utf-8"));
}
