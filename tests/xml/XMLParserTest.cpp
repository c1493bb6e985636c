/*
 * Checks the parser on UTF-16 input: a smoke parse with a save, and tables of cases that must
 * succeed or fail with a given error code. It also covers truncated input, references, white space
 * and line breaks, the nesting limit and the contents of the parse error record. expectParse
 * drives the tables: it loads each case, checks the outcome and the code, then compares the
 * written tree. The tree is compared even after a failure, because the nodes read before an error
 * stay in the document.
 */
#include <gtest/gtest.h>

#include "xml/XMLTestUtil.h"

TEST(XMLParser, Smoke) {
  bool ok = false;
  IXMLDocument doc = Parse(u"<?xml version=\"1.0\"?><root a=\"1\"><b>x &amp; y</b><c/></root>", &ok);
  ASSERT_TRUE(ok) << U8(doc->ParseError()->Reason());
  IXMLElement root = doc->GetDocumentElement();
  ASSERT_TRUE(root);
  EXPECT_EQ(U8(root->NodeName()), "root");
  // Attribute lookup ignores case, so A finds a.
  EXPECT_EQ(U8(root->GetAttribute(u"A")), "1");
  EXPECT_EQ(U8(root->ChildValue(u"b")), "x & y");
  EXPECT_EQ(U8(root->XML()), "<root a=\"1\"><b>x &amp; y</b><c/></root>");
  // Indented output starts with the UTF-8 mark, ends lines with CRLF and writes an empty element
  // as <c />.
  std::string bytes = doc->saveToBytes(xofIndented);
  EXPECT_EQ(
      bytes,
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<root a=\"1\">\r\n  <b>x &amp; y</b>\r\n  <c />\r\n</root>");
}

namespace {

struct ParseCase {
  const char16_t* input;
  const char* xml;  // the document written without line breaks, when the parse succeeds
  int reason;       // the parse error code, or -1 for success
};

void expectParse(const ParseCase& c) {
  bool ok = false;
  IXMLDocument doc = Parse(c.input, &ok);
  // Tracing the input makes a failure name the case that caused it.
  SCOPED_TRACE(U8(c.input));
  if (c.reason < 0) {
    EXPECT_TRUE(ok) << U8(doc->ParseError()->Reason());
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(doc->ParseError()->ErrorCode(), c.reason) << U8(doc->ParseError()->Reason());
  }
  // A null xml skips the tree comparison; a failed parse can still be compared because its nodes
  // are kept.
  if (c.xml) {
    EXPECT_EQ(U8(doc->XML()), c.xml);
  }
}

}  // namespace

TEST(XMLParser, StructureAndLeniency) {
  // Lenient cases: white space after < and around = is accepted, both duplicate attributes are
  // kept and a whitespace-only text node is dropped. An unclosed b is written closed even though
  // the parse reports 67.
  const ParseCase cases[] = {
      {u"< a  b = \"1\" >x</a>", "<a b=\"1\">x</a>", -1},
      {u"<a>x</a >", "<a>x</a>", 67},
      {u"<a b=\"1\" b=\"2\"/>", "<a b=\"1\" b=\"2\"/>", -1},
      {u"<a> </a>", "<a/>", -1},
      {u"<a/><b/>text", "<a/><b/>text", -1},  // several roots and text after them are accepted
      {u"<a><b></a>", "<a><b/></a>", 67},
      {u"<?pi  data ?><r/>", "<?pi data ?><r/>", -1},
      {u"<?xml?><r/>", nullptr, 10},
      {u"<?p x?\?><r/>", "<?p x?\?><r/>", -1},
      {u"<r><!-- a -- b --></r>", "<r><!-- a --></r>", -1},
      {u"<r><![CDATA[x]]y]]></r>", "<r><![CDATA[x]]y]]></r>", -1},
      {u"<r><![CDATA[a]]]></r>", "<r><![CDATA[a]]]></r>", -1},
      {u"<!DOCTYPE r [<!ENTITY x \"a>b\">]><r/>", "<!DOCTYPE r [<!ENTITY x \"a>b\">]><r/>", -1},
      {u"<!ELEMENT r><!--c--><r/>", "<!--c--><r/>", -1},  // an unknown declaration is skipped
      {u"<r>a<!--c-->b</r>", "<r>a<!--c-->b</r>", -1},
  };
  // A comment holding -- keeps only the text before it, and ]] inside CDATA does not end the
  // section.
  for (const ParseCase& c : cases) expectParse(c);
}

