/*
 * Holds an INI file as its list of text lines and answers each query by scanning them again.
 * findSection locates a header, sectionEnd finds the next header, and findKey finds the first key
 * line between them. Edits change, insert or erase single lines, so untouched lines keep their
 * text and order. Load detects the encoding and splits the lines. Save writes them back in that
 * same encoding with CRLF endings through WriteFileAtomic, keeping the existing file's permission
 * bits.
 */
#include "platform/kernel/IniDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/kernel/FileApi.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace kernel {
namespace {

// The bytes count as UTF-8 when decoding them yields no replacement character, or when they
// contain an encoded replacement character themselves.
bool validUtf8(std::string_view s) {
  const WideString w = UTF8ToWide(s);
  return w.find(u'\uFFFD') == WideString::npos || s.find("\xEF\xBF\xBD") != std::string_view::npos;
}

// Spaces and tabs are stripped at both ends, and a carriage return at the end only.
std::u16string_view trimmed(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r')) --e;
  return s.substr(b, e - b);
}

// A header is any trimmed line that starts with '[' and holds a ']'. Text after the ']' is ignored
// and the name is trimmed, so "[ Main ] ;x" names Main.
bool isHeader(std::u16string_view line, WideString* name) {
  const std::u16string_view t = trimmed(line);
  if (t.size() < 2 || t.front() != u'[') return false;
  const size_t close = t.find(u']');
  if (close == std::u16string_view::npos) return false;
  if (name) *name = WideString(trimmed(t.substr(1, close - 1)));
  return true;
}

// Blank lines count as comments, so the key scans skip them as well.
bool isComment(std::u16string_view line) {
  const std::u16string_view t = trimmed(line);
  return t.empty() || t.front() == u';' || t.front() == u'#';
}

}  // namespace

IniDocument IniDocument::Load(const std::string& nativePath) {
  IniDocument doc;
  std::ifstream in(nativePath, std::ios::binary);
  if (!in) return doc;
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  WideString text;
  // A UTF-16 body is read two bytes at a time, low byte first; an odd last byte is dropped.
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    doc.encoding_ = Encoding::UTF16LE;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
  } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    doc.encoding_ = Encoding::UTF8Bom;
    text = UTF8ToWide(std::string_view(bytes).substr(3));
  } else if (validUtf8(bytes)) {
    text = UTF8ToWide(bytes);
  } else {
    doc.encoding_ = Encoding::Ansi;
    text = AnsiToWide(bytes);
  }
  size_t start = 0;
  // CRLF, a lone CR and a lone LF each end one line, and a final break adds no empty line:
  // "a\r\nb\n" gives "a" and "b", while "\n\r" counts as two breaks.
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == WideString::npos) end = text.size();
    doc.lines_.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == u'\r') ++end;
    if (end < text.size() && text[end] == u'\n') ++end;
    start = end;
  }
  return doc;
}

bool IniDocument::Save(const std::string& nativePath) const {
  WideString text;
  // Every line, the last included, ends in CRLF, whatever endings the file had before.
  for (const auto& l : lines_) {
    text += l;
    text += u"\r\n";
  }
  std::string bytes;
  switch (encoding_) {
    case Encoding::UTF16LE:
      bytes = "\xFF\xFE";
      for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
      }
      break;
    case Encoding::UTF8Bom:
      bytes = "\xEF\xBB\xBF" + WideToUTF8(text);
      break;
    case Encoding::UTF8:
      bytes = WideToUTF8(text);
      break;
    case Encoding::Ansi:
      bytes = WideToAnsi(text);
      break;
  }
  // The rewrite keeps the current file's permission bits, or uses 0600 when the file does not
  // exist.
  return WriteFileAtomic(nativePath, bytes, ExistingFileMode(nativePath, 0600));
}

int IniDocument::findSection(std::u16string_view section) const {
  WideString name;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (isHeader(lines_[i], &name) && AnsiSameText(name, section)) return static_cast<int>(i);
  return -1;
}

int IniDocument::sectionEnd(int header) const {
  // A section runs to the next header line or to the end of lines_.
  size_t i = static_cast<size_t>(header) + 1;
  while (i < lines_.size() && !isHeader(lines_[i], nullptr)) ++i;
  return static_cast<int>(i);
}

