/*
 * Keeps an online resource catalogue of types, categories and items, each level fetched as XML
 * over HTTP and merged by numeric id into what is already held. Each level's cache folder nests
 * inside its parent's: manager, type, category, item. Item downloads go through one shared
 * background thread that is created lazily under a global lock. It takes queued items one at a
 * time, reports to the manager's events on the main thread, and ends and frees itself after an
 * idle wait. Cancelling and freeing coordinate with it through pins, the current item and the item
 * being reported, so an item is never freed while the thread still uses it.
 */
#include "net/QFOLResMgr.h"

#include <chrono>
#include <thread>

#include "foundation/WideFileUtils.h"
#include "net/GlobalUtils.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Sync.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Folds only ASCII A–Z, so other letters must match exactly.
bool sameText(const WideString& a, const char16_t* b) {
  WideString x = a, y = b;
  for (auto* s : {&x, &y})
    for (auto& c : *s)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return x == y;
}

WideString num(int v) { return UTF8ToWide(std::to_string(v)); }

// Children of Parent whose element name is Name (ignoring case).
template <typename F>
void forEachElement(const IXMLNode& Parent, const char16_t* Name, F&& Fn) {
  // A null parent gives no calls, so callers may pass a missing document element.
  if (!Parent) return;
  IXMLNodeList children = Parent->ChildNodes();
  for (int i = 0; i < children->Count(); ++i) {
    IXMLNode n = children->Item(i);
    // Only element nodes count; text, comments and other node kinds between them are skipped.
    if (n && n->NodeType() == ELEMENT_NODE && sameText(n->NodeName(), Name)) Fn(n);
  }
}

WideString childText(const IXMLNode& Parent, const char16_t* Name) {
  WideString text;
  bool found = false;
  // The first matching child wins and later duplicates are ignored; with no match the text stays
  // empty.
  forEachElement(Parent, Name, [&](const IXMLNode& n) {
    if (!found) text = n->Text();
    found = true;
  });
  return text;
}

// False when the id attribute is missing or not an integer; the parsers count such elements as
// skipped.
bool readId(const IXMLNode& Element, int& Id) { return TryStrToInt(Element->GetAttribute(u"id"), Id); }

// Query values travel percent-encoded (UTF-8; letters, digits and "-._~" as they are).
WideString percentEncode(const WideString& Text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works on the UTF-8 bytes: a space becomes %20, and é (bytes C3 A9) becomes %C3%A9.
  for (unsigned char c : WideToUTF8(Text)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble first, then low: byte 0x2F gives %2F.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return UTF8ToWide(out);
}

TDateTime readDate(const WideString& Text) {
  int y = 0, m = 0, d = 0;
  // Shorter text, text without three dash-separated numbers, or a date TryEncodeDate refuses, such
  // as month 13, all give 0.
  if (Text.size() < 8 || std::sscanf(WideToUTF8(Text).c_str(), "%d-%d-%d", &y, &m, &d) != 3) return 0;
  TDateTime out = 0;
  return TryEncodeDate(y, m, d, out) ? out : 0;
}

// "true" in any case, or any integer other than 0, is true; everything else, empty included, is
// false.
bool readBool(const WideString& Text) {
  if (sameText(Text, u"true")) return true;
  int n = 0;
  return TryStrToInt(Text, n) && n != 0;
}

// The catalogue's cache lives with the user's other caches (private to the user), not
// in the program folder or a folder shared by every user.
WideString defaultOLResFolder() { return CacheFolder() + u"OLRes/"; }

// Passes mode 0700, so folders it creates are open to their owner only.
bool ensureFolder(const WideString& Folder) { return ForceFolder(WideToUTF8(Folder), 0700); }

std::mutex& threadLock() {
  static std::mutex m;
  return m;
}
// The one shared download thread; read and changed only under threadLock, and null once it ends
// itself or is detached for freeing.
TDownloadResThread* g_thread = nullptr;
// Idle wait in ms copied into each new thread, so a change reaches only threads created after it.
int g_idleLimit = 20000;

}  // namespace

