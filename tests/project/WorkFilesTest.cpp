// Pictures a photo makes in the work folder: the preview, the export picture and its
// cache, the gallery thumbnail, blank slides and the texts drawn on them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "foundation/WideFileUtils.h"
#include "project/App.h"
#include "project/GlobalServices.h"
#include "project/ProjectTestSupport.h"
#include "project/RLWProj.h"
#include "vcl/Graphics.h"

using namespace projtest;

namespace {

// Each test starts the application with InitApp and ends it with DoneApp, because the tests use
// the global App, including its staging bitmap App->TmpBmp.
class WorkFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { InitApp(1); }
  void TearDown() override { DoneApp(); }

  // A plain picture of the given size written as JPEG through the staging bitmap.
  static WideString makeJpeg(const TempFolder& dir, const char* name, int width, int height) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    bitmap.Canvas()->Brush()->SetColor(clRed);
    bitmap.Canvas()->FillRect(TRect{0, 0, width, height});
    const WideString file = dir.wide() + UTF8ToWide(name);
    EXPECT_TRUE(SaveBitmapAsJpeg(&bitmap, file, 90));
    return file;
  }
  // Reads the picture's dimensions. A failed read fails the test and yields 0 by 0.
  static std::pair<int, int> sizeOf(const WideString& file) {
    int w = 0, h = 0;
    EXPECT_TRUE(GetImageSize(file, w, h));
    return {w, h};
  }
  // Modification time in nanoseconds from stat's st_mtim. If stat fails, the zeroed struct gives
  // 0.
  static std::int64_t mtimeNs(const WideString& file) {
    struct stat st {};
    ::stat(WideToUTF8(file).c_str(), &st);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  // Moves the file's time back an hour, so a rewrite shows as a changed time even when it lands in
  // the same clock tick as the first write.
  static void touchOlder(const WideString& file) {
    namespace fs = std::filesystem;
    const fs::path p(WideToUTF8(file));
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1));
  }
};

}  // namespace

TEST_F(WorkFilesTest, ViewFileIsAFittedJpegMadeOnceAndAPngIsCopied) {
  TempFolder dir;
  TImageObj photo;
  photo.SetFileName(makeJpeg(dir, "big.jpg", 400, 200));
  // A 400 by 200 photo fitted into a 100 by 100 box keeps its 2:1 shape, giving 100 by 50.
  ASSERT_TRUE(photo.MakeViewFile(100, 100));
  const WideString view = photo.ViewFileName;
  EXPECT_EQ(WideExtractFileName(view).rfind(u"RLW5_VIEW_{", 0), 0u);
  EXPECT_EQ(WideExtractFileExt(view), u".jpg");
  EXPECT_EQ(sizeOf(view), std::make_pair(100, 50));
  // An existing preview is kept whatever box is asked for later.
  ASSERT_TRUE(photo.MakeViewFile(300, 300));
  EXPECT_EQ(photo.ViewFileName, view);
  EXPECT_EQ(sizeOf(view), std::make_pair(100, 50));

  // The PNG content is not a real picture, which shows the file is copied as is rather than
  // decoded and re-encoded.
  WriteText(dir.path() / "logo.png", "not decoded: copied byte for byte");
  TImageObj png;
  png.SetFileName(dir.wide() + u"logo.png");
  ASSERT_TRUE(png.MakeViewFile(10, 10));
  EXPECT_EQ(WideExtractFileExt(png.ViewFileName), u".png");
  EXPECT_EQ(ReadText(WideToUTF8(png.ViewFileName)), "not decoded: copied byte for byte");
}

