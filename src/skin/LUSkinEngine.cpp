/*
 * Implements the skin engine and its file reader. A name is looked up first in a one-entry cache,
 * then by binary search in an index sorted case-blind. On a miss, GetItem loads a skin file of
 * that name; the file's Item elements are indexed unless their name is already taken. The reader
 * turns names into paths under the current skin folder and loads XML and images, and changing the
 * folder reloads the engine. ReloadEx moves the old files and images aside, loads anew, notifies
 * the subscribers in two phases, and only then lets the old skin go.
 */
#include "skin/LUSkinEngine.h"

#include <algorithm>

#include "foundation/MultiLang.h"
#include "foundation/WideFileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "vcl/Controls.h"

namespace {

bool isDelim(char16_t c) { return c == u'\\' || c == u'/' || c == u':'; }

// The text up to and including the last delimiter; empty for a plain name.
WideString folderPart(const WideString& name) {
  // Scans from the end. "a/b\c.xml" gives "a/b\", and "C:x" gives "C:".
  for (std::size_t i = name.size(); i > 0; --i)
    if (isDelim(name[i - 1])) return name.substr(0, i);
  return {};
}

bool hasFolderPart(const WideString& name) { return !folderPart(name).empty(); }

bool hasExtension(const WideString& name) {
  const std::size_t dot = name.find_last_of(u'.');
  if (dot == WideString::npos) return false;
  // A dot before the last delimiter belongs to a folder, not to an extension, so "my.skin/btn" has
  // none.
  for (std::size_t i = dot; i < name.size(); ++i)
    if (isDelim(name[i])) return false;
  return true;
}

WideString withTrailingDelim(const WideString& folder) {
  // An empty folder stays empty, so a name joined to it stays relative.
  if (folder.empty() || isDelim(folder.back())) return folder;
  return folder + u"/";
}

}  // namespace

// ---- Skin file ------------------------------------------------------------------------

TSkinFile::TSkinFile(TLUSkinEngine* engine) : Engine(engine) { Graphic.Engine = engine; }

TSkinFile::~TSkinFile() { ClearItems(); }

void TSkinFile::ClearItems() {
  // The index is skipped while the engine is destroyed. It is also skipped for a file whose Engine
  // ReloadEx has nulled, so old files never touch the new index.
  if (Engine && !Engine->IsDestroying())
    for (const auto& item : Items) Engine->UnindexItem(item.get());
  Items.clear();
}

bool TSkinFile::LoadFromFile(const WideString& name) {
  // Without a reader nothing loads and false is returned.
  IXMLDocument doc = Engine->Reader() ? Engine->Reader()->LoadXML(name) : IXMLDocument();
  if (!doc) return false;
  // Old items are dropped only once a document has been read, so a file that cannot be read keeps
  // its items.
  ClearItems();
  FileName = name;
  Folder = folderPart(name);
  Graphic.Folder = Folder;
  IXMLElement root = doc->GetDocumentElement();
  if (!root) return false;
  bool found = false;
  for (IXMLNode child = root->FirstChild(); child; child = child->NextSibling()) {
    if (child->NodeType() != ELEMENT_NODE) continue;
    if (CompareText(child->NodeName(), u"Item") == 0)
      ReadItem(child.get(), found);
    else if (CompareText(child->NodeName(), u"Graphic") == 0)
      Graphic.LoadFromXML(child.get());
  }
  // True once any Item element was seen, even if every name in it was already taken; LoadSkinFile
  // keeps the file in that case.
  return found;
}

void TSkinFile::ReadItem(TXMLNode* node, bool& found) {
  found = true;
  WideString name = node->GetAttribute(u"name");
  // An unnamed item takes the name LoadFromFile was given.
  if (name.empty()) name = FileName;
  // The first file loaded wins, and within a file the first element of a name.
  if (Engine->FindItem(name)) return;
  auto item = std::make_unique<TSkinItem>(Engine, this, name);
  item->LoadFromXML(node);
  Items.push_back(std::move(item));
  // Indexed only after the file owns it, so the index points at the stored item.
  Engine->IndexItem(Items.back().get());
}