// Turns a name into one path component: "a/b:c" becomes "a_b_c", and trailing spaces and dots are
// dropped.
WideString SafeCacheName(const WideString& Name, const WideString& Fallback) {
  WideString out;
  for (char16_t c : Name) {
    // Delimiters and characters other systems refuse in names become "_".
    if (c < 32 || c == 127 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
        c == u'<' || c == u'>' || c == u'|')
      out += u'_';
    else
      out += c;
  }
  while (!out.empty() && (out.back() == u' ' || out.back() == u'.')) out.pop_back();
  bool onlyDots = out.find_first_not_of(u'.') == WideString::npos;
  // An empty result, one of dots only such as "..", or one longer than 200 units gives the
  // fallback, so no name stands for the folder itself or its parent.
  if (out.empty() || onlyDots || out.size() > 200) return Fallback;
  return out;
}

// ---- TResItem ----

TResItem::~TResItem() { CancelDownload(); }

// Without a numeric id nothing changes and false is returned; otherwise every field is overwritten
// from the element.
bool TResItem::LoadFromXML(const IXMLNode& Element) {
  int id = 0;
  if (!readId(Element, id)) return false;
  Id = id;
  Name = Element->GetAttribute(u"name");
  GroupName = Element->GetAttribute(u"group_name");
  UpdateTime = readDate(Element->GetAttribute(u"update_time"));
  // AttachExtracted only turns on here: once set, a reload with false or no attribute leaves it
  // true.
  if (!AttachExtracted) AttachExtracted = readBool(Element->GetAttribute(u"attach_extracted"));
  PreviewURL = childText(Element, u"preview");
  SourceURL = childText(Element, u"src");
  AttachmentURL = childText(Element, u"attachment");
  DownloadURL = childText(Element, u"download");
  // An empty URL gives an empty name, which skips that part later; an unusable file name falls
  // back to the id, so id 42 gives "42_preview".
  auto local = [&](const WideString& url, const char16_t* part) {
    if (url.empty()) return WideString();
    return SafeCacheName(ExtractURLFileName(url), num(Id) + part);
  };
  PreviewName = local(PreviewURL, u"_preview");
  SourceName = local(SourceURL, u"_src");
  AttachmentName = local(AttachmentURL, u"_attachment");
  return true;
}

// Items without a category share one fixed folder under the default cache folder.
WideString TResItem::GetCacheFolder() const {
  if (Category) return Category->GetCacheFolder();
  return defaultOLResFolder() + u"#VNLResFileCache/";
}

bool TResItem::EnsureCacheFolder() const {
  // Parent folders are created first, down the chain manager, type, category, item.
  if (Category && !Category->EnsureCacheFolder()) return false;
  return ensureFolder(GetCacheFolder());
}

WideString TResItem::localFile(const WideString& LocalName) const {
  // An empty local name gives an empty path, not the folder itself.
  return LocalName.empty() ? WideString() : GetCacheFolder() + LocalName;
}
WideString TResItem::GetPreviewFile() const { return localFile(PreviewName); }
WideString TResItem::GetSourceFile() const { return localFile(SourceName); }
WideString TResItem::GetAttachmentFile() const { return localFile(AttachmentName); }

// Parts is a bit set and 0 does nothing; WantedParts is overwritten, not combined, and the thread
// reads it when it starts the item.
void TResItem::Download(int Parts) {
  if (Parts == 0) return;
  WantedParts = Parts;
  // Only the item that creates the thread supplies its manager; later items share that thread and
  // that manager's events.
  TResMgr* manager = Category && Category->Type ? Category->Type->Manager : nullptr;
  // Creating the thread and handing it the item under threadLock keeps Execute from ending the
  // thread between the check and Enqueue.
  std::lock_guard<std::mutex> guard(threadLock());
  if (!g_thread) {
    g_thread = new TDownloadResThread(manager);
    g_thread->IdleLimit = g_idleLimit;
  }
  g_thread->Enqueue(this);
}

void TResItem::CancelDownload() {
  TDownloadResThread* t;
  {
    std::lock_guard<std::mutex> guard(threadLock());
    t = g_thread;
    if (!t) return;
    // Pinned, the thread neither ends itself nor is freed while Remove still uses it.
    ++t->pins_;
  }
  // Runs outside threadLock because Remove may wait for the thread, and Execute takes threadLock
  // before it ends.
  t->Remove(this);
  std::lock_guard<std::mutex> guard(threadLock());
  --t->pins_;
}

// ---- TResCategory ----

TResCategory::~TResCategory() {
  // Pending catalogue requests that would call back into this category are cancelled before it
  // goes.
  CancelHttpTasksOf(this);
  Items.Clear();
}

WideString TResCategory::GetCacheFolder() const {
  WideString parent = Type ? Type->GetCacheFolder() : defaultOLResFolder();
  // A category with id 7 and a name made only of dots goes in "category7/".
  return parent + SafeCacheName(Name, u"category" + num(Id)) + u"/";
}

