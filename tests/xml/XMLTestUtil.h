// Small helpers shared by the XML DOM tests.
#pragma once

#include <string>

#include "foundation/LUXMLDOM.h"

inline std::string U8(const WideString& s) { return WideToUTF8(s); }

// Parses UTF-16 text into a new document; `ok` gets the load result.
inline IXMLDocument Parse(std::u16string_view text, bool* ok = nullptr) {
  IXMLDocument doc = NewXMLDocument();
  bool result = doc->LoadXML(text);
  if (ok) *ok = result;
  return doc;
}

inline IXMLDocument ParseBytes(std::string_view bytes, bool* ok = nullptr) {
  IXMLDocument doc = NewXMLDocument();
  bool result = doc->loadFromBytes(bytes);
  if (ok) *ok = result;
  return doc;
}
