/*
 * Turns a binary form stream into indented XML text by walking a TReader over the stream object by
 * object. Converter writes each object's header, then reads its property list up to twice. The
 * first pass writes simple values as attributes and counts list and collection properties. When
 * there are any, it rewinds to the start of the properties and writes those as child elements in a
 * second pass. Child objects then recurse into the same routine. All output goes into one string,
 * with level_ setting the indent and objectName_ and propName_ naming the place in read errors.
 */
#include "foundation/FormStreamToXML.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/LUXMLDOM.h"
#include "vcl/TypInfo.h"

namespace {

// Line break written after each opening tag, item and closing tag.
const char16_t* const kCrLf = u"\r\n";

// Widens each char on its own, so it suits only ASCII text such as digits and fixed attribute
// names.
WideString ascii(std::string_view s) { return WideString(s.begin(), s.end()); }
// Bytes are taken as unsigned, so 0x80 to 0xFF become U+0080 to U+00FF instead of sign-extended
// values.
WideString latin1(const std::string& s) {
  WideString w;
  for (unsigned char c : s) w.push_back(c);
  return w;
}

bool isStringValue(TValueType v) {
  return v == vaString || v == vaLString || v == vaWString || v == vaUTF8String;
}
bool isIntegerValue(TValueType v) { return v == vaInt8 || v == vaInt16 || v == vaInt32; }

// Fixed-point text with 18 decimals of the value rounded to 16 significant digits.
WideString fixedFloatText(double v) {
  // Zero is handled apart because a zero value has no leading digit to place; for example 0 gives
  // "0." followed by 18 zeros.
  if (v == 0) return u"0." + WideString(18, u'0');
  if (!std::isfinite(v)) return FloatToPropText(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15e", v);
  // The first formatting only finds the decimal exponent; for example 1234.5 gives
  // "1.234500000000000e+03", so the exponent is 3.
  int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  // With 16 or more integer digits no decimals would survive the 16-digit rounding, so the value
  // is handed to FloatToPropText.
  if (exponent >= 16) return FloatToPropText(v, 16);
  // Digits stop at the 18th decimal. For 1234.5 that is min(16, 3 + 19) = 16 digits; for 1e-20 it
  // is -1, so no digit is kept and the text is 0.000…0.
  int keep = std::min(16, exponent + 1 + 18);
  bool negative = v < 0;
  std::string digits;
  if (keep >= 1) {
    std::snprintf(buf, sizeof buf, "%.*e", keep - 1, std::fabs(v));
    // The exponent is read again because rounding can carry; for example 9.9999999999999999
    // rounded to 16 digits becomes 1.0e+01.
    exponent = std::atoi(std::strchr(buf, 'e') + 1);
    for (const char* p = buf; *p && *p != 'e'; ++p) {
      if (*p >= '0' && *p <= '9') digits.push_back(*p);
    }
  }
  // Lay the digits out around the decimal point: value = 0.digits * 10^(exponent + 1).
  std::string intPart;
  std::string frac;
  // For 1234.5 the digits are "1234500000000000" and pointAt is 4, giving intPart "1234" and frac
  // "500000000000", which is padded to "500000000000000000".
  int pointAt = exponent + 1;
  if (digits.empty()) {
    intPart = "0";
  } else if (pointAt <= 0) {
    intPart = "0";
    frac = std::string(static_cast<size_t>(-pointAt), '0') + digits;
  } else if (static_cast<size_t>(pointAt) >= digits.size()) {
    intPart = digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0');
  } else {
    intPart = digits.substr(0, static_cast<size_t>(pointAt));
    frac = digits.substr(static_cast<size_t>(pointAt));
  }
  // Only pads: keep already limits the fraction to at most 18 digits.
  frac.resize(18, '0');
  return ascii((negative ? "-" : "") + intPart + "." + frac);
}

// Holds the state of one conversion; each instance is meant for a single Run.
class Converter {
 public:
  // reader_ and stream_ refer to the same stream; stream_ is used to rewind for the second
  // property pass.
  Converter(TStream* stream, TFormXMLMode mode) : reader_(stream), stream_(stream), mode_(mode) {}

  WideString Run() {
    // The signature must come first; the reader raises on a stream that lacks it.
    reader_.ReadSignature();
    convertObject();
    return std::move(out_);
  }

 private:
  // Two spaces per nesting level.
  void indent() { out_.append(static_cast<size_t>(level_) * 2, u' '); }
  void attribute(const WideString& name, const WideString& value) {
    out_ += u" " + name + u"=\"" + value + u"\"";
  }

  void convertObject() {
    TFilerFlags flags;
    int childPos = 0;
    reader_.ReadPrefix(flags, childPos);
    WideString className = latin1(reader_.ReadStr());
    objectName_ = latin1(reader_.ReadStr());
    indent();
    out_ += u"<";
    WideString element;
    // Language mode writes only the element name (the object's name, or its class when unnamed),
    // without flags, position or Name attribute.
    if (mode_ == fxmLanguage) {
      element = objectName_.empty() ? className : objectName_;
      out_ += element;
    } else {
      element = className;
      out_ += element;
      // When both flags are present, inherited is written and inline is dropped.
      if (flags.Contains(ffInherited)) {
        attribute(u"FilerFlags", u"inherited");
      } else if (flags.Contains(ffInline)) {
        attribute(u"FilerFlags", u"inline");
      }
      if (flags.Contains(ffChildPos)) attribute(u"ChildPos", ascii(std::to_string(childPos)));
      if (!objectName_.empty()) attribute(u"Name", XMLEscapeText(objectName_, true));
    }
    ++level_;
    // Position just after the object header, where the property list begins, kept for the rewind
    // below.
    std::int64_t propsStart = stream_->Position();
    int lists = 0;
    while (!reader_.EndOfList()) {
      propName_ = latin1(reader_.ReadStr());
      TValueType v = peekValue();
      if (v == vaList || v == vaCollection) {
        ++lists;
        // Lists and collections cannot be attributes; they are only counted here and written in
        // the second pass.
        reader_.SkipValue();
      } else if (mode_ == fxmLanguage && !isStringValue(v)) {
        reader_.SkipValue();
      } else {
        attribute(propName_, valueText());
      }
    }
    // Consumes the end marker of the property list; without lists the stream now sits at the first
    // child object.
    reader_.ReadListEnd();
    bool opened = false;
    if (lists > 0) {
      // The second pass reads the same properties again, skipping the simple ones this time, so it
      // ends where the first pass ended.
      stream_->SetPosition(propsStart);
      out_ += u">";
      out_ += kCrLf;
      opened = true;
      while (!reader_.EndOfList()) {
        propName_ = latin1(reader_.ReadStr());
        TValueType v = peekValue();
        if (v == vaList) {
          convertList();
        } else if (v == vaCollection) {
          convertCollection();
        } else {
          reader_.SkipValue();
        }
      }
      reader_.ReadListEnd();
    }
    // The recursion overwrites objectName_; it is restored so error messages name this object
    // again once its children are done.
    WideString ownName = objectName_;
    while (!reader_.EndOfList()) {
      // The first child closes the opening tag; an object without lists or children becomes a
      // self-closing element.
      if (!opened) {
        out_ += u">";
        out_ += kCrLf;
        opened = true;
      }
      convertObject();
    }
    reader_.ReadListEnd();
    objectName_ = ownName;
    --level_;
    if (!opened) {
      out_ += u"/>";
      out_ += kCrLf;
    } else {
      out_ += kCrLf;
      indent();
      out_ += u"</" + element + u">";
      out_ += kCrLf;
    }
  }

  void convertList() {
    // Consumes the list marker before the items.
    reader_.ReadValue();
    // Items are written inline, each followed by a "&#10;" character reference, so that the line
    // breaks survive XML parsing; nested lists and collections inside are skipped.
    out_ += u"<" + propName_ + u">";
    ++level_;
    while (!reader_.EndOfList()) {
      TValueType v = peekValue();
      if (v == vaList || v == vaCollection) {
        reader_.SkipValue();
        continue;
      }
      out_ += valueText() + u"&#10;";
    }
    reader_.ReadListEnd();
    --level_;
    out_ += u"</" + propName_ + u">";
  }

  void convertCollection() {
    // Consumes the collection marker; propName_ is then overwritten by item properties, hence the
    // copy in collName.
    reader_.ReadValue();
    WideString collName = propName_;
    indent();
    out_ += u"<" + collName + u">";
    ++level_;
    while (!reader_.EndOfList()) {
      out_ += kCrLf;
      indent();
      std::vector<WideString> parts;
      // The item's order value is an attribute, so the text stays well-formed XML.
      if (isIntegerValue(peekValue()))
        parts.push_back(u"Index=\"" + ascii(std::to_string(reader_.ReadInteger())) + u"\"");
      // Each item is its own property list, written as one self-closing item element with
      // attributes in stream order.
      reader_.ReadListBegin();
      while (!reader_.EndOfList()) {
        propName_ = latin1(reader_.ReadStr());
        TValueType v = peekValue();
        // Same filter as the object's first pass: no nested containers, and in language mode only
        // strings.
        if (v == vaList || v == vaCollection || (mode_ == fxmLanguage && !isStringValue(v))) {
          reader_.SkipValue();
          continue;
        }
        parts.push_back(propName_ + u"=\"" + valueText() + u"\"");
      }
      reader_.ReadListEnd();
      out_ += u"<item ";
      for (size_t i = 0; i < parts.size(); ++i) out_ += (i ? u" " : u"") + parts[i];
      out_ += u"/>";
    }
    reader_.ReadListEnd();
    --level_;
    out_ += kCrLf;
    indent();
    out_ += u"</" + collName + u">";
  }

  TValueType peekValue() {
    TValueType v = reader_.NextValue();
    // Value type codes above kMaxValueType raise an EReadError that names the object, the property
    // and the numeric code.
    if (static_cast<int>(v) > kMaxValueType) {
      throw EReadError("Error reading " + WideToUTF8(objectName_) + "." + WideToUTF8(propName_) + ": " +
                       std::to_string(static_cast<int>(v)));
    }
    return v;
  }

  WideString valueText() {
    // Single, currency and date values get the suffixes s, c and d, so their type can be told from
    // the text; the other floats use the 18-decimal fixed form.
    switch (peekValue()) {
      case vaInt8:
      case vaInt16:
      case vaInt32:
        return ascii(std::to_string(reader_.ReadInteger()));
      case vaInt64:
        return ascii(std::to_string(reader_.ReadInt64()));
      case vaExtended:
      case vaDouble:
        return fixedFloatText(reader_.ReadFloat());
      case vaSingle:
        return FloatToPropText(reader_.ReadSingle()) + u"s";
      case vaCurrency:
        return FloatToPropText(reader_.ReadCurrency()) + u"c";
      case vaDate:
        return FloatToPropText(reader_.ReadDate()) + u"d";
      case vaString:
      case vaLString:
      case vaWString:
      case vaUTF8String:
        return XMLEscapeText(reader_.ReadString(), true);
      case vaIdent:
      case vaFalse:
      case vaTrue:
      case vaNil:
      case vaNull:
        return reader_.ReadIdent();
      case vaSet: {
        reader_.ReadValue();
        WideString text = u"[";
        bool first = true;
        // Set members are read as names until an empty name ends the set; for example members A
        // and B give "[A, B]".
        for (std::string name = reader_.ReadStr(); !name.empty(); name = reader_.ReadStr()) {
          if (!first) text += u", ";
          text += latin1(name);
          first = false;
        }
        return text + u"]";
      }
      case vaBinary:
        return binaryText(reader_.ReadBinary());
      default:
        // Any other known type is consumed and written as empty text.
        reader_.SkipValue();
        return {};
    }
  }

  // Two uppercase hex digits per byte. From 32 bytes up, a CRLF opens each run of 32 bytes; for
  // example 40 bytes give a CRLF, 64 digits, a CRLF and 16 digits. Under 32 bytes the hex stays on
  // one line.
  static WideString binaryText(const std::vector<std::uint8_t>& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    WideString text;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i % 32 == 0 && bytes.size() >= 32) text += kCrLf;
      text.push_back(static_cast<char16_t>(kHex[bytes[i] >> 4]));
      text.push_back(static_cast<char16_t>(kHex[bytes[i] & 15]));
    }
    return text;
  }

  TReader reader_;
  TStream* stream_;
  TFormXMLMode mode_;
  WideString out_;
  WideString objectName_;
  WideString propName_;
  int level_ = 0;
};

}  // namespace

WideString FormStreamToXMLText(TStream* stream, TFormXMLMode mode) {
  Converter converter(stream, mode);
  return converter.Run();
}

IXMLDocument FormResourceToXML(TStream* stream, TFormXMLMode mode) {
  WideString text = FormStreamToXMLText(stream, mode);
  // Parses the converted text as a whole.
  return LoadXMLFromString(text);
}