bool TResCategory::EnsureCacheFolder() const {
  if (Type && !Type->EnsureCacheFolder()) return false;
  return ensureFolder(GetCacheFolder());
}

bool TResCategory::RequestItems(bool OnlyOnce, bool CancelOthers) {
  // With OnlyOnce, a request in flight or already done is not repeated; false means nothing was
  // sent.
  if (OnlyOnce && (ItemsLoading || ItemsLoaded)) return false;
  if (!Type) return false;
  ItemsLoading = true;
  THttpXMLDoneEvent done(this, &TResCategory::ItemsReceived);
  if (CancelOthers) {
    THttpCallbackIdentity any = HttpCallbackIdentity(done);
    any.Object = nullptr;
    CancelHttpTask(any);
  }
  TResMgr* m = Type->Manager;
  return HttpGetXML(m->QueryURL(u"interface.php?m=online_res&mode=res_list&product_id=" + num(m->ProductId) +
                                u"&type_id=" + num(Type->Id) + u"&category_id=" + num(Id)),
                    done);
}

int TResCategory::ParseItems(const IXMLNode& Element, bool Merge) {
  // Matching by id happens only when items exist already; into an empty list every element is
  // added, duplicate ids included.
  bool merge = Merge && Items.Count() > 0;
  int skipped = 0;
  forEachElement(Element, u"item", [&](const IXMLNode& n) {
    int id = 0;
    if (!readId(n, id)) {
      ++skipped;
      return;
    }
    TResItem* item = merge ? Items.FindById(id) : nullptr;
    if (!item) item = Items.Add(this);
    item->LoadFromXML(n);
  });
  // With ResCount 10 and 12 items, AllItemsLoaded is set and ResCount becomes 12; with 8 items
  // neither changes.
  if (Items.Count() >= ResCount) AllItemsLoaded = true;
  if (Items.Count() > 0 && Items.Count() >= ResCount) ResCount = Items.Count();
  return skipped;
}

bool TResCategory::LoadFromXML(const IXMLNode& Element) {
  int id = 0;
  if (!readId(Element, id)) return false;
  Id = id;
  Name = Element->GetAttribute(u"name");
  // A missing or non-numeric count reads as 0.
  ResCount = StrToIntDef(Element->GetAttribute(u"res_count"), 0);
  // Items given inline are merged in; any skipped item makes the load count as failed, though the
  // id and name are already stored.
  return ParseItems(Element, true) == 0;
}

// Result 1 counts as success and is lowered to 2 when elements were skipped; both listeners get
// the adjusted value.
void TResCategory::ItemsReceived(TObject* Task, BYTE Result, IXMLDocument Document) {
  ItemsLoading = false;
  if (Result == 1) {
    ItemsLoaded = true;
    // Elements with an id that is not a number are left out and the reply counts as failed.
    if (Document && ParseItems(Document->GetDocumentElement(), true) > 0) Result = 2;
  }
  if (OnItemsReceived) OnItemsReceived(Task, Result, Document);
  if (Type) {
    if (Type->Manager->OnItemsReceived) Type->Manager->OnItemsReceived(Task, Result, this);
    // The manager is marked loaded whatever the result.
    Type->Manager->Loaded = true;
  }
}

// ---- TResType ----

TResType::~TResType() {
  CancelHttpTasksOf(this);
  Categories.Clear();
}

WideString TResType::GetCacheFolder() const {
  return Manager->GetOLResFolder() + SafeCacheName(Name, u"type" + num(Id)) + u"/";
}

bool TResType::EnsureCacheFolder() const {
  if (!Manager->EnsureOLResFolder()) return false;
  return ensureFolder(GetCacheFolder());
}

bool TResType::RequestCategories(bool OnlyOnce) {
  if (OnlyOnce && (CategoriesLoading || CategoriesLoaded)) return false;
  CategoriesLoading = true;
  WideString query = u"interface.php?m=online_res&mode=category_list&product_id=" + num(Manager->ProductId);
  // A type with id 0 is asked for by name, so "Clip Art" goes as type_name=Clip%20Art.
  query += Id != 0 ? u"&type_id=" + num(Id) : u"&type_name=" + percentEncode(Name);
  return HttpGetXML(Manager->QueryURL(query), THttpXMLDoneEvent(this, &TResType::CategoriesReceived));
}

