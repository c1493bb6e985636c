/*
 * Checks how the XML layer turns bytes into UTF-16 text and back. It covers character-class
 * lookups, encoding names mapped to code pages, byte-order marks, and code-page switches made by
 * an XML declaration, including a later one or one far into the input. It also covers characters
 * the target code page cannot hold, the text stream's buffer and undo, and recovery from malformed
 * bytes. The three anonymous helpers turn UTF-16 text into UTF-16 or UTF-32 bytes so the same
 * document can be fed in each byte form. Most tests go through Parse, ParseBytes and saveToBytes,
 * so each checks a whole load or save rather than one converter.
 */
#include <gtest/gtest.h>

#include "foundation/XMLLookupTables.h"
#include "xml/XMLTestUtil.h"

namespace {

// Writes each UTF-16 code unit as two bytes, low byte first, so u"A" gives 0x41 0x00; a character
// above U+FFFF is already a surrogate pair in the input and comes out as two units.
std::string utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Same as utf16le with the high byte first, so u"A" gives 0x00 0x41.
std::string utf16be(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

// Joins each surrogate pair into one code point and writes it as four bytes, lowest first; a high
// surrogate is taken to be followed by its low surrogate, which ++i consumes.
std::string utf32le(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // For U+1F600, held as 0xD83D 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x10000 + 0xF400 +
    // 0x200 = 0x1F600, written as 00 F6 01 00.
    if (c >= 0xD800 && c < 0xDC00) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    for (int k = 0; k < 4; ++k) out += static_cast<char>((c >> (8 * k)) & 0xFF);
  }
  return out;
}

}  // namespace

TEST(XMLEncoding, CharacterTableMatchesTheGrammar) {
  EXPECT_EQ(XMLCharTableRunCount(), 613u);
  struct Case {
    char16_t c;
    std::uint8_t bits;
  };
  // Each case pairs a character with the exact flag byte XMLCharTable must hold for it; characters
  // the XML grammar excludes, such as U+0001, a lone surrogate and U+FFFE, expect 0.
  const Case cases[] = {{u'A', 0xD1}, {u'z', 0xD1},   {u'0', 0xC4},   {u'-', 0xC0},
                        {u':', 0xC0}, {u'_', 0xC0},   {u' ', 0x40},   {u'\t', 0x40},
                        {0x01, 0},    {0x4E00, 0xD8}, {0x0300, 0xC2}, {0x00B7, 0xE0},
                        {0xD800, 0},  {0xFFFE, 0},    {0xFFFD, 0x40}, {0xE000, 0x40}};
  // The character is streamed as an int so a failing case names its code point rather than an
  // unprintable char.
  for (const Case& c : cases) EXPECT_EQ(XMLCharTable[c.c], c.bits) << int(c.c);
  EXPECT_TRUE(IsXMLNameStart(u':'));
  EXPECT_FALSE(IsXMLNameStart(u'1'));
  EXPECT_TRUE(IsXMLWhiteSpace(u'\r'));
}

TEST(XMLEncoding, EncodingTable) {
  // Names match without regard to case, as the two spellings of UTF-8 show.
  EXPECT_EQ(CodePageFromEncoding(u"UTF-8"), 65001);
  EXPECT_EQ(CodePageFromEncoding(u"utf-8"), 65001);
  EXPECT_EQ(CodePageFromEncoding(u"Shift-JIS"), 932);
  EXPECT_EQ(CodePageFromEncoding(u"iso-8859-5"), 28595);
  // Apart from case the match is exact, so an alias such as latin1 or a trailing space yields 0.
  EXPECT_FALSE(CodePageFromEncoding(u"latin1"));
  EXPECT_FALSE(CodePageFromEncoding(u"utf-8 "));
}