// ---- File reader ----------------------------------------------------------------------

TLUFileSkinReader::TLUFileSkinReader(TLUSkinEngine* engine) : TLUSkinReader(engine) {
  RootFolderName = u"Skin";
  FileExt = u"xml";
}

WideString TLUFileSkinReader::SkinRoot() const {
  if (!RootOverride.empty()) return RootOverride;
  return AppFolderItemPath(RootFolderName, {}).first;
}

int TLUFileSkinReader::EnumSkins(const std::function<bool(const WideString&)>& callback) {
  int count = 0;
  TSearchRecW rec;
  // A failing first search means nothing is enumerated and no search is closed.
  if (WideFindFirst(withTrailingDelim(SkinRoot()) + u"*.*", faDirectory, rec) != 0) return 0;
  do {
    if ((rec.Attr & faDirectory) == 0 || rec.Name == u"." || rec.Name == u"..") continue;
    // A false from the callback stops before counting, so the result counts only the names that
    // were accepted.
    if (!callback(rec.Name)) break;
    ++count;
  } while (WideFindNext(rec) == 0);
  WideFindClose(rec);
  return count;
}

bool TLUFileSkinReader::SetSkin(const WideString& name) {
  // A name with a slash or backslash is taken as a folder path; anything else is a skin under the
  // root. For example, "Blue" under "C:\App\Skin" becomes "C:\App\Skin/Blue".
  const bool isPath = name.find_first_of(u"\\/") != WideString::npos;
  const WideString folder = isPath ? name : withTrailingDelim(SkinRoot()) + name;
  SkinName = name;
  const bool exists = WideDirectoryExists(folder);
  // The folder is set even when it does not exist, so the engine reloads and finds no files; the
  // result only informs the caller.
  SetSkinFolder(folder);
  return exists;
}

void TLUFileSkinReader::SetSkinFolder(const WideString& folder) {
  // Setting the same folder again does not reload.
  if (folder == SkinFolder) return;
  SkinFolder = folder;
  Engine->Reload();
}

IXMLDocument TLUFileSkinReader::LoadXML(const WideString& fileName) {
  WideString path =
      hasFolderPart(fileName) || SkinFolder.empty() ? fileName : withTrailingDelim(SkinFolder) + fileName;
  // The extension test looks at the given name, not at the joined path. With FileExt "xml",
  // "Controls" becomes "<folder>/Controls.xml".
  if (!hasExtension(fileName)) path += u"." + FileExt;
  IXMLDocument doc = LoadXMLFromFile(path);
  // A name the folder rule did not find is tried as given, relative to the current folder.
  if (!doc && path != fileName) doc = LoadXMLFromFile(fileName);
  return doc;
}

TGraphic* TLUFileSkinReader::LoadGraphic(const WideString& fileName, const WideString& type, int kind,
                                         const WideString& folder) {
  if (fileName.empty()) return nullptr;
  WideString path;
  // A relative name that starts with a dot, such as "./pic.png", is joined to a folder like a
  // plain name.
  if (hasFolderPart(fileName) && fileName[0] != u'.')
    path = fileName;  // a full path in the skin is honoured: images are data, never run
  else if (!folder.empty())
    path = withTrailingDelim(folder) + fileName;
  else if (!SkinFolder.empty())
    path = withTrailingDelim(SkinFolder) + fileName;
  else
    path = fileName;
  // The type comes from the name when none is given, and a leading dot is dropped; for "pic.PNG"
  // that is "PNG".
  WideString t = type.empty() ? WideExtractFileExt(fileName) : type;
  if (!t.empty() && t[0] == u'.') t.erase(0, 1);
  try {
    // Every kind other than a bitmap goes through LoadGPGraphicFile, whatever the extension.
    if (kind != kKindBitmap) return LoadGPGraphicFile(path);
    // For the bitmap kind, bmp files and untyped names load directly; other formats are converted
    // into a bitmap.
    if (t.empty() || CompareText(t, u"bmp") == 0) return LoadBitmapFile(path);
    return LoadImageFileAsBitmap(path);
  } catch (const Exception&) {
    // A missing or broken image draws nothing.
    return nullptr;
  }
}

