// The online resource catalogue against a scripted catalogue service: offline and online
// lists merged by id, requests by name, bad ids, safe cache names and item downloads with
// retries and cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include "NetFixtures.h"
#include "foundation/WideFileUtils.h"
#include "net/QFOLResMgr.h"

using namespace nettest;

namespace {

WideString W(const std::string& s) { return UTF8ToWide(s); }

// Calls CheckSynchronize(5) between checks, so work handed to the main thread, such as the
// manager's event handlers, runs while the test waits. It returns false after ms milliseconds (10
// s by default), and callers wrap it in ASSERT_TRUE.
bool pumpUntil(const std::function<bool()>& done, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    CheckSynchronize(5);
  }
  return true;
}

// A catalogue service: answers by path (query included); every request is recorded.
class Service {
 public:
  // The handler serves keep-alive requests on one connection until reading the request line fails
  // or times out after 3 s.
  Service()
      : server_(
            [this](FakeConn& c) {
              for (;;) {
                bool ok = false;
                std::string line = c.readLine(&ok, 3000);
                if (!ok) return;
                // Skips header lines up to the blank line that ends the request head.
                for (std::string h = line; ok && !h.empty();) h = c.readLine(&ok);
                // The path is taken as the text between the first 4 characters and the last space.
                // For example, "GET /s.zip HTTP/1.1" gives "/s.zip".
                std::string path = line.substr(4, line.rfind(' ') - 4);
                std::string body;
                int status = 404;
                {
                  // The handler runs on the server's thread while tests call count() and page(),
                  // so both the request log and the pages are read and written under the lock.
                  std::lock_guard<std::mutex> g(lock);
                  requests.push_back(path);
                  auto it = pages.find(path);
                  if (it != pages.end()) {
                    status = 200;
                    body = it->second;
                  }
                }
                // A page whose body is "HANG" is never answered. The service reads until the
                // client closes the connection or 3 s pass, which keeps a download running so it
                // can be cancelled.
                if (body == "HANG") {
                  c.readAll(3000);
                  return;
                }
                // Unknown paths get 404 with an empty body. Content-Length plus the keep-alive
                // headers let the client reuse the connection for the next request.
                c.send("HTTP/1.1 " + std::to_string(status) +
                       " X\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=5\r\n\r\n" + body);
              }
            },
            20) {}
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/"; }
  void page(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> g(lock);
    pages[path] = body;
  }
  // Counts every request for the path, repeats included, which is how the retry and once-only
  // queueing tests check their numbers.
  int count(const std::string& path) {
    std::lock_guard<std::mutex> g(lock);
    return static_cast<int>(std::count(requests.begin(), requests.end(), path));
  }

  std::mutex lock;
  std::map<std::string, std::string> pages;
  std::vector<std::string> requests;

 private:
  FakeServer server_;
};

// Test fixture: the manager talks to this test's service, and its cache folder and offline
// catalogue are kept in the temp dir. The event handlers record results in the vectors and counter
// below.
struct Catalogue {
  TempDir dir;
  Service service;
  TResMgr mgr;
  std::vector<int> typeResults;
  std::vector<std::pair<int, int>> parts;  // part, state
  int itemsDone = 0;
  Catalogue() {
    mgr.ProductId = 7;
    mgr.ServiceURL = W(service.base());
    mgr.CacheFolderOverride = W(dir.file("cache"));
    mgr.OfflineCatalogOverride = W(dir.file("QFOfflineRes.xml"));
    mgr.OnTypesReceived = [this](TObject*, BYTE r, TResMgr*) { typeResults.push_back(r); };
    mgr.OnDownloadPart = [this](TResItem*, int part, int state) { parts.emplace_back(part, state); };
    // Keeps only the latest done count, so tests wait for 1 and then 2 across successive
    // downloads.
    mgr.OnDownloadItem = [this](TResItem*, int done, int) { itemsDone = done; };
  }
  ~Catalogue() {
    FreeDownloadResThread();
    // The list requests' worker keeps its connection to this test's service open; freeing
    // the workers closes it, so the service ends now rather than after its read time-out.
    GetHttpThreadPool()->Clear();
  }
};

const char kOffline[] =
    "<list><type id=\"1\" name=\"Templates\" category_count=\"1\">"
    "<category id=\"10\" name=\"Wedding\" res_count=\"1\"><item id=\"100\" name=\"Rose\" "
    "update_time=\"2009-03-04\" "
    "attach_extracted=\"true\"><preview>http://x/p/rose.jpg</preview><src>http://x/s/rose.zip</src></item></"
    "category>"
    "</type><other/></list>";

}  // namespace

