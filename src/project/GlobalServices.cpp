/*
 * Free helper functions for the editor: language texts and message boxes, the settings and log
 * store, web addresses, file and folder work, picture conversion through the image library, and
 * the texts that values take in the player's XML. They keep no state of their own: the project
 * extension and the staging bitmap come from the global App object, and settings go through the QF
 * configuration calls. DeleteFolderTree and CleanOutputFolder first check their target with
 * isProtectedFolder. CleanOutputFolder deletes only what a manifest written by
 * WritePublishManifest lists. CalcFlashBounds does the arithmetic that FitFlashToPanel then
 * applies to the controls.
 */
#include "project/GlobalServices.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/GPGraphics.h"
#include "foundation/MultiLang.h"
#include "foundation/WideFileUtils.h"
#include "platform/kernel/FileApi.h"
#include "platform/kernel/Guid.h"
#include "platform/kernel/Paths.h"
#include "platform/shell/ShellFolders.h"
#include "platform/user/UserHooks.h"
#include "platform/user/WinUser.h"
#include "project/App.h"
#include "project/MediaDecoder.h"
#include "project/RLWProj.h"
#include "vcl/Classes.h"
#include "vcl/Controls.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/IniFiles.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vendor/Pixcore/Pixcore.h"
#include "vendor/QF_Log/QF_Log.h"

namespace fs = std::filesystem;

// ---- Texts and messages ----

WideString LangText(const WideString& id) { return GetLanguageText(id); }

// A null form is ignored rather than passed to the translator.
void LangTranslate(TComponent* form) {
  if (form) TranslateForm(form);
}

// The caption is looked up on every call, so it follows the language selected at that moment; the
// message box's return value is passed through unchanged.
int ShowAppMessage(HWND owner, const WideString& text, UINT flags) {
  return MessageBoxW(owner, text.c_str(), LangText(u"DLG_CAPTION").c_str(), flags);
}

// ---- Log and settings ----

void WriteLog(const WideString& line) { QFLog(line.c_str()); }

// The store reports a missing key with a null pointer, which becomes an empty string, so a missing
// key and an empty value look the same to callers.
WideString GetSettingStr(const WideString& key) {
  const WCHAR* value = QFGetConfigStrPtr(key.c_str());
  return value ? WideString(value) : WideString();
}

void SetSettingStr(const WideString& key, const WideString& value) {
  QFSetConfigStr(key.c_str(), value.c_str());
}

// The value starts at 0, so if the lookup leaves it untouched the caller gets 0; the lookup's own
// result is not checked.
int GetSettingInt(const WideString& key) {
  int value = 0;
  QFGetConfigInt(key.c_str(), &value);
  return value;
}

void SetSettingInt(const WideString& key, int value) { QFSetConfigInt(key.c_str(), value); }

double GetSettingFloat(const WideString& key) {
  double value = 0;
  QFGetConfigDbl(key.c_str(), &value);
  return value;
}

void FlushSettings() { QFConfigFlush(); }

// ---- Web ----

WideString LookupURL(const WideString& key, const WideString& def) {
  // The file is read again on each call; when it does not exist, IniReadString returns def without
  // opening it.
  return IniReadString(ProgramFolder() + u"url.qf", u"QFURL", key, def);
}

bool OpenURL(const WideString& url) {
  // The scheme test runs on the trimmed text, so leading spaces cannot hide a file path or another
  // scheme.
  const WideString address = Trim(url);
  if (!StartsText(u"http://", address) && !StartsText(u"https://", address) &&
      !StartsText(u"mailto:", address))
    return false;
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteStr(nullptr, u"open", address, WideString(), WideString(), SW_SHOWNORMAL));
  // This follows ShellExecute's convention: values of 32 and below are error codes, and anything
  // above means the opener started.
  return result > 32;
}

// This only checks that some interface is up, running, not loopback, and has an IPv4 or IPv6
// address; it does not test whether any host is reachable. The list is freed on every path once
// getifaddrs has succeeded.
bool IsInternetConnected() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool connected = false;
  // The loop stops at the first interface that qualifies.
  for (ifaddrs* a = list; a && !connected; a = a->ifa_next) {
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP) ||
        !(a->ifa_flags & IFF_RUNNING))
      continue;
    connected = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
  }
  ::freeifaddrs(list);
  return connected;
}

