/*
 * Tests TSWFStreamReader's reading, rewriting and validation of SWF headers, using movies built in
 * memory by swfwriter::WriteMovie. Load and Save pass bytes through a TStringStream, so a typical
 * test loads a movie, inspects or changes header fields, saves, and reloads the output to check
 * the round trip. Damaged and non-movie inputs must leave the reader invalid or throw EReadError.
 * Further tests cover TBitsEngine's signed RECT packing and ResizeSwfStage on real files, whose
 * output also goes to the outside checker.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "PublishTestUtil.h"
#include "SwfWriter.h"
#include "project/SWFStreamReader.h"

using namespace publish_test;

namespace {

Bytes Movie(int w, int h, bool cws = false, std::uint8_t version = 8, std::uint16_t rate88 = 12 * 256,
            std::uint16_t frames = 1, const std::string& payload = "qf-test") {
  swfwriter::MovieOptions o;
  o.width = w;
  o.height = h;
  o.compressed = cws;
  o.version = version;
  o.frameRate88 = rate88;
  o.frames = frames;
  o.payload = payload;
  return swfwriter::WriteMovie(o);
}

// Unsigned little-endian 32-bit read at byte offset at; the top byte is widened before the 24-bit
// shift so it never passes through a signed int. Used for the file-length field at offset 4.
std::uint32_t LE32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void Load(TSWFStreamReader& r, const Bytes& b) {
  TStringStream s(std::string(b.begin(), b.end()));
  r.LoadFromStream(&s);
}

Bytes Save(TSWFStreamReader& r) {
  TStringStream s;
  r.SaveToStream(&s);
  return Bytes(s.DataString().begin(), s.DataString().end());
}

}  // namespace

// RECT values are in twips, 20 per pixel, so a 720-pixel stage gives Right 14400.
TEST(SWFStreamReader, ReadsHeadersOfPlainAndCompressedMovies) {
  struct Case {
    int w, h;
    bool cws;
    std::uint16_t frames;
  } cases[] = {{720, 540, false, 1}, {720, 540, true, 2}, {1, 1, false, 3}, {2000, 30, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.cws ? " CWS" : " FWS"));
    Bytes plain = Movie(c.w, c.h, false, 8, 12 * 256, c.frames);
    TSWFStreamReader r;
    Load(r, Movie(c.w, c.h, c.cws, 8, 12 * 256, c.frames));
    ASSERT_TRUE(r.Valid());
    EXPECT_EQ(r.Compressed(), c.cws);
    EXPECT_EQ(r.Signature(), c.cws ? "CWS" : "FWS");
    EXPECT_EQ(r.Rect().Left, 0);
    EXPECT_EQ(r.Rect().Right, c.w * 20);
    EXPECT_EQ(r.Rect().Bottom, c.h * 20);
    EXPECT_EQ(r.FrameRate(), 12);
    EXPECT_EQ(r.FrameCount(), c.frames);
    // plain is the same movie uncompressed, so for CWS the expected FileLength is the inflated
    // size, not the size on disk.
    EXPECT_EQ(r.FileLength(), plain.size());
    // Body holds everything after the header, so the two together must make up the uncompressed
    // length.
    EXPECT_EQ(r.Body()->Size() + r.GetHeaderSize(), static_cast<std::int64_t>(plain.size()));
  }
}

TEST(SWFStreamReader, ResizingThePreloaderStageGivesTheExpectedHeader) {
  struct Case {
    int w, h, right, bottom;
  } cases[] = {{800, 600, 16000, 12000}, {400, 500, 8000, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    TSWFStreamReader r;
    Load(r, Movie(720, 540));
    // RectBits is the bit count per RECT field: 14400 and 16000 twips both fit in 15 signed bits,
    // so the RECT is 5 + 4 × 15 = 65 bits, padded to 9 bytes; with the 12 fixed bytes the header
    // is 21.
    EXPECT_EQ(TBitsEngine::RectBits(r.Rect()), 15);
    const std::int64_t body = r.Body()->Size();
    r.SetWidth(c.w);
    r.SetHeight(c.h);
    EXPECT_EQ(r.Rect().Right, c.right);
    EXPECT_EQ(r.Rect().Bottom, c.bottom);
    EXPECT_EQ(TBitsEngine::RectBits(r.Rect()), 15);
    EXPECT_EQ(r.GetHeaderSize(), 21);  // 9-byte RECT + 12
    Bytes out = Save(r);
    // The rewritten length field must equal the saved size.
    EXPECT_EQ(LE32(out, 4), out.size());
    // The field width did not change, so the body is copied unchanged after a 21-byte header.
    EXPECT_EQ(out.size(), static_cast<size_t>(body + 21));
    TSWFStreamReader back;
    Load(back, out);
    EXPECT_EQ(back.Rect().Right, c.right);
    EXPECT_EQ(back.Rect().Bottom, c.bottom);
  }
}

// Saving a compressed version-5 movie raises the version byte to 6 while keeping the CWS signature
// and the exact body bytes.
TEST(SWFStreamReader, CompressedVersion5IsSavedAsVersion6AndStaysCompressed) {
  TSWFStreamReader r;
  Load(r, Movie(720, 540, true, 5));
  EXPECT_EQ(r.Version(), 5);
  Bytes out = Save(r);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "CWS");
  EXPECT_EQ(out[3], 6);
  TSWFStreamReader back;
  Load(back, out);
  // 720 pixels × 20 twips.
  EXPECT_EQ(back.Rect().Right, 14400);
  EXPECT_EQ(back.Body()->Size(), r.Body()->Size());
  EXPECT_EQ(0, std::memcmp(back.Body()->Memory(), r.Body()->Memory(), r.Body()->Size()));
}

TEST(SWFStreamReader, FractionalFrameRateSurvivesARewrite) {
  TSWFStreamReader r;
  Load(r, Movie(720, 540, false, 8, 12 * 256 + 128));  // 12.5 fps
  EXPECT_EQ(r.FrameRate(), 12);
  r.SetWidth(640);
  Bytes out = Save(r);
  // The frame rate is the last 4 header bytes before the frame count, stored little-endian:
  // fraction byte 0x80 (128/256 = 0.5) then integer byte 0x0C (12), so the half frame survives
  // even though FrameRate reports only 12.
  const size_t at = static_cast<size_t>(r.GetHeaderSize()) - 4;
  EXPECT_EQ(out[at], 0x80);
  EXPECT_EQ(out[at + 1], 0x0C);
}

TEST(SWFStreamReader, NonMoviesLeaveTheReaderInvalid) {
  // A lowercase signature, a bare signature, an empty input, another file type and a mixed-case
  // signature.
  const std::string inputs[] = {"fws\x08\x20\0\0\0abcdefgh", "FWS", "", "GIF89a", "CwS\x08"};
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    TSWFStreamReader r;
    Load(r, Bytes(in.begin(), in.end()));
    EXPECT_FALSE(r.Valid());
    EXPECT_EQ(r.Body()->Size(), 0);
  }
  TSWFStreamReader r;
  // An unloaded reader saves 12 fixed bytes plus one RECT byte whose 5-bit field width is 0, so
  // the RECT carries no field bits and the length field reads 13.
  Bytes out = Save(r);  // the default header with an empty stage
  ASSERT_EQ(out.size(), 13u);
  EXPECT_EQ(LE32(out, 4), 13u);
  EXPECT_EQ(out[8], 0);  // Nbits 0
}

TEST(SWFStreamReader, DamagedLengthsAreRefusedInsteadOfTrusted) {
  Bytes cws = Movie(720, 540, true);
  Bytes fws = Movie(720, 540);
  // Copies the movie and overwrites its little-endian length at bytes 4 to 7.
  auto withLength = [](Bytes b, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"compressed, claims more than inflates",
       withLength(cws, static_cast<std::uint32_t>(fws.size() + 100))},
      {"compressed, claims beyond the cap", withLength(cws, TSWFStreamReader::kMaxFileLength + 1)},
      {"compressed, stream cut short", Bytes(cws.begin(), cws.begin() + 14)},
      {"plain, claims more than the file", withLength(fws, static_cast<std::uint32_t>(fws.size() + 1))},
      {"plain, file cut inside the RECT", Bytes(fws.begin(), fws.begin() + 10)},
      {"length below the fixed header", withLength(fws, 8)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSWFStreamReader r;
    EXPECT_THROW(Load(r, c.data), EReadError);
  }
}

// Saving a compressed movie reports progress as stage 2; every percentage must stay within 0 to
// 100 and the last must be 100, for an empty payload as well as a 300000-byte one.
TEST(SWFStreamReader, ProgressIsBoundedForTinyAndLargeBodies) {
  for (size_t payload : {size_t{0}, size_t{300000}}) {
    TSWFStreamReader r;
    Load(r, Movie(720, 540, true, 8, 12 * 256, 1, std::string(payload, 'x') + "end"));
    std::vector<int> seen;
    r.SetOnProgress(TSwfProgressEvent(&r, 1, [&](TObject*, int pct, int stage) {
      EXPECT_EQ(stage, 2);
      seen.push_back(pct);
    }));
    Save(r);
    ASSERT_FALSE(seen.empty());
    for (int p : seen) EXPECT_TRUE(p >= 0 && p <= 100) << p;
    EXPECT_EQ(seen.back(), 100);
  }
}

// Pairs given in reverse order come back as minimum then maximum, e.g. {5, 7, -3, -1} reads back
// with Left -3 and Right 5; {-1, 0, 0, 0} needs a sign bit in an otherwise zero RECT.
TEST(BitsEngine, SignedRectRoundTrips) {
  TSwfRect rects[] = {{-200, -20, 14400, 10800}, {5, 7, -3, -1}, {0, 0, 0, 0}, {-1, 0, 0, 0}};
  for (const TSwfRect& in : rects) {
    TStringStream s;
    TBitsEngine w(&s);
    w.WriteRect(in);
    // This byte follows the bit-packed RECT, so reading it back checks that writer and reader both
    // pad the RECT to a whole byte.
    w.WriteByte(0xAB);
    s.SetPosition(0);
    TBitsEngine rd(&s);
    TSwfRect out = rd.ReadRect();
    EXPECT_EQ(out.Left, std::min(in.Left, in.Right));
    EXPECT_EQ(out.Right, std::max(in.Left, in.Right));
    EXPECT_EQ(out.Top, std::min(in.Top, in.Bottom));
    EXPECT_EQ(out.Bottom, std::max(in.Top, in.Bottom));
    EXPECT_EQ(rd.ReadByte(), 0xAB);
  }
}

// ResizeSwfStage must keep the input's compression and set the stage in twips; a non-movie input
// throws EReadError without creating the output file, and a missing input throws EFOpenError.
TEST(ResizeSwfStage, WritesAMovieThatAnOutsideParserAccepts) {
  ScratchDir dir;
  for (bool cws : {false, true}) {
    WriteBytes(dir.Path("in.swf"), Movie(720, 540, cws));
    ResizeSwfStage(dir.WPath("in.swf"), dir.WPath("out.swf"), 1024, 768);
    // This constructor loads the movie straight from the file path.
    TSWFStreamReader r(dir.WPath("out.swf"));
    EXPECT_EQ(r.Compressed(), cws);
    EXPECT_EQ(r.Rect().Right, 1024 * 20);
    EXPECT_EQ(r.Rect().Bottom, 768 * 20);
    EXPECT_TRUE(SwfParserAccepts(dir.Path("out.swf"))) << cws;
  }
  WriteText(dir.Path("photo.swf"), "not a movie at all");
  EXPECT_THROW(ResizeSwfStage(dir.WPath("photo.swf"), dir.WPath("bad.swf"), 10, 10), EReadError);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("bad.swf")));
  EXPECT_THROW(ResizeSwfStage(dir.WPath("missing.swf"), dir.WPath("bad.swf"), 10, 10), EFOpenError);
}