TEST(XMLEncoding, ByteOrderMarksDecideTheEncoding) {
  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"\u00E9\">\u4E2D\U0001F600</r>";
  std::string utf8 = WideToUTF8(text);
  // The same document in five byte forms: plain UTF-8, UTF-8 with its mark, UTF-16 in both byte
  // orders and UTF-32 little-endian. The declaration always says utf-8, so the UTF-16 and UTF-32
  // forms parse only if the mark wins over it. The UTF-32 mark is built with an explicit length of
  // 4 because its zero bytes would end a C string.
  const std::string inputs[] = {
      utf8,
      "\xEF\xBB\xBF" + utf8,
      "\xFF\xFE" + utf16le(text),
      "\xFE\xFF" + utf16be(text),
      std::string("\xFF\xFE\0\0", 4) + utf32le(text),
  };
  for (const std::string& bytes : inputs) {
    bool ok = false;
    IXMLDocument doc = ParseBytes(bytes, &ok);
    ASSERT_TRUE(ok) << U8(doc->ParseError()->Reason());
    ASSERT_EQ(doc->ChildNodes()->Count(), 2);  // no stray character before the first node
    // A two-byte UTF-8 character in the attribute and a surrogate pair in the text take the
    // multi-byte path of each decoder.
    EXPECT_EQ(doc->GetDocumentElement()->GetAttribute(u"a"), u"\u00E9");
    EXPECT_EQ(doc->GetDocumentElement()->Text(), u"\u4E2D\U0001F600");
  }
  // Text handed over as UTF-16 is not re-read in the code page its declaration names.
  IXMLDocument doc = Parse(u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\u00E9\u4E2D</r>");
  EXPECT_EQ(doc->GetDocumentElement()->Text(), u"\u00E9\u4E2D");
  // An 8-bit file that claims to be UTF-16 is read on in 8 bits.
  doc = ParseBytes("<?xml version=\"1.0\" encoding=\"utf-16\"?><r>x</r>");
  // The declaration names utf-16 but the bytes carry no mark, so single bytes are still read and
  // the text x is found.
  EXPECT_EQ(U8(doc->GetDocumentElement()->Text()), "x");
}

TEST(XMLEncoding, DeclarationSwitchesTheCodePage) {
  // "Привет" in windows-1251, after a declaration read as UTF-8.
  std::string bytes = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xCF\xF0\xE8\xE2\xE5\xF2</r>";
  bool ok = false;
  IXMLDocument doc = ParseBytes(bytes, &ok);
  ASSERT_TRUE(ok);
  // The six bytes come out as Cyrillic text only if decoding switched to windows-1251 right after
  // the declaration, which was itself read as UTF-8.
  EXPECT_EQ(U8(doc->GetDocumentElement()->Text()), "Привет");
  // The document keeps the declared name as written, not a code page number.
  EXPECT_EQ(U8(doc->Encoding()), "windows-1251");
  // Shift-JIS: a multi-byte code page.
  doc = ParseBytes("<?xml version=\"1.0\" encoding=\"shift-jis\"?><r>\x93\xFA\x96\x7B</r>", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(U8(doc->GetDocumentElement()->Text()), "日本");
  // Saving with xofNone writes the declared code page again, so the output matches the input bytes
  // with no byte-order mark in front.
  EXPECT_EQ(doc->saveToBytes(xofNone),
            "<?xml version=\"1.0\" encoding=\"shift-jis\"?><r>\x93\xFA\x96\x7B</r>");
}

TEST(XMLEncoding, SavingWritesTheDeclaredCodePage) {
  struct Case {
    const char16_t* encoding;
    std::string expected;
  };
  const std::u16string body = u"<r a=\"\u00E9\">\u00E9</r>";
  // The expected bytes show which saves get a mark. utf-8 and an unrecognised name both get the
  // UTF-8 mark and UTF-8 text, and UTF-16 gets FF FE with little-endian text. The two windows code
  // pages get no mark and write é as the single byte E9.
  const Case cases[] = {
      {u"utf-8", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"\xC3\xA9\">\xC3\xA9</r>"},
      {u"UTF-16", "\xFF\xFE" + utf16le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body)},
      {u"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r a=\"\xE9\">\xE9</r>"},
      // A converter that holds letters back for combining marks still writes every letter.
      {u"windows-1258", "<?xml version=\"1.0\" encoding=\"windows-1258\"?><r a=\"\xE9\">\xE9</r>"},
      {u"unknown-name",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"unknown-name\"?><r a=\"\xC3\xA9\">\xC3\xA9</r>"},
  };
  for (const Case& c : cases) {
    // Each case parses a fresh document, so the encoding set in one case cannot carry into the
    // next.
    IXMLDocument doc = Parse(body);
    doc->SetEncoding(c.encoding);
    EXPECT_EQ(doc->saveToBytes(xofNone), c.expected) << U8(c.encoding);
  }
  IXMLDocument doc = Parse(body);
  // A document with no declaration, saved with an explicit code page of 1252, gets neither a
  // declaration nor a mark, only the body in that code page.
  EXPECT_EQ(doc->saveToBytes(xofNone, 1252), "<r a=\"\xE9\">\xE9</r>");
}

TEST(XMLEncoding, LaterDeclarationSwitchesTheWriterAsItSwitchesTheReader) {
  // A declaration after a comment switches the reader halfway; the writer switches at the
  // same place, so the text after it survives a save and a load.
  std::string bytes =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><!--\xE9-->"
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xCF\xF0\xE8</r>";
  bool ok = false;
  IXMLDocument doc = ParseBytes(bytes, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(U8(doc->GetDocumentElement()->Text()), "\xD0\x9F\xD1\x80\xD0\xB8");  // "При"
  // The save must give back the input byte for byte, with E9 inside the comment and the Cyrillic
  // bytes after the second declaration.
  EXPECT_EQ(doc->saveToBytes(xofNone), bytes);
}

TEST(XMLEncoding, UnencodableCharactersBecomeReferences) {
  IXMLDocument doc = NewXMLDocument();
  doc->SetEncoding(u"windows-1252");
  IXMLNode root = doc->AppendChild(doc->CreateElement(u"r"));
  root->SetAttribute(u"a", u"\u4E2D\u00E9");
  root->AddChild(u"t")->SetText(u"\U0001F600\u20AC");
  root->AppendChild(doc->CreateCDATASection(u"x\u4E2Dy"));
  std::string bytes = doc->saveToBytes(xofNone);
  // With windows-1252 declared, U+4E2D becomes &#20013; (0x4E2D = 20013) and the euro sign becomes
  // the code page's byte 0x80. U+1F600 becomes one reference, &#128512;, for the whole pair rather
  // than one per half. A reference inside CDATA would be read literally, so the section is split
  // around it.
  EXPECT_EQ(bytes,
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r a=\"&#20013;\xE9\"><t>&#128512;\x80</t>"
            "<![CDATA[x]]>&#20013;<![CDATA[y]]></r>");
  bool ok = false;
  // Reading the saved bytes back yields the original characters, so each reference written above
  // is one the parser resolves.
  IXMLDocument back = ParseBytes(bytes, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back->GetDocumentElement()->GetAttribute(u"a"), u"\u4E2D\u00E9");
  EXPECT_EQ(back->GetDocumentElement()->ChildValue(u"t"), u"\U0001F600\u20AC");
  // A name cannot hold a reference.
  root->AddChild(u"\u4E2D");
  // The child added above is named U+4E2D, which windows-1252 cannot hold and a reference cannot
  // replace in a name, so the save raises reason 130.
  try {
    doc->saveToBytes();
    FAIL();
  } catch (const EXMLException& e) {
    EXPECT_EQ(e.Reason(), 130);
  }
}

TEST(XMLEncoding, TextStreamReading) {
  std::string bytes(300, 'x');
  // 300 ASCII bytes read through code page 65001, the value UTF-8 maps to above, give 300
  // characters.
  IXMLTextStream stream(new TXMLTextStream(bytes, 65001));
  // 257 characters move into the stream's buffer one by one; TakeBuffer hands over all of them and
  // leaves the length at 0.
  for (int i = 0; i < 257; ++i) {
    char16_t c;
    ASSERT_TRUE(stream->ReadChar(c));
    stream->AppendToBuffer(c);
  }
  EXPECT_EQ(stream->BufferLength(), 257);
  EXPECT_EQ(stream->TakeBuffer().size(), 257u);
  EXPECT_EQ(stream->BufferLength(), 0);
  WideString rest;
  EXPECT_FALSE(stream->ReadText(50, rest));  // only 43 are left
  char16_t c;
  // ReadChar failing here shows the stream stands at its end after the failed ReadText.
  EXPECT_FALSE(stream->ReadChar(c));
  // One UndoRead steps back over the last character, so it is read again as x.
  stream->UndoRead();
  EXPECT_TRUE(stream->ReadChar(c));
  EXPECT_EQ(c, u'x');
  stream->UndoRead();  // the character was already answered again
  EXPECT_THROW(stream->ReadChar(c), EXMLException);
}

TEST(XMLEncoding, MalformedBytesDoNotStopTheParse) {
  // Each input holds bytes that are not valid UTF-8, and the last one is cut off mid-character; a
  // root element must still come out.
  const std::string inputs[] = {"<r>\xFF\xC3(\xE0\x80\x80\xED\xA0\x80</r>", "<r>\xF4\x90\x80\x80</r>",
                                "<r>\xC3"};
  for (const std::string& bytes : inputs) {
    IXMLDocument doc = ParseBytes(bytes);
    ASSERT_TRUE(doc->GetDocumentElement());
    // Every decoded character must be U+FFFD or the one valid byte '(', so no bad sequence passes
    // as some other character.
    for (char16_t c : doc->GetDocumentElement()->Text()) EXPECT_TRUE(c == 0xFFFD || c == u'(');
  }
  // Eleven bytes: a UTF-16LE mark, <r/> in eight bytes and one odd byte left over. That byte is
  // kept as U+FFFD text after the root and written back in UTF-8 as EF BF BD.
  IXMLDocument doc = ParseBytes(std::string("\xFF\xFE<\0r\0/\0>\0x", 11));
  EXPECT_EQ(U8(doc->XML()), "<r/>\xEF\xBF\xBD");
}

TEST(XMLEncoding, RegisteredShiftJISName) { EXPECT_EQ(CodePageFromEncoding(u"Shift_JIS"), 932); }

TEST(XMLEncoding, CodePageSwitchFarIntoTheInput) {
  // The declaration sits beyond the first decoded window and after multi-byte text, so
  // the switch has to find its byte position inside a later window.
  std::string bytes = "<!--" + std::string(20000, 'x');
  // 20000 one-byte x and 10000 two-byte é make 40000 bytes but only 30000 characters, so byte and
  // character positions differ by the time the declaration arrives.
  for (int i = 0; i < 10000; ++i) bytes += "\xC3\xA9";  // é in UTF-8
  bytes += "--><?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xCF\xF0\xE8\n\xE2\xE5\xF2</r>";
  bool ok = false;
  IXMLDocument doc = ParseBytes(bytes, &ok);
  ASSERT_TRUE(ok);
  // The comment's value holds both runs, 20000 + 10000 characters.
  EXPECT_EQ(doc->FirstChild()->NodeValue().size(), 30000u);
  // The children are the comment, the later declaration and r; the line break inside r's text
  // stays \n.
  EXPECT_EQ(U8(doc->ChildNodes()->Item(2)->Text()), "При\nвет");
  // An error after the switch reports the line as read in the new code page.
  bytes.replace(bytes.size() - 4, 4, "</x>");
  // The last four bytes were changed from </r> to </x>, so the end tag no longer matches.
  doc = ParseBytes(bytes, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(doc->ParseError()->Line(), 2);
  EXPECT_EQ(U8(doc->ParseError()->SrcText()), "вет</x>");
  EXPECT_EQ(doc->ParseError()->FilePos(), static_cast<int>(bytes.size()));
}

TEST(XMLEncoding, SavedCodePageIsTheOneLoadingReads) {
  // Three declarations whose encoding pseudo-attribute is spaced, doubled or broken. Whatever code
  // page the writer takes from each, the reader must take the same one, so the é and the U+4E2D
  // survive a save and a load.
  const char16_t* declarations[] = {u"version=\"1.0\" encoding = \"windows-1252\"",
                                    u"version=\"1.0\" encodingencoding=\"windows-1252\"",
                                    u"version=\"1.0\" encoding</=\"windows-1252\""};
  for (const char16_t* data : declarations) {
    IXMLDocument doc = NewXMLDocument();
    doc->AppendChild(doc->CreateProcessingInstruction(u"xml", data));
    doc->AppendChild(doc->CreateElement(u"r"))->SetText(u"caf\u00E9 \u4E2D");
    std::string bytes = doc->saveToBytes(xofNone);
    bool ok = false;
    IXMLDocument back = ParseBytes(bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back->GetDocumentElement()->Text(), u"caf\u00E9 \u4E2D") << U8(data);
  }
}
