#include "project/PublishOutput.h"

#include <sys/stat.h>

#include <memory>

#include "foundation/WideFileUtils.h"
#include "platform/kernel/FileApi.h"
#include "project/MergeFiles.h"
#include "vcl/Classes.h"

bool AppendExePart(const WideString& Source, const WideString& Target) {
  try {
    TFileStream source(Source, fmOpenRead | fmShareExclusive);
    TFileStream target(Target, fmOpenWrite | fmShareExclusive);
    target.Seek(std::int64_t{0}, soEnd);
    const std::int64_t size = source.Size();
    if (size > 0) target.CopyFrom(&source, 0);
    const auto value = static_cast<std::uint32_t>(size + 4);
    const std::uint8_t trailer[8] = {static_cast<std::uint8_t>(value),
                                     static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value >> 16),
                                     static_cast<std::uint8_t>(value >> 24),
                                     'R',
                                     'L',
                                     'W',
                                     'F'};
    target.WriteBuffer(trailer, 8);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

namespace {

bool MarkExecutable(const WideString& path) {
  WideString native = path;
  for (char16_t& c : native)
    if (c == u'\\') c = u'/';
  struct stat st;
  const std::string p = WideToUTF8(native);
  return ::stat(p.c_str(), &st) == 0 && ::chmod(p.c_str(), st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH) == 0;
}

bool CreateEmpty(const WideString& path) {
  try {
    TFileStream f(path, fmCreate);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

bool WriteExecutable(const WideString& Stub, const WideString& Movie, const WideString& Target) {
  if (!ForceFolder(WideExtractFileDir(Target))) return false;
  const WideString temp = Target + u".part";
  const bool ok = CreateEmpty(temp) && AppendExePart(Stub, temp) && AppendExePart(Movie, temp) &&
                  MarkExecutable(temp) &&
                  MoveFileExW(temp.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}