int IniDocument::findKey(int header, std::u16string_view key) const {
  const int end = sectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    const WideString& l = lines_[i];
    if (isComment(l)) continue;
    // Lines without '=' are skipped, and when a key repeats, the first matching line wins.
    const size_t eq = l.find(u'=');
    if (eq != WideString::npos && AnsiSameText(trimmed(std::u16string_view(l).substr(0, eq)), trimmed(key)))
      return i;
  }
  return -1;
}

std::vector<WideString> IniDocument::Sections() const {
  std::vector<WideString> out;
  WideString name;
  for (const auto& l : lines_)
    if (isHeader(l, &name)) out.push_back(name);
  return out;
}

std::vector<WideString> IniDocument::Keys(std::u16string_view section) const {
  std::vector<WideString> out;
  const int h = findSection(section);
  if (h < 0) return out;
  const int end = sectionEnd(h);
  for (int i = h + 1; i < end; ++i) {
    const WideString& l = lines_[i];
    if (isComment(l)) continue;
    const size_t eq = l.find(u'=');
    // Unlike findKey, this lists a non-comment line without '=' whole, as a key.
    out.emplace_back(trimmed(std::u16string_view(l).substr(0, eq == WideString::npos ? l.size() : eq)));
  }
  return out;
}

std::vector<WideString> IniDocument::SectionLines(std::u16string_view section) const {
  std::vector<WideString> out;
  const int h = findSection(section);
  if (h < 0) return out;
  const int end = sectionEnd(h);
  for (int i = h + 1; i < end; ++i)
    if (!isComment(lines_[i])) out.emplace_back(trimmed(lines_[i]));
  return out;
}

std::optional<WideString> IniDocument::Get(std::u16string_view section, std::u16string_view key) const {
  const int h = findSection(section);
  if (h < 0) return std::nullopt;
  const int k = findKey(h, key);
  if (k < 0) return std::nullopt;
  const WideString& l = lines_[k];
  // The value is everything after the first '=', trimmed, so "a = b=c " reads as "b=c".
  std::u16string_view v = trimmed(std::u16string_view(l).substr(l.find(u'=') + 1));
  // A value in matching quotes is read without them.
  if (v.size() >= 2 && ((v.front() == u'"' && v.back() == u'"') || (v.front() == u'\'' && v.back() == u'\'')))
    v = v.substr(1, v.size() - 2);
  return WideString(v);
}

bool IniDocument::HasSection(std::u16string_view section) const { return findSection(section) >= 0; }

void IniDocument::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  const WideString line = WideString(trimmed(key)) + u"=" + WideString(value);
  int h = findSection(section);
  // A missing section is appended at the end of the document, holding just this entry.
  if (h < 0) {
    lines_.push_back(u"[" + WideString(section) + u"]");
    lines_.push_back(line);
    return;
  }
  const int k = findKey(h, key);
  // An existing entry is rewritten whole, so anything after its old value is lost and the key
  // takes the spelling just given.
  if (k >= 0) {
    lines_[k] = line;
    return;
  }
  // After the section's last entry, before any blank lines that separate it from the next.
  int at = sectionEnd(h);
  while (at > h + 1 && trimmed(lines_[at - 1]).empty()) --at;
  lines_.insert(lines_.begin() + at, line);
}

void IniDocument::DeleteKey(std::u16string_view section, std::u16string_view key) {
  const int h = findSection(section);
  if (h < 0) return;
  const int k = findKey(h, key);
  // Only the first matching line is removed; later copies of a repeated key stay.
  if (k >= 0) lines_.erase(lines_.begin() + k);
}

void IniDocument::DeleteSection(std::u16string_view section) {
  const int h = findSection(section);
  if (h < 0) return;
  // Erases the header and everything up to the next header, comments and blank lines included.
  lines_.erase(lines_.begin() + h, lines_.begin() + sectionEnd(h));
}

void IniDocument::ReplaceSection(std::u16string_view section, const std::vector<WideString>& lines) {
  int h = findSection(section);
  if (h < 0) {
    lines_.push_back(u"[" + WideString(section) + u"]");
    h = static_cast<int>(lines_.size()) - 1;
  } else {
    // Keeps the header line but removes the whole body, comments and blanks included; the given
    // lines then go in as they are, unchecked.
    lines_.erase(lines_.begin() + h + 1, lines_.begin() + sectionEnd(h));
  }
  lines_.insert(lines_.begin() + h + 1, lines.begin(), lines.end());
}

}  // namespace kernel
