// INI files for the class library: TCustomIniFile's typed reads and writes and TIniFile
// over the profile API (every write goes to the file at once).
#pragma once

#include <memory>

#include "vcl/Classes.h"

class TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(WideString fileName) : fileName_(std::move(fileName)) {}
  const WideString& FileName() const { return fileName_; }

  virtual WideString ReadString(const WideString& section, const WideString& ident,
                                const WideString& def) = 0;
  virtual void WriteString(const WideString& section, const WideString& ident, const WideString& value) = 0;
  virtual void ReadSection(const WideString& section, TStrings* idents) = 0;
  virtual void ReadSections(TStrings* sections) = 0;
  virtual void ReadSectionValues(const WideString& section, TStrings* lines) = 0;
  virtual void EraseSection(const WideString& section) = 0;
  virtual void DeleteKey(const WideString& section, const WideString& ident) = 0;
  virtual void UpdateFile() = 0;

  int ReadInteger(const WideString& section, const WideString& ident, int def);
  void WriteInteger(const WideString& section, const WideString& ident, int value);
  // "1"/"0" as the class library writes them; any number other than 0 reads as true.
  bool ReadBool(const WideString& section, const WideString& ident, bool def);
  void WriteBool(const WideString& section, const WideString& ident, bool value);
  // Floats always use '.' so files read the same in every locale.
  double ReadFloat(const WideString& section, const WideString& ident, double def);
  void WriteFloat(const WideString& section, const WideString& ident, double value);
  bool SectionExists(const WideString& section);
  bool ValueExists(const WideString& section, const WideString& ident);

 private:
  WideString fileName_;
};

class TIniFile : public TCustomIniFile {
 public:
  using TCustomIniFile::TCustomIniFile;
  WideString ReadString(const WideString& section, const WideString& ident, const WideString& def) override;
  // Raises EIniFileException "Unable to write to %s" when the file cannot be written.
  void WriteString(const WideString& section, const WideString& ident, const WideString& value) override;
  void ReadSection(const WideString& section, TStrings* idents) override;
  void ReadSections(TStrings* sections) override;
  void ReadSectionValues(const WideString& section, TStrings* lines) override;
  void EraseSection(const WideString& section) override;
  void DeleteKey(const WideString& section, const WideString& ident) override;
  void UpdateFile() override {}
};