TEST(QFOLResMgrTest, OfflineThenOnlineMergeById) {
  Catalogue c;
  writeFile(c.dir.file("QFOfflineRes.xml"), kOffline);
  ASSERT_TRUE(c.mgr.LoadOfflineCatalog(u""));
  ASSERT_EQ(c.mgr.Types.Count(), 1);
  TResType* t = c.mgr.Types[0];
  ASSERT_EQ(t->Categories.Count(), 1);
  TResItem* item = t->Categories[0]->Items.FindById(100);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->SourceName, u"rose.zip");
  EXPECT_TRUE(item->AttachExtracted);
  EXPECT_TRUE(t->Categories[0]->AllItemsLoaded);

  // The online list sends id 1 again, with an upper-case TYPE tag and a new name, plus a new id 2.
  // The asserts check that id 1 updated the existing type in place and kept its category, while id
  // 2 was added.
  c.service.page("/interface.php?m=online_res&mode=type_list&product_id=7",
                 "<r><TYPE id=\"1\" name=\"Templates 2\"/><type id=\"2\" name=\"Music\"/></r>");
  ASSERT_TRUE(c.mgr.RequestTypes());
  ASSERT_TRUE(pumpUntil([&] { return !c.typeResults.empty(); }));
  EXPECT_EQ(c.typeResults[0], 1);
  ASSERT_EQ(c.mgr.Types.Count(), 2);
  EXPECT_EQ(c.mgr.Types[0], t);  // updated in place
  EXPECT_EQ(t->Name, u"Templates 2");
  EXPECT_EQ(t->Categories.Count(), 1);
  EXPECT_TRUE(c.mgr.Loaded);
}

TEST(QFOLResMgrTest, CategoriesByNameAndBadIds) {
  Catalogue c;
  TResType* t = c.mgr.Types.Add(&c.mgr);
  // The space, '&' and '=' in the name must be percent-encoded in the query, as the page path
  // shows. An unencoded '&' would split the query, and the service would answer 404.
  t->Name = u"My Type&x=1";
  c.service.page("/interface.php?m=online_res&mode=category_list&product_id=7&type_name=My%20Type%26x%3D1",
                 "<r><category id=\"abc\" name=\"bad\"/><category id=\"5\" name=\"good\"/></r>");
  int result = 0;
  c.mgr.OnCategoriesReceived = [&](TObject*, BYTE r, TResType*) { result = r; };
  ASSERT_TRUE(t->RequestCategories(true));
  EXPECT_FALSE(t->RequestCategories(true));  // already on its way
  ASSERT_TRUE(pumpUntil([&] { return result != 0; }));
  EXPECT_EQ(result, 2);  // the element with a bad id was left out and reported
  ASSERT_EQ(t->Categories.Count(), 1);
  EXPECT_EQ(t->Categories[0]->Id, 5);
}

TEST(QFOLResMgrTest, SafeCacheNames) {
  struct Case {
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {u"Wedding", u"Wedding"},
      {u"..", u"fb"},
      {u".", u"fb"},
      {u"", u"fb"},
      {u"a/b\\c", u"a_b_c"},
      {u"../../etc", u".._.._etc"},
      {u"x\r\ny", u"x__y"},
      {u"name. ", u"name"},
  };
  // Separators and control characters become '_' and trailing dots and spaces are trimmed. A name
  // that is empty or only dots falls back to the second argument.
  for (const auto& tc : cases) EXPECT_EQ(SafeCacheName(tc.name, u"fb"), tc.expected) << WideToUTF8(tc.name);
  Catalogue c;
  TResType* t = c.mgr.Types.Add(&c.mgr);
  t->Id = 3;
  t->Name = u"..";
  TResCategory* cat = t->Categories.Add(&t->Categories, t);
  cat->Id = 9;
  cat->Name = u"../..";
  // The type folder is named from the id ("type3"), not from the name "..". The category name
  // "../.." becomes ".._.." and then loses its trailing dots, giving ".._".
  EXPECT_EQ(cat->GetCacheFolder(), W(c.dir.file("cache/type3/.._/")));
}