// ---- Files and folders ----

namespace {

fs::path nativeOf(const WideString& path) { return fs::path(ToNativePath(path)); }

// At least one character is kept, so "/" stays "/", "///" becomes "/", and "/tmp/out//" becomes
// "/tmp/out".
WideString withoutTrailingDelimiters(WideString path) {
  while (path.size() > 1 && IsPathDelimiterChar(path.back())) path.pop_back();
  return path;
}

bool hasWildcard(std::u16string_view name) { return name.find_first_of(u"*?") != std::u16string_view::npos; }

// Folders no delete may ever take: the root, the home and documents folders, the folder
// of the users' homes, and every folder above them.
bool isProtectedFolder(const WideString& path) {
  // The path is expanded and stripped before comparing, so "/home/alice/" and "/home/alice" are
  // judged alike; an empty result counts as protected.
  const WideString full = withoutTrailingDelimiters(ExpandPath(path));
  if (full.empty() || full == u"/") return true;
  for (const WideString& keep : {HomeFolder(), DocumentsFolder(), UserProfilesFolder(), ProgramFolder()}) {
    const WideString k = withoutTrailingDelimiters(ExpandPath(keep));
    if (SamePath(full, k)) return true;
    // This is the ancestor test. With full "/home" and k "/home/alice", k continues with '/' right
    // after "/home", so "/home" is refused. "/ho" is not refused, because the next character is
    // 'm'.
    if (k.size() > full.size() && k.compare(0, full.size(), full) == 0 && k[full.size()] == u'/') return true;
  }
  return false;
}

// remove_all deletes the path and everything under it without following symbolic links; the result
// is true only when no error was reported.
bool removeTree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  return !ec;
}

// Any name starting with a dot counts as hidden, and both listing and manifest cleaning skip such
// names.
bool isHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Without an application object, ".rwp" is used as the project extension.
WideString projectExt() { return App ? App->GetProjectExt() : WideString(u".rwp"); }

}  // namespace

bool ForceDeleteFile(const WideString& file) {
  const DWORD attrs = GetFileAttributesW(file.c_str());
  // The read-only flag is cleared first, so that flag alone cannot make the delete fail.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(file.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileW(file.c_str()) != 0;
}

bool DeleteFolderTree(const WideString& path) {
  const WideString target = withoutTrailingDelimiters(Trim(path));
  // Trimming and stripping happen before the protection check, so a path like "/ " or "//" is
  // tested as "/" and refused.
  if (target.empty() || isProtectedFolder(target)) return false;
  const auto cut = target.find_last_of(u"/\\");
  const WideString name = cut == WideString::npos ? target : target.substr(cut + 1);
  if (!hasWildcard(name)) {
    std::error_code ec;
    const fs::path p = nativeOf(target);
    // symlink_status is used so a dangling link still counts as present; removeTree then removes
    // the link itself.
    if (!fs::exists(fs::symlink_status(p, ec))) return false;
    return removeTree(p);
  }
  const WideString folder = cut == WideString::npos ? WideString(u".") : target.substr(0, cut + 1);
  if (isProtectedFolder(folder)) return false;
  std::error_code ec;
  bool ok = true;
  for (const auto& entry : fs::directory_iterator(nativeOf(folder), ec))
    if (MatchesMask(UTF8ToWide(entry.path().filename().string()), name)) ok = removeTree(entry.path()) && ok;
  return ok && !ec;
}

