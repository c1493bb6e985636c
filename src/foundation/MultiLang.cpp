/*
 * Loads XML language files that match a file pattern into a list of language items, selects one by
 * name, and writes its values into the published properties of forms and their components.
 * InitLanguages gets the lazily created manager, which reads each file's header and then frees its
 * document. SelectLanguage reloads the chosen file and makes it current. TranslateForm copies the
 * language font, finds the form's node, applies attributes and child elements through
 * ResolvePropertyPath and FindComponent, then broadcasts the change. LanguageHooks lets the host
 * replace broadcasting, translation queries, error display, exit and resource enumeration. A
 * command-line switch instead dumps the program's form resources to an XML file and exits.
 */
#include "foundation/MultiLang.h"

#include <cstdlib>
#include <cstring>

#include "foundation/FormStreamToXML.h"
#include "foundation/WideFileUtils.h"
#include "platform/kernel/Resources.h"
#include "platform/rtl/SysUtils.h"
#include "vcl/Classes.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/TypInfo.h"

namespace {

bool sameText(std::u16string_view a, std::u16string_view b) { return CompareText(a, b) == 0; }

// Returns the first element child whose name matches ignoring case. A null node gives null, so
// chained lookups under a missing parent also yield null.
IXMLNode childElement(TXMLNode* node, std::u16string_view name) {
  if (!node) return nullptr;
  for (IXMLNode c = node->FirstChild(); c; c = c->NextSibling())
    if (c->NodeType() == ELEMENT_NODE && sameText(c->NodeName(), name)) return c;
  return nullptr;
}

// Attribute lookups of language files ignore case.
WideString attrOf(TXMLNode* node, std::u16string_view name) {
  // With no attribute map the result is empty; when several attributes differ only in case, the
  // first one wins.
  IXMLNamedNodeMap attrs = node->Attributes();
  if (!attrs) return {};
  for (int i = 0; i < attrs->Count(); ++i) {
    IXMLNode a = attrs->Item(i);
    if (sameText(a->NodeName(), name)) return a->NodeValue();
  }
  return {};
}

BYTE charsetOf(std::u16string_view text, BYTE def) {
  // Starts from def and lets CharsetFromName overwrite it from the name.
  TFontCharset charset = def;
  CharsetFromName(text, charset);
  return charset;
}

// The process-wide manager, created by LanguageMgr and cleared by FreeLanguageMgr.
TLanguageMgr* gManager = nullptr;

// Display names of the languages the suite's language files use, by language identifier
// (primary language in the low 10 bits, sub-language above).
struct LocaleEntry {
  WORD langId;
  const char16_t* name;
};
// LocaleNameOfLangID scans this table in order; an identifier that is not listed gives an empty
// name.
constexpr LocaleEntry kLocales[] = {
    {0x0401, u"Arabic (Saudi Arabia)"},    {0x0402, u"Bulgarian (Bulgaria)"},
    {0x0403, u"Catalan (Spain)"},          {0x0404, u"Chinese (Taiwan)"},
    {0x0405, u"Czech (Czech Republic)"},   {0x0406, u"Danish (Denmark)"},
    {0x0407, u"German (Germany)"},         {0x0408, u"Greek (Greece)"},
    {0x0409, u"English (United States)"},  {0x040A, u"Spanish (Spain)"},
    {0x040B, u"Finnish (Finland)"},        {0x040C, u"French (France)"},
    {0x040D, u"Hebrew (Israel)"},          {0x040E, u"Hungarian (Hungary)"},
    {0x0410, u"Italian (Italy)"},          {0x0411, u"Japanese (Japan)"},
    {0x0412, u"Korean (Korea)"},           {0x0413, u"Dutch (Netherlands)"},
    {0x0414, u"Norwegian (Norway)"},       {0x0415, u"Polish (Poland)"},
    {0x0416, u"Portuguese (Brazil)"},      {0x0418, u"Romanian (Romania)"},
    {0x0419, u"Russian (Russia)"},         {0x041A, u"Croatian (Croatia)"},
    {0x041B, u"Slovak (Slovakia)"},        {0x041D, u"Swedish (Sweden)"},
    {0x041E, u"Thai (Thailand)"},          {0x041F, u"Turkish (Turkey)"},
    {0x0421, u"Indonesian (Indonesia)"},   {0x0422, u"Ukrainian (Ukraine)"},
    {0x0424, u"Slovenian (Slovenia)"},     {0x0425, u"Estonian (Estonia)"},
    {0x0426, u"Latvian (Latvia)"},         {0x0427, u"Lithuanian (Lithuania)"},
    {0x042A, u"Vietnamese (Vietnam)"},     {0x0804, u"Chinese (China)"},
    {0x0809, u"English (United Kingdom)"}, {0x080A, u"Spanish (Mexico)"},
    {0x0816, u"Portuguese (Portugal)"},    {0x0C04, u"Chinese (Hong Kong)"},
    {0x0C07, u"German (Austria)"},         {0x0C09, u"English (Australia)"},
    {0x0C0C, u"French (Canada)"},          {0x1009, u"English (Canada)"},
};

// std::exit runs atexit handlers, FreeLanguageMgr among them.
void defaultExit(int code) { std::exit(code); }

void defaultShowInformation(const WideString& text, const WideString& title) {
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_ICONINFORMATION);
}

