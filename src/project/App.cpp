/*
 * Builds the one application object, TApp, which InitApp creates once and DoneApp deletes. Its
 * constructor works out the program and work folders and the temporary file paths, writes the
 * trust file, reads defaults from the settings, registers the file type for the mode, and loads
 * the language, transitions and motions. The mode byte picks the behavior: 0 reads no settings and
 * registers nothing, 1 and 2 choose the recent-projects key, the project extension and the file
 * type. The getters and setters read and write stored settings, and fall back to the samples or
 * documents folders when a stored folder is empty, missing or in another user's profile.
 */
#include "project/App.h"

#include <vector>

#include "foundation/LUXMLDOM.h"
#include "foundation/MultiLang.h"
#include "foundation/WideFileUtils.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Registry.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"
#include "platform/shell/ShellFolders.h"
#include "project/GlobalServices.h"
#include "project/SWFStreamReader.h"
#include "vcl/Classes.h"
#include "vcl/Menus.h"
#include "vendor/QF_Log/QF_Log.h"

// Stays null until InitApp runs, and again after DoneApp.
TApp* App = nullptr;

namespace {

// A movie's frame count from its header; -1 for a file that is no readable movie.
int movieFrameCount(const WideString& file) {
  // Any std::exception raised while loading is turned into -1, like a file the reader marks
  // invalid.
  try {
    TSWFStreamReader reader;
    reader.LoadFromFile(file);
    return reader.Valid() ? reader.FrameCount() : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

WideString versionWithoutLastPart(const WideString& version) {
  const auto dot = version.rfind(u'.');
  return dot == WideString::npos ? version : version.substr(0, dot);
}

bool regKeyExists(HKEY root, const WideString& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Writes the key's unnamed default value, or does nothing if the key cannot be created. The size
// counts the terminating null, so "abc" writes 4 WCHARs.
void regSetDefault(HKEY root, const WideString& key, const WideString& value) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(k);
}

// At least one character is kept, so "/" stays "/" while "/home/u//" becomes "/home/u".
WideString ExcludeTrailing(WideString path) {
  while (path.size() > 1 && IsPathDelimiterChar(path.back())) path.pop_back();
  return path;
}

bool folderExists(const WideString& folder) { return !folder.empty() && WideDirectoryExists(folder); }

}  // namespace

// The order of steps matters here. WorkFolder is set before the paths built on it, ExeName before
// GetFileVersion reads it, and ExeFolder and WorkFolder before the trust file and the text-effect
// defaults use them.
TApp::TApp(BYTE mode) : Transitions(new TStringList), Motions(new TStringList), mode_(mode) {
  ExeFolder = WideIncludeTrailingBackslash(ProgramFolder());
  // The work folder belongs to this user and this process (mode 0700), so two editors side
  // by side, or two users, never clear each other's files.
  WorkFolder = WideIncludeTrailingBackslash(::WorkFolder());
  // The fallback under the program folder is used only in modes 1 and 2, and only when the work
  // folder neither exists nor can be created.
  if (mode_ != 0 && !WideDirectoryExists(WorkFolder) && !ForceFolder(ToNativePath(WorkFolder))) {
    WorkFolder = ExeFolder + u"temp/";
    ForceFolder(ToNativePath(WorkFolder));
  }
  TmpJpg = WorkFolder + u"tmp.jpg";
  TmpBmp = WorkFolder + u"tmp.bmp";
  TmpProject = WorkFolder + u"tmp_proj" + GetProjectExt();
  ExeName = ProgramFileName();
  FileVersion = GetFileVersion();
  PlayerSwf = WorkFolder + u"player.swf";
  PreloaderSwf = WorkFolder + u"preloader.swf";
  ConfigXml = WorkFolder + u"config.xml";
  PlaydataXml = WorkFolder + u"playdata.xml";
  PreviewSwf = WorkFolder + u"RLW5_PREVIEW.swf";
  DefaultEntryEffect = GetDefaultTextEffect(true);
  DefaultLeaveEffect = GetDefaultTextEffect(false);
  WriteFlashTrustFile();
  QFLogInit(0, -1, 0, 0);
  InitGlobalConfig(0, 0, 0, 0);
  if (mode_ != 0) {
    ClipDefTime = GetSettingFloat(u"GS_ClipDefTime");
    // A stored 0, as for an unset value, is replaced by 4 seconds for clips and 2 for transitions.
    if (ClipDefTime == 0) ClipDefTime = 4.0;
    TransDefTime = GetSettingFloat(u"GS_TransDefTime");
    if (TransDefTime == 0) TransDefTime = 2.0;
    WindowState = GetWindowState();
  }
  WriteLog(u"Product Version: " + FileVersion);
  if (mode_ == 1) {
    RecentKey = u"RLW_PROJ";
    RegisterProjectFileType();
    WriteLog(u"INFO: Start Slideshow Mode...");
  } else if (mode_ == 2) {
    RecentKey = u"AWR_PROJ";
    RegisterGalleryFileType();
    WriteLog(u"INFO: Start Gallery Mode...");
  }
  LoadLanguage();
  LoadTransitions();
  LoadMotions();
}

// Settings are flushed before the lists are freed.
TApp::~TApp() {
  QFConfigFlush();
  delete Transitions;
  delete Motions;
}

WideString TApp::GetProjectExt() const { return mode_ == 2 ? u".awp" : u".rwp"; }

// The first query gives the translation key, and the second reads FileVersion under that key.
// Either failure gives an empty string.
WideString TApp::GetFileVersion() const {
  WideString translation, version;
  if (!QueryFileVersionValue(ExeName, u"\\VarFileInfo\\Translation", translation)) return {};
  const WideString key = UpperCase(Trim(translation));
  if (!QueryFileVersionValue(ExeName, u"\\StringFileInfo\\" + key + u"\\FileVersion", version)) return {};
  return versionWithoutLastPart(version);
}

WideString TApp::GetRecentProject(int n) const { return GetSettingStr(RecentKey + u"_" + IntToStr(n)); }

// Only existing files with the current mode's extension are kept. The new file goes first, and
// then old slots 1 and 2 follow unless they match an entry already there, ignoring case. With
// slots {A,B,C}, adding B gives {B,A}: slots 1 and 2 are rewritten and slot 3 keeps C.
void TApp::AddRecentProject(const WideString& file) {
  if (RecentKey.empty() || !WideFileExists(file) || !SameText(WideExtractFileExt(file), GetProjectExt()))
    return;
  std::vector<WideString> list{file};
  for (int n = 1; n <= 2; ++n) {
    const WideString entry = GetRecentProject(n);
    bool present = false;
    for (const auto& e : list) present = present || AnsiSameText(e, entry);
    if (!present) list.push_back(entry);
  }
  for (size_t i = 0; i < list.size() && i < 3; ++i)
    SetSettingStr(RecentKey + u"_" + IntToStr(i + 1), list[i]);
  FlushSettings();
}

// Only entries whose files still exist are shown. If none do, the menu is left as it was, old
// items included. Each item's tag is the setting slot, not the displayed number: with slot 1
// missing, items "&1." and "&2." carry tags 2 and 3.
void TApp::BuildRecentMenu(TMenu* menu, const TNotifyEvent& onClick) const {
  if (!menu || RecentKey.empty()) return;
  std::vector<std::pair<int, WideString>> entries;
  for (int n = 1; n <= 3; ++n) {
    const WideString file = GetRecentProject(n);
    if (!file.empty() && WideFileExists(file)) entries.emplace_back(n, file);
  }
  if (entries.empty()) return;
  TMenuItem* root = menu->Items();
  for (int i = root->Count() - 1; i >= 0; --i) {
    TMenuItem* item = root->Items(i);
    if (item->Name().find(u"miProj") == WideString::npos) continue;
    root->Remove(item);
    delete item;
  }
  // The last item (normally "Exit") is taken off and put back after the new ones.
  TMenuItem* last = root->Count() > 0 ? root->Items(root->Count() - 1) : nullptr;
  if (last) root->Remove(last);
  int position = 0;
  for (const auto& [n, file] : entries) {
    auto* item = new TMenuItem(menu);
    item->SetName(u"miProj" + IntToStr(++position));
    item->SetTag(n);
    item->Caption = u"&" + IntToStr(position) + u". " + WideExtractFileName(file);
    item->OnClick = onClick;
    root->Add(item);
  }
  auto* separator = new TMenuItem(menu);
  separator->Caption = u"-";
  root->Add(separator);
  if (last) root->Add(last);
}

// Nothing is deleted unless WorkFolder is one of the two folders the constructor can choose.
void TApp::ClearWorkFolder() {
  // Only this process's own work folder: the wildcard path leaves the folder itself.
  if (SamePath(WorkFolder, ::WorkFolder()) || SamePath(WorkFolder, ExeFolder + u"temp/"))
    DeleteFolderTree(WorkFolder + u"*");
}

// An empty or missing stored folder falls back to the bundled samples folder.
WideString TApp::settingFolder(const WideString& key) const {
  const WideString folder = GetSettingStr(key);
  return folderExists(folder) ? folder : ExeFolder + u"res/Samples/";
}

WideString TApp::GetPhotoPath() const { return settingFolder(u"GS_PhotoPath"); }
WideString TApp::GetPhotoDir() const { return settingFolder(u"GS_PhotoDir"); }

void TApp::SetPhotoPath(const WideString& path) {
  SetSettingStr(u"GS_PhotoPath", path);
  FlushSettings();
}

void TApp::SetPhotoDir(const WideString& path) {
  SetSettingStr(u"GS_PhotoDir", path);
  FlushSettings();
}

WideString TApp::GetSavePath() const {
  const WideString folder = GetSettingStr(u"GS_SavePath");
  if (folderExists(folder) && !IsInOtherUserProfile(folder)) return folder;
  return GetMyDocumentsFolder();
}

// The documents folder is stored as an empty string, which GetSavePath turns back into the
// documents folder.
void TApp::SetSavePath(const WideString& path) {
  SetSettingStr(u"GS_SavePath", path == GetMyDocumentsFolder() ? WideString() : path);
}

WideString TApp::GetPublishPath() const {
  const WideString folder = GetSettingStr(u"PublishPath");
  if (folderExists(folder) && !IsInOtherUserProfile(folder)) return WideIncludeTrailingBackslash(folder);
  return WideIncludeTrailingBackslash(GetMyDocumentsFolder());
}

void TApp::SetPublishPath(const WideString& path) {
  SetSettingStr(u"PublishPath", path == GetMyDocumentsFolder() ? WideString() : path);
}

// Only stored values from 0 to 3 are used; anything else gives 2.
int TApp::GetPhotoViewDefSize() const {
  const int size = GetSettingInt(u"GS_PhotoViewDefSize");
  return size >= 0 && size <= 3 ? size : 2;
}

// Only a stored 1 gives wsNormal, so an unset 0 gives wsMaximized. SetWindowState stores the enum
// value plus one.
TWindowState TApp::GetWindowState() const {
  return GetSettingInt(u"GS_WindowState") == 1 ? wsNormal : wsMaximized;
}

void TApp::SetWindowState(TWindowState state) {
  SetSettingInt(u"GS_WindowState", static_cast<int>(state) + 1);
}

bool TApp::GetAutoAddMotion() const { return GetSettingStr(u"GS_AutoAddMotion") == u"Yes"; }

// A folder counts as another user's when its path, with delimiters normalized, holds "/name/" for
// any profile subfolder other than the user's own. With profiles u1 and u2, and the current user
// u1, "/home/u2/Docs" gives true.
bool TApp::IsInOtherUserProfile(const WideString& folder) const {
  if (!folderExists(folder)) return false;
  TStringList users;
  ListSubFolders(UserProfilesFolder(), &users);
  // The user's own profile is taken out by login name and by the name of the home folder,
  // which need not be the same.
  const WideString self = GetLogonUserName();
  const WideString home = ExcludeTrailing(HomeFolder());
  const WideString ownFolder = home.substr(home.find_last_of(u'/') + 1);
  const WideString path = NormalizeDelimiters(folder);
  for (int i = 0; i < users.Count(); ++i) {
    const WideString name = users[i];
    if (name == self || name == ownFolder) continue;
    if (path.find(u"/" + name + u"/") != WideString::npos) return true;
  }
  return false;
}

// The result is true whenever the group node exists, whether or not visit ended the scan; a visit
// returning true stops at that element. Load or parse exceptions are logged and give false.
bool VisitTextEffects(const WideString& catalogueFile, bool entry,
                      const std::function<bool(const IXMLNode&)>& visit) {
  try {
    IXMLDocument doc = LoadXMLFromFile(catalogueFile);
    IXMLElement root = doc ? doc->GetDocumentElement() : IXMLElement();
    IXMLNode group = root ? root->ChildNodes()->FindNode(entry ? u"effect_in" : u"effect_out") : IXMLNode();
    if (!group) return false;
    IXMLNodeList children = group->ChildNodes();
    for (int i = 0; i < children->Count(); ++i) {
      IXMLNode child = children->Item(i);
      if (child->NodeType() == 1 && visit(child)) break;  // elements only, past blanks and comments
    }
    return true;
  } catch (const std::exception& e) {
    WriteLog(u"EXCEPTION: text effect catalogue: " + UTF8ToWide(e.what()));
    return false;
  }
}

// The first element's name attribute is used, with "None" when it is empty. A missing file, or a
// group with no element, gives an empty string.
WideString TApp::GetDefaultTextEffect(bool entry) const {
  const WideString file = ExeFolder + kTextEffectCatalogue;
  if (!WideFileExists(file)) {
    WriteLog(u"ERROR: TextItem.xml does not exists, effects can not be loaded...");
    return {};
  }
  WideString result;
  VisitTextEffects(file, entry, [&](const IXMLNode& first) {
    const WideString name = first->GetAttribute(u"name");
    result = name.empty() ? WideString(u"None") : name;
    return true;
  });
  return result;
}

WideString TApp::FlashTrustFileName() const { return FlashPlayerTrustFolder() + u"LMX_TrustFile.cfg"; }

// The file is written only if it does not exist, so an existing one is never rewritten. It holds a
// header line, then ExeFolder and WorkFolder, each ending in CRLF and converted to ANSI.
void TApp::WriteFlashTrustFile() const {
  const std::string path = ToNativePath(FlashTrustFileName());
  if (WideFileExists(FlashTrustFileName())) return;
  if (!ForceFolder(ToNativePath(FlashPlayerTrustFolder()))) return;
  const std::string text =
      WideToAnsi(u"# Quenfield Lumisto v5 Trusted File\r\n" + ExeFolder + u"\r\n" + WorkFolder + u"\r\n");
  WriteFileAtomic(path, text, 0644);  // a trust file that cannot be written is no error
}

void TApp::registerFileType(const WideString& ext, const WideString& progId) const {
  // An existing registration, of this suite or of any other program, is never changed.
  if (regKeyExists(HKEY_CLASSES_ROOT, ext) || FileAssociationExists(ext)) return;
  // The extension maps to the program id. The icon is index 1 of the executable, and the open
  // command passes the file as a quoted "%1".
  regSetDefault(HKEY_CLASSES_ROOT, ext, progId);
  regSetDefault(HKEY_CLASSES_ROOT, progId + u"\\DefaultIcon", ExeName + u",1");
  regSetDefault(HKEY_CLASSES_ROOT, progId + u"\\shell\\open\\command", u"\"" + ExeName + u"\" \"%1\"");
  if (!RegisterFileAssociation(ext, progId, ExeName))
    WriteLog(u"WARN: file type " + ext + u" not registered");
}

void TApp::RegisterProjectFileType() const { registerFileType(u".rwp", u"RLW.ProjectFile"); }
void TApp::RegisterGalleryFileType() const { registerFileType(u".awp", u"AWR.ProjectFile"); }

void TApp::LoadLanguage() {
  InitLanguages(ExeFolder + u"Languages/*.xml");
  SelectLanguage(mode_ == 0 ? u"SUITE" : u"LMX");
  Title = LangText(u"UI_APP_NAME");
}

// The loop runs backward so Delete(i) does not shift entries not yet checked. Only single-frame
// movies other than None.swf are kept, and unreadable ones give -1 and are removed.
void TApp::LoadTransitions() {
  Transitions->Clear();
  ListFilesByExt(ExeFolder + u"res/Transition/", u".swf", Transitions, true);
  for (int i = Transitions->Count() - 1; i >= 0; --i) {
    const WideString path = (*Transitions)[i];
    const bool isNone = NormalizeDelimiters(path).find(u"res/Transition/None.swf") != WideString::npos;
    if (isNone || movieFrameCount(path) != 1) Transitions->Delete(i);
  }
}

void TApp::LoadMotions() {
  Motions->Clear();
  ListFilesByExt(ExeFolder + u"res/Motion/", u".png", Motions, false);
}

TApp* InitApp(BYTE mode) {
  // Only the first call's mode takes effect; later calls return the existing object unchanged.
  if (!App) App = new TApp(mode);
  return App;
}

void DoneApp() {
  delete App;
  App = nullptr;
}

// With no application object, the mode is 0.
BYTE GetAppMode() { return App ? App->GetMode() : 0; }