// ---- Engine ---------------------------------------------------------------------------

TLUSkinEngine::TLUSkinEngine() : reader_(std::make_unique<TLUFileSkinReader>(this)) {}

TLUSkinEngine::~TLUSkinEngine() {
  // Set first, so that the files' ClearItems skips unindexing while everything is torn down.
  destroying_ = true;
  files_.clear();
  subscribers_.clear();
  items_.clear();
  reader_.reset();
  sharedImages_.clear();
}

std::size_t TLUSkinEngine::itemIndex(std::u16string_view name, bool& found) const {
  // Lower bound under case-blind order. found is set only for a case-blind equal name; otherwise
  // the position is where a new name belongs.
  auto it = std::lower_bound(items_.begin(), items_.end(), name, [](const auto& e, std::u16string_view n) {
    return CompareText(e.first, n) < 0;
  });
  found = it != items_.end() && CompareText(it->first, name) == 0;
  return static_cast<std::size_t>(it - items_.begin());
}

std::size_t TLUSkinEngine::sharedImageIndex(std::u16string_view name, bool& found) const {
  auto it =
      std::lower_bound(sharedImages_.begin(), sharedImages_.end(), name,
                       [](const auto& e, std::u16string_view n) { return CompareText(e->FileName, n) < 0; });
  found = it != sharedImages_.end() && CompareText((*it)->FileName, name) == 0;
  return static_cast<std::size_t>(it - sharedImages_.begin());
}

void TLUSkinEngine::IndexItem(TSkinItem* item) {
  bool found;
  // A name already in the index keeps its first item, and a later item of that name is not
  // indexed.
  const std::size_t at = itemIndex(item->Name, found);
  if (!found) items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), {item->Name, item});
}

void TLUSkinEngine::UnindexItem(TSkinItem* item) {
  // The search goes by pointer, so an item that was never indexed leaves the index unchanged.
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& e) { return e.second == item; });
  if (it != items_.end()) items_.erase(it);
  // The cache must not point at an item that has left the index.
  if (lastItem_ == item) {
    lastItem_ = nullptr;
    lastName_.clear();
  }
}

TSkinItem* TLUSkinEngine::FindItem(const WideString& name) {
  // An empty name looks up "Default".
  const WideString key = name.empty() ? WideString(u"Default") : name;
  // The cache compares exactly. A name in other letter case goes to the search and replaces the
  // cache.
  if (lastItem_ && key == lastName_) return lastItem_;
  bool found;
  const std::size_t at = itemIndex(key, found);
  if (!found) return nullptr;
  lastName_ = key;
  lastItem_ = items_[at].second;
  return lastItem_;
}

TSkinItem* TLUSkinEngine::GetItem(const WideString& name) {
  // Unlike FindItem, an empty name finds nothing here and loads nothing.
  if (name.empty()) return nullptr;
  if (TSkinItem* item = FindItem(name)) return item;
  // A skin may keep an item in a file named after it.
  if (LoadSkinFile(name)) return FindItem(name);
  return nullptr;
}

TSkinItemPart* TLUSkinEngine::GetPart(const WideString& itemName, int partId) {
  TSkinItem* item = GetItem(itemName);
  return item ? item->GetPart(partId) : nullptr;
}

bool TLUSkinEngine::LoadSkinFile(const WideString& name) {
  auto file = std::make_unique<TSkinFile>(this);
  try {
    if (!file->LoadFromFile(name)) return false;  // the file's items leave the index with it
  } catch (const Exception&) {
    return false;
  }
  files_.push_back(std::move(file));
  return true;
}

void TLUSkinEngine::LoadSkinFiles() {
  // Iterates a copy, so a change to FileNames during loading does not affect this loop.
  for (const WideString& name : std::vector<WideString>(FileNames)) LoadSkinFile(name);
}

void TLUSkinEngine::SetSkin(const WideString& name) { reader_->SetSkin(name); }

bool TLUSkinEngine::AddSkinChangeHandler(TSkinChangeHandler handler, void* data) {
  const std::pair<TSkinChangeHandler, void*> entry{handler, data};
  // A pair already present is not added twice, so a single remove undoes it; the result is always
  // true.
  if (std::find(subscribers_.begin(), subscribers_.end(), entry) != subscribers_.end()) return true;
  subscribers_.push_back(entry);
  return true;
}