bool CopyFolderTree(const WideString& source, const WideString& target) {
  const WideString src = withoutTrailingDelimiters(source);
  const WideString dst = withoutTrailingDelimiters(target);
  if (src.empty() || dst.empty()) return false;
  const auto cut = src.find_last_of(u"/\\");
  const WideString name = cut == WideString::npos ? src : src.substr(cut + 1);
  std::error_code ec;
  const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
  // With a mask, the target folder is created and each match is copied into it under its own name;
  // each copy has its own error code, so one failure does not stop the rest.
  if (hasWildcard(name)) {
    const WideString folder = cut == WideString::npos ? WideString(u".") : src.substr(0, cut + 1);
    fs::create_directories(nativeOf(dst), ec);
    bool ok = true;
    for (const auto& entry : fs::directory_iterator(nativeOf(folder), ec)) {
      if (!MatchesMask(UTF8ToWide(entry.path().filename().string()), name)) continue;
      std::error_code one;
      fs::copy(entry.path(), fs::path(ToNativePath(dst)) / entry.path().filename(), options, one);
      ok = ok && !one;
    }
    return ok && !ec;
  }
  const fs::path from = nativeOf(src);
  // A missing source fails before anything is created at the target.
  if (!fs::exists(from, ec)) return false;
  fs::path to = fs::path(ToNativePath(dst));
  // A folder copied onto an existing folder goes inside it, as the shell's copy does.
  if (fs::is_directory(from, ec) && fs::is_directory(to, ec)) to /= from.filename();
  // overwrite_existing replaces files of the same name, and recursive brings whole subfolders
  // along.
  fs::copy(from, to, options, ec);
  return !ec;
}

bool WritePublishManifest(const WideString& folder, const std::vector<WideString>& entries) {
  std::string text;
  // Each entry becomes one UTF-8 line ending in "\n". CleanOutputFolder expects these to be paths
  // relative to the folder.
  for (const auto& e : entries) text += WideToUTF8(e) + "\n";
  return WriteFileAtomic(ToNativePath(WideIncludeTrailingBackslash(folder) + kPublishManifestName), text,
                         0644);
}

void CleanOutputFolder(const WideString& folder) {
  if (folder.empty() || isProtectedFolder(folder)) return;
  const fs::path root = nativeOf(folder);
  // Without a manifest the stream fails, the loop never runs, and nothing is deleted.
  std::ifstream in(root / WideToUTF8(kPublishManifestName));
  std::string line;
  const WideString ext = projectExt();
  while (std::getline(in, line)) {
    // A trailing CR is dropped so manifests with CRLF line ends give the same entries.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const WideString entry = withoutTrailingDelimiters(NormalizeDelimiters(UTF8ToWide(line)));
    // Absolute entries are skipped, so every deletion stays under root.
    if (entry.empty() || entry[0] == u'/') continue;
    // Only entries that stay inside the folder: no "..", no hidden items.
    const fs::path rel = fs::path(WideToUTF8(entry)).lexically_normal();
    // lexically_normal folds "a/../b" into "b" and "a/../../x" into "../x", and the latter is then
    // skipped. The hidden-name test also keeps the manifest itself from being deleted.
    if (rel.empty() || *rel.begin() == ".." || isHiddenName(rel.begin()->string())) continue;
    if (SameText(UTF8ToWide(rel.begin()->string()), u"Media")) continue;
    if (SameText(WideExtractFileExt(entry), ext)) continue;
    // A failed deletion is ignored, and the loop goes on with the next entry.
    removeTree(root / rel);
  }
}

bool CopyFileTo(const WideString& source, const WideString& target, bool failIfExists) {
  return CopyFileW(source.c_str(), target.c_str(), failIfExists) != 0;
}

TDateTime FileTimeToDateTime(const FILETIME& fileTime) { return FileTimeToLocalDateTime(fileTime); }

WideString NewGUIDString() {
  GUID guid;
  CoCreateGuid(&guid);
  return GUIDToString(guid);
}

// The lower-cased extension gets a leading "*" and is searched for in the filter text; "Photo.JPG"
// gives "*.jpg", which is found.
bool IsSupportedImageFile(const WideString& file) {
  static const WideString kFilter =
      u"(*.jpg;*.jpeg;*.png;*.bmp;*.tif;*.tiff;*.gif;*.emf;*.wmf)|*.jpg;*.jpeg;*.png;*.bmp;*.tif;*.tiff;*."
      u"gif;*.emf;*.wmf";
  return kFilter.find(u"*" + LowerCase(Trim(WideExtractFileExt(file)))) != WideString::npos;
}