TEST(XMLParser, SyntaxErrorsGiveTheirReason) {
  // Each bad start tag, attribute or reference stops the parse with its own code. The last six are
  // character references out of range: past U+10FFFF, zero, U+FFFE, a surrogate and a number too
  // large to hold. All six report 36.
  const ParseCase cases[] = {
      {u"<1a/>", nullptr, 9},
      {u"<a#/>", nullptr, 10},
      {u"<a/ >", nullptr, 24},
      {u"<a/x>", nullptr, 15},
      {u"<a b>", nullptr, 10},
      {u"<a b c>", nullptr, 4},
      {u"<a b=1>", nullptr, 7},
      {u"<a b='<'/>", nullptr, 11},
      {u"<a 1=''/>", nullptr, 9},
      {u"<r>& x;</r>", nullptr, 24},
      {u"<r>&#a;</r>", nullptr, 19},
      {u"<r>&#12a;</r>", nullptr, 34},
      {u"<r>&#xZ;</r>", nullptr, 35},
      {u"<r>&a b;</r>", nullptr, 18},
      {u"<r>&1;</r>", nullptr, 9},
      {u"<r>&#x110000;</r>", nullptr, 36},
      {u"<r>&#1114112;</r>", nullptr, 36},
      {u"<r>&#0;</r>", nullptr, 36},
      {u"<r>&#xFFFE;</r>", nullptr, 36},
      {u"<r>&#55296;</r>", nullptr, 36},
      {u"<r>&#99999999999999;</r>", nullptr, 36},
  };
  for (const ParseCase& c : cases) expectParse(c);
}

TEST(XMLParser, InputEndingInsideMarkupFailsButKeepsNodes) {
  // Each input stops inside a construct and fails with a code for that construct, yet elements
  // already opened stay in the tree, so <a><b> writes as <a><b/></a>. Trailing white space after
  // the root and empty input both succeed.
  const ParseCase cases[] = {
      {u"<a><b>", "<a><b/></a>", 41}, {u"<a b=\"1", nullptr, 54},
      {u"<a b", nullptr, 52},         {u"<a", "<a/>", 52},
      {u"<a/", nullptr, 52},          {u"<a></a", "<a/>", 53},
      {u"<r><!--x", nullptr, 55},     {u"<r><![CDATA[x", nullptr, 58},
      {u"<?pi x", nullptr, 51},       {u"<!DOCTYPE x [", nullptr, 56},
      {u"<r>x&am", nullptr, 47},      {u"<", nullptr, 47},
      {u"<!", nullptr, 56},           {u"<!DOC", nullptr, 56},
      {u"<r/>  ", "<r/>", -1},        {u"", "", -1},
  };
  for (const ParseCase& c : cases) expectParse(c);
  bool ok = true;
  IXMLDocument doc = Parse(u"<a><b>", &ok);
  // The reason text keeps its %s placeholder unfilled.
  EXPECT_EQ(U8(doc->ParseError()->Reason()), "The following tags were not closed: %s.");
}

TEST(XMLParser, InvalidCommentOpenerEscapesAsPlainException) {
  IXMLDocument doc = NewXMLDocument();
  // A malformed comment opener does not become a parse error: LoadXML lets an Exception escape.
  // The EXMLException handler comes first so the test fails if the error arrives as that type.
  try {
    doc->LoadXML(u"<r><!-x></r>");
    FAIL();
  } catch (const EXMLException&) {
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(U8(e.Message()).substr(0, 12), "Invalid node");
  }
}