TEST_F(WorkFilesTest, ExportPictureIsReusedOnlyForTheSameSourceBoxAndQuality) {
  TempFolder dir;
  TImageObj photo;
  photo.SetFileName(makeJpeg(dir, "p.jpg", 400, 300));
  // 400 by 300 into a 200 by 200 box scales by 0.5, giving 200 by 150.
  ASSERT_TRUE(photo.MakeExportFile(200, 200, 85));
  const WideString exported = photo.ExportFileName;
  EXPECT_EQ(WideExtractFileName(exported).rfind(u"RLW5_EXPORT_{", 0), 0u);
  EXPECT_EQ(sizeOf(exported), std::make_pair(200, 150));

  // Ageing the file first means an unchanged time proves the picture was not written again.
  touchOlder(exported);
  const std::int64_t made = mtimeNs(exported);
  ASSERT_TRUE(photo.MakeExportFile(200, 200, 85));
  EXPECT_EQ(mtimeNs(exported), made) << "same source, box and quality: reused";

  struct Case {
    int width, height, quality;
    std::pair<int, int> size;
  };
  // A smaller box (400 by 300 fits 100 by 100 as 100 by 75), and then a lower quality alone, each
  // force a rewrite into the same file name.
  for (const Case& c : {Case{100, 100, 85, {100, 75}}, Case{100, 100, 60, {100, 75}}}) {
    touchOlder(exported);
    const std::int64_t before = mtimeNs(exported);
    ASSERT_TRUE(photo.MakeExportFile(c.width, c.height, c.quality));
    EXPECT_EQ(photo.ExportFileName, exported);
    EXPECT_NE(mtimeNs(exported), before) << c.width << " q" << c.quality;
    EXPECT_EQ(sizeOf(exported), c.size);
  }

  // The working copy replaced on disk (an edit saved over it) makes the picture anew.
  makeJpeg(dir, "p.jpg", 80, 60);
  // The new 80 by 60 source already fits the 100 by 100 box and is not enlarged.
  ASSERT_TRUE(photo.MakeExportFile(100, 100, 60));
  EXPECT_EQ(sizeOf(exported), std::make_pair(80, 60));

  // The thumbnail is made from the export picture.
  ASSERT_TRUE(photo.MakeThumbFile(40, 40, 85));
  EXPECT_EQ(WideExtractFileName(photo.ThumbFileName).rfind(u"RLW5_THUMB_{", 0), 0u);
  // The 40 by 40 thumbnail box fits the 80 by 60 export picture to 40 by 30.
  EXPECT_EQ(sizeOf(photo.ThumbFileName), std::make_pair(40, 30));

  // No working copy: nothing to export, and nothing half-written is left.
  TImageObj missing;
  missing.SetFileName(dir.wide() + u"gone.jpg");
  // Both calls fail when the working copy does not exist.
  EXPECT_FALSE(missing.MakeExportFile(100, 100, 85));
  EXPECT_FALSE(missing.MakeThumbFile(40, 40, 85));
}

TEST_F(WorkFilesTest, PngWorkingCopyIsExportedAsAPngCopy) {
  TempFolder dir;
  WriteText(dir.path() / "art.png", "png bytes");
  TImageObj photo;
  photo.SetFileName(dir.wide() + u"art.png");
  // A PNG working copy becomes a .png export holding the same bytes, not a JPEG.
  ASSERT_TRUE(photo.MakeExportFile(100, 100, 85));
  EXPECT_EQ(WideExtractFileExt(photo.ExportFileName), u".png");
  EXPECT_EQ(ReadText(WideToUTF8(photo.ExportFileName)), "png bytes");
}

TEST_F(WorkFilesTest, BlankSlideIsDrawnAndBecomesTheSourceAndWorkingCopy) {
  TempFolder dir;
  TImageObj photo;
  photo.SetFileName(makeJpeg(dir, "p.jpg", 64, 48));
  // Export and view files are made first so the test can check that drawing the slide removes
  // them.
  ASSERT_TRUE(photo.MakeExportFile(32, 32, 85));
  ASSERT_TRUE(photo.MakeViewFile(32, 32));
  const WideString oldExport = photo.ExportFileName, oldView = photo.ViewFileName;
  photo.SetImageType(ptBlank);
  photo.SetBKColor(0x00FF00);  // green
  TTextItem* text = photo.GetDisplayTexts()->AddNew();
  text->SetText(u"Hello");
  text->SetFontName(u"DejaVu Sans");
  text->SetFontSize(40);
  // Text positions are fractions of the slide: 0.25 of 1024 is 256, and 0.5 of 768 is 384.
  text->SetX(0.25);
  text->SetY(0.5);
  ASSERT_TRUE(photo.RenderBlankSlide());
  EXPECT_EQ(WideExtractFileName(photo.BlankFileName).rfind(u"RLW5_BLANK_{", 0), 0u);
  EXPECT_EQ(photo.GetFileName(), photo.BlankFileName);
  EXPECT_EQ(photo.GetOutFile(), photo.BlankFileName);
  // The slide is 1024 by 768 whatever size the earlier photo had, and it becomes both the file
  // name and the output file.
  EXPECT_EQ(sizeOf(photo.BlankFileName), std::make_pair(1024, 768));
  EXPECT_FALSE(WideFileExists(oldExport));
  EXPECT_FALSE(WideFileExists(oldView));

  TBitmap back;
  back.LoadFromFile(App->TmpBmp);  // the staging bitmap holds the slide as drawn
  TCanvas* c = back.Canvas();
  // Pixel (1000, 10) lies far from the text. The test reads the low byte as red and the next byte
  // as green, so the background must be green with almost no red.
  const TColor corner = c->GetPixel(1000, 10);
  EXPECT_LT(corner & 0xFF, 0x20);
  EXPECT_GT((corner >> 8) & 0xFF, 0xE0);
  // The white text starts at a quarter of the width, half the height.
  bool textInks = false;
  // Scans a window starting at (256, 384) for a bright red channel, which white text has and the
  // green background lacks.
  for (int y = 384; y < 430 && !textInks; ++y)
    for (int x = 256; x < 330 && !textInks; ++x) textInks = (c->GetPixel(x, y) & 0xFF) > 0x80;
  EXPECT_TRUE(textInks);
  // Column 300 above row 384 must have a dark red channel, so the top of the text sits at the Y
  // fraction and not above it.
  for (int y = 300; y < 380; ++y) ASSERT_LT(c->GetPixel(300, y) & 0xFF, 0x20) << "nothing above the text";
}