int TResType::ParseCategories(const IXMLNode& Element, bool Merge) {
  bool merge = Merge && Categories.Count() > 0;
  int skipped = 0;
  forEachElement(Element, u"category", [&](const IXMLNode& n) {
    int id = 0;
    if (!readId(n, id)) {
      ++skipped;
      return;
    }
    TResCategory* c = merge ? Categories.FindById(id) : nullptr;
    if (!c) c = Categories.Add(&Categories, this);
    // A category whose own inline items fail counts as skipped as well, but stays in the list.
    if (!c->LoadFromXML(n)) ++skipped;
  });
  return skipped;
}

bool TResType::LoadFromXML(const IXMLNode& Element) {
  int id = 0;
  if (!readId(Element, id)) return false;
  Id = id;
  Name = Element->GetAttribute(u"name");
  Description = Element->GetAttribute(u"description");
  CategoryCount = StrToIntDef(Element->GetAttribute(u"category_count"), 0);
  return ParseCategories(Element, true) == 0;
}

void TResType::CategoriesReceived(TObject* Task, BYTE Result, IXMLDocument Document) {
  CategoriesLoading = false;
  if (Result == 1) {
    CategoriesLoaded = true;
    if (Document && ParseCategories(Document->GetDocumentElement(), Categories.Count() > 0) > 0) Result = 2;
    // Unlike ItemsReceived, the manager is marked loaded only on result 1.
    Manager->Loaded = true;
  }
  if (Manager->OnCategoriesReceived) Manager->OnCategoriesReceived(Task, Result, this);
}

// ---- TResMgr ----

TResMgr::~TResMgr() {
  FreeDownloadResThread();
  CancelHttpTasksOf(this);
  Types.Clear();
}

WideString TResMgr::QueryURL(const WideString& Query) const {
  WideString base = ServiceURL;
  // ServiceURL "svc" and query "x" give "svc/x"; an empty ServiceURL leaves the query unchanged.
  if (!base.empty() && base.back() != u'/') base += u'/';
  return base + Query;
}

bool TResMgr::RequestTypes() {
  // Parsed stays false until a type list is parsed again.
  Parsed = false;
  return HttpGetXML(QueryURL(u"interface.php?m=online_res&mode=type_list&product_id=" + num(ProductId)),
                    THttpXMLDoneEvent(this, &TResMgr::TypeListReceived));
}

void TResMgr::TypeListReceived(TObject* Task, BYTE Result, IXMLDocument Document) {
  if (Result == 1) {
    if (Document && ParseTypes(Document->GetDocumentElement(), true) > 0) Result = 2;
    Loaded = true;
  }
  if (OnTypesReceived) OnTypesReceived(Task, Result, this);
}

int TResMgr::ParseTypes(const IXMLNode& Root, bool Merge, const WideString& NameFilter) {
  bool merge = Merge && Types.Count() > 0;
  int skipped = 0;
  forEachElement(Root, u"type", [&](const IXMLNode& n) {
    // With a name filter, other types are left out and are not counted as skipped.
    if (!NameFilter.empty() && !sameText(n->GetAttribute(u"name"), NameFilter.c_str())) return;
    int id = 0;
    if (!readId(n, id)) {
      ++skipped;
      return;
    }
    TResType* t = merge ? Types.FindById(id) : nullptr;
    if (!t) t = Types.Add(this);
    if (!t->LoadFromXML(n)) ++skipped;
  });
  Parsed = true;
  return skipped;
}

// False when the catalogue file is missing, unreadable or unparsable; otherwise true, whatever
// ParseTypes skipped.
bool TResMgr::LoadOfflineCatalog(const WideString& TypeName) {
  WideString file = GetOfflineCatalogFile();
  if (!WideFileExists(file)) return false;
  IXMLDocument doc;
  try {
    doc = LoadXMLFromFile(file);
  } catch (const Exception&) {
    return false;
  }
  if (!doc || doc->ParseFailed()) return false;
  ParseTypes(doc->GetDocumentElement(), true, TypeName);
  return true;
}

WideString TResMgr::GetOLResFolder() const {
  WideString f = CacheFolderOverride.empty() ? defaultOLResFolder() : CacheFolderOverride;
  // f is never empty here: the override is used only when set, and the default ends in "OLRes/".
  if (f.back() != u'/') f += u'/';
  return f;
}

