/*
 * Implements the typed INI accessors of TCustomIniFile on top of its virtual string and list
 * methods, and TIniFile, which maps each virtual method straight onto the Windows private-profile
 * API against FileName(). Integer, bool and float values travel as text through ReadString and
 * WriteString, so any subclass that supplies those two gets them all. List reads go through
 * readList, which returns null-separated names or lines as a vector; the target TStrings is then
 * cleared and refilled inside one BeginUpdate/EndUpdate pair.
 */
#include "vcl/IniFiles.h"

#include <vector>

#include "platform/kernel/Profile.h"

namespace {

// Reads a null-separated list from the profile API, growing the buffer until it fits.
std::vector<WideString> readList(const WCHAR* section, const WideString& file, bool lines) {
  // With lines false, the profile string call lists the key names of section, or the section names
  // when section is null; with lines true, it returns the section's key=value lines.
  std::vector<WCHAR> buf(2048);
  DWORD n;
  while (true) {
    n = lines ? GetPrivateProfileSectionW(section, buf.data(), static_cast<DWORD>(buf.size()), file.c_str())
              : GetPrivateProfileStringW(section, nullptr, nullptr, buf.data(),
                                         static_cast<DWORD>(buf.size()), file.c_str());
    // When the list does not fit, these calls return the buffer size minus 2, so n + 2 reaching
    // the size means truncation: with 2048 WCHARs, a result of 2046 grows the buffer to 8192 and
    // reads again.
    if (n + 2 < buf.size()) break;
    buf.resize(buf.size() * 4);
  }
  std::vector<WideString> out;
  // Entries are null-terminated strings placed back to back; an empty entry (the second null at
  // the end) or reaching n stops the walk, and each step skips the entry plus its terminator.
  for (DWORD pos = 0; pos < n && buf[pos];) {
    WideString item(buf.data() + pos);
    pos += static_cast<DWORD>(item.size()) + 1;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

int TCustomIniFile::ReadInteger(const WideString& section, const WideString& ident, int def) {
  return StrToIntDef(ReadString(section, ident, u""), def);
}

void TCustomIniFile::WriteInteger(const WideString& section, const WideString& ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

// The default goes in as 1 or 0, so text that is missing or not a number yields def, while "2" or
// "-1" reads as true.
bool TCustomIniFile::ReadBool(const WideString& section, const WideString& ident, bool def) {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const WideString& section, const WideString& ident, bool value) {
  WriteString(section, ident, value ? u"1" : u"0");
}

double TCustomIniFile::ReadFloat(const WideString& section, const WideString& ident, double def) {
  return StrToFloatDef(ReadString(section, ident, u""), def);
}

void TCustomIniFile::WriteFloat(const WideString& section, const WideString& ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

// A section with no keys yields an empty key list, so the section names are checked as a fallback
// before answering false.
bool TCustomIniFile::SectionExists(const WideString& section) {
  TStringList keys;
  ReadSection(section, &keys);
  if (keys.Count() > 0) return true;
  TStringList sections;
  ReadSections(&sections);
  return sections.IndexOf(section) >= 0;
}

bool TCustomIniFile::ValueExists(const WideString& section, const WideString& ident) {
  TStringList keys;
  ReadSection(section, &keys);
  return keys.IndexOf(ident) >= 0;
}

WideString TIniFile::ReadString(const WideString& section, const WideString& ident, const WideString& def) {
  std::vector<WCHAR> buf(2048);
  while (true) {
    const DWORD n = GetPrivateProfileStringW(section.c_str(), ident.c_str(), def.c_str(), buf.data(),
                                             static_cast<DWORD>(buf.size()), FileName().c_str());
    // A truncated value comes back as size minus 1, so only a shorter count is known to be
    // complete; 2047 of 2048 grows the buffer fourfold.
    if (n + 1 < buf.size()) return WideString(buf.data(), n);
    buf.resize(buf.size() * 4);  // a long value is read whole, not cut
  }
}

void TIniFile::WriteString(const WideString& section, const WideString& ident, const WideString& value) {
  if (!WritePrivateProfileStringW(section.c_str(), ident.c_str(), value.c_str(), FileName().c_str()))
    throw EIniFileException(Format(u"Unable to write to %s", {FileName()}));
}

void TIniFile::ReadSection(const WideString& section, TStrings* idents) {
  idents->BeginUpdate();
  idents->Clear();
  for (auto& k : readList(section.c_str(), FileName(), false)) idents->Add(k);
  idents->EndUpdate();
}

void TIniFile::ReadSections(TStrings* sections) {
  sections->BeginUpdate();
  sections->Clear();
  for (auto& s : readList(nullptr, FileName(), false)) sections->Add(s);
  sections->EndUpdate();
}

void TIniFile::ReadSectionValues(const WideString& section, TStrings* lines) {
  lines->BeginUpdate();
  lines->Clear();
  for (auto& l : readList(section.c_str(), FileName(), true)) lines->Add(l);
  lines->EndUpdate();
}

void TIniFile::EraseSection(const WideString& section) {
  // A null key and value remove the whole section together with all its keys.
  if (!WritePrivateProfileStringW(section.c_str(), nullptr, nullptr, FileName().c_str()))
    throw EIniFileException(Format(u"Unable to write to %s", {FileName()}));
}

void TIniFile::DeleteKey(const WideString& section, const WideString& ident) {
  // A null value removes the key; the write result is not checked, so this call never raises
  // EIniFileException.
  WritePrivateProfileStringW(section.c_str(), ident.c_str(), nullptr, FileName().c_str());
}
