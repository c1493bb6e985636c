// The language manager: the language files of the program's "Languages" folder, texts by
// key in the selected language, and the translation of forms and frames from the
// per-form property values of the selected file.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/LUClasses.h"
#include "foundation/LUXMLDOM.h"
#include "vcl/Component.h"
#include "vcl/Graphics.h"

class TLanguageList;

// Messages of a translation: the language has been applied (sent to a form and every
// control below it), and the request to translate an object oneself.
constexpr UINT WM_LANGUAGECHANGED = 1124;  // WM_USER + 100
constexpr UINT WM_TRANSLATEOBJECT = 1125;  // WM_USER + 101

class TLanguageItem {
 public:
  TLanguageItem(TLanguageList* list, const WideString& fileName);
  ~TLanguageItem();

  bool ReadHeader();
  bool IsValid() const { return !Name.empty(); }
  WideString GetString(std::u16string_view key, const WideString& def) const;
  void TranslateForm(TComponent* form);
  // Drops the document; only the header values stay.
  void FreeDocument();
  bool HasDocument() const { return static_cast<bool>(document_); }

  TLanguageList* List;
  WideString Id;
  WideString Name;
  WideString FileName;
  WideString FullPath;
  int LangID = 0;
  int CodePage = 0;
  std::unique_ptr<TFont> Font;
  WideString LocaleName;
  WideString HelpFile;
  WideString Folder;
  bool NameMode = false;

 private:
  IXMLNode FindFormNode(TComponent* form);
  // The node a path names in the document, through a one-entry cache of the last path
  // asked; `select` finds it below the document's "Forms" element on a miss.
  IXMLNode SelectCachedNode(const WideString& path, const std::function<IXMLNode(TXMLNode*)>& select);
  void clearPathCache() {
    cachedPath_.clear();
    cachedNode_ = nullptr;
  }
  void ApplyNodeToObject(TComponent* form, TObject* object, TXMLNode* element, bool withChildren);
  WideString NodeNameOf(TXMLNode* node) const;
  void ReadDefaults(TXMLNode* root);
  void ReadFont(TXMLNode* fontNode);

  IXMLDocument document_;
  WideString cachedPath_;
  IXMLNode cachedNode_;
  std::atomic<int> broadcasting_{0};
  std::atomic<int> asking_{0};
};

class TLanguageList {
 public:
  TLanguageItem* Add(const WideString& fileName);
  void Clear() { items_.clear(); }
  TLanguageItem* Items(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  int IndexOfName(std::u16string_view name) const;

 private:
  std::vector<std::unique_ptr<TLanguageItem>> items_;
};

class TLanguageMgr : public TSingleton {
 public:
  TLanguageMgr();
  ~TLanguageMgr() override;

  int LoadLanguages(const WideString& pattern);
  bool SelectLanguage(std::u16string_view name);
  WideString GetString(std::u16string_view key, const WideString& def) const;
  bool TranslateForm(TComponent* form);

  TLanguageList* List() const { return list_.get(); }
  int CurrentIndex = -1;
  TLanguageItem* CurrentItem = nullptr;

 private:
  std::unique_ptr<TLanguageList> list_;
};

// The window-side steps of a translation; the defaults work on the class library's
// controls, a test or a program may replace them.
struct TLanguageHooks {
  // Sends 1124 to the form and every control below it (46056 to those that do not
  // handle it, forms excepted).
  void (*Broadcast)(TComponent* form, TLanguageItem* item) = nullptr;
  // Performs 1125 on the form and its scrolling containers; true when one of them
  // translated the object itself.
  bool (*AskTranslate)(TComponent* form, TObject* object, TLanguageItem* item) = nullptr;
  // The skin engine's language for part-id mapping (set by the skin engine's unit).
  void (*SetSkinLanguageId)(int langId) = nullptr;
  // Handed an exception met while a language file was loaded (shown to the user).
  void (*HandleException)(const Exception& e) = nullptr;
  // Ends the program after a language resource dump; a test replaces it.
  void (*ExitProgram)(int code) = nullptr;
  // Shows the dump's result (text, title) in an information box.
  void (*ShowInformation)(const WideString& text, const WideString& title) = nullptr;
  // Walks the program's raw-data resources: visit(name, data, size) for each. False
  // when they cannot be enumerated (the program then starts normally).
  bool (*EnumRawResources)(void (*visit)(void* context, const WideString& name, const void* data,
                                         std::size_t size),
                           void* context) = nullptr;
};
TLanguageHooks& LanguageHooks();

// The "MakeLangRes" / "MakeFormRes" switches: dumps every compiled form of the program as
// XML (a starting language file, or the forms with all their properties). True with the
// written file's name when a switch asked for it and the dump was written.
bool MakeLanguageResources(WideString& fileName);
// A raw-data resource is a form when its name begins with "T" and its data with "TPF0".
bool IsFormResource(const WideString& name, const void* data, std::size_t size);

// The display name of a language identifier ("German (Germany)" for 1031); empty for an
// identifier the system does not know.
WideString LocaleNameOfLangID(int langId);

TLanguageMgr* LanguageMgr();
void FreeLanguageMgr();
int InitLanguages(const WideString& pattern);
bool SelectLanguage(std::u16string_view name);
WideString GetLanguageText(std::u16string_view key);
bool TranslateForm(TComponent* form);

// Sets a published property from its text: integers (or a "cl" colour name), strings and
// 64-bit integers; other kinds are left alone. Raises for an unknown colour name.
void SetPropertyFromText(TObject* object, std::u16string_view name, const WideString& text);
// "Font", "Lines.Strings" ...: the object a dotted path of object properties reaches.
TObject* ResolvePropertyPath(TObject* object, std::u16string_view path);