WideString TResMgr::GetOfflineCatalogFile() const {
  return OfflineCatalogOverride.empty() ? ProgramFolder() + u"OLRes/QFOfflineRes.xml"
                                        : OfflineCatalogOverride;
}

bool TResMgr::EnsureOLResFolder() const { return ensureFolder(GetOLResFolder()); }

// ---- TDownloadResThread ----

TDownloadResThread::TDownloadResThread(TResMgr* Manager)
    : TLUThread(true),
      manager_(Manager),
      client_(std::make_unique<THTTPClient>()),
      wake_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  client_->AcceptGzip = true;
  // A cancel also reaches a request that has not connected yet, where an abort finds no
  // socket to shut down.
  client_->CancelFlag = &itemAborted_;
}

TDownloadResThread::~TDownloadResThread() {
  // This object now stops and waits for the thread itself, so the thread must not free itself
  // meanwhile.
  SetFreeOnTerminate(false);
  {
    // Under the lock the thread takes its items with, so it takes none after this.
    std::lock_guard<std::mutex> guard(lock_);
    Terminate();
    itemAborted_ = true;
  }
  // Order matters: wake an idle wait, abort the running request, then wait for the thread to end.
  SetEvent(wake_);
  client_->Abort();
  TerminateAndWait();
  // The freeing thread becomes the connection's owner, so the connection is closed here rather
  // than only aborted.
  client_->Connection().ClaimOwnership();
  CloseHandle(wake_);
}

void TDownloadResThread::Enqueue(TResItem* Item) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An item already queued is not added twice; the running item is out of the queue and may be
    // queued again.
    if (std::find(queue_.begin(), queue_.end(), Item) != queue_.end()) return;
    // queued_ counts every addition, for the done and queued numbers in OnDownloadItem.
    ++queued_;
    queue_.push_back(Item);
  }
  // A thread not started yet is started; a running one is woken from its idle wait.
  if (Suspended())
    Start();
  else
    SetEvent(wake_);
}

void TDownloadResThread::Remove(TResItem* Item) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find(queue_.begin(), queue_.end(), Item);
    if (it != queue_.end()) {
      queue_.erase(it);
      --queued_;
    }
    if (current_ != Item) return;
    itemAborted_ = true;
    // Aborting shuts the request's socket; itemAborted_ also stops a request that has no socket
    // yet.
    client_->Abort();
    // Called from one of the item's own reports (or its progress, on this thread): the
    // thread waits for the caller, so the caller cannot wait for the thread. The thread
    // lets go of the item as soon as the report returns instead.
    if ((reporting_ == Item && TThread::IsMainThread()) || TThread::CurrentThreadID() == ThreadID()) {
      itemReleased_ = true;
      return;
    }
  }
  // The thread must be done with the item before its owner may free it; its reports run
  // on the main thread meanwhile.
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (current_ != Item) return;
    }
    // The main thread runs pending reports while it waits, since the thread may be blocked in a
    // report that needs it.
    if (TThread::IsMainThread())
      CheckSynchronize(5);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool TDownloadResThread::downloadPart(TResItem* Item, int Part, const WideString& URL,
                                      const WideString& File) {
  bool ok = HttpGetFile(client_.get(), URL, File, true, false, 0, 0);
  // 0 on success, kHttpStateClosed after a cancel, otherwise the client's state.
  int state = ok ? 0 : (itemAborted_ ? kHttpStateClosed : client_->GetState());
  if (manager_ && manager_->OnDownloadPart)
    report(Item, [&] { manager_->OnDownloadPart(Item, Part, state); });
  return ok;
}

void TDownloadResThread::report(TResItem* Item, const std::function<void()>& Method) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // reporting_ names the item whose report is running, so Remove called from inside it releases
    // the item instead of waiting.
    reporting_ = Item;
  }
  try {
    Synchronize(Method);
  } catch (...) {
    std::lock_guard<std::mutex> guard(lock_);
    reporting_ = nullptr;
    throw;
  }
  std::lock_guard<std::mutex> guard(lock_);
  reporting_ = nullptr;
}