TEST(XMLParser, References) {
  struct Case {
    const char16_t* input;
    std::u16string text;
  };
  // Named references such as eacute and nbsp are case-sensitive, hex digits may be either case,
  // and a reference above U+FFFF becomes a surrogate pair; the attribute-only case has no text.
  const Case cases[] = {
      {u"<r>&eacute;&Eacute;</r>", u"\u00E9\u00C9"},
      {u"<r>&#233;&#xE9;&#xe9;</r>", u"\u00E9\u00E9\u00E9"},
      {u"<r>&lt;&gt;&amp;&quot;&apos;&nbsp;&yuml;</r>", u"<>&\"'\u00A0\u00FF"},
      {u"<r>&#x1F600;&#128512;</r>", u"\U0001F600\U0001F600"},
      {u"<r a=\"&#x1F600;&amp;\"/>", u""},
  };
  for (const Case& c : cases) {
    bool ok = false;
    IXMLDocument doc = Parse(c.input, &ok);
    ASSERT_TRUE(ok) << U8(c.input);
    EXPECT_EQ(doc->GetDocumentElement()->Text(), c.text) << U8(c.input);
  }
  IXMLDocument doc = Parse(u"<r a=\"&#x1F600;&amp;\"/>");
  // Inside an attribute the same references are resolved too.
  EXPECT_EQ(doc->GetDocumentElement()->GetAttribute(u"a"), u"\U0001F600&");
  bool ok = true;
  doc = Parse(u"<r>&foo;</r>", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(doc->ParseError()->ErrorCode(), 91);
  try {
    // Raising the code directly checks that its message puts the entity name into the template.
    throw EXMLException(INVALID_CHARACTER_ERR, 91, {u"foo"});
  } catch (const EXMLException& e) {
    EXPECT_EQ(U8(e.Message()), "Reference to undefined entity foo.");
  }
}

TEST(XMLParser, WhiteSpaceAndLineBreaks) {
  IXMLDocument doc = Parse(u"<a>  x  </a>");
  // By default a text node loses its leading white space but keeps its trailing white space; with
  // preserve off both sides go.
  EXPECT_EQ(U8(doc->GetDocumentElement()->FirstChild()->NodeValue()), "x  ");
  doc = NewXMLDocument();
  doc->SetPreserveWhiteSpace(false);
  doc->LoadXML(u"<a>  x  </a>");
  EXPECT_EQ(U8(doc->GetDocumentElement()->FirstChild()->NodeValue()), "x");
  doc = Parse(u"<a b=\"1\r\n2\">x\r\ny\rz</a>");
  EXPECT_EQ(U8(doc->GetDocumentElement()->GetAttribute(u"b")), "1\r\n2");  // values stay unchanged
  // In text, CRLF and a lone CR each become one LF.
  EXPECT_EQ(U8(doc->GetDocumentElement()->Text()), "x\ny\nz");
  doc = Parse(u"<a>\n  <b/>\n  text\n  <c/>\n</a>");
  IXMLNode a = doc->GetDocumentElement();
  // The whitespace-only runs around b and c are dropped, leaving b, the text and c; the text loses
  // its leading break and indent but keeps the trailing ones.
  ASSERT_EQ(a->ChildNodes()->Count(), 3);
  EXPECT_EQ(U8(a->ChildNodes()->Item(1)->NodeValue()), "text\n  ");
}

TEST(XMLParser, NestingDepthIsBounded) {
  auto nested = [](int depth) {
    std::u16string s;
    for (int i = 0; i < depth; ++i) s += u"<e>";
    for (int i = 0; i < depth; ++i) s += u"</e>";
    return s;
  };
  bool ok = false;
  Parse(nested(1000), &ok);
  EXPECT_TRUE(ok);
  // Ten levels past XMLMaxNestingDepth fail with code 3, while 1000 levels parse.
  IXMLDocument doc = Parse(nested(XMLMaxNestingDepth + 10), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(doc->ParseError()->ErrorCode(), 3);
}

TEST(XMLParser, ParseErrorRecord) {
  IXMLDocument doc = Parse(u"<a>\n  <b>x</c>\n</a>");
  IXMLParseError err = doc->ParseError();
  EXPECT_EQ(err->ErrorCode(), 67);
  EXPECT_EQ(U8(err->Reason()), "End tag %s does not match the start tag %s.");
  EXPECT_EQ(err->Line(), 2);
  EXPECT_EQ(err->LinePos(), 12);  // the "x" and the "<" after it were read twice
  EXPECT_EQ(U8(err->SrcText()), "  <b>x</c>");
  EXPECT_EQ(err->FilePos(), 2 + 2 * 14);  // bytes of the UTF-16 text after its byte-order mark
  // A long document: the error lies far beyond the first decoded window.
  std::string big = "<r>\n";
  for (int i = 0; i < 20000; ++i) big += "  <item n=\"" + std::to_string(i) + "\">t</item>\n";
  big += "  <bad x=1/>\n</r>";
  bool ok = true;
  doc = ParseBytes(big, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(doc->ParseError()->ErrorCode(), 7);
  EXPECT_EQ(doc->ParseError()->Line(), 20002);
  EXPECT_EQ(U8(doc->ParseError()->SrcText()), "  <bad x=1");
  // 7 is the byte count of /> plus the line break and </r>, so the position falls just after the 1
  // that failed.
  EXPECT_EQ(doc->ParseError()->FilePos(), static_cast<int>(big.size()) - 7);
  // The 20000 items and the partly read bad element are kept.
  EXPECT_EQ(doc->GetDocumentElement()->ChildNodes()->Count(), 20001);
}

TEST(XMLParser, ErrorLineLongerThanADecodedWindow) {
  // The line runs past 70000 characters with a two-byte é near its end, so it spans several
  // decoded windows and its byte and character lengths differ.
  std::string line = "<r a=\"" + std::string(70000, 'y') + "\xC3\xA9\" b=1/>";
  bool ok = true;
  IXMLDocument doc = ParseBytes("<?xml version=\"1.0\"?>\n" + line, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(doc->ParseError()->ErrorCode(), 7);
  EXPECT_EQ(doc->ParseError()->Line(), 2);
  const std::string src = U8(doc->ParseError()->SrcText());
  const std::string expected = line.substr(0, line.size() - 2);  // up to the "1" that failed
  // Sizes are compared first so a mismatch gives a short message, and the full comparison prints
  // only the first and last 12 characters.
  EXPECT_EQ(src.size(), expected.size());
  EXPECT_TRUE(src == expected) << src.substr(0, 12) << "..." << src.substr(src.size() - 12);
}
