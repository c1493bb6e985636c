#include "project/PublishOutput.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "foundation/WideFileUtils.h"
#include "platform/kernel/FileApi.h"
#include "platform/rtl/SysUtils.h"
#include "project/GlobalServices.h"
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
  } catch (const Exception& e) {
    WriteLog(u"EXCEPTION: Publish - Merge file fail, information is: " + e.Message());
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
  if (!ForceOutputFolder(WideExtractFileDir(Target))) return false;
  const WideString temp = Target + u".part";
  const bool ok = CreateEmpty(temp) && AppendExePart(Stub, temp) && AppendExePart(Movie, temp) &&
                  MarkExecutable(temp) &&
                  MoveFileExW(temp.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

WideString HtmlEscape(const WideString& Text) {
  WideString out;
  out.reserve(Text.size());
  for (char16_t c : Text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'\'':
        out += u"&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void WriteHTMLPage(const WideString& PagePath, int Width, int Height) {
  const WideString file = WideExtractFileName(PagePath);
  const WideString n = HtmlEscape(file.substr(0, file.size() - WideExtractFileExt(file).size()));
  const WideString w = IntToStr(Width), h = IntToStr(Height);
  const WideString lines[] = {
      u"<html>",
      u"",
      u"<head>",
      u"<title>" + n + u"</title>",
      u"<!-- saved from url=(0014)about:internet -->",
      u"</head>",
      u"",
      u"<body onLoad=\"javascript: sf.focus()\">",
      u"  <br><center>" + n + u"</center>",
      u"  <table width=\"100%\" height=\"80%\">",
      u"    <tr>",
      u"      <td align=\"center\">",
      u"        <object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" codebase=\"" +
          WideString(kFlashCabAddress) + u"#version=9.0.0.0\" width=\"" + w + u"\" height=\"" + h +
          u"\" ID=\"sf\" VIEWASTEXT>",
      u"          <param name=\"movie\" value=\"" + n + u".swf\" />",
      u"          <param name=\"quality\" value=\"high\" />",
      u"          <param name=\"wmode\" value=\"window\" />",
      u"          <param name=\"allowScriptAccess\" value=\"always\" />",
      u"          <param name=\"allowFullScreen\" value=\"true\" />",
      u"          <embed src=\"" + n + u".swf\" quality=\"high\" name=\"sf\" allowScriptAccess=\"always\" " +
          u"allowFullScreen=\"true\" pluginspage=\"" + WideString(kFlashPlayerPage) +
          u"\" type=\"application/x-shockwave-flash\" width=\"" + w + u"\" height=\"" + h + u"\" />",
      u"        </object>",
      u"      </td>",
      u"    </tr>",
      u"  </table>",
      u"</body>",
      u"",
      u"</html>",
  };
  std::string text = "\xEF\xBB\xBF";
  for (const WideString& line : lines) text += WideToUTF8(line) + "\r\n";
  if (!ForceOutputFolder(WideExtractFileDir(PagePath)))
    throw EFCreateError(u"Cannot create folder for " + PagePath);
  SaveFileAtomically(PagePath, text.data(), text.size());
}

namespace {

std::string NativePath(const WideString& path) {
  WideString native = path;
  std::replace(native.begin(), native.end(), u'\\', u'/');
  return WideToUTF8(native);
}

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), s.rbegin(),
                    [](char lower, char c) { return lower == std::tolower(static_cast<unsigned char>(c)); });
}

bool LeftOutOfPackage(const std::filesystem::path& relative) {
  const std::string name = relative.filename().string();
  if (EndsWithNoCase(name, ".rwp") || EndsWithNoCase(name, ".awp")) return true;
  if (name == WideToUTF8(kPublishManifestName)) return true;
  for (const auto& part : relative.parent_path())
    if (EndsWithNoCase(part.string(), "media")) return true;
  return false;
}

// Already compressed data gains nothing from deflate and costs time.
bool StoredAsIs(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  for (const char* ext : {".jpg", ".jpeg", ".png", ".gif", ".mp3", ".zip"})
    if (EndsWithNoCase(name, ext)) return true;
  if (!EndsWithNoCase(name, ".swf")) return false;
  char sig[3] = {};
  std::ifstream in(file, std::ios::binary);
  return in.read(sig, 3) && sig[0] == 'C' && sig[1] == 'W' && sig[2] == 'S';
}

}  // namespace

bool ZipPublishFolder(const WideString& Folder, const WideString& ZipPath) {
  namespace fs = std::filesystem;
  const fs::path root = NativePath(Folder);
  const std::string target = NativePath(ZipPath);
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && !LeftOutOfPackage(it->path().lexically_relative(root)))
      files.push_back(it->path());
  }
  if (ec || files.empty()) return false;
  std::sort(files.begin(), files.end());
  const std::string temp = target + ".part";
  int err = 0;
  zip_t* za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return false;
  bool ok = true;
  for (const fs::path& file : files) {
    zip_source_t* src = zip_source_file(za, file.c_str(), 0, -1);
    const std::string name = file.lexically_relative(root).generic_string();
    const zip_int64_t index = src ? zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (src) zip_source_free(src);
      ok = false;
      break;
    }
    if (StoredAsIs(file)) zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (!ok) {
    zip_discard(za);
    fs::remove(temp, ec);
    return false;
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, target, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}
