// The skin engine: finds skin items by name for every window and control, loads skin
// files on demand (the first file that declares a name wins), shares each image file
// between every part that names it, and reloads everything when the skin changes while
// keeping the old items alive until every subscriber has handled the change.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "skin/LUSkinItems.h"

class TSkinFile {
 public:
  explicit TSkinFile(TLUSkinEngine* engine);
  ~TSkinFile();

  TLUSkinEngine* Engine;
  std::vector<std::unique_ptr<TSkinItem>> Items;
  WideString FileName;
  WideString Folder;
  TSkinImageRef Graphic;

  bool LoadFromFile(const WideString& name);
  void ClearItems();

 private:
  void ReadItem(TXMLNode* node, bool& found);
};

// Where skins come from.
class TLUSkinReader {
 public:
  explicit TLUSkinReader(TLUSkinEngine* engine) : Engine(engine) {}
  virtual ~TLUSkinReader() = default;
  // callback(name) returns whether to go on; the result counts the calls that did.
  virtual int EnumSkins(const std::function<bool(const WideString&)>& callback) = 0;
  virtual bool SetSkin(const WideString& name) = 0;
  virtual IXMLDocument LoadXML(const WideString& fileName) = 0;
  virtual TGraphic* LoadGraphic(const WideString& fileName, const WideString& type, int kind,
                                const WideString& folder) = 0;

  TLUSkinEngine* Engine;
  WideString RootFolderName;
  WideString SkinName;
  WideString SkinFolder;
  WideString FileExt;
};

// Skins as folders inside the folder "Skin" of the program folder.
class TLUFileSkinReader : public TLUSkinReader {
 public:
  explicit TLUFileSkinReader(TLUSkinEngine* engine);
  int EnumSkins(const std::function<bool(const WideString&)>& callback) override;
  bool SetSkin(const WideString& name) override;
  IXMLDocument LoadXML(const WideString& fileName) override;
  TGraphic* LoadGraphic(const WideString& fileName, const WideString& type, int kind,
                        const WideString& folder) override;
  void SetSkinFolder(const WideString& folder);
  // The folder "Skin" beside the program; a test points it elsewhere.
  WideString SkinRoot() const;
  WideString RootOverride;
};

// A subscriber: phase 0 after the new skin is loaded, then phase 1 to everyone again.
using TSkinChangeHandler = void (*)(void* data, TLUSkinEngine* sender, BYTE phase);

class TLUSkinEngine {
 public:
  TLUSkinEngine();
  ~TLUSkinEngine();
  TLUSkinEngine(const TLUSkinEngine&) = delete;
  TLUSkinEngine& operator=(const TLUSkinEngine&) = delete;

  WideString Name = u"SkinEngine";
  int LanguageId = 0;
  std::vector<WideString> FileNames{u"Controls"};
  std::function<void(TLUSkinEngine*)> OnSkinLoaded;
  std::function<void(TLUSkinEngine*)> OnAfterLoad;

  TLUSkinReader* Reader() const { return reader_.get(); }
  void SetSkin(const WideString& name);
  bool LoadSkinFile(const WideString& name);
  void LoadSkinFiles();
  TSkinItem* FindItem(const WideString& name);
  TSkinItem* GetItem(const WideString& name);
  TSkinItemPart* GetPart(const WideString& itemName, int partId);
  bool AddSkinChangeHandler(TSkinChangeHandler handler, void* data);
  bool RemoveSkinChangeHandler(TSkinChangeHandler handler, void* data);
  void Reload();
  void ReloadEx(int a, int b, bool reloadFiles,
                const std::function<void(void*, TLUSkinEngine*, int, int)>& callback, void* data);
  int FileCount() const { return static_cast<int>(files_.size()); }
  bool IsDestroying() const { return destroying_; }

  // Shared images by file name (case-blind).
  TGraphic* FindSharedImage(const WideString& name) const;
  // Takes ownership; returns the graphic now stored under the name.
  TGraphic* AddSharedImage(const WideString& name, TGraphic* graphic, int kind = 0);
  void DeleteSharedImage(const WideString& name);
  int SharedImageCount() const { return static_cast<int>(sharedImages_.size()); }

  // Item index maintenance, called by the skin files.
  void IndexItem(TSkinItem* item);
  void UnindexItem(TSkinItem* item);

 private:
  struct TSkinImage {
    int Kind = 0;
    WideString FileName;
    std::unique_ptr<TGraphic> Graphic;
  };
  std::vector<std::unique_ptr<TSkinFile>> files_;
  std::vector<std::unique_ptr<TSkinImage>> sharedImages_;  // sorted case-blind by name
  std::vector<std::pair<WideString, TSkinItem*>> items_;   // sorted case-blind by name
  std::vector<std::pair<TSkinChangeHandler, void*>> subscribers_;
  WideString lastName_;
  TSkinItem* lastItem_ = nullptr;
  std::unique_ptr<TLUSkinReader> reader_;
  bool destroying_ = false;

  std::size_t sharedImageIndex(std::u16string_view name, bool& found) const;
  std::size_t itemIndex(std::u16string_view name, bool& found) const;
};

// The one engine all windows and controls use; created on first use.
TLUSkinEngine* SkinEngine();

// Performs CM_SKINCHANGED on the control and, depth first, on every control below it.
void NotifySkinChanged(TControl* control);
