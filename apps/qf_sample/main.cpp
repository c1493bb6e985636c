// qf_sample: walks a sample folder with the wide file API, prints a listing (name, size,
// local last-write time) and copies the folder into a fresh work folder, checking each
// copy. Usage: qf_sample <folder> [<destination>]; without a destination the copy goes to
// this process's work folder, which is removed again at the end.
#include <cstdio>
#include <vector>

#include "foundation/LUClasses.h"
#include "foundation/WideFileUtils.h"
#include "platform/kernel/Paths.h"

namespace {

struct Entry {
  WideString relative;
  std::int64_t size = 0;
  TDateTime modified = 0;
  bool folder = false;
};

void walk(const WideString& root, const WideString& relative, std::vector<Entry>& out) {
  TSearchRecW rec;
  const WideString dir = WideIncludeTrailingBackslash(root + relative);
  if (WideFindFirst(dir + u"*", faAnyFile, rec) != 0) return;
  std::vector<WideString> subfolders;
  do {
    if (rec.Name == u"." || rec.Name == u"..") continue;
    Entry e;
    e.relative = relative.empty() ? rec.Name : WideIncludeTrailingBackslash(relative) + rec.Name;
    e.folder = (rec.Attr & faDirectory) != 0;
    e.size = rec.Size;
    WideGetFileTimes(dir + rec.Name, nullptr, nullptr, &e.modified);
    out.push_back(e);
    if (e.folder) subfolders.push_back(e.relative);
  } while (WideFindNext(rec) == 0);
  WideFindClose(rec);
  for (const auto& sub : subfolders) walk(root, sub, out);
}

bool sameContent(const WideString& a, const WideString& b) {
  TMemoryStream x, y;
  x.LoadFromFile(a);
  y.LoadFromFile(b);
  return x.Size() == y.Size() && std::memcmp(x.Memory(), y.Memory(), static_cast<size_t>(x.Size())) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLineArgs(argc, argv);
  if (WideParamCount() < 1) {
    std::fprintf(stderr, "usage: qf_sample <folder> [<destination>]\n");
    return 2;
  }
  const WideString source = WideExpandFileName(WideParamStr(1));
  if (!WideDirectoryExists(source)) {
    std::fprintf(stderr, "qf_sample: no such folder: %s\n", WideToUTF8(source).c_str());
    return 1;
  }
  const bool keep = WideParamCount() >= 2;
  const WideString target =
      WideIncludeTrailingBackslash(keep ? WideExpandFileName(WideParamStr(2)) : WorkFolder() + u"SampleCopy");
  std::vector<Entry> entries;
  walk(WideIncludeTrailingBackslash(source), u"", entries);

  std::printf("Listing of %s\n", WideToUTF8(source).c_str());
  std::int64_t bytes = 0;
  int files = 0;
  for (const auto& e : entries) {
    const WideString when = FormatDateTime(u"yyyy-mm-dd hh:nn:ss", e.modified);
    if (e.folder)
      std::printf("  %-40s %10s\n", WideToUTF8(e.relative + u"/").c_str(), "<folder>");
    else
      std::printf("  %-40s %10lld  %s\n", WideToUTF8(e.relative).c_str(), static_cast<long long>(e.size),
                  WideToUTF8(when).c_str());
    if (!e.folder) bytes += e.size, ++files;
  }

  int failures = 0;
  if (!WideDirectoryExists(target) && !ForceFolder(ToNativePath(target), 0700)) {
    std::fprintf(stderr, "qf_sample: cannot create %s\n", WideToUTF8(target).c_str());
    return 1;
  }
  for (const auto& e : entries) {
    const WideString from = WideIncludeTrailingBackslash(source) + e.relative;
    const WideString to = target + e.relative;
    if (e.folder) {
      if (!WideDirectoryExists(to) && !WideCreateDir(to)) ++failures;
    } else if (!CopyFileW(from.c_str(), to.c_str(), FALSE) || !sameContent(from, to)) {
      std::fprintf(stderr, "qf_sample: copy failed: %s (%s)\n", WideToUTF8(e.relative).c_str(),
                   WideToUTF8(SysErrorMessage(GetLastError())).c_str());
      ++failures;
    }
  }
  std::printf("%d files, %lld bytes copied to %s%s\n", files, static_cast<long long>(bytes),
              WideToUTF8(target).c_str(), failures ? " with errors" : "");
  if (!keep) RemoveWorkFolder();
  return failures ? 1 : 0;
}
