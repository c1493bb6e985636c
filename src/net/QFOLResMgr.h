// The client of the online resource catalogue: types, their categories and the items of
// each category, asked for asynchronously on the HTTP pool and merged with the catalogue
// shipped with the program; items' files are downloaded into the per-user cache on one
// background thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/LUXMLDOM.h"
#include "net/HttpGet.h"

class TResMgr;
class TResType;
class TResCategory;
class TResItem;

// An owning list with lookup by id; TResTypes, TResCategorys and TResItems.
template <typename T>
class TResList : public TObject {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  T* operator[](int Index) const { return items_[static_cast<size_t>(Index)].get(); }
  T* FindById(int Id) const {
    for (const auto& i : items_)
      if (i->Id == Id) return i.get();
    return nullptr;
  }
  template <typename... A>
  T* Add(A&&... Args) {
    items_.push_back(std::make_unique<T>(std::forward<A>(Args)...));
    return items_.back().get();
  }
  void Clear() { items_.clear(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

using TResTypes = TResList<TResType>;
using TResCategorys = TResList<TResCategory>;
using TResItems = TResList<TResItem>;

// Parts of an item (wanted-part bits and the Part argument of the download events).
constexpr int kResPartPreviewBit = 1, kResPartAttachmentBit = 2, kResPartSourceBit = 4;
constexpr int kResPartPreview = 0, kResPartAttachment = 1, kResPartSource = 2;

class TResItem : public TObject {
 public:
  explicit TResItem(TResCategory* Category) : Category(Category) {}
  ~TResItem() override;

  // False when the element's id is not an integer (nothing is taken then).
  bool LoadFromXML(const IXMLNode& Element);
  WideString GetPreviewFile() const;
  WideString GetSourceFile() const;
  WideString GetAttachmentFile() const;
  WideString GetCacheFolder() const;
  bool EnsureCacheFolder() const;
  void Download(int Parts);
  void CancelDownload();

  TResCategory* Category;
  int Id = 0;
  WideString Name, GroupName;
  TDateTime UpdateTime = 0;
  WideString PreviewURL, SourceURL, AttachmentURL, DownloadURL;
  WideString PreviewName, SourceName, AttachmentName;  // local file names in the cache
  bool AttachExtracted = false;
  std::atomic<int> WantedParts{0};
  bool UseDownloadURLForSource = false;

 private:
  WideString localFile(const WideString& Name) const;
};

class TResCategory : public TObject {
 public:
  TResCategory(TResCategorys* Owner, TResType* Type) : Owner(Owner), Type(Type) {}
  ~TResCategory() override;

  bool RequestItems(bool OnlyOnce, bool CancelOthers);
  void ItemsReceived(TObject* Task, BYTE Result, IXMLDocument Document);
  bool LoadFromXML(const IXMLNode& Element);
  // Answers the number of elements skipped for an id that is not an integer.
  int ParseItems(const IXMLNode& Element, bool Merge);
  WideString GetCacheFolder() const;
  bool EnsureCacheFolder() const;

  TResCategorys* Owner;
  TResType* Type;
  TResItems Items;
  int Id = 0;
  WideString Name;
  int ResCount = 0;
  bool AllItemsLoaded = false, ItemsLoading = false, ItemsLoaded = false;
  std::function<void(TObject* Task, BYTE Result, IXMLDocument Document)> OnItemsReceived;
};

class TResType : public TObject {
 public:
  explicit TResType(TResMgr* Manager) : Manager(Manager) {}
  ~TResType() override;

  bool RequestCategories(bool OnlyOnce);
  void CategoriesReceived(TObject* Task, BYTE Result, IXMLDocument Document);
  bool LoadFromXML(const IXMLNode& Element);
  int ParseCategories(const IXMLNode& Element, bool Merge);
  WideString GetCacheFolder() const;
  bool EnsureCacheFolder() const;

  TResMgr* Manager;
  TResCategorys Categories;
  int Id = 0;
  WideString Name, Description;
  int CategoryCount = 0;
  bool CategoriesLoaded = false, CategoriesLoading = false;
};

class TResMgr : public TObject {
 public:
  TResMgr() = default;
  ~TResMgr() override;

  bool RequestTypes();
  void TypeListReceived(TObject* Task, BYTE Result, IXMLDocument Document);
  int ParseTypes(const IXMLNode& Root, bool Merge, const WideString& NameFilter = {});
  bool LoadOfflineCatalog(const WideString& TypeName);
  WideString GetOLResFolder() const;
  WideString GetOfflineCatalogFile() const;
  bool EnsureOLResFolder() const;
  // The request URL of a catalogue query ("interface.php?..." after the service URL).
  WideString QueryURL(const WideString& Query) const;

  int ProductId = 0;
  // Where the catalogue service answers; a setting of the installation.
  WideString ServiceURL = u"https://online.qfsuite.invalid/";
  // The per-user cache of downloaded lists and files, and the catalogue shipped with the
  // program; empty means the suite's defaults.
  WideString CacheFolderOverride, OfflineCatalogOverride;
  TResTypes Types;
  bool Loaded = false, Parsed = false;

  std::function<void(TObject* Task, BYTE Result, TResMgr* Manager)> OnTypesReceived;
  std::function<void(TObject* Task, BYTE Result, TResType* Type)> OnCategoriesReceived;
  std::function<void(TObject* Task, BYTE Result, TResCategory* Category)> OnItemsReceived;
  std::function<void(TResItem* Item, int Part, int State)> OnDownloadPart;
  std::function<void(TResItem* Item, int Part, std::int64_t Received, std::int64_t Total)> OnDownloadProgress;
  std::function<void(TResItem* Item, int Done, int Total)> OnDownloadItem;
};

// The one download thread of the process.
class TDownloadResThread : public TLUThread {
 public:
  explicit TDownloadResThread(TResMgr* Manager);
  ~TDownloadResThread() override;

  void Enqueue(TResItem* Item);
  // Takes the item out of the queue; when it is being downloaded, aborts its request and
  // waits until the thread has let go of it, so its owner may free it afterwards.
  void Remove(TResItem* Item);
  int IdleLimit = 20000;  // ms without work before the thread ends
  THTTPClient& Client() { return *client_; }

 protected:
  void Execute() override;

 private:
  friend class TResItem;
  friend void FreeDownloadResThread();

  bool downloadPart(TResItem* Item, int Part, const WideString& URL, const WideString& File);
  void downloadItem(TResItem* Item);
  // Runs one report of the item on the main thread.
  void report(TResItem* Item, const std::function<void()>& Method);
  bool stopped() const { return Terminated() || itemAborted_; }

  TResMgr* manager_;
  std::mutex lock_;  // queue and current item
  std::vector<TResItem*> queue_;
  std::unique_ptr<THTTPClient> client_;
  HANDLE wake_;
  TResItem* current_ = nullptr;
  TResItem* reporting_ = nullptr;  // the item whose report the main thread runs now
  // The current item's download was cancelled; the client's requests see it too.
  std::atomic<bool> itemAborted_{false};
  // The current item was cancelled from inside one of its own reports, whose caller could
  // not wait: the thread touches the item no more.
  std::atomic<bool> itemReleased_{false};
  // Callers of Remove still using this object; it does not end itself meanwhile. Guarded
  // by the lock that Download takes.
  int pins_ = 0;
  int done_ = 0, queued_ = 0;
};

// The running download thread, or none.
TDownloadResThread* DownloadResThread();
void FreeDownloadResThread();
// How long a new download thread waits for work before it ends (tests shorten it).
void SetDownloadResIdleLimit(int Ms);

// A name from the server made safe as one folder or file name: no path delimiters,
// control characters or "." / ".." names; Fallback when nothing usable is left.
WideString SafeCacheName(const WideString& Name, const WideString& Fallback);