bool TLUSkinEngine::RemoveSkinChangeHandler(TSkinChangeHandler handler, void* data) {
  // Only the exact pair of handler and data is removed.
  auto it = std::find(subscribers_.begin(), subscribers_.end(), std::make_pair(handler, data));
  if (it == subscribers_.end()) return false;
  subscribers_.erase(it);
  return true;
}

void TLUSkinEngine::Reload() { ReloadEx(0, 0, true, nullptr, nullptr); }

void TLUSkinEngine::ReloadEx(int a, int b, bool reloadFiles,
                             const std::function<void(void*, TLUSkinEngine*, int, int)>& callback,
                             void* data) {
  // The old skin stays alive until every subscriber has handled both phases, so a control
  // still holding an old part can draw it meanwhile.
  auto oldFiles = std::move(files_);
  auto oldImages = std::move(sharedImages_);
  files_.clear();
  sharedImages_.clear();
  // The index and the cache are cleared together with the files, so lookups during the reload see
  // only new items.
  items_.clear();
  lastItem_ = nullptr;
  lastName_.clear();
  // The old files must not touch the new index when they go.
  for (auto& f : oldFiles) f->Engine = nullptr;
  // Without reloadFiles, the index stays empty until GetItem loads files on demand.
  if (reloadFiles) LoadSkinFiles();
  if (callback) callback(data, this, a, b);
  if (OnSkinLoaded) OnSkinLoaded(this);
  if (OnAfterLoad) OnAfterLoad(this);
  // Every subscriber gets phase 0 before any subscriber gets phase 1.
  for (BYTE phase = 0; phase < 2; ++phase) {
    const auto subscribers = subscribers_;  // a handler may unsubscribe
    for (const auto& [handler, handlerData] : subscribers) handler(handlerData, this, phase);
  }
}

TGraphic* TLUSkinEngine::FindSharedImage(const WideString& name) const {
  bool found;
  const std::size_t at = sharedImageIndex(name, found);
  return found ? sharedImages_[at]->Graphic.get() : nullptr;
}

TGraphic* TLUSkinEngine::AddSharedImage(const WideString& name, TGraphic* graphic, int kind) {
  bool found;
  const std::size_t at = sharedImageIndex(name, found);
  if (found) {
    // Duplicates are ignored; the list still owns what it was handed.
    delete graphic;
    return sharedImages_[at]->Graphic.get();
  }
  auto image = std::make_unique<TSkinImage>();
  image->Kind = kind;
  image->FileName = name;
  image->Graphic.reset(graphic);
  sharedImages_.insert(sharedImages_.begin() + static_cast<std::ptrdiff_t>(at), std::move(image));
  // The returned graphic is now owned by the list.
  return graphic;
}

void TLUSkinEngine::DeleteSharedImage(const WideString& name) {
  bool found;
  const std::size_t at = sharedImageIndex(name, found);
  // Erasing the entry destroys its graphic.
  if (found) sharedImages_.erase(sharedImages_.begin() + static_cast<std::ptrdiff_t>(at));
}

TLUSkinEngine* SkinEngine() {
  // Function-local static: built on the first call and destroyed at process exit.
  static TLUSkinEngine engine;
  return &engine;
}

void NotifySkinChanged(TControl* control) {
  if (!control) return;
  // The control itself is notified first, then each child in order, recursing depth first.
  control->Perform(CM_SKINCHANGED, 0, 0);
  if (auto* parent = dynamic_cast<TWinControl*>(control))
    for (int i = 0; i < parent->ControlCount(); ++i) NotifySkinChanged(parent->Controls(i));
}

namespace {
// Selecting a language sets the skin's part-id language.
const bool kLanguageHook = [] {
  // Installed during static initialisation. The engine itself is created only when the hook first
  // sets a language.
  LanguageHooks().SetSkinLanguageId = [](int langId) { SkinEngine()->LanguageId = langId; };
  return true;
}();
}  // namespace