void TDownloadResThread::downloadItem(TResItem* Item) {
  const int wanted = Item->WantedParts;
  bool lastOk = true;
  if (wanted != 0) {
    // Up to three attempts; within one, a failed part skips the parts after it, and the next
    // attempt starts again at the preview.
    for (int attempt = 0; attempt < 3; ++attempt) {
      Item->EnsureCacheFolder();
      int part = 0;
      // part is captured by reference, so progress always names the part now running.
      client_->OnProgress = [&](TObject*, std::int64_t Received, std::int64_t Total) {
        if (manager_ && manager_->OnDownloadProgress)
          manager_->OnDownloadProgress(Item, part, Received, Total);
      };
      if ((wanted & kResPartPreviewBit) && !Item->PreviewURL.empty() && !Item->PreviewName.empty()) {
        part = kResPartPreview;
        lastOk = downloadPart(Item, part, Item->PreviewURL, Item->GetPreviewFile());
      }
      if (stopped()) break;
      if ((wanted & kResPartSourceBit) && !Item->SourceURL.empty() && !Item->SourceName.empty() && lastOk) {
        part = kResPartSource;
        bool useDownload = Item->UseDownloadURLForSource && !Item->DownloadURL.empty();
        lastOk = downloadPart(Item, part, useDownload ? Item->DownloadURL : Item->SourceURL,
                              Item->GetSourceFile());
      }
      if (stopped()) break;
      if ((wanted & kResPartAttachmentBit) && !Item->AttachmentURL.empty() && !Item->AttachmentName.empty() &&
          lastOk) {
        part = kResPartAttachment;
        lastOk = downloadPart(Item, part, Item->AttachmentURL, Item->GetAttachmentFile());
      }
      if (lastOk || stopped()) break;
    }
    client_->OnProgress = nullptr;
  }
  // done_ counts every item taken, failed or cancelled ones included.
  ++done_;
  if (itemReleased_) return;  // its owner may have freed it
  // Made now: the item may be freed inside its report.
  AnsiString failure;
  if (!lastOk)
    failure = "DownloadRes Error(Id=" + std::to_string(Item->Id) + ", Name=" + WideToUTF8(Item->Name) +
              ",url=" + WideToUTF8(Item->SourceURL);
  if (manager_ && manager_->OnDownloadItem) {
    // The counts are copied now, before the report runs on the main thread.
    int done = done_, queued = queued_;
    report(Item, [&] { manager_->OnDownloadItem(Item, done, queued); });
  }
  if (!failure.empty()) HttpDebugOutput(failure);
}

void TDownloadResThread::Execute() {
  // Both counters restart each time the thread starts, queued_ from the items already waiting.
  done_ = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    queued_ = static_cast<int>(queue_.size());
  }
  while (!Terminated()) {
    TResItem* item = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (Terminated()) break;
      if (!queue_.empty()) {
        item = queue_.front();
        queue_.erase(queue_.begin());
        current_ = item;
        // Both flags are reset per item under the lock, so a cancel aimed at the previous item
        // cannot touch this one.
        itemAborted_ = false;
        itemReleased_ = false;
      }
    }
    if (item) {
      downloadItem(item);
      std::lock_guard<std::mutex> guard(lock_);
      current_ = nullptr;
      continue;
    }
    // Sleeps until Enqueue wakes it or IdleLimit ms pass; then the thread ends if no work is
    // waiting.
    WaitForSingleObject(wake_, static_cast<DWORD>(IdleLimit));
    // Whether to end is decided under the lock Download takes, so no item is handed to a
    // thread that is going away.
    std::lock_guard<std::mutex> global(threadLock());
    std::lock_guard<std::mutex> guard(lock_);
    ResetEvent(wake_);
    // A caller still inside Remove uses this object: not now.
    if (!queue_.empty() || pins_ > 0) continue;
    // Only a thread still registered frees itself; one already detached by FreeDownloadResThread
    // is left for its deleter.
    if (g_thread == this) {
      g_thread = nullptr;
      SetFreeOnTerminate(true);
    }
    return;
  }
}

TDownloadResThread* DownloadResThread() {
  std::lock_guard<std::mutex> guard(threadLock());
  return g_thread;
}

// Detaches the thread first, so a later Download starts a new one, then waits for every pin to
// drop before deleting it.
void FreeDownloadResThread() {
  TDownloadResThread* t;
  {
    std::lock_guard<std::mutex> guard(threadLock());
    t = g_thread;
    g_thread = nullptr;
  }
  if (!t) return;
  // A cancel on another thread may still be inside Remove: it ends once the thread lets go
  // of its item, for which the main thread may have to run reports.
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(threadLock());
      if (t->pins_ == 0) break;
    }
    if (TThread::IsMainThread())
      CheckSynchronize(5);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  delete t;
}

// Only threads created after this call use the new limit.
void SetDownloadResIdleLimit(int Ms) { g_idleLimit = Ms; }