bool IsValidFileName(const WideString& name) {
  const WideString trimmed = Trim(name);
  if (trimmed.empty()) return false;
  // The forbidden characters are tested on the untrimmed name, while the emptiness and dots tests
  // use the trimmed one.
  if (name.find_first_of(u"\"*/:<>?\\|") != WideString::npos) return false;
  // A name made only of dots, such as "." or "...", is rejected; "a.b" passes.
  return trimmed.find_first_not_of(u'.') != WideString::npos;
}

bool IsLocalDrivePath(const WideString& path) { return IsLocalFileSystemPath(path); }

// This system has no drive letters: the system drive is the root, whose text before its
// delimiter is empty, so GetSystemDrive() + "/" is "/".
WideString GetSystemDrive() { return {}; }

WideString GetSystemFolder() { return u"/usr/lib/"; }

// There is no documents folder shared by all users; the user's own stands in.
WideString GetCommonDocumentsFolder() { return GetMyDocumentsFolder(); }

WideString GetMyDocumentsFolder() {
  const WideString docs = DocumentsFolder();
  // Without a documents folder, the root folder is returned instead.
  return docs.empty() ? GetSystemDrive() + PathDelim : WideIncludeTrailingBackslash(docs);
}

WideString GetLogonUserName() { return LogonUserName(); }

// Runs of delimiters collapse to their first character and one delimiter is added at the end, so
// "/data///pics" becomes "/data/pics/". Mixed delimiters are not converted to one kind.
WideString NormalizeFolder(const WideString& path) {
  // An empty path stays empty rather than becoming the root folder.
  if (path.empty()) return {};
  WideString out;
  for (char16_t c : path)
    if (!(IsPathDelimiterChar(c) && !out.empty() && IsPathDelimiterChar(out.back()))) out += c;
  if (!IsPathDelimiterChar(out.back())) out += PathDelim;
  return out;
}

namespace {

// Subfolders are searched recursively, and the extension is matched case-blind. Top-level files
// without fullPaths are listed as bare names without extension, while files found in subfolders
// always get full paths: "/t/a.rwt" gives "a", "/t/sub/b.rwt" gives "/t/sub/b.rwt". A folder that
// cannot be read adds nothing.
void listFiles(const WideString& folder, const WideString& ext, TStrings* list, bool fullPaths,
               bool topLevel) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(nativeOf(folder), ec)) {
    const std::string name = entry.path().filename().string();
    if (isHiddenName(name)) continue;
    const WideString wname = UTF8ToWide(name);
    if (entry.is_directory(ec)) {
      listFiles(folder + wname + PathDelim, ext, list, fullPaths, false);
    } else if (SameText(WideExtractFileExt(wname), ext)) {
      if (fullPaths || !topLevel)
        list->Add(folder + wname);
      else
        list->Add(wname.substr(0, wname.size() - WideExtractFileExt(wname).size()));
    }
  }
}

// Every ".ini" file under the folder adds a name=value line: its own folder, the section's ID and
// ext form the name, and the section's Description is the value.
void listIni(const WideString& folder, const WideString& ext, TStrings* list, const WideString& section) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(nativeOf(folder), ec)) {
    const std::string name = entry.path().filename().string();
    if (isHiddenName(name)) continue;
    const WideString wname = UTF8ToWide(name);
    if (entry.is_directory(ec)) {
      listIni(folder + wname + PathDelim, ext, list, section);
    } else if (SameText(WideExtractFileExt(wname), u".ini")) {
      TIniFile ini(folder + wname);
      list->Add(folder + ini.ReadString(section, u"ID", u"") + ext + u"=" +
                ini.ReadString(section, u"Description", u""));
    }
  }
}

}  // namespace

void ListFilesByExt(const WideString& folder, const WideString& ext, TStrings* list, bool fullPaths) {
  if (!list || folder.empty()) return;
  // NormalizeFolder supplies the trailing delimiter that the recursive helpers rely on when they
  // join folder and name.
  listFiles(NormalizeFolder(folder), ext, list, fullPaths, true);
}