TEST(QFOLResMgrTest, DownloadRetriesAndQueuesOnce) {
  Catalogue c;
  writeFile(c.dir.file("QFOfflineRes.xml"),
            "<l><type id=\"1\" name=\"T\"><category id=\"2\" name=\"C\">"
            "<item id=\"3\"><preview>" +
                c.service.base() + "p.jpg</preview><src>" + c.service.base() +
                "s.zip</src></item></category></type></l>");
  ASSERT_TRUE(c.mgr.LoadOfflineCatalog(u""));
  TResItem* item = c.mgr.Types[0]->Categories[0]->Items[0];
  // Only the source, which is missing: one failure, then the failure skips it.
  item->Download(kResPartSourceBit);
  // A second request for the same part before the first has run still leads to a single fetch of
  // /s.zip, as the count below shows.
  item->Download(kResPartSourceBit);
  ASSERT_TRUE(pumpUntil([&] { return c.itemsDone == 1; }));
  EXPECT_EQ(c.service.count("/s.zip"), 1);
  EXPECT_EQ(c.parts.size(), 1u);

  // With the preview wanted too (and served), the source is tried three times.
  c.service.page("/p.jpg", "jpeg");
  c.parts.clear();
  item->Download(kResPartSourceBit | kResPartPreviewBit);
  ASSERT_TRUE(pumpUntil([&] { return c.itemsDone == 2; }));
  // The count goes from 1 to 4: three more fetches of the source in this round.
  EXPECT_EQ(c.service.count("/s.zip"), 4);
  EXPECT_EQ(readFile(WideToUTF8(item->GetPreviewFile())), "jpeg");
  EXPECT_EQ(c.parts.size(), 6u);
}

TEST(QFOLResMgrTest, CancelRunningDownloadAndIdleEnd) {
  Catalogue c;
  // A short idle limit lets the download thread end soon after its queue empties, which is checked
  // at the end of the test. The default is put back afterwards.
  SetDownloadResIdleLimit(50);
  TResType* t = c.mgr.Types.Add(&c.mgr);
  t->Id = 1;
  TResCategory* cat = t->Categories.Add(&t->Categories, t);
  cat->Id = 2;
  TResItem* item = cat->Items.Add(cat);
  item->Id = 3;
  item->SourceURL = W(c.service.base() + "slow.zip");
  item->SourceName = u"slow.zip";
  c.service.page("/slow.zip", "HANG");
  item->Download(kResPartSourceBit);
  // Waits until the request has reached the service, so the cancel hits a running download rather
  // than a queued one.
  ASSERT_TRUE(pumpUntil([&] { return c.service.count("/slow.zip") == 1; }));
  item->CancelDownload();
  ASSERT_TRUE(pumpUntil([&] { return c.itemsDone == 1; }));
  ASSERT_EQ(c.parts.size(), 1u);
  EXPECT_EQ(c.parts[0].second, 3);
  EXPECT_EQ(c.service.count("/slow.zip"), 1);
  // A cancelled download leaves no source file behind.
  EXPECT_FALSE(WideFileExists(item->GetSourceFile()));
  ASSERT_TRUE(pumpUntil([&] { return DownloadResThread() == nullptr; }));
  SetDownloadResIdleLimit(20000);
}

TEST(QFOLResMgrTest, ItemFreedInsideItsOwnReport) {
  // The page's handler cancels and frees the item while the download thread waits for that
  // very report: neither side may wait for the other, and the thread must not touch the
  // item again.
  Catalogue c;
  TResType* t = c.mgr.Types.Add(&c.mgr);
  t->Id = 1;
  TResCategory* cat = t->Categories.Add(&t->Categories, t);
  cat->Id = 2;
  TResItem* item = cat->Items.Add(cat);
  item->Id = 3;
  item->PreviewURL = W(c.service.base() + "p.jpg");
  item->PreviewName = u"p.jpg";
  item->SourceURL = W(c.service.base() + "s.zip");
  item->SourceName = u"s.zip";
  c.service.page("/p.jpg", "jpeg");
  c.service.page("/s.zip", "zip");
  bool freed = false;
  c.mgr.OnDownloadPart = [&](TResItem* i, int part, int state) {
    c.parts.emplace_back(part, state);
    // The handler frees the item on its first preview report, while the download thread is still
    // reporting on it.
    if (!freed && i == item && part == kResPartPreview) {
      cat->Items.Clear();  // its destructor cancels the download
      freed = true;
    }
  };
  item->Download(kResPartPreviewBit | kResPartSourceBit);
  ASSERT_TRUE(pumpUntil([&] { return freed; }));
  // The thread goes on to other work, so it has let go of the freed item.
  TResItem* next = cat->Items.Add(cat);
  next->Id = 4;
  next->PreviewURL = W(c.service.base() + "p.jpg");
  next->PreviewName = u"p4.jpg";
  next->Download(kResPartPreviewBit);
  ASSERT_TRUE(pumpUntil([&] { return c.itemsDone > 0; }));
  // The freed item's source part was dropped and never fetched.
  EXPECT_EQ(c.service.count("/s.zip"), 0);
  // Exactly two preview reports arrive: one for the freed item and one for the new item.
  EXPECT_EQ(c.parts, (std::vector<std::pair<int, int>>{{kResPartPreview, 0}, {kResPartPreview, 0}}));
}