// The application shows what went wrong with a language file; without one it is dropped.
void defaultHandleException(const Exception& e) {
  if (Application) Application->ShowException(e);
}

// Forms, frames and scroll boxes may translate objects themselves.
bool isScrollingContainer(TControl* control) {
  return dynamic_cast<TCustomForm*>(control) || dynamic_cast<TCustomFrame*>(control);
}

// The language id goes in wParam and the item in lParam. Every child control of a windowed control
// is visited depth-first, whatever the parent answered.
void broadcastTo(TControl* control, TLanguageItem* item) {
  const LRESULT handled =
      control->Perform(WM_LANGUAGECHANGED, static_cast<WPARAM>(item->LangID), reinterpret_cast<LPARAM>(item));
  // A non-form control that returns 0 for the language message gets a skin-change message instead.
  if (handled == 0 && !dynamic_cast<TCustomForm*>(control)) control->Perform(CM_SKINCHANGED, 0, 0);
  if (auto* parent = dynamic_cast<TWinControl*>(control))
    for (int i = 0; i < parent->ControlCount(); ++i) broadcastTo(parent->Controls(i), item);
}

void BroadcastLanguageChanged(TComponent* form, TLanguageItem* item) {
  if (auto* control = dynamic_cast<TControl*>(form)) broadcastTo(control, item);
}

// Only forms and frames are asked, but the search still descends through every windowed control.
// The first nonzero answer ends the whole search with true.
bool askContainers(TControl* control, TObject* object, TLanguageItem* item) {
  if (isScrollingContainer(control) && control->Perform(WM_TRANSLATEOBJECT, reinterpret_cast<WPARAM>(object),
                                                        reinterpret_cast<LPARAM>(item)) != 0)
    return true;
  if (auto* parent = dynamic_cast<TWinControl*>(control))
    for (int i = 0; i < parent->ControlCount(); ++i)
      if (askContainers(parent->Controls(i), object, item)) return true;
  return false;
}

bool AskTranslateObject(TComponent* form, TObject* object, TLanguageItem* item) {
  auto* control = dynamic_cast<TControl*>(form);
  // A component that is not a control cannot be asked, so it gets false.
  return control && askContainers(control, object, item);
}

using TResourceVisitor = void (*)(void* context, const WideString& name, const void* data, std::size_t size);

struct ResourceWalk {
  TResourceVisitor visit;
  void* context;
};

// Always returns TRUE so enumeration goes on; a resource that cannot be found or locked is skipped
// without a call.
BOOL visitResource(HMODULE module, const WCHAR* type, WCHAR* name, LONG_PTR param) {
  auto* walk = reinterpret_cast<ResourceWalk*>(param);
  // Forms are named after their classes; numbered resources are never forms.
  if (IS_INTRESOURCE(name)) return TRUE;
  HRSRC resource = FindResourceW(module, name, type);
  const void* data = resource ? LockResource(LoadResource(module, resource)) : nullptr;
  if (data) walk->visit(walk->context, name, data, SizeofResource(module, resource));
  return TRUE;
}