TEST_F(WorkFilesTest, TextDrawStartsAtRoundedFractionsAndStepsLinesByTextHeight) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(240, 200);
  TCanvas* c = bitmap.Canvas();
  const TRect all{0, 0, 240, 200};
  auto clear = [&] {
    c->Brush()->SetColor(clBlack);
    c->FillRect(all);
  };
  // A pixel counts as ink when its red byte is above 0x80, since text draws bright on the black
  // background.
  auto inked = [&](int x, int y) { return (c->GetPixel(x, y) & 0xFF) > 0x80; };
  // Scans columns left to right, so it returns the leftmost inked column, or -1 when nothing was
  // drawn.
  auto firstInkColumn = [&] {
    for (int x = 0; x < 240; ++x)
      for (int y = 0; y < 200; ++y)
        if (inked(x, y)) return x;
    return -1;
  };
  TTextItem item;
  item.SetFontName(u"DejaVu Sans");
  item.SetFontSize(20);
  item.SetText(u"I");

  // Half-way places round to the even pixel: 100.5 -> 100 and 101.5 -> 102.
  int column[2];
  for (int i = 0; i < 2; ++i) {
    clear();
    item.SetX(0.5);
    // Rectangles 201 and 203 wide put X at 100.5 and 101.5 before rounding.
    item.Draw(c, TRect{0, 0, 201 + 2 * i, 200});
    column[i] = firstInkColumn();
  }
  // The glyph's side bearing may push ink right of the start, so the first column only gets a
  // lower bound. The difference between the two runs cancels that bearing.
  ASSERT_GE(column[0], 100);
  EXPECT_EQ(column[1] - column[0], 2);

  clear();
  item.SetText(u"I\r\nI");
  item.SetX(0.5);
  // Y 0.25 of the 200-pixel rectangle puts the first line at row 50.
  item.SetY(0.25);
  item.Draw(c, all);
  // The line step is compared with the canvas's text height as Draw left it.
  const int lineHeight = c->TextHeight(u"A");
  std::vector<int> rows;
  for (int y = 0; y < 200; ++y) {
    bool ink = false;
    for (int x = 0; x < 240 && !ink; ++x) ink = inked(x, y);
    if (ink) rows.push_back(y);
  }
  ASSERT_FALSE(rows.empty());
  EXPECT_GE(rows.front(), 50);
  EXPECT_LT(rows.front(), 50 + lineHeight);
  int secondStart = -1;
  // The last gap in the row list marks where the second line's run begins.
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (rows[i] != rows[i - 1] + 1) secondStart = rows[i];
  ASSERT_GT(secondStart, 0);
  EXPECT_EQ(secondStart - rows.front(), lineHeight);

  // Clipped to the rectangle: a long line started mid-way leaves nothing outside it.
  clear();
  // Eight W's at size 20, started at X 0.5 of 100 (column 50), need more than the 50 pixels left
  // before the edge.
  item.SetText(u"WWWWWWWW");
  item.SetY(0);
  item.Draw(c, TRect{0, 0, 100, 100});
  for (int y = 0; y < 200; ++y)
    for (int x = 100; x < 240; ++x) ASSERT_FALSE(inked(x, y)) << "ink outside the rectangle at " << x;
}

