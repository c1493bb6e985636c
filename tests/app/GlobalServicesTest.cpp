/*
 * Checks the program's global helper functions. It covers name and number validation, number,
 * colour and time conversions, and version comparison. It also covers the layout that fits a Flash
 * area into a panel, INI access, file listings, and file and folder operations. Most tests run a
 * table of cases; file tests build their inputs under a TempFolder that is removed afterwards.
 * Listings are sorted before comparison because the file system returns entries in no fixed order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <vector>

#include "AppTestSupport.h"
#include "platform/kernel/FileApi.h"
#include "platform/kernel/Paths.h"
#include "project/GlobalServices.h"
#include "vcl/Classes.h"
#include "vcl/Controls.h"

using namespace apptest;

namespace {

// The list's texts in ordinal order: listings come in the file system's order.
std::vector<WideString> sorted(const TStrings& list) {
  std::vector<WideString> v;
  for (int i = 0; i < list.Count(); ++i) v.push_back(list[i]);
  // Ordinal order puts upper case before lower case, so "B" sorts before "a", and full paths
  // starting with "/" come first.
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(GlobalServices, SupportedImageFiles) {
  const struct {
    const char16_t* name;
    bool supported;
  } cases[] = {{u"photo.JPG", true},  {u"photo.jp", true},    {u"a/b.tiff", true}, {u"noext", true},
               {u"photo.txt", false}, {u"photo.webp", false}, {u"x.Wmf", true}};
  // The extension is checked case-blind; a name without one is accepted, while .txt and .webp are
  // refused.
  for (const auto& c : cases) EXPECT_EQ(IsSupportedImageFile(c.name), c.supported) << WideToUTF8(c.name);
}

TEST(GlobalServices, ValidFileNames) {
  const struct {
    const char16_t* name;
    bool valid;
  } cases[] = {{u"...", false}, {u"   ", false},  {u"", false},    {u"a.b", true},  {u"my show", true},
               {u"a/b", false}, {u"a\\b", false}, {u"a:b", false}, {u"a?", false},  {u"\"q\"", false},
               {u"a|b", false}, {u"<a>", false},  {u"*", false},   {u" . . ", true}};
  for (const auto& c : cases) EXPECT_EQ(IsValidFileName(c.name), c.valid) << WideToUTF8(c.name);
}

TEST(GlobalServices, IntegerTexts) {
  const struct {
    const char16_t* text;
    bool integer;
  } cases[] = {{u"-12", true},         {u"$1F", true},         {u"0x1f", true}, {u"2147483647", true},
               {u"-2147483648", true}, {u"2147483648", false}, {u"1.5", false}, {u"$", false},
               {u"", false},           {u"-", false},          {u"0x", false},  {u" 42 ", true},
               {u"XFFFFFFFF", true},   {u"x100000000", false}, {u"0001", true}, {u"12a", false},
               {u"+7", true},          {u"-2147483649", false}};
  // The range is 32-bit signed: 2147483647 and -2147483648 pass, and one beyond either fails. Hex
  // takes a $, 0x or x prefix; FFFFFFFF fills 32 bits and passes, while 100000000 needs 33 and
  // fails. Surrounding spaces and a leading + are allowed; a prefix or sign alone is not.
  for (const auto& c : cases) EXPECT_EQ(IsIntegerText(c.text), c.integer) << WideToUTF8(c.text);
}

TEST(GlobalServices, FloatTexts) {
  const struct {
    const char16_t* text;
    double value;
  } cases[] = {{u"", 0},          {u"1.23456", 1.2345}, {u"12,5", 12.5}, {u"12345", 12345},
               {u"-1000", -1000}, {u"0,125", 0.125},    {u"3 5", 3.5}};
  // Empty text gives 0 and a comma works like a point. 1.23456 keeps four decimals, giving 1.2345
  // rather than 1.2346, and "3 5" also reads as 3.5.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseFloatText(c.text), c.value) << WideToUTF8(c.text);
  // A second point or letters throw EConvertError instead of returning a value.
  EXPECT_THROW(ParseFloatText(u"1.2.3"), EConvertError);
  EXPECT_THROW(ParseFloatText(u"abc"), EConvertError);
}

TEST(GlobalServices, XmlNumbersUseAPointInAnyLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because the pointer setlocale returns can be overwritten by the next setlocale call.
  const std::string saved = old ? old : "C";
  // Takes the first locale that exists, trying comma-decimal ones first; if none exists the
  // current locale stays.
  for (const char* loc : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
    if (std::setlocale(LC_ALL, loc)) break;
  EXPECT_EQ(FloatToXmlStr(1.5), u"1.5");
  EXPECT_EQ(FloatToXmlStr(-0.25), u"-0.25");
  EXPECT_EQ(FloatToXmlStr(3), u"3");
  // Restores the saved locale so later code runs under the original one.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(GlobalServices, ValueTexts) {
  // 3725 s is 1 h 2 min 5 s; hours do not wrap at 24, so 90000 s is 25 h.
  EXPECT_EQ(SecondsToHMS(3725), u"01:02:05");
  EXPECT_EQ(SecondsToHMS(90000), u"25:00:00");
  EXPECT_EQ(SecondsToHMS(0), u"00:00:00");
  // Colours keep red in the low byte: 255 is pure red, printed as 0xFF0000, and 0x00563412 prints
  // byte-reversed as 0x123456.
  EXPECT_EQ(ColorToHexStr(255), u"0xFF0000");
  EXPECT_EQ(ColorToHexStr(0x00563412), u"0x123456");
  // The top byte 0x7F is dropped during the swap.
  EXPECT_EQ(ColorToRGBValue(0x7F563412), 0x123456);
  EXPECT_EQ(RGBValueToColor(0x123456), 0x563412);
  EXPECT_EQ(BoolToXmlStr(true), u"true");
  EXPECT_EQ(DoubleBackslashes(u"a\\b\\\\c"), u"a\\\\b\\\\\\\\c");
  // CR LF becomes &#xd; and the tab is dropped; the second call shows the two-character text \r
  // also becomes &#xd;.
  EXPECT_EQ(EscapeXmlText(u"a\r\nb\tc"), u"a&#xd;bc");
  EXPECT_EQ(EscapeXmlText(u"a\r\n\\rb\\rc"), u"a&#xd;b&#xd;c");
  EXPECT_EQ(DescPositionToStr(5), u"bottom");
  EXPECT_EQ(DescPositionToStr(0), u"top");
  EXPECT_EQ(DescShowTypeToStr(1), u"mouseOver");
  EXPECT_EQ(AlbumListTypeToStr(2), u"thumbNailList");
  EXPECT_EQ(AlbumListTypeToStr(9), u"");
  EXPECT_EQ(ImagePosToStr(2), u"tile");
  // The characters are packed one per byte, low byte first, and padded with a space: m 0x6D, p
  // 0x70, 3 0x33, space 0x20.
  EXPECT_EQ(StrToFourCC(u"mp3"), 0x2033706Du);
  // Both separators end the folder part, and only the last extension is removed.
  EXPECT_EQ(ExtractBaseName(u"C:\\x/y\\photo.big.jpg"), u"photo.big");
}

TEST(GlobalServices, NormalizeFolder) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"/a//b", u"/a/b/"}, {u"/a/b/", u"/a/b/"}, {u"C:\\\\x\\y", u"C:\\x\\y/"}, {u"", u""}, {u"/", u"/"}};
  for (const auto& c : cases) EXPECT_EQ(NormalizeFolder(c.in), c.out) << WideToUTF8(c.in);
}

TEST(GlobalServices, VersionTextsCompareAsNumbers) {
  // Parts compare as numbers: 5 is less than 10 although "5" sorts after "1" as text, and 10 beats
  // 9.
  EXPECT_LT(CompareVersionText(u"5.1.0", u"10.0.0"), 0);
  EXPECT_GT(CompareVersionText(u"5.10", u"5.9"), 0);
  // Missing parts count as zero, which also makes "" equal to "0".
  EXPECT_EQ(CompareVersionText(u"5.1", u"5.1.0"), 0);
  EXPECT_EQ(CompareVersionText(u"", u"0"), 0);
}

TEST(GlobalServices, FlashBoundsInAPanel) {
  const struct {
    int w, h, margin;
    double ratio;
    bool fits;
    // The margin comes off the height here: 640 - 40 = 600 fits 800 x 0.75 exactly. The height is
    // width x ratio, or the width is height / ratio when that is too tall, and the spare space is
    // split evenly. Sizes round half to even, while Left and Top come from the unrounded size: 101
    // x 0.5 = 50.5 gives 50, and (1000 - 50.5) / 2 = 474.75 gives 475. A zero side, no room left
    // or a zero ratio give false.
    TFlashBounds b;
  } cases[] = {
      {800, 640, 40, 0.75, true, {0, 0, 800, 600}},    // exact fit
      {800, 1000, 0, 0.75, true, {0, 200, 800, 600}},  // tall panel: full width, centred vertically
      {1000, 600, 0, 0.75, true, {100, 0, 800, 600}},  // wide panel: full height, centred across
      {101, 1000, 0, 0.5, true, {0, 475, 101, 50}},    // 50.5 rounds to even; top 474.75 -> 475
      {5, 100, 0, 0.5, true, {0, 49, 5, 2}},           // 2.5 -> 2, top 48.75 -> 49
      {0, 100, 0, 0.75, false, {}},
      {100, 0, 0, 0.75, false, {}},
      {100, 50, 50, 0.75, false, {}},  // the margin leaves no room
      {100, 100, 0, 0.0, false, {}},
  };
  for (const auto& c : cases) {
    TFlashBounds b;
    ASSERT_EQ(CalcFlashBounds(c.w, c.h, c.margin, c.ratio, b), c.fits) << c.w << "x" << c.h;
    // When nothing fits, b is not checked.
    if (!c.fits) continue;
    EXPECT_EQ(b.Left, c.b.Left) << c.w << "x" << c.h;
    EXPECT_EQ(b.Top, c.b.Top) << c.w << "x" << c.h;
    EXPECT_EQ(b.Width, c.b.Width) << c.w << "x" << c.h;
    EXPECT_EQ(b.Height, c.b.Height) << c.w << "x" << c.h;
  }
}

TEST(GlobalServices, GuidTextForm) {
  const WideString g = NewGUIDString();
  // 38 characters are two braces, 32 hex digits and 4 dashes; the first dash follows 8 digits, at
  // index 9.
  ASSERT_EQ(g.size(), 38u);
  EXPECT_EQ(g.front(), u'{');
  EXPECT_EQ(g[9], u'-');
  EXPECT_NE(g, NewGUIDString());
}

TEST(GlobalServices, IniReadAndWriteOnlyExistingFiles) {
  TempFolder t;
  const WideString ini = t.wide() + u"a.ini";
  // Writing to an INI file that does not exist creates nothing, and reading it gives the default.
  IniWriteString(ini, u"S", u"K", u"V");
  EXPECT_FALSE(fs::exists(t.path() / "a.ini"));
  EXPECT_EQ(IniReadString(ini, u"S", u"K", u"def"), u"def");
  WriteText(t.path() / "a.ini", "[S]\nK=old\n");
  // Once the file exists, the value replaces "old".
  IniWriteString(ini, u"S", u"K", u"V");
  EXPECT_EQ(IniReadString(ini, u"S", u"K", u"def"), u"V");
  EXPECT_EQ(IniReadString(ini, u"S", u"Missing", u"def"), u"def");
}

TEST(GlobalServices, ListingFiles) {
  TempFolder t;
  WriteText(t.path() / "a.swf", "x");
  WriteText(t.path() / "B.SWF", "x");
  WriteText(t.path() / "c.png", "x");
  WriteText(t.path() / ".hidden.swf", "x");
  WriteText(t.path() / "sub/d.swf", "x");
  WriteText(t.path() / ".hid/e.swf", "x");
  TStringList names, full;
  names.Add(u"kept");
  // The list is not cleared, so "kept" stays. First-level names lose folder and extension. The
  // second call shows that a folder ending in "//" is accepted.
  ListFilesByExt(t.wide(), u".swf", &names, false);
  ListFilesByExt(Wide(t.path()) + u"//", u".swf", &full, true);
  // Not cleared first; below the first level always the full path; hidden entries skipped.
  EXPECT_EQ(sorted(names), (std::vector<WideString>{t.wide() + u"sub/d.swf", u"B", u"a", u"kept"}));
  EXPECT_EQ(sorted(full),
            (std::vector<WideString>{t.wide() + u"B.SWF", t.wide() + u"a.swf", t.wide() + u"sub/d.swf"}));

  TStringList subs;
  subs.Add(u"old");
  // Unlike file listing, this clears the list ("old" goes) and includes the hidden .hid folder.
  ListSubFolders(t.wide(), &subs);
  EXPECT_EQ(sorted(subs), (std::vector<WideString>{u".hid", u"sub"}));
  // A missing folder leaves the list as it was: still two entries.
  ListSubFolders(t.wide() + u"missing", &subs);
  EXPECT_EQ(subs.Count(), 2);
}

TEST(GlobalServices, IniDescriptions) {
  TempFolder t;
  WriteText(t.path() / "one.ini", "[Info]\nID=Alpha\nDescription=First\n");
  WriteText(t.path() / "deep/two.INI", "[Info]\nID=Beta\n");
  WriteText(t.path() / ".x/three.ini", "[Info]\nID=Hidden\n");
  TStringList list;
  // Subfolders are searched, .INI matches case-blind and the hidden .x folder is skipped. Each
  // entry is folder + ID + the given extension = Description, left empty when there is none.
  ListIniDescriptions(t.wide(), u".swf", &list, u"Info");
  EXPECT_EQ(sorted(list),
            (std::vector<WideString>{t.wide() + u"Alpha.swf=First", t.wide() + u"deep/Beta.swf="}));
}

TEST(GlobalServices, FileSizeLeavesAttributesAlone) {
  TempFolder t;
  WriteText(t.path() / "f.bin", std::string(1234, 'x'));
  const WideString f = t.wide() + u"f.bin";
  // The file is made read-only before its mode is read, so the check sees that mode.
  SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY);
  const unsigned mode = ModeOf(t.path() / "f.bin");
  EXPECT_EQ(GetFileSize64(f), 1234);
  // Reading the size leaves the permission bits unchanged.
  EXPECT_EQ(ModeOf(t.path() / "f.bin"), mode);
  // A missing file reports 0.
  EXPECT_EQ(GetFileSize64(t.wide() + u"missing"), 0);
}

TEST(GlobalServices, ForceDeleteFileTakesReadOnlyFiles) {
  TempFolder t;
  WriteText(t.path() / "r.txt", "x");
  const WideString f = t.wide() + u"r.txt";
  SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY);
  // A read-only file is still deleted; a second call finds nothing and returns false.
  EXPECT_TRUE(ForceDeleteFile(f));
  EXPECT_FALSE(fs::exists(t.path() / "r.txt"));
  EXPECT_FALSE(ForceDeleteFile(f));
}

TEST(GlobalServices, DeleteFolderTreeNeverTakesProtectedFolders) {
  TempFolder t;
  WriteText(t.path() / "doc.txt", "x");
  // Roots in either separator style, the empty path, home and its wildcard, documents, home's
  // parent and the program folder are refused. doc.txt below home shows nothing there was removed.
  for (const WideString& p :
       {WideString(u"/"), WideString(u"//"), WideString(u"\\"), WideString(u""), HomeFolder(),
        HomeFolder() + u"*", DocumentsFolder(), UTF8ToWide(Home().parent_path().string()), ProgramFolder()})
    EXPECT_FALSE(DeleteFolderTree(p)) << WideToUTF8(p);
  EXPECT_TRUE(fs::exists(t.path() / "doc.txt"));
  EXPECT_TRUE(fs::exists(WideToUTF8(ProgramFolder())));
}

TEST(GlobalServices, DeleteFolderTreeWithWildcardKeepsTheFolder) {
  TempFolder t;
  WriteText(t.path() / "w/a.jpg", "x");
  WriteText(t.path() / "w/sub/b.jpg", "x");
  // A trailing "*" empties the folder, subfolders included, but keeps the folder itself.
  EXPECT_TRUE(DeleteFolderTree(t.wide() + u"w/*"));
  EXPECT_TRUE(fs::exists(t.path() / "w"));
  EXPECT_TRUE(fs::is_empty(t.path() / "w"));
  // Trailing backslashes name the folder itself, which is removed; the next call finds nothing and
  // returns false.
  EXPECT_TRUE(DeleteFolderTree(t.wide() + u"w\\\\"));
  EXPECT_FALSE(fs::exists(t.path() / "w"));
  EXPECT_FALSE(DeleteFolderTree(t.wide() + u"w"));
}

TEST(GlobalServices, CopyFolderTree) {
  TempFolder t;
  WriteText(t.path() / "src/a.txt", "a");
  WriteText(t.path() / "src/s/b.txt", "b");
  // A trailing "/" copies the tree, subfolders included, into dst.
  EXPECT_TRUE(CopyFolderTree(t.wide() + u"src/", t.wide() + u"dst/"));
  EXPECT_EQ(ReadText(t.path() / "dst/s/b.txt"), "b");
  EXPECT_TRUE(CopyFolderTree(t.wide() + u"src/*", t.wide() + u"flat"));
  EXPECT_EQ(ReadText(t.path() / "flat/a.txt"), "a");
  EXPECT_TRUE(CopyFileTo(t.wide() + u"src/a.txt", t.wide() + u"c.txt", true));
  // With true as the last argument, copying onto the existing c.txt fails.
  EXPECT_FALSE(CopyFileTo(t.wide() + u"src/a.txt", t.wide() + u"c.txt", true));
}

TEST(GlobalServices, CleanOutputFolderDeletesOnlyWhatAPublishMade) {
  TempFolder t;
  const fs::path out = t.path() / "MyShow";
  WriteText(out / "MyShow.swf", "old");
  WriteText(out / "MyShow.html", "old");
  WriteText(out / "resource/p1.jpg", "old");
  WriteText(out / "MyShow.rwp", "project");
  WriteText(out / "Media/song.mp3", "keep");
  WriteText(out / "notes.txt", "user's own");
  WriteText(t.path() / "outside.txt", "outside");
  // The manifest mixes separators ("resource\"). It lists the project file and Media, which are
  // still kept, and names outside the folder ("../", an absolute path), which are ignored.
  ASSERT_TRUE(WritePublishManifest(Wide(out), {u"MyShow.swf", u"MyShow.html", u"resource\\", u"MyShow.rwp",
                                               u"Media", u"../outside.txt", u"/etc/hosts"}));
  CleanOutputFolder(Wide(out) + u"/");
  EXPECT_FALSE(fs::exists(out / "MyShow.swf"));
  EXPECT_FALSE(fs::exists(out / "MyShow.html"));
  EXPECT_FALSE(fs::exists(out / "resource"));
  EXPECT_TRUE(fs::exists(out / "MyShow.rwp"));
  EXPECT_TRUE(fs::exists(out / "Media/song.mp3"));
  EXPECT_TRUE(fs::exists(out / "notes.txt"));
  EXPECT_TRUE(fs::exists(t.path() / "outside.txt"));

  // A folder without a manifest (never published into) is left entirely alone.
  const fs::path plain = t.path() / "Plain";
  WriteText(plain / "x.jpg", "x");
  CleanOutputFolder(Wide(plain) + u"/");
  EXPECT_TRUE(fs::exists(plain / "x.jpg"));
  // Cleaning the home folder does not reach outside.txt either.
  CleanOutputFolder(HomeFolder());
  EXPECT_TRUE(fs::exists(t.path() / "outside.txt"));
}

TEST(GlobalServices, Utf8TextFilesHaveNoByteOrderMark) {
  TempFolder t;
  EXPECT_TRUE(SaveUtf8TextFile(u"\u00e9\r\n", t.wide() + u"u.txt"));
  // é is written as C3 A9 with no EF BB BF in front, and CR LF is kept.
  EXPECT_EQ(ReadText(t.path() / "u.txt"), "\xc3\xa9\r\n");
}

namespace {
// Left, top, width and height in one vector, so whole bounds compare at once.
std::vector<int> boundsOf(const TControl& c) { return {c.Left(), c.Top(), c.Width(), c.Height()}; }
}  // namespace

TEST(GlobalServices, FlashControlFittedIntoItsPanel) {
  TWinControl panel(nullptr);
  panel.SetBounds(0, 0, 800, 640);
  auto* flash = new TWinControl(nullptr);
  // The control is put on the panel and laid out as CalcFlashBounds does: 800 x 640 less 40 gives
  // 800 x 600 at the top left.
  FitFlashToPanel(&panel, flash, 40, 0.75);
  EXPECT_EQ(flash->Parent(), &panel);
  EXPECT_EQ(boundsOf(*flash), (std::vector<int>{0, 0, 800, 600}));
  panel.SetBounds(0, 0, 1000, 600);
  FitFlashToPanel(&panel, flash, 0, 0.75);
  // A 1000 x 600 panel gives 800 x 600 centred across, left 100.
  EXPECT_EQ(boundsOf(*flash), (std::vector<int>{100, 0, 800, 600}));
  panel.SetBounds(0, 0, 0, 600);  // an empty panel changes nothing
  FitFlashToPanel(&panel, flash, 0, 0.75);
  EXPECT_EQ(boundsOf(*flash), (std::vector<int>{100, 0, 800, 600}));
  // A null control is accepted.
  FitFlashToPanel(&panel, nullptr, 0, 0.75);
  // The test environment reports 96 DPI.
  EXPECT_EQ(ScreenDPI(), 96);
  // Detached before it is freed, so the panel, destroyed at the end of the scope, no longer has it
  // as a child.
  flash->SetParent(nullptr);
  delete flash;
}