// The program's own raw-data resources.
bool enumProgramResources(TResourceVisitor visit, void* context) {
  ResourceWalk walk{visit, context};
  // A null module means the executable itself. A failed enumeration returns false, which makes
  // MakeLanguageResources fail.
  return EnumResourceNamesW(nullptr, RT_RCDATA, visitResource, reinterpret_cast<LONG_PTR>(&walk)) != FALSE;
}

}  // namespace

TLanguageHooks& LanguageHooks() {
  // Built once on first call. The returned reference is mutable, so host code may replace entries;
  // the third entry starts empty.
  static TLanguageHooks hooks{BroadcastLanguageChanged, AskTranslateObject, nullptr,
                              defaultHandleException,   defaultExit,        defaultShowInformation,
                              enumProgramResources};
  return hooks;
}

WideString LocaleNameOfLangID(int langId) {
  for (const LocaleEntry& e : kLocales)
    if (e.langId == langId) return e.name;
  // An empty result lets ReadHeader keep the file's own LocaleName.
  return {};
}

// ---- Properties from text -------------------------------------------------------------

void SetPropertyFromText(TObject* object, std::u16string_view name, const WideString& text) {
  // A null object, an unknown property or a property without type info leaves everything
  // unchanged.
  PPropInfo prop = object ? GetPropInfo(object, name) : nullptr;
  if (!prop || !prop->PropType) return;
  switch (prop->PropType->Kind) {
    case tkInteger: {
      int value = 0;
      if (!TryStrToInt(text, value)) {
        // Colours are integers too: "clRed" is a name, anything else gives 0.
        value = text.size() >= 2 && sameText(text.substr(0, 2), u"cl") ? StringToColor(text) : 0;
      }
      SetOrdProp(object, prop, value);
      break;
    }
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      SetStrProp(object, prop, text);
      break;
    case tkInt64:
      // Text that is not a number is left to StrToInt64. An exception from it reaches
      // ApplyNodeToObject, which then abandons the rest of that element.
      SetInt64Prop(object, prop, StrToInt64(text));
      break;
    default:
      break;  // enumerations, sets, floats ... are not translated
  }
}

// Every segment before the last must be a class-typed property holding a TPersistent, or the
// result is null. A last segment naming an object property returns its value, and any other known
// property gives null. An unknown last segment returns the object reached only after at least one
// step, so a bare unknown name gives null and callers fall back to FindComponent.
TObject* ResolvePropertyPath(TObject* object, std::u16string_view path) {
  TObject* current = object;
  int steps = 0;
  while (current) {
    const std::size_t dot = path.find(u'.');
    const std::u16string_view part = path.substr(0, dot);
    PPropInfo prop = GetPropInfo(current, part);
    const bool isObject = prop && prop->PropType && prop->PropType->Kind == tkClass;
    if (dot == std::u16string_view::npos) {
      if (isObject) return GetObjectProp(current, prop);
      return prop == nullptr && steps > 0 ? current : nullptr;  // "Lines.Strings" gives Lines
    }
    if (!isObject) return nullptr;
    TObject* next = GetObjectProp(current, prop);
    if (!dynamic_cast<TPersistent*>(next)) return nullptr;
    current = next;
    ++steps;
    path = path.substr(dot + 1);
  }
  return nullptr;
}

// ---- Language item --------------------------------------------------------------------

TLanguageItem::TLanguageItem(TLanguageList* list, const WideString& fileName)
    : List(list), FileName(fileName), Font(std::make_unique<TFont>()) {
  // Folder keeps a trailing backslash so HelpFile can be built as Folder + file.
  FullPath = WideExpandFileName(fileName);
  Folder = WideIncludeTrailingBackslash(WideExtractFilePath(FullPath));
}

TLanguageItem::~TLanguageItem() = default;

void TLanguageItem::FreeDocument() {
  // The cached node belongs to this document, so it is dropped with it; ReadHeader reloads the
  // file later.
  document_ = nullptr;
  clearPathCache();
}

