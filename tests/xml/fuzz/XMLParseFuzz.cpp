// libFuzzer target for the XML parser: any bytes must load without a crash, a leak or
// undefined behaviour; whatever loads must write, and what is written must load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/LUXMLDOM.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool nonAsciiDeclaration(const IXMLDocument& doc) {
  IXMLNode first = doc->FirstChild();
  if (!first || first->NodeType() != PROCESSING_INSTRUCTION_NODE) return false;
  for (char16_t c : first->NodeValue()) {
    if (c >= 0x80) return true;
  }
  return false;
}

void roundTrip(const IXMLDocument& doc) {
  for (TXMLOutputFormat format : {xofNone, xofIndented}) {
    std::string bytes;
    try {
      bytes = doc->saveToBytes(format);
    } catch (const EXMLException&) {
      continue;  // comments with "--" and the like are refused, not written broken
    }
    IXMLDocument back = NewXMLDocument();
    back->SetPreserveWhiteSpace(doc->PreserveWhiteSpace());
    try {
      check(back->loadFromBytes(bytes));
    } catch (const EXMLException&) {
      std::abort();
    }
    // Without line breaks the text is stable; the breaks and blanks of the indented form
    // become part of mixed content when read back, so there it only has to load.
    // Non-ASCII inside a declaration that names an 8-bit code page is written in that
    // code page but read back as UTF-8, so such a declaration does not come back as it was.
    if (format != xofNone || nonAsciiDeclaration(doc)) continue;
    check(back->saveToBytes(format) == bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    IXMLDocument doc = NewXMLDocument();
    bool ok = doc->loadFromBytes(bytes);
    (void)doc->XML();
    doc->SelectNodes(u"//a/b[@c=\"d*\"][1]");
    doc->SelectNodes(u"/r/*@x");
    doc->GetElementsByTagName(u"a");
    if (ok) roundTrip(doc);
    // The same bytes as UTF-16 text.
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    IXMLDocument wide = LoadXMLFromString(text);
    if (!wide->ParseFailed()) roundTrip(wide);
  } catch (const EXMLException&) {
    // Raised by operations on a tree the parser kept (for instance a clone): not a crash.
  } catch (const Exception&) {
    // "<!-" not followed by "-" leaves the load as a plain exception, by design.
  }
  return 0;
}
