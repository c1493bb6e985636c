// An INI text kept line by line, so that edits leave comments, blank lines and the order
// of everything else as they were. Sections and keys compare case-insensitively; blanks
// around keys and values are not part of them. Internal to the platform layer (profile
// API and registry store).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/UString.h"

namespace kernel {

class IniDocument {
 public:
  enum class Encoding { UTF8, UTF8Bom, UTF16LE, Ansi };

  // Reads a file (UTF-16 with byte-order mark, UTF-8 with or without one, else the ANSI
  // code page); a missing file reads as empty.
  static IniDocument Load(const std::string& nativePath);
  // Replaces the file through a temporary file beside it; new files get mode 0600.
  bool Save(const std::string& nativePath) const;

  std::vector<WideString> Sections() const;
  std::vector<WideString> Keys(std::u16string_view section) const;
  // "key=value" lines of a section, as written (without blank or comment lines).
  std::vector<WideString> SectionLines(std::u16string_view section) const;
  std::optional<WideString> Get(std::u16string_view section, std::u16string_view key) const;
  bool HasSection(std::u16string_view section) const;
  void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void DeleteKey(std::u16string_view section, std::u16string_view key);
  void DeleteSection(std::u16string_view section);
  void ReplaceSection(std::u16string_view section, const std::vector<WideString>& lines);

 private:
  // Index of the section header line, or -1; a file's lines before any header belong to
  // no section.
  int findSection(std::u16string_view section) const;
  int sectionEnd(int header) const;
  int findKey(int header, std::u16string_view key) const;

  std::vector<WideString> lines_;
  Encoding encoding_ = Encoding::UTF8;
};

}  // namespace kernel