bool TLanguageItem::ReadHeader() {
  // The path cache is cleared because a cached node may belong to a previous document.
  clearPathCache();
  // An item that already holds a document reuses it instead of parsing again.
  if (!document_) document_ = LoadXMLFromFile(FullPath);
  if (!document_) return false;
  IXMLElement root = document_->GetDocumentElement();
  // A root not named LanguageResource (any case) drops the document, and Add then rejects the
  // item.
  if (!root || !sameText(root->NodeName(), u"LanguageResource")) {
    document_ = nullptr;
    return false;
  }
  Id = attrOf(root.get(), u"Id");
  Name = attrOf(root.get(), u"name");
  LocaleName = attrOf(root.get(), u"LocaleName");
  // A missing or non-numeric LangID or CodePage becomes 0.
  LangID = StrToIntDef(attrOf(root.get(), u"LangID"), 0);
  CodePage = StrToIntDef(attrOf(root.get(), u"CodePage"), 0);
  // A listed LangID replaces the file's LocaleName; 0 or an unlisted id keeps the file's name.
  if (LangID != 0) {
    const WideString systemName = LocaleNameOfLangID(LangID);
    if (!systemName.empty()) LocaleName = systemName;
  }
  ReadDefaults(root.get());
  return true;
}

void TLanguageItem::ReadDefaults(TXMLNode* root) {
  // Without a Default element both lookups below yield null, leaving Font unchanged and HelpFile
  // empty.
  IXMLNode defaults = childElement(root, u"Default");
  if (IXMLNode font = childElement(defaults.get(), u"Font")) ReadFont(font.get());
  IXMLNode help = childElement(defaults.get(), u"Help");
  const WideString file = help ? attrOf(help.get(), u"file") : WideString();
  HelpFile = file.empty() ? WideString() : Folder + file;
}

void TLanguageItem::ReadFont(TXMLNode* node) {
  Font->SetCharset(charsetOf(attrOf(node, u"Charset"), Font->GetCharset()));
  const WideString name = attrOf(node, u"Name");
  if (!name.empty()) Font->SetName(name);
  int size = 0;
  if (TryStrToInt(attrOf(node, u"Size"), size)) Font->SetSize(size);
  const WideString color = attrOf(node, u"Color");
  if (!color.empty()) Font->SetColor(StringToColor(color));
  // Style words are found as substrings of the lower-cased text, so "Bold, Italic" gives bold plus
  // italic. The style set is always replaced, so a missing Style attribute clears every style.
  const WideString style = LowerCase(attrOf(node, u"Style"));
  TFontStyles styles;
  if (style.find(u"bold") != WideString::npos) styles.Include(fsBold);
  if (style.find(u"italic") != WideString::npos) styles.Include(fsItalic);
  if (style.find(u"underline") != WideString::npos) styles.Include(fsUnderline);
  if (style.find(u"strikeout") != WideString::npos) styles.Include(fsStrikeOut);
  Font->SetStyle(styles);
}

// Reads the text of Strings/<key>, with the key matched ignoring case. Without a loaded document,
// for example after FreeDocument, def is returned.
WideString TLanguageItem::GetString(std::u16string_view key, const WideString& def) const {
  if (!document_) return def;
  IXMLElement root = document_->GetDocumentElement();
  IXMLNode strings = childElement(root.get(), u"Strings");
  IXMLNode text = childElement(strings.get(), key);
  return text ? text->Text() : def;
}

WideString TLanguageItem::NodeNameOf(TXMLNode* node) const {
  // With NameMode on, a child's name attribute takes precedence over its element name.
  if (NameMode) {
    WideString name = attrOf(node, u"name");
    if (!name.empty()) return name;
  }
  return node->NodeName();
}

// Tries an element named after the form's Name first, then one named after its class whose name
// attribute equals the form's Name exactly. Example: form MainForm of class TMainForm matches
// <MainForm> or <TMainForm name="MainForm">. Only the second kind of match turns NameMode on.
IXMLNode TLanguageItem::FindFormNode(TComponent* form) {
  const std::string_view cls = form->ClassName();
  // Each byte of the class name becomes one UTF-16 unit.
  const WideString className(cls.begin(), cls.end());
  const WideString byNamePath = u"/LanguageResource/Forms/" + form->Name();
  if (IXMLNode byName =
          SelectCachedNode(byNamePath, [&](TXMLNode* forms) { return childElement(forms, form->Name()); }))
    return byName;
  const WideString byClassPath =
      u"/LanguageResource/Forms/" + className + u"[@name=\"" + form->Name() + u"\"]";
  IXMLNode byClass = SelectCachedNode(byClassPath, [&](TXMLNode* forms) -> IXMLNode {
    for (IXMLNode c = forms->FirstChild(); c; c = c->NextSibling())
      if (c->NodeType() == ELEMENT_NODE && sameText(c->NodeName(), className) &&
          attrOf(c.get(), u"name") == form->Name())
        return c;
    return nullptr;
  });
  if (byClass) NameMode = true;
  return byClass;
}