void ListIniDescriptions(const WideString& folder, const WideString& ext, TStrings* list,
                         const WideString& section) {
  if (!list || folder.empty()) return;
  listIni(NormalizeFolder(folder), ext, list, section);
}

void ListSubFolders(const WideString& folder, TStrings* list) {
  std::error_code ec;
  const fs::path p = nativeOf(folder);
  // The list is cleared only when the folder exists. Otherwise it keeps its old contents, and only
  // direct subfolder names are added, hidden ones included.
  if (!list || folder.empty() || !fs::is_directory(p, ec)) return;
  list->Clear();
  for (const auto& entry : fs::directory_iterator(p, ec))
    if (entry.is_directory(ec)) list->Add(UTF8ToWide(entry.path().filename().string()));
}

std::int64_t GetFileSize64(const WideString& file) {
  // In app mode 2 every size is 0, without touching the file system.
  if (GetAppMode() == 2) return 0;
  struct stat st;
  // stat follows links, and anything other than a regular file, such as a folder, gives 0.
  if (file.empty() || ::stat(ToNativePath(file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

WideString IniReadString(const WideString& file, const WideString& section, const WideString& key,
                         const WideString& def) {
  if (!WideFileExists(file)) return def;
  TIniFile ini(file);
  return ini.ReadString(section, key, def);
}

void IniWriteString(const WideString& file, const WideString& section, const WideString& key,
                    const WideString& value) {
  // Only an existing file is written, so this never creates a new INI file.
  if (!WideFileExists(file)) return;
  TIniFile ini(file);
  ini.WriteString(section, key, value);
}

WideString ExtractBaseName(const WideString& path) {
  // Slashes become backslashes before the name is taken, so either delimiter works:
  // "/a/b/photo.jpg" gives "photo".
  const WideString name = WideExtractFileName(StringReplace(path, u"/", u"\\", rfReplaceAll));
  return name.substr(0, name.size() - WideExtractFileExt(name).size());
}

bool SaveUtf8TextFile(const WideString& text, const WideString& file) {
  return WriteFileAtomic(ToNativePath(file), WideToUTF8(text), 0644);
}

// ---- Pictures ----

bool ConvertToJpeg(const WideString& source, const WideString& target, int quality) {
  void* picture = PXCreate();
  // The picture handle is destroyed on every path after it was created.
  if (!picture) return false;
  // A picture that did not load is reported at once rather than saved as nothing.
  const bool ok =
      PXLoadImage(picture, source.c_str(), 0, 0) != 0 && PXSaveJpg(picture, target.c_str(), quality) != 0;
  PXDestroy(picture);
  return ok;
}

bool CheckPictureFile(HWND owner, const WideString& file) {
  RegisterGPGraphics();  // the photo formats beside the built-in bitmap, icon and metafile
  try {
    TPicture picture;
    picture.LoadFromFile(file);
    // A graphic that loads but is empty counts as a failure, the same as an exception.
    if (picture.GetGraphic() && !picture.GetGraphic()->GetEmpty()) return true;
  } catch (const std::exception&) {
    // told to the user below, as any other picture that does not load
  }
  const WideString pattern = LangText(u"MSG_IMAGE_INVALID");
  WideString text;
  try {
    // The pattern comes from a language file: its specifiers are checked against the one
    // text argument instead of trusted.
    text = Format(pattern, {file});
  } catch (const Exception&) {
    text = pattern + u" " + file;
  }
  // The message box's answer is ignored, and every path that reaches here returns false.
  ShowAppMessage(owner, text, MB_ICONINFORMATION);
  return false;
}

double GetMediaDuration(const WideString& file) {
  QfMediaFileInfo info;
  // A file the decoder does not recognise gives 0 seconds, not an error.
  return GetMediaFileInfo(file, info) ? info.Duration : 0;
}

bool GetImageSize(const WideString& file, int& width, int& height) {
  return PxGetImageWH(file.c_str(), &width, &height) != 0;
}

bool SaveImageResized(const WideString& source, const WideString& target, int x, int y, int width, int height,
                      int newWidth, int newHeight, int flag, int quality) {
  return PxSaveImageSizeEx(source.c_str(), target.c_str(), x, y, width, height, newWidth, newHeight, flag,
                           quality) != 0;
}

bool RotateImageFile(const WideString& file, int degrees) { return PxRotateFile(file.c_str(), degrees) != 0; }

bool SaveBitmapAsJpeg(TBitmap* bitmap, const WideString& file, int quality) {
  // App supplies the staging bitmap's path, so without an application object nothing is written.
  if (!bitmap || !App) return false;
  try {
    // Each call overwrites the same staging file before converting it.
    bitmap->SaveToFile(App->TmpBmp);
  } catch (const std::exception& e) {
    WriteLog(u"EXCEPTION: SaveBitmapAsJpeg - " + UTF8ToWide(e.what()));
    return false;
  }
  return ConvertToJpeg(App->TmpBmp, file, quality);
}

bool CreateUploadThumbnail(const WideString& source, const WideString& target) {
  return PxImageSizeRate(source.c_str(), target.c_str(), 136, 90, 85) != 0;
}

// ---- Values and their texts ----

int ColorToRGBValue(int colour) {
  // The lowest and third bytes swap places and the top byte is dropped: 0x00123456 gives
  // 0x00563412.
  const auto c = static_cast<std::uint32_t>(colour);
  return static_cast<int>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

// The byte swap is its own inverse, so converting back reuses the same function.
int RGBValueToColor(int value) { return ColorToRGBValue(value); }

WideString ColorToHexStr(int colour) {
  const auto c = static_cast<std::uint32_t>(colour);
  // The lowest byte is written first, so 0x00123456 becomes "0x563412".
  return u"0x" + IntToHex(c & 0xFF, 2) + IntToHex((c >> 8) & 0xFF, 2) + IntToHex((c >> 16) & 0xFF, 2);
}

WideString BoolToXmlStr(bool b) { return b ? u"true" : u"false"; }

WideString SecondsToHMS(std::int64_t seconds) {
  // Hours do not wrap at 24: 3725 gives "01:02:05" and 90000 gives "25:00:00".
  return Format(u"%2.2d:%2.2d:%2.2d", {seconds / 3600, (seconds / 60) % 60, seconds % 60});
}

WideString FloatToXmlStr(double x) { return FloatToStr(x); }

double ParseFloatText(const WideString& text) {
  if (text.empty()) return 0;
  WideString s = text;
  // Every character other than a sign or a digit becomes '.', so "3,14159" becomes "3.14159".
  for (char16_t& c : s)
    if (c != u'+' && c != u'-' && (c < u'0' || c > u'9')) c = u'.';
  const auto sep = s.find(u'.');
  // At most four digits are kept after the first separator: "3.14159" is cut to "3.1415".
  if (sep != WideString::npos && s.size() - sep - 1 > 4) s.resize(sep + 5);
  return StrToFloat(s);
}

bool IsIntegerText(const WideString& text) {
  IntegerText t;
  if (!ParseIntegerText(Trim(text), t, /*bareXIsHex=*/true)) return false;
  if (t.base == 16) return true;
  // Hexadecimal text passes at any size. Decimal text must fit a signed 32-bit value, so
  // "-2147483648" passes and "2147483648" does not.
  return t.negative ? t.magnitude <= 2147483648ull : t.magnitude <= 2147483647ull;
}

WideString DoubleBackslashes(const WideString& text) {
  return StringReplace(text, u"\\", u"\\\\", rfReplaceAll);
}

WideString EscapeXmlText(const WideString& text) {
  // The longest sequence goes first, so CR, LF, backslash, 'r' becomes one "&#xd;" rather than
  // two. After that come CRLF and the two characters backslash and 'r'; a lone CR or LF is left as
  // is.
  WideString s = StringReplace(text, u"\r\n\\r", u"&#xd;", rfReplaceAll);
  s = StringReplace(s, u"\r\n", u"&#xd;", rfReplaceAll);
  s = StringReplace(s, u"\\r", u"&#xd;", rfReplaceAll);
  // Tabs are removed, not escaped.
  s.erase(std::remove(s.begin(), s.end(), u'\t'), s.end());
  return s;
}

std::uint32_t StrToFourCC(const WideString& text) {
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    const char16_t c = i < static_cast<int>(text.size()) ? text[static_cast<size_t>(i)] : u' ';
    // The first character lands in the lowest byte, and only the low 8 bits of each character are
    // used. Short text is padded with spaces and text past four characters is ignored: "ab" gives
    // 0x20206261.
    code |= static_cast<std::uint32_t>(c & 0xFF) << (8 * i);
  }
  return code;
}

WideString AlbumListTypeToStr(int displayTypeIndex) {
  static const char16_t* kNames[] = {u"mask", u"textList", u"thumbNailList", u"dropDownList"};
  // Any index outside 0 to 3 gives an empty text.
  return displayTypeIndex >= 0 && displayTypeIndex < 4 ? kNames[displayTypeIndex] : u"";
}

WideString TemplateCategoryToTempType(int category) {
  switch (static_cast<TTemplateCategory>(category)) {
    // Simple and theme templates both map to "tempSlide"; a category outside the enumeration gives
    // an empty text.
    case tcSimple:
    case tcTheme:
      return u"tempSlide";
    case tcCustom:
      return u"tempCustom";
    case tcAlbum:
      return u"tempGallery";
    case tc3D:
      return u"temp3D";
  }
  return {};
}

WideString AlbumListPositionToStr(const TTemplate* tmpl) {
  if (!tmpl) return {};
  auto pick = [](int index, std::initializer_list<const char16_t*> names) -> WideString {
    return index >= 0 && index < static_cast<int>(names.size()) ? names.begin()[index] : u"";
  };
  switch (tmpl->DisplayTypeIndex) {
    case 0:
      return {};
    case 1:
      return pick(tmpl->TextListIndex, {u"left", u"right"});
    case 2:
      return pick(tmpl->ThumbListIndex, {u"left", u"top", u"right", u"bottom"});
    // Type 3, and any other value outside 0 to 2, uses the drop-down list's table.
    default:
      return pick(tmpl->DropDownListIndex, {u"upLeft", u"lowLeft", u"lowRight"});
  }
}

WideString ImagePosToStr(int position) {
  static const char16_t* kNames[] = {u"stretch", u"center", u"tile"};
  return position >= 0 && position < 3 ? kNames[position] : u"";
}

// Any non-zero position means bottom.
WideString DescPositionToStr(int position) { return position == 0 ? u"top" : u"bottom"; }

// Any non-zero type means mouse-over.
WideString DescShowTypeToStr(int showType) { return showType == 0 ? u"auto" : u"mouseOver"; }

bool CalcFlashBounds(int panelWidth, int panelHeight, int bottomMargin, double ratio, TFlashBounds& bounds) {
  const double w = panelWidth, h = static_cast<double>(panelHeight) - bottomMargin;
  // Writing the ratio test as !(ratio > 0) also rejects NaN.
  if (panelWidth <= 0 || panelHeight <= 0 || h <= 0 || !(ratio > 0)) return false;
  double width, height, left = 0, top = 0;
  // The ratio is height over width. For an 800 x 600 panel with a 40 margin, h is 560. Ratio 0.5
  // is less than 0.7, so the movie is 800 x 400 with top 80. Ratio 0.75 is more than 0.7, so the
  // movie is 560 high and 746.67 wide, which rounds to 747 with left 27.
  if (h / w > ratio) {
    width = w;
    height = ratio * w;
    top = (h - height) / 2;
  } else {
    height = h;
    width = h / ratio;
    left = (w - width) / 2;
  }
  bounds.Left = static_cast<int>(Round(left));
  bounds.Top = static_cast<int>(Round(top));
  bounds.Width = static_cast<int>(Round(width));
  bounds.Height = static_cast<int>(Round(height));
  return true;
}

void FitFlashToPanel(TWinControl* panel, TWinControl* flash, int bottomMargin, double ratio) {
  if (!panel || !flash) return;
  TFlashBounds b;
  // When no bounds can be calculated, the control is left exactly as it was.
  if (!CalcFlashBounds(panel->Width(), panel->Height(), bottomMargin, ratio, b)) return;
  // The parent is only reassigned when it differs, so a control already in place is not
  // re-parented.
  if (flash->Parent() != panel) flash->SetParent(panel);
  flash->SetBounds(b.Left, b.Top, b.Width, b.Height);
  flash->RecreateWnd();
}

void PopupMenuBelow(TControl* button, TPopupMenu* menu) {
  if (!button || !menu) return;
  // The point is the control's bottom-left corner in client coordinates, turned into screen
  // coordinates.
  const TPoint p = button->ClientToScreen(TPoint{0, button->Height()});
  menu->Popup(p.x, p.y);
}

// Without a screen object, 96 pixels per inch is assumed.
int ScreenDPI() { return Screen ? Screen->PixelsPerInch() : 96; }

bool SelectFolder(HWND owner, WideString& folder) {
  qf::user::CommonDialogRequest r;
  r.kind = qf::user::CommonDialogKind::Folder;
  r.owner = owner;
  r.title = LangText(u"UI_SELECT_DIRECTORY");
  // The owner takes no input while the browser is up, as with any modal window.
  const bool disable = owner && IsWindowEnabled(owner);
  if (disable) EnableWindow(owner, FALSE);
  const bool confirmed = qf::user::RunCommonDialog(r);
  // IsWindow guards against an owner that was destroyed while the browser was open.
  if (disable && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (!confirmed || r.fileName.empty()) {
    folder.clear();
    return false;
  }
  folder = WideIncludeTrailingBackslash(r.fileName);
  return true;
}

WideString BrowseForFile(const WideString& filter, const WideString& initialFolder) {
  TOpenDialog dialog(nullptr);
  dialog.Filter = filter;
  if (!initialFolder.empty() && WideDirectoryExists(initialFolder)) dialog.InitialDir = initialFolder;
  dialog.Options.Include(ofFileMustExist);
  // The file's existence is checked again after the dialog closes.
  if (!dialog.Execute() || !WideFileExists(dialog.FileName)) return {};
  return dialog.FileName;
}

int CompareVersionText(const WideString& a, const WideString& b) {
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    auto next = [](const WideString& s, size_t& p) {
      std::uint64_t n = 0;
      while (p < s.size() && s[p] != u'.') {
        // Characters other than digits are skipped within a part, so "2a" reads as 2. Digits stop
        // adding once a part reaches 1,000,000,000, which keeps the value from overflowing.
        if (s[p] >= u'0' && s[p] <= u'9' && n < 1000000000ull) n = n * 10 + (s[p] - u'0');
        ++p;
      }
      if (p < s.size()) ++p;
      return n;
    };
    // A part missing from the shorter text reads as 0, so "5.1" equals "5.1.0", and "10.0" is
    // newer than "9.9".
    const auto x = next(a, i), y = next(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// ---- Combo boxes ----

void SelectComboItem(const WideString& text, TCustomComboBox* combo) {
  if (!combo || combo->Items()->Count() == 0) return;
  TStrings* items = combo->Items();
  for (int i = 0; i < items->Count(); ++i) {
    if (SameText((*items)[i], text)) {
      combo->SetItemIndex(i);
      return;
    }
  }
  // With no match, only a box that has no selection is moved to its first item.
  if (combo->ItemIndex() < 0) combo->SetItemIndex(0);
}

void FreeComboItemData(TCustomComboBox* combo) {
  if (!combo) return;
  TStrings* items = combo->Items();
  for (int i = 0; i < items->Count(); ++i) {
    if (auto* data = dynamic_cast<TItemData*>(items->GetObject(i))) {
      // The slot is cleared before the delete, so no item ever points at freed data; objects that
      // are not TItemData are left in place.
      items->PutObject(i, nullptr);
      delete data;
    }
  }
}