namespace {

// Appends v as two bytes, least significant first, matching the little-endian II byte order of the
// TIFF block.
void put16(std::string& s, unsigned v) { s += char(v & 0xFF), s += char(v >> 8); }
// Appends v as four little-endian bytes, low half first.
void put32(std::string& s, unsigned v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

// An EXIF block (little-endian TIFF) with the picture's time stamp (306) and the capture
// time (36867) in the EXIF sub-directory; an empty text leaves that tag out.
std::string exifSegment(const std::string& stamp, const std::string& original) {
  // TIFF header: II byte order, the magic 42, then offset 8 of the first directory. Every offset
  // below counts from this II.
  std::string tiff = "II";
  put16(tiff, 42);
  put32(tiff, 8);
  const unsigned ifd0Entries = (stamp.empty() ? 0 : 1) + (original.empty() ? 0 : 1);
  // Each directory holds a 2-byte count, 12-byte entries and a 4-byte next-directory offset. With
  // both texts given, IFD0 is 2 + 24 + 4 = 30 bytes, the EXIF directory starts at 38 and the text
  // data at 56.
  const unsigned ifd0Size = 2 + ifd0Entries * 12 + 4;
  const unsigned exifIfd = 8 + ifd0Size, exifSize = 2 + 12 + 4;
  unsigned data = exifIfd + exifSize;
  std::string strings;
  // Writes one ASCII (type 2) entry whose count includes the closing NUL and whose offset is the
  // current data position. It then queues the text and advances that position.
  auto ascii = [&](std::string& out, unsigned tag, const std::string& text) {
    put16(out, tag), put16(out, 2), put32(out, static_cast<unsigned>(text.size() + 1)), put32(out, data);
    strings += text + '\0';
    data += static_cast<unsigned>(text.size() + 1);
  };
  put16(tiff, ifd0Entries);
  if (!stamp.empty()) ascii(tiff, 0x0132, stamp);
  // The 0x8769 entry points to the EXIF sub-directory as a single LONG (type 4) value.
  if (!original.empty()) put16(tiff, 0x8769), put16(tiff, 4), put32(tiff, 1), put32(tiff, exifIfd);
  put32(tiff, 0);
  if (!original.empty()) {
    put16(tiff, 1);
    ascii(tiff, 0x9003, original);
    put32(tiff, 0);
  } else {
    // Without a capture time the sub-directory's room is still zero-filled, so text offsets
    // computed with it in place stay correct.
    tiff.append(exifSize, '\0');
  }
  const std::string payload = std::string("Exif\0\0", 6) + tiff + strings;
  const unsigned length = static_cast<unsigned>(payload.size() + 2);
  // APP1 marker FF E1, then a big-endian length that counts its own two bytes plus the payload.
  return std::string{'\xFF', '\xE1', char(length >> 8), char(length & 0xFF)} + payload;
}

}  // namespace

TEST_F(WorkFilesTest, ShotDateIsTheRecordedCaptureTimeElseTheFileTime) {
  TempFolder dir;
  const WideString plain = makeJpeg(dir, "plain.jpg", 8, 8);
  const std::string jpeg = ReadText(WideToUTF8(plain));
  TDateTime d2019 = 0, d2020 = 0, t = 0;
  // A date plus a time of day gives one TDateTime: whole days plus the day's fraction.
  TryEncodeDate(2019, 5, 4, d2019), TryEncodeTime(13, 14, 15, 0, t), d2019 += t;
  TryEncodeDate(2020, 1, 2, d2020), TryEncodeTime(3, 4, 5, 0, t), d2020 += t;
  struct Case {
    const char* stamp;
    const char* original;
    TDateTime expected;
  };
  const Case cases[] = {
      {"2020:01:02 03:04:05", "2019:05:04 13:14:15", d2019},  // the capture time wins
      {"2020:01:02 03:04:05", "", d2020},                     // else the time stamp
      {"2020:01:02 03:04:05", "    :  :     :  :  ", d2020},  // a blank capture time is skipped
      {"    :  :     :  :  ", "", 0},                         // recorded but unreadable
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "exif" + std::to_string(n++) + ".jpg";
    // The EXIF segment goes right after the JPEG's first two bytes, the start-of-image marker.
    WriteText(dir.path() / name, jpeg.substr(0, 2) + exifSegment(c.stamp, c.original) + jpeg.substr(2));
    TImageObj photo;
    photo.SetFileName(dir.wide() + UTF8ToWide(name));
    EXPECT_DOUBLE_EQ(photo.GetShotDate(), c.expected) << c.stamp << " / " << c.original;
  }
  // No EXIF at all: the file's own time (made just now).
  TImageObj photo;
  photo.SetFileName(plain);
  // With no EXIF the file's time is used, so it must lie within an hour of now.
  EXPECT_NEAR(photo.GetShotDate(), Now(), 1.0 / 24);

  // Sorting by shot date follows the recorded times, not the order the files were written.
  TPhotoList list;
  for (const char* name : {"exif1.jpg", "plain.jpg", "exif0.jpg"})
    list.AddNew()->SetFileName(dir.wide() + UTF8ToWide(name));
  // SortBy(1) must order by shot date: exif0 (2019) before exif1 (2020) before plain (now), though
  // exif0 was added last.
  list.SortBy(1);
  // Captions are the file names without their extension.
  EXPECT_EQ(list.Items(0)->GetCaption(), u"exif0");
  EXPECT_EQ(list.Items(1)->GetCaption(), u"exif1");
  EXPECT_EQ(list.Items(2)->GetCaption(), u"plain");
}