// A single-entry cache keyed by path. A null result is cached too, so repeated lookups of a
// missing form do not rescan; the two lookups in FindFormNode use different paths, so each
// replaces the other's entry.
IXMLNode TLanguageItem::SelectCachedNode(const WideString& path,
                                         const std::function<IXMLNode(TXMLNode*)>& select) {
  if (!document_) return nullptr;
  // Forms of one kind are translated one after another: the same path asks the same node.
  if (path == cachedPath_) return cachedNode_;
  IXMLNode forms = childElement(document_->GetDocumentElement().get(), u"Forms");
  cachedPath_ = path;
  cachedNode_ = forms ? select(forms.get()) : nullptr;
  return cachedNode_;
}

void TLanguageItem::ApplyNodeToObject(TComponent* form, TObject* object, TXMLNode* element,
                                      bool withChildren) {
  LanguageHooks();
  // The asking_ counter skips the hook while a hook call is already running, so a handler that
  // itself applies nodes does not ask again. A handled object gets no further changes.
  if (auto ask = LanguageHooks().AskTranslate; ask && asking_.load() == 0) {
    asking_.fetch_add(1);
    const bool handled = ask(form, object, this);
    asking_.fetch_sub(1);
    if (handled) return;
  }
  try {
    IXMLNamedNodeMap attrs = element->Attributes();
    for (int i = 0; attrs && i < attrs->Count(); ++i) {
      IXMLNode a = attrs->Item(i);
      // The Name attribute identifies the element and is never written as a property.
      if (!sameText(a->NodeName(), u"Name")) SetPropertyFromText(object, a->NodeName(), a->NodeValue());
    }
  } catch (const Exception&) {
    return;  // a value that cannot be set ends this object's element
  }
  // For the form's own node TranslateForm passes false and matches the children itself through
  // FindComponent only.
  if (!withChildren) return;
  for (IXMLNode c = element->FirstChild(); c; c = c->NextSibling()) {
    if (c->NodeType() != ELEMENT_NODE) continue;
    // Resolution order: a property path on the object, then a component of the form, then a
    // component owned by the object. Children that resolve to nothing are skipped.
    const WideString name = NodeNameOf(c.get());
    TObject* target = nullptr;
    try {
      target = ResolvePropertyPath(object, name);
    } catch (const Exception&) {
      target = nullptr;
    }
    if (!target) target = form->FindComponent(name);
    if (!target)
      if (auto* component = dynamic_cast<TComponent*>(object)) target = component->FindComponent(name);
    if (!target) continue;
    if (auto* collection = dynamic_cast<TCollection*>(target)) {
      // Items take the child nodes by position, as far as both reach.
      int index = 0;
      for (IXMLNode item = c->FirstChild(); item && index < collection->Count();
           item = item->NextSibling(), ++index)
        ApplyNodeToObject(form, collection->Items(index), item.get(), true);
    } else if (auto* strings = dynamic_cast<TStrings*>(target)) {
      // The element's whole text replaces the list's contents.
      strings->SetText(c->Text());
    } else {
      ApplyNodeToObject(form, target, c.get(), true);
    }
  }
}

