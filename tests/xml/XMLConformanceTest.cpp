// Documents written elsewhere: each must load, and give the elements, attributes and text
// that libxml2 reads from the same file; damaged copies of them must fail to load.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "xml/XMLTestUtil.h"

namespace {

std::filesystem::path fixtures() {
  const char* dir = std::getenv("QF_TEST_FIXTURES");
  return (dir ? std::filesystem::path(dir)
              : std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures") /
         "xml";
}

const char* const kDocuments[] = {"weekly-utf-8.xml", "weekly-utf-16.xml", "weekly-shift_jis.xml", "tree.xml",
                                  "xgconsole.xml",    "sign1-res.xml",     "encrypt3-res.xml"};

// White space runs become one blank, none at the ends: this DOM drops the white space
// that only separates markup, libxml2 keeps it as text.
std::string collapse(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// An attribute value as an XML processor normalises it: each line break and tab a blank.
std::string normalizedAttribute(const WideString& value) {
  std::string s = U8(NormalizeLineBreaks(value));
  for (char& c : s) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return s;
}

std::string qualifiedName(const xmlNs* ns, const xmlChar* name) {
  std::string prefix = ns && ns->prefix ? std::string(reinterpret_cast<const char*>(ns->prefix)) + ":" : "";
  return prefix + reinterpret_cast<const char*>(name);
}

void compare(TXMLNode* ours, xmlNode* theirs, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(U8(ours->NodeName()), qualifiedName(theirs->ns, theirs->name));
  std::vector<std::pair<std::string, std::string>> ourAttrs, theirAttrs;
  for (const IXMLNode& a : *ours->Attributes())
    ourAttrs.emplace_back(U8(a->NodeName()), normalizedAttribute(a->NodeValue()));
  for (xmlAttr* a = theirs->properties; a; a = a->next) {
    xmlChar* v = xmlNodeListGetString(theirs->doc, a->children, 1);
    theirAttrs.emplace_back(qualifiedName(a->ns, a->name), v ? reinterpret_cast<const char*>(v) : "");
    xmlFree(v);
  }
  // libxml2 keeps namespace declarations apart; this DOM has no namespaces, so they are
  // attributes like any other.
  for (xmlNs* ns = theirs->nsDef; ns; ns = ns->next) {
    theirAttrs.emplace_back(
        ns->prefix ? "xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix)) : "xmlns",
        reinterpret_cast<const char*>(ns->href));
  }
  std::sort(ourAttrs.begin(), ourAttrs.end());
  std::sort(theirAttrs.begin(), theirAttrs.end());
  EXPECT_EQ(ourAttrs, theirAttrs);
  std::string ourText, theirText;
  std::vector<TXMLNode*> ourChildren;
  std::vector<xmlNode*> theirChildren;
  for (int i = 0; i < ours->childCount(); ++i) {
    TXMLNode* c = ours->childAt(i);
    if (c->NodeType() == ELEMENT_NODE) ourChildren.push_back(c);
    if (c->NodeType() == TEXT_NODE || c->NodeType() == CDATA_SECTION_NODE)
      ourText += " " + U8(c->NodeValue());
  }
  for (xmlNode* c = theirs->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) theirChildren.push_back(c);
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      theirText += " " + std::string(reinterpret_cast<const char*>(c->content));
    }
  }
  EXPECT_EQ(collapse(ourText), collapse(theirText));
  ASSERT_EQ(ourChildren.size(), theirChildren.size());
  for (std::size_t i = 0; i < ourChildren.size(); ++i) {
    compare(ourChildren[i], theirChildren[i], where + "/" + U8(ourChildren[i]->NodeName()));
  }
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(XMLConformance, ForeignDocumentsReadLikeLibxml2) {
  for (const char* name : kDocuments) {
    SCOPED_TRACE(name);
    std::filesystem::path path = fixtures() / name;
    IXMLDocument ours = LoadXMLFromFile(UTF8ToWide(path.string()));
    ASSERT_TRUE(ours);
    ASSERT_FALSE(ours->ParseFailed()) << U8(ours->ParseError()->Reason());
    xmlDocPtr theirs = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_TRUE(theirs);
    compare(ours->GetDocumentElement().get(), xmlDocGetRootElement(theirs), name);
    xmlFreeDoc(theirs);
  }
}

TEST(XMLConformance, ForeignDocumentsSurviveARoundTrip) {
  for (const char* name : kDocuments) {
    SCOPED_TRACE(name);
    IXMLDocument doc = LoadXMLFromFile(UTF8ToWide((fixtures() / name).string()));
    std::string saved = doc->saveToBytes(xofIndented);
    bool ok = false;
    IXMLDocument back = ParseBytes(saved, &ok);
    ASSERT_TRUE(ok);
    xmlDocPtr check =
        xmlReadMemory(saved.data(), static_cast<int>(saved.size()), nullptr, nullptr, XML_PARSE_NONET);
    EXPECT_TRUE(check) << "libxml2 rejects what was written";
    xmlFreeDoc(check);
  }
}

TEST(XMLConformance, DamagedDocumentsFail) {
  for (const char* name : {"weekly-utf-8.xml", "tree.xml", "xgconsole.xml", "sign1-res.xml"}) {
    SCOPED_TRACE(name);
    const std::string bytes = readFile(fixtures() / name);
    IXMLDocument whole = ParseBytes(bytes);
    const std::string rootName = U8(whole->GetDocumentElement()->NodeName());
    const std::size_t rootStart = bytes.find("<" + rootName);
    const std::size_t rootEnd = bytes.rfind("</" + rootName + ">");
    ASSERT_NE(rootStart, std::string::npos);
    // Cut anywhere inside the root element: never a success, and the root is kept.
    for (std::size_t cut = rootStart + rootName.size() + 1; cut < rootEnd + rootName.size() + 3; cut += 7) {
      bool ok = true;
      IXMLDocument doc = ParseBytes(std::string_view(bytes).substr(0, cut), &ok);
      EXPECT_FALSE(ok) << "cut at " << cut;
      ASSERT_TRUE(doc->GetDocumentElement()) << "cut at " << cut;
    }
    // The root's end tag misspelt.
    std::string wrong = bytes;
    wrong.replace(rootEnd + 2, rootName.size(), "x" + rootName.substr(1));
    bool ok = true;
    IXMLDocument doc = ParseBytes(wrong, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(doc->ParseError()->ErrorCode(), 67);
  }
}

TEST(XMLConformance, FragmentsWithSeveralRootsLoad) {
  // Not a well-formed document, but data files of this kind are read as they are.
  IXMLDocument doc = LoadXMLFromFile(UTF8ToWide((fixtures() / "transitions.xml").string()));
  ASSERT_FALSE(doc->ParseFailed());
  int elements = 0;
  for (const IXMLNode& n : *doc->ChildNodes()) elements += n->NodeType() == ELEMENT_NODE;
  EXPECT_EQ(elements, 2);
}
