/*
 * Google Test cases for the application object TApp, run against a real settings store, a real log
 * and real files. Each test starts with no settings file. start() replaces any existing
 * application, so one test can switch modes. The tests cover names that depend on the mode,
 * defaults read from settings, the recent-project list and its menu, file-type registration, the
 * trust file, scanning of resource folders, the save and photo folders, text effects, and language
 * loading. movie() builds the smallest SWF file that the header reader accepts, so transition
 * scanning can be tested without real movies.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "AppTestSupport.h"
#include "foundation/MultiLang.h"
#include "foundation/WideFileUtils.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Registry.h"
#include "platform/testkit/Responders.h"
#include "project/App.h"
#include "project/GlobalServices.h"
#include "vcl/Classes.h"
#include "vcl/Menus.h"
#include "vendor/QF_Log/QF_Log.h"

using namespace apptest;

namespace {

// A movie file with the given frame count, plain ("FWS") or compressed ("CWS").
std::string movie(int frames, bool compressed) {
  std::string body;
  // A zero byte sets the 5-bit field width to 0, so the rectangle ends within this byte and the
  // frame rate starts at body offset 1.
  body += '\0';                  // stage rectangle with 0-bit fields
  body += '\0', body += '\x0c';  // 12 frames per second
  body += static_cast<char>(frames & 0xFF), body += static_cast<char>(frames >> 8);
  // With these 8 zero bytes the body is 13 bytes long.
  body += std::string(8, '\0');
  std::string head = compressed ? "CWS" : "FWS";
  head += '\x0a';
  // The length field counts the header plus the uncompressed body, 8 + 13 = 21, also for CWS.
  const std::uint32_t size = static_cast<std::uint32_t>(8 + body.size());
  for (int i = 0; i < 4; ++i) head += static_cast<char>((size >> (8 * i)) & 0xFF);
  if (!compressed) return head + body;
  // Only the body is compressed; the 8-byte header stays plain. zlib's compress output is what
  // readBody's inflateInit expects.
  uLongf packedSize = compressBound(body.size());
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(body.data()),
           body.size());
  packed.resize(packedSize);
  return head + packed;
}

// Each test starts with a clean settings store and ends with no application object.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { clearSettings(); }
  void TearDown() override {
    DoneApp();
    clearSettings();
  }
  static void clearSettings() {
    std::error_code ec;
    // The error_code overload tolerates a missing file. The reload then makes the store forget
    // values it has already loaded.
    fs::remove(WideToUTF8(ConfigFolder()) + "QF_Log.cfg", ec);
    QFConfigReload();
  }
  static TApp& start(BYTE mode) {
    // The previous application is destroyed first, so each start reads settings and mode afresh.
    DoneApp();
    return *InitApp(mode);
  }
};

}  // namespace

TEST_F(AppTest, ModeDecidesExtensionRecentKeyAndWorkFiles) {
  const struct {
    BYTE mode;
    const char16_t* ext;
    const char16_t* recentKey;
  } cases[] = {{1, u".rwp", u"RLW_PROJ"}, {2, u".awp", u"AWR_PROJ"}, {0, u".rwp", u""}};
  for (const auto& c : cases) {
    TApp& app = start(c.mode);
    EXPECT_EQ(app.GetMode(), c.mode);
    EXPECT_EQ(GetAppMode(), c.mode);
    EXPECT_EQ(app.GetProjectExt(), c.ext);
    EXPECT_EQ(app.RecentKey, c.recentKey);
    EXPECT_EQ(app.TmpProject, app.WorkFolder + u"tmp_proj" + c.ext);
    EXPECT_EQ(app.PlayerSwf, app.WorkFolder + u"player.swf");
    EXPECT_EQ(app.PlaydataXml, app.WorkFolder + u"playdata.xml");
    EXPECT_EQ(app.WorkFolder.back(), u'/');
    EXPECT_EQ(app.ExeFolder.back(), u'/');
    EXPECT_EQ(app.Edition, 0);
    EXPECT_EQ(TApp::GetProductNumber(), u"388");
  }
  // The work folder is private to the user.
  EXPECT_EQ(ModeOf(WideToUTF8(App->WorkFolder)), 0700u);
}

TEST_F(AppTest, FileVersionDropsTheLastPart) { EXPECT_EQ(start(1).FileVersion, u"5.1.0"); }

TEST_F(AppTest, DefaultDurationsFromSettings) {
  const struct {
    const char16_t* clip;
    const char16_t* trans;
    double clipTime;
    double transTime;
  } cases[] = {
      {u"0", u"0", 4.0, 2.0}, {u"", u"", 4.0, 2.0}, {u"-1", u"1.5", -1.0, 1.5}, {u"3.5", u"x", 3.5, 2.0}};
  for (const auto& c : cases) {
    SetSettingStr(u"GS_ClipDefTime", c.clip);
    SetSettingStr(u"GS_TransDefTime", c.trans);
    TApp& app = start(1);
    EXPECT_DOUBLE_EQ(app.ClipDefTime, c.clipTime) << WideToUTF8(c.clip);
    EXPECT_DOUBLE_EQ(app.TransDefTime, c.transTime) << WideToUTF8(c.trans);
  }
  SetSettingStr(u"GS_ClipDefTime", u"7");
  // In mode 0 the stored 7 is ignored and the duration stays 0.
  EXPECT_EQ(start(0).ClipDefTime, 0);  // the launcher reads no durations
}

TEST_F(AppTest, WindowStateAndViewSizeSettings) {
  TApp& app = start(1);
  const struct {
    const char16_t* stored;
    TWindowState state;
  } states[] = {
      {u"3", wsMaximized}, {u"", wsMaximized}, {u"0", wsMaximized}, {u"1", wsNormal}, {u"2", wsMaximized}};
  for (const auto& c : states) {
    SetSettingStr(u"GS_WindowState", c.stored);
    EXPECT_EQ(app.GetWindowState(), c.state) << WideToUTF8(c.stored);
  }
  app.SetWindowState(wsNormal);
  // Writing stores 1 for normal and 3 for maximized, so the stored value does not simply mirror
  // the enum.
  EXPECT_EQ(GetSettingInt(u"GS_WindowState"), 1);
  app.SetWindowState(wsMaximized);
  EXPECT_EQ(GetSettingInt(u"GS_WindowState"), 3);

  const struct {
    const char16_t* stored;
    int size;
  } sizes[] = {{u"7", 2}, {u"-1", 2}, {u"", 0}, {u"0", 0}, {u"3", 3}};
  for (const auto& c : sizes) {
    SetSettingStr(u"GS_PhotoViewDefSize", c.stored);
    EXPECT_EQ(app.GetPhotoViewDefSize(), c.size) << WideToUTF8(c.stored);
  }
  SetSettingStr(u"GS_AutoAddMotion", u"yes");
  // The comparison is case-sensitive: only "Yes" turns the option on.
  EXPECT_FALSE(app.GetAutoAddMotion());
  SetSettingStr(u"GS_AutoAddMotion", u"Yes");
  EXPECT_TRUE(app.GetAutoAddMotion());
}

TEST_F(AppTest, RecentProjects) {
  TempFolder t;
  for (const char* n : {"a.rwp", "b.rwp", "c.RWP", "d.awp"}) WriteText(t.path() / n, "x");
  TApp& app = start(1);
  const WideString a = t.wide() + u"a.rwp", b = t.wide() + u"b.rwp", c = t.wide() + u"c.RWP";
  app.AddRecentProject(a);
  app.AddRecentProject(b);
  app.AddRecentProject(c);
  // Entry 1 is the most recent.
  EXPECT_EQ(app.GetRecentProject(1), c);
  EXPECT_EQ(app.GetRecentProject(2), b);
  EXPECT_EQ(app.GetRecentProject(3), a);
  app.AddRecentProject(b);  // the second moves first, the former first becomes second
  EXPECT_EQ(app.GetRecentProject(1), b);
  EXPECT_EQ(app.GetRecentProject(2), c);
  EXPECT_EQ(app.GetRecentProject(3), a);
  app.AddRecentProject(t.wide() + u"d.awp");     // another program's project
  // Neither of these appears in the list; b stays first.
  app.AddRecentProject(t.wide() + u"none.rwp");  // missing
  EXPECT_EQ(app.GetRecentProject(1), b);
  app.AddRecentProject(t.wide() + u"B.rwp");  // equal without regard to case: not twice
  EXPECT_EQ(app.GetRecentProject(2), c);
  // The list is flushed: it survives a reload of the store.
  QFConfigReload();
  EXPECT_EQ(app.GetRecentProject(3), a);
}

TEST_F(AppTest, FirstRecentProjectKeepsAnEmptyEntryOnce) {
  TempFolder t;
  WriteText(t.path() / "a.rwp", "x");
  TApp& app = start(1);
  // Recent entries are stored as RecentKey, "_" and the entry number.
  SetSettingStr(u"RLW_PROJ_3", u"kept");
  app.AddRecentProject(t.wide() + u"a.rwp");
  EXPECT_EQ(app.GetRecentProject(1), t.wide() + u"a.rwp");
  // The entry that was first before, empty here, moves down to second.
  EXPECT_EQ(app.GetRecentProject(2), u"");
  EXPECT_EQ(app.GetRecentProject(3), u"kept");  // beyond the list's length: unchanged
}

TEST_F(AppTest, ProjectFileTypeIsRegisteredOnceAndNeverOverwritten) {
  // The test expects XDG_DATA_HOME to name the data folder the application registers into.
  const fs::path data = std::getenv("XDG_DATA_HOME");
  TApp& app = start(1);
  EXPECT_TRUE(fs::exists(data / "mime/packages/RLW.ProjectFile.xml"));
  const std::string entry = ReadText(data / "applications/RLW.ProjectFile.desktop");
  // The desktop entry quotes the program path and passes the opened file as %f.
  EXPECT_NE(entry.find("Exec=\"" + WideToUTF8(app.ExeName) + "\" %f"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=application/x-rlw.projectfile;"), std::string::npos);
  HKEY key = nullptr;
  // The extension is also registered under HKEY_CLASSES_ROOT.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".rwp", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);

  // ".awp" already belongs to some other program: the gallery editor leaves it alone.
  fs::remove(data / "mime/packages/AWR.ProjectFile.xml");
  RegDeleteKeyW(HKEY_CLASSES_ROOT, u".awp");
  // The glob is in capitals, so the check for an existing owner of ".awp" must ignore case.
  WriteText(data / "mime/packages/other.xml",
            "<mime-type type=\"x/y\"><glob pattern=\"*.AWP\"/></mime-type>");
  start(2);
  EXPECT_FALSE(fs::exists(data / "mime/packages/AWR.ProjectFile.xml"));
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".awp", 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(AppTest, TrustFileListsOnlyTheProgramAndWorkFolders) {
  const fs::path trust = Home() / ".macromedia/Flash_Player/#Security/FlashPlayerTrust/LMX_TrustFile.cfg";
  fs::remove(trust);
  TApp& app = start(1);
  EXPECT_EQ(WideToUTF8(app.FlashTrustFileName()), trust.string());
  const std::string text = ReadText(trust);
  // The header line, then the program folder, then the work folder, each ending in CRLF.
  EXPECT_EQ(text, "# Quenfield Lumisto v5 Trusted File\r\n" + WideToUTF8(app.ExeFolder) + "\r\n" +
                      WideToUTF8(app.WorkFolder) + "\r\n");
  WriteText(trust, "# edited\r\n");
  start(1);
  EXPECT_EQ(ReadText(trust), "# edited\r\n");  // an existing file is never rewritten
}

TEST_F(AppTest, TransitionsAndMotions) {
  TempFolder t;
  const fs::path res = t.path() / "res";
  WriteText(res / "Transition/one.swf", movie(1, false));
  WriteText(res / "Transition/two.swf", movie(2, false));
  // None.swf, the three-byte broken.swf and the hidden file are left out; the compressed movie in
  // a subfolder is found.
  WriteText(res / "Transition/None.swf", movie(1, false));
  WriteText(res / "Transition/packed/deep.swf", movie(1, true));
  WriteText(res / "Transition/broken.swf", "FWS");
  WriteText(res / "Transition/.hidden.swf", movie(1, false));
  WriteText(res / "Motion/ZoomIn.png", "x");
  WriteText(res / "Motion/Pan.PNG", "x");
  // Motions are PNG files in any letter case, listed by base name; the .txt file is ignored.
  WriteText(res / "Motion/readme.txt", "x");
  TApp& app = start(1);
  // ExeFolder is changed after start, so both loaders scan the temporary tree.
  app.ExeFolder = t.wide();
  app.LoadTransitions();
  app.LoadMotions();
  std::vector<WideString> transitions, motions;
  for (int i = 0; i < app.Transitions->Count(); ++i) transitions.push_back((*app.Transitions)[i]);
  for (int i = 0; i < app.Motions->Count(); ++i) motions.push_back((*app.Motions)[i]);
  std::sort(transitions.begin(), transitions.end());
  std::sort(motions.begin(), motions.end());
  EXPECT_EQ(transitions, (std::vector<WideString>{t.wide() + u"res/Transition/one.swf",
                                                  t.wide() + u"res/Transition/packed/deep.swf"}));
  EXPECT_EQ(motions, (std::vector<WideString>{u"Pan", u"ZoomIn"}));
}

TEST_F(AppTest, SaveAndPublishFolders) {
  TApp& app = start(1);
  const WideString docs = GetMyDocumentsFolder();
  EXPECT_EQ(app.GetSavePath(), docs);
  TempFolder mine;
  SetSettingStr(u"GS_SavePath", mine.wide());
  EXPECT_EQ(app.GetSavePath(), mine.wide());
  SetSettingStr(u"PublishPath", Wide(mine.path()));
  EXPECT_EQ(app.GetPublishPath(), mine.wide());
  app.SetSavePath(docs);
  // Choosing the documents folder stores an empty setting instead of the path.
  EXPECT_EQ(GetSettingStr(u"GS_SavePath"), u"");
  app.SetPublishPath(mine.wide());
  EXPECT_EQ(GetSettingStr(u"PublishPath"), mine.wide());

  // A folder inside another user's home is not offered.
  const fs::path other = Home().parent_path() / ("qfother-" + std::to_string(::getpid())) / "Docs";
  fs::create_directories(other);
  SetSettingStr(u"GS_SavePath", Wide(other));
  EXPECT_TRUE(app.IsInOtherUserProfile(Wide(other)));
  EXPECT_EQ(app.GetSavePath(), docs);
  fs::remove_all(other.parent_path());
  // A folder that no longer exists is not reported as another user's.
  EXPECT_FALSE(app.IsInOtherUserProfile(Wide(other)));  // gone: false
  EXPECT_FALSE(app.IsInOtherUserProfile(mine.wide()));
}

TEST_F(AppTest, PhotoFoldersFallBackToTheSamples) {
  TApp& app = start(1);
  EXPECT_EQ(app.GetPhotoPath(), app.ExeFolder + u"res/Samples/");
  TempFolder t;
  app.SetPhotoPath(t.wide());
  app.SetPhotoDir(t.wide() + u"missing/");
  QFConfigReload();  // both were flushed
  EXPECT_EQ(app.GetPhotoPath(), t.wide());
  // A photo folder that does not exist falls back to the samples folder.
  EXPECT_EQ(app.GetPhotoDir(), app.ExeFolder + u"res/Samples/");
}

TEST_F(AppTest, DefaultTextEffects) {
  TempFolder t;
  TApp& app = start(1);
  app.ExeFolder = t.wide();
  // The log is read before the call so that only the lines written by the call are searched.
  const auto logBefore = ReadText(WideToUTF8(QFLogFileName()));
  EXPECT_EQ(app.GetDefaultTextEffect(true), u"");
  EXPECT_NE(ReadText(WideToUTF8(QFLogFileName()))
                .substr(logBefore.size())
                .find("ERROR: TextItem.xml does not exists, effects can not be loaded..."),
            std::string::npos);
  WriteText(
      t.path() / "Resource/resset/resXml/text.xml",
      "<?xml version=\"1.0\"?>\n<effects>\n  <effect_in>\n    <!-- first -->\n    <e name=\"FadeIn\"/>\n"
      "    <e name=\"Other\"/>\n  </effect_in>\n  <effect_out><e name=\"\"/></effect_out>\n</effects>\n");
  EXPECT_EQ(app.GetDefaultTextEffect(true), u"FadeIn");
  // An empty effect name in effect_out gives "None".
  EXPECT_EQ(app.GetDefaultTextEffect(false), u"None");
  WriteText(t.path() / "Resource/resset/resXml/text.xml", "<effects><effect_in/></effects>");
  // When a section has no entry, both directions give an empty name.
  EXPECT_EQ(app.GetDefaultTextEffect(false), u"");
  EXPECT_EQ(app.GetDefaultTextEffect(true), u"");
}

TEST_F(AppTest, ClearWorkFolderKeepsTheFolder) {
  TApp& app = start(1);
  const fs::path work = WideToUTF8(app.WorkFolder);
  WriteText(work / "RLW5_a.jpg", "x");
  WriteText(work / "sub/b.jpg", "x");
  app.ClearWorkFolder();
  EXPECT_TRUE(fs::is_directory(work));
  // Files and subfolders are removed, but the folder itself remains.
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(AppTest, GalleryModeReportsNoFileSizes) {
  TempFolder t;
  WriteText(t.path() / "song.mp3", std::string(100, 'x'));
  start(1);
  EXPECT_EQ(GetFileSize64(t.wide() + u"song.mp3"), 100);
  start(2);
  // In mode 2 GetFileSize64 returns 0 even for an existing file.
  EXPECT_EQ(GetFileSize64(t.wide() + u"song.mp3"), 0);
}

TEST_F(AppTest, RecentMenu) {
  TempFolder t;
  TApp& app = start(1);
  TMenu menu(nullptr);
  auto addItem = [&](const char16_t* name, const char16_t* caption) {
    auto* item = new TMenuItem(&menu);
    item->SetName(name);
    item->Caption = caption;
    menu.Items()->Add(item);
  };
  addItem(u"miOpen", u"&Open");
  addItem(u"miProj1", u"&1. old.rwp");
  addItem(u"miExit", u"E&xit");
  auto captions = [&] {
    std::vector<WideString> v;
    for (int i = 0; i < menu.Items()->Count(); ++i) v.push_back(menu.Items()->Items(i)->Caption);
    return v;
  };
  int clicked = 0;
  TObject receiver;
  const TNotifyEvent onClick(&receiver, 1, [&](TObject*) { ++clicked; });

  // Entry 1 names a file that does not exist, and no other entry is set.
  SetSettingStr(u"RLW_PROJ_1", t.wide() + u"gone.rwp");  // no recent file exists: unchanged
  app.BuildRecentMenu(&menu, onClick);
  EXPECT_EQ(captions(), (std::vector<WideString>{u"&Open", u"&1. old.rwp", u"E&xit"}));

  WriteText(t.path() / "b.rwp", "x");
  WriteText(t.path() / "c.rwp", "x");
  SetSettingStr(u"RLW_PROJ_2", t.wide() + u"b.rwp");
  SetSettingStr(u"RLW_PROJ_3", t.wide() + u"c.rwp");
  app.BuildRecentMenu(&menu, onClick);
  // A separator is added after the recent items, and the first item reuses the name miProj1.
  EXPECT_EQ(captions(), (std::vector<WideString>{u"&Open", u"&1. b.rwp", u"&2. c.rwp", u"-", u"E&xit"}));
  TMenuItem* first = menu.Items()->Items(1);
  EXPECT_EQ(first->Name(), u"miProj1");
  // Entry 1 is missing, so the first item shown comes from entry 2.
  EXPECT_EQ(first->Tag(), 2);  // the entry number of its setting
  EXPECT_EQ(menu.Items()->Items(2)->Tag(), 3);
  first->OnClick(first);
  EXPECT_EQ(clicked, 1);
  // Built again: the earlier items are replaced, an earlier separator stays.
  app.BuildRecentMenu(&menu, onClick);
  EXPECT_EQ(captions(),
            (std::vector<WideString>{u"&Open", u"-", u"&1. b.rwp", u"&2. c.rwp", u"-", u"E&xit"}));
}

TEST_F(AppTest, LanguageChosenByModeGivesTitleAndMessageCaption) {
  TempFolder t;
  WriteText(t.path() / "Languages/Editor.xml",
            "<LanguageResource name='LMX' LangID='1033'><Strings><UI_APP_NAME>Slide Studio</UI_APP_NAME>"
            "<DLG_CAPTION>Studio</DLG_CAPTION></Strings></LanguageResource>");
  WriteText(t.path() / "Languages/Launcher.xml",
            "<LanguageResource name='SUITE' LangID='1033'><Strings><UI_APP_NAME>Suite</UI_APP_NAME>"
            "</Strings></LanguageResource>");
  const struct {
    BYTE mode;
    const char16_t* title;
  } cases[] = {{1, u"Slide Studio"}, {2, u"Slide Studio"}, {0, u"Suite"}};
  for (const auto& c : cases) {
    TApp& app = start(c.mode);
    app.ExeFolder = t.wide();
    app.LoadLanguage();
    EXPECT_EQ(app.Title, c.title);
    EXPECT_EQ(LangText(u"UI_APP_NAME"), c.title);
    EXPECT_EQ(LangText(u"NO_SUCH_TEXT"), u"");
  }
  start(1).ExeFolder = t.wide();
  App->LoadLanguage();
  qf::testkit::MessageBoxResponder boxes;
  // The responder records each message box and answers IDNO without showing it.
  boxes.Answer({IDNO});
  EXPECT_EQ(ShowAppMessage(nullptr, u"Remove it?", MB_YESNO | MB_ICONQUESTION), IDNO);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, u"Remove it?");
  // The caption comes from the DLG_CAPTION text of the loaded language.
  EXPECT_EQ(boxes.Shown()[0].caption, u"Studio");
  EXPECT_EQ(boxes.Shown()[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
  LangTranslate(nullptr);  // nothing to translate is no error
}