void TLanguageItem::TranslateForm(TComponent* form) {
  // Only charset, name and size are copied to the form's font; colour and style stay as they are.
  if (PPropInfo fontProp = GetPropInfo(form, u"Font")) {
    if (auto* font = dynamic_cast<TFont*>(GetObjectProp(form, fontProp))) {
      font->SetCharset(Font->GetCharset());
      font->SetName(Font->GetName());
      font->SetSize(Font->GetSize());
    }
  }
  if (IXMLNode node = FindFormNode(form)) {
    ApplyNodeToObject(form, form, node.get(), false);
    for (IXMLNode c = node->FirstChild(); c; c = c->NextSibling()) {
      if (c->NodeType() != ELEMENT_NODE) continue;
      if (TComponent* component = form->FindComponent(NodeNameOf(c.get())))
        ApplyNodeToObject(form, component, c.get(), true);
    }
  }
  // Broadcasting runs after translation and is guarded against re-entry in the same way as asking.
  if (auto broadcast = LanguageHooks().Broadcast; broadcast && broadcasting_.load() == 0) {
    broadcasting_.fetch_add(1);
    broadcast(form, this);
    broadcasting_.fetch_sub(1);
  }
}

// ---- List and manager -----------------------------------------------------------------

TLanguageItem* TLanguageList::Add(const WideString& fileName) {
  // An item whose header fails or that is not valid is destroyed and null is returned. A kept item
  // still holds its parsed document.
  auto item = std::make_unique<TLanguageItem>(this, fileName);
  if (!item->ReadHeader() || !item->IsValid()) return nullptr;
  items_.push_back(std::move(item));
  return items_.back().get();
}

TLanguageItem* TLanguageList::Items(int index) const {
  return index >= 0 && index < Count() ? items_[index].get() : nullptr;
}

int TLanguageList::IndexOfName(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (sameText(items_[i]->Name, name)) return i;
  return -1;
}

TLanguageMgr::TLanguageMgr() : list_(std::make_unique<TLanguageList>()) {}
TLanguageMgr::~TLanguageMgr() = default;

int TLanguageMgr::LoadLanguages(const WideString& pattern) {
  // The selection is cleared even for an empty pattern, which keeps the old list.
  CurrentItem = nullptr;
  CurrentIndex = -1;
  if (pattern.empty()) return 0;
  list_->Clear();
  const WideString folder = WideIncludeTrailingBackslash(WideExtractFilePath(pattern));
  TSearchRecW rec;
  if (WideFindFirst(pattern, 0, rec) == 0) {
    do {
      // Directories are skipped. An exception from one file goes to the HandleException hook, and
      // the scan continues.
      if (rec.Attr & faDirectory) continue;
      try {
        list_->Add(folder + rec.Name);
      } catch (const Exception& e) {
        if (auto handler = LanguageHooks().HandleException) handler(e);
      }
    } while (WideFindNext(rec) == 0);
    WideFindClose(rec);
  }
  // Only header fields stay in memory; SelectLanguage reloads the chosen document.
  for (int i = 0; i < list_->Count(); ++i) list_->Items(i)->FreeDocument();
  return list_->Count();
}

bool TLanguageMgr::SelectLanguage(std::u16string_view name) {
  const int index = list_->IndexOfName(name);
  // An unknown name keeps the current selection, index included.
  if (index < 0) return false;
  CurrentIndex = index;
  TLanguageItem* item = list_->Items(index);
  // The item becomes current even when reloading fails, and GetString then returns defaults. The
  // skin hook gets the id either way.
  const bool ok = item->ReadHeader();
  CurrentItem = item;
  if (auto setId = LanguageHooks().SetSkinLanguageId) setId(item->LangID);
  return ok;
}

WideString TLanguageMgr::GetString(std::u16string_view key, const WideString& def) const {
  return CurrentItem ? CurrentItem->GetString(key, def) : def;
}

bool TLanguageMgr::TranslateForm(TComponent* form) {
  // False only when no language is selected or form is null.
  if (!CurrentItem || !form) return false;
  CurrentItem->TranslateForm(form);
  return true;
}

// ---- Process-wide functions -----------------------------------------------------------

TLanguageMgr* LanguageMgr() {
  // Acquired on first use. The static flag registers the atexit handler once per process, even
  // when the manager is freed and acquired again.
  if (!gManager) {
    gManager = TSingleton::Acquire<TLanguageMgr>();
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(FreeLanguageMgr);
    }
  }
  return gManager;
}

void FreeLanguageMgr() {
  // The global is cleared before Release, so a later LanguageMgr call acquires a new manager.
  TLanguageMgr* manager = gManager;
  gManager = nullptr;
  if (manager) manager->Release();
}

bool IsFormResource(const WideString& name, const void* data, std::size_t size) {
  // Needs a name starting with an upper-case 'T' and data that begins with the bytes "TPF0".
  return !name.empty() && name[0] == u'T' && size >= 4 && std::memcmp(data, "TPF0", 4) == 0;
}

namespace {

// The switch and its file name: "-MakeFormRes:out.xml" or "/makelangres".
bool findSwitch(std::u16string_view name, WideString& fileName) {
  // Arguments are scanned from 1, and the first matching one wins. The switch is matched as a
  // prefix ignoring case, and one leading colon is dropped: "/makelangres:out.dat" gives
  // "out.dat", while a bare "-MakeLangRes" gives an empty name.
  for (int i = 1; i <= WideParamCount(); ++i) {
    const WideString arg = WideParamStr(i);
    if (arg.size() <= name.size() || (arg[0] != u'-' && arg[0] != u'/')) continue;
    if (!sameText(std::u16string_view(arg).substr(1, name.size()), name)) continue;
    fileName = arg.substr(1 + name.size());
    if (!fileName.empty() && fileName[0] == u':') fileName.erase(0, 1);
    return true;
  }
  return false;
}

struct DumpContext {
  IXMLDocument document;
  TFormXMLMode mode;
};

void AddFormResource(void* context, const WideString& name, const void* data, std::size_t size) {
  if (!IsFormResource(name, data, size)) return;
  auto* dump = static_cast<DumpContext*>(context);
  // The resource is copied into a memory stream because the converter reads a stream. An existing
  // Forms child with the same name, compared ignoring case, is removed first, so each resource
  // name appears once.
  try {
    IXMLElement root = dump->document->GetDocumentElement();
    IXMLNode forms = childElement(root.get(), u"Forms");
    if (!forms) forms = root->AppendChild(dump->document->CreateElement(u"Forms"));
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<std::int64_t>(size));
    stream.SetPosition(0);
    IXMLDocument converted = FormResourceToXML(&stream, dump->mode);
    IXMLElement form = converted ? converted->GetDocumentElement() : IXMLElement();
    if (!form) return;
    for (IXMLNode c = forms->FirstChild(); c;) {
      IXMLNode next = c->NextSibling();
      if (sameText(c->NodeName(), name)) forms->RemoveChild(c);
      c = next;
    }
    forms->AppendChild(form->CloneNode(dump->document.get(), true));
  } catch (const Exception&) {
    // One broken form does not stop the others.
  }
}

}  // namespace

bool MakeLanguageResources(WideString& fileName) {
  DumpContext dump;
  // MakeLangRes is checked first, so with both switches given the language mode wins.
  if (findSwitch(u"MakeLangRes", fileName)) {
    dump.mode = fxmLanguage;
    if (fileName.empty()) fileName = u"MakeNewLang.dat";
  } else if (findSwitch(u"MakeFormRes", fileName)) {
    dump.mode = fxmForm;
    if (fileName.empty()) fileName = u"MakeForms.xml";
  } else {
    return false;
  }
  auto enumerate = LanguageHooks().EnumRawResources;
  // Fails with no switch, with no enumeration hook or when enumeration fails; otherwise the result
  // is the save result.
  if (!enumerate) return false;
  dump.document = TXMLDocument::CreateWithRoot(u"LanguageResource");
  if (!enumerate(AddFormResource, &dump)) return false;
  return SaveXMLToFile(dump.document, fileName);
}

int InitLanguages(const WideString& pattern) {
  const int count = LanguageMgr()->LoadLanguages(pattern);
  WideString fileName;
  if (MakeLanguageResources(fileName)) {
    if (auto show = LanguageHooks().ShowInformation)
      show(u"Make language resource file successfully complete.\r\n" + fileName, u"Information");
    // The default hook ends the process here. A replaced hook that returns lets the language count
    // be returned.
    if (auto quit = LanguageHooks().ExitProgram) quit(0);
  }
  return count;
}

// These wrappers create the manager on demand.
bool SelectLanguage(std::u16string_view name) { return LanguageMgr()->SelectLanguage(name); }

WideString GetLanguageText(std::u16string_view key) { return LanguageMgr()->GetString(key, {}); }

bool TranslateForm(TComponent* form) { return LanguageMgr()->TranslateForm(form); }
