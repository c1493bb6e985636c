// Stream-shaped loading and saving: the IStream adapter over class-library streams (base
// positions, result codes, ownership), images and pictures read from and written to
// streams, the picture data format, and pictures loaded from program resources.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/GPGraphics.h"
#include "gdiplus/TestImages.h"
#include "platform/kernel/Resources.h"

using namespace testimg;

namespace {

// Encodes a w x h 24-bit gradient whose red byte is x * 20 and blue byte is y * 30, with full
// alpha. At the default 8 x 6 the largest values are 7 * 20 = 140 and 5 * 30 = 150, so neither
// spills into the next channel. Returns the encoder's bytes, or an empty vector if saving fails.
std::vector<BYTE> encoded(const GUID& format, int w = 8, int h = 6) {
  ImagePtr src(makeBitmap(w, h, PixelFormat24bppRGB,
                          [](int x, int y) { return 0xFF000000u | UINT(x * 20) << 16 | UINT(y * 30); }));
  return save(src.get(), format);
}

// Two 4 x 3 frames over a red and blue palette. The first frame is all index 0 and the second all
// index 1, each with a delay of 5 and no transparent index. Each frame has 12 indices, which is 4
// * 3.
std::vector<BYTE> twoFrameGif() {
  return makeGif(4, 3, {0xFFFF0000u, 0xFF0000FFu},
                 {GifFrame{std::vector<BYTE>(12, 0), 5, -1}, GifFrame{std::vector<BYTE>(12, 1), 5, -1}});
}

// Lays prefix, body and suffix end to end and leaves the position at the start of body. A reader
// therefore begins at the body and must respect the prefix as an offset. Empty parts are skipped,
// and the caller owns the returned stream.
std::unique_ptr<TMemoryStream> memoryWith(const std::vector<BYTE>& prefix, const std::vector<BYTE>& body,
                                          const std::vector<BYTE>& suffix = {}) {
  auto m = std::make_unique<TMemoryStream>();
  for (const auto* part : {&prefix, &body, &suffix})
    if (!part->empty()) m->WriteBuffer(part->data(), static_cast<std::int64_t>(part->size()));
  m->SetPosition(static_cast<std::int64_t>(prefix.size()));
  return m;
}

// Copies the whole stream from offset 0 to its size, whatever the current position is.
std::vector<BYTE> bytesOf(TMemoryStream& m) {
  const auto* p = static_cast<const BYTE*>(m.Memory());
  return std::vector<BYTE>(p, p + m.Size());
}

// A stream that fails every read and write, and tells when it is freed.
class BrokenStream : public TStream {
 public:
  // freed may be null. When it is given, the destructor sets it, which lets a test see whether an
  // adapter deleted a stream it owns.
  explicit BrokenStream(bool* freed = nullptr) : freed_(freed) {}
  ~BrokenStream() override {
    if (freed_) *freed_ = true;
  }
  // Reads and writes throw instead of returning a short count, which drives the adapter down its
  // exception paths.
  std::int32_t Read(void*, std::int32_t) override { throw EReadError(u"Stream read error"); }
  std::int32_t Write(const void*, std::int32_t) override { throw EWriteError(u"Stream write error"); }
  // Seek always reports 0 and moves nothing. The using-declaration below keeps the base class's
  // other Seek overloads visible despite this override.
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
  using TStream::Seek;

 private:
  bool* freed_;
};

TEST(GdipStream, AdapterPositionsAreRelativeToItsBase) {
  std::vector<BYTE> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
  auto m = memoryWith({}, data);
  m->SetPosition(100);
  // The adapter takes the stream's position at creation, 100 here, as its base. Its position 0 is
  // byte 100, and its size is 300 - 100 = 200.
  auto* adapter = new TGPStreamAdapter(m.get());
  // The adapter starts with no references. This AddRef gives it one, and the final Release brings
  // that count back to 0.
  adapter->AddRef();
  ULONGLONG pos = 99;
  EXPECT_EQ(adapter->Seek(0, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(m->Position(), 100);
  BYTE b[2]{};
  ULONG got = 0;
  EXPECT_EQ(adapter->Read(b, 2, &got), S_OK);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(b[0], 100);
  // Seeking -1 from the end lands on 200 - 1 = 199 in adapter terms.
  EXPECT_EQ(adapter->Seek(-1, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 199u);
  STATSTG stat;
  EXPECT_EQ(adapter->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize, 200u);
  EXPECT_EQ(stat.grfLocksSupported, LOCKTYPE_WRITE);
  // SetSize is relative to the base too, so 100 + 50 gives an underlying size of 150.
  EXPECT_EQ(adapter->SetSize(50), S_OK);
  EXPECT_EQ(m->Size(), 150);

  // The image-bytes view sees the whole stream and leaves the position alone.
  IImageBytes* bytes = nullptr;
  // QueryInterface adds a reference, which is released below before the adapter's own.
  ASSERT_EQ(adapter->QueryInterface(IID_IImageBytes, reinterpret_cast<void**>(&bytes)), S_OK);
  UINT count = 0;
  EXPECT_EQ(bytes->CountBytes(&count), S_OK);
  EXPECT_EQ(count, 150u);
  m->SetPosition(7);
  const void* locked = nullptr;
  // LockBytes takes the count first, then the offset. This reads 3 bytes at offset 10 from the
  // start of the stream, not from the base (which would give 110), and the data byte there is 10.
  ASSERT_EQ(bytes->LockBytes(3, 10, &locked), S_OK);
  EXPECT_EQ(static_cast<const BYTE*>(locked)[0], 10);
  EXPECT_EQ(m->Position(), 7);
  EXPECT_EQ(bytes->UnlockBytes(locked, 3, 10), S_OK);
  // 10 bytes at offset 145 would end at 155, beyond the 150-byte stream.
  EXPECT_EQ(bytes->LockBytes(10, 145, &locked), E_FAIL);  // past the end
  bytes->Release();
  // Release returns the new count, and 0 means the adapter is gone.
  EXPECT_EQ(adapter->Release(), 0u);
  EXPECT_EQ(m->Size(), 150);  // referenced, not owned: still alive
}

// A stream of zeros of any length that holds no memory.
class VirtualStream : public TStream {
 public:
  explicit VirtualStream(std::int64_t size) : size_(size) {}
  // Returns min(count, size - position), clamped at 0 when the position is past the end, and
  // zero-fills that many bytes. For example, a count of 10 at position size - 4 yields 4.
  std::int32_t Read(void* buffer, std::int32_t count) override {
    const auto n =
        static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(count, size_ - pos_)));
    std::memset(buffer, 0, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  // Writes are discarded and report 0 bytes.
  std::int32_t Write(const void*, std::int32_t) override { return 0; }
  // Any offset is accepted without bounds checks, and soEnd counts from size_.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    pos_ = origin == soBeginning ? offset : origin == soCurrent ? pos_ + offset : size_ + offset;
    return pos_;
  }
  using TStream::Seek;

 private:
  std::int64_t size_, pos_ = 0;
};

TEST(GdipStream, PositionsPastFourGigabytesStayWhole) {
  constexpr std::int64_t kGB = std::int64_t{1} << 30;
  VirtualStream big(6 * kGB);
  // The base, 4 GiB + 10, does not fit in 32 bits, so any truncation in the adapter's arithmetic
  // would show in the positions below.
  big.SetPosition(4 * kGB + 10);
  auto* adapter = new TGPStreamAdapter(&big);
  TOleStream ole(adapter);  // holds the only reference
  ULONGLONG pos = 0;
  // 9/4 GiB is 2.25 GiB relative to the base, so the underlying stream must land at 6.25 GiB + 10.
  EXPECT_EQ(adapter->Seek(kGB * 9 / 4, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos, static_cast<ULONGLONG>(kGB * 9 / 4));
  EXPECT_EQ(big.Position(), 4 * kGB + 10 + kGB * 9 / 4);
  // The class-library stream over the adapter reports the adapter's relative position, not the
  // underlying one.
  EXPECT_EQ(ole.Position(), kGB * 9 / 4);
  STATSTG stat;
  adapter->Stat(&stat, STATFLAG_NONAME);
  // The size as seen by the adapter is 6 GiB - (4 GiB + 10) = 2 GiB - 10.
  EXPECT_EQ(stat.cbSize, static_cast<ULONGLONG>(2 * kGB - 10));
}

TEST(GdipStream, AdapterResultCodes) {
  bool freed = false;
  // With soOwned, the adapter holds the BrokenStream's lifetime, and freed records when that
  // lifetime ends.
  auto* adapter = new TGPStreamAdapter(new BrokenStream(&freed), soOwned);
  adapter->AddRef();
  BYTE b[4]{};
  ULONG n = 0;
  ULONGLONG pos = 0;
  // Null buffers give STG_E_INVALIDPOINTER, which differs from the codes the throwing stream
  // produces below.
  EXPECT_EQ(adapter->Read(nullptr, 4, &n), STG_E_INVALIDPOINTER);
  EXPECT_EQ(adapter->Write(nullptr, 4, &n), STG_E_INVALIDPOINTER);
  // A read that throws maps to S_FALSE, and a write that throws maps to STG_E_CANTSAVE.
  EXPECT_EQ(adapter->Read(b, 4, &n), S_FALSE);
  EXPECT_EQ(adapter->Write(b, 4, &n), STG_E_CANTSAVE);
  // 3 is outside STREAM_SEEK_SET, STREAM_SEEK_CUR and STREAM_SEEK_END, which are 0 to 2.
  EXPECT_EQ(adapter->Seek(0, 3, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(adapter->Commit(0), S_OK);
  EXPECT_EQ(adapter->Revert(), STG_E_REVERTED);
  EXPECT_EQ(adapter->LockRegion(0, 1, LOCKTYPE_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(adapter->UnlockRegion(0, 1, LOCKTYPE_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(adapter->Stat(nullptr, 0), S_OK);
  // clone starts non-null, so the check below proves that Clone clears it on failure.
  IStream* clone = adapter;
  EXPECT_EQ(adapter->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  void* other = nullptr;
  EXPECT_EQ(adapter->QueryInterface(GUID{1, 2, 3, {}}, &other), E_NOINTERFACE);

  // A class-library stream over the interface turns the codes into exceptions.
  {
    // ole is destroyed at the end of this block, before the freed check. The test's own reference
    // still keeps the adapter and its stream alive after that.
    TOleStream ole(adapter);
    try {
      ole.WriteBuffer(b, 4);
      FAIL() << "a failed write must raise";
    } catch (const Exception& e) {
      // The STG_E_CANTSAVE from Write comes back as an Exception carrying this message.
      EXPECT_STREQ(e.what(), "Can't save.");
    }
  }
  EXPECT_FALSE(freed);
  adapter->Release();
  EXPECT_TRUE(freed);  // the owned stream goes with the last reference
}

TEST(GdipStream, CopyToMovesCountBytesBetweenStreams) {
  std::vector<BYTE> data(5000, 7);
  // The prefix {1, 2} puts the source adapter's base at 2, so its data is exactly the 5000 sevens.
  auto from = memoryWith({1, 2}, data);
  TMemoryStream to;
  auto* source = new TGPStreamAdapter(from.get());
  auto* target = new TGPStreamAdapter(&to);
  source->AddRef();
  target->AddRef();
  ULONGLONG read = 0, written = 0;
  // Copies from the source's position, base + 0, and the target receives all 4000 bytes.
  EXPECT_EQ(source->CopyTo(target, 4000, &read, &written), S_OK);
  EXPECT_EQ(read, 4000u);
  EXPECT_EQ(written, 4000u);
  EXPECT_EQ(to.Size(), 4000);
  EXPECT_EQ(source->CopyTo(target, 9999, &read, &written), S_OK);  // ends at the end of the data
  // Only 5000 - 4000 = 1000 bytes remained.
  EXPECT_EQ(read, 1000u);
  auto* broken = new TGPStreamAdapter(new BrokenStream, soOwned);
  broken->AddRef();
  // Rewinds the source to its base, so the next copy has data to write.
  from->SetPosition(2);
  // The target's write failure becomes CopyTo's result, and nothing is counted as written.
  EXPECT_EQ(source->CopyTo(broken, 10, &read, &written), STG_E_CANTSAVE);
  EXPECT_EQ(written, 0u);
  broken->Release();
  source->Release();
  target->Release();
}

TEST(GdipStream, ImagesLoadFromTheStreamPosition) {
  const std::vector<BYTE> gif = twoFrameGif(), png = encoded(ImageFormatPNG);
  const std::vector<BYTE> prefix{'x', 'y', 'z'}, tail{'t', 'a', 'i', 'l'};

  // Size 0: from the position to the end; the stream is left at its end.
  auto m = memoryWith(prefix, gif);
  // The prefix xyz is skipped, because reading starts at the position memoryWith left.
  std::unique_ptr<TGPImage> image(TGPImage::FromStream(m.get()));
  EXPECT_EQ(m->Position(), m->Size());
  EXPECT_EQ(image->GetWidth(), 4);
  // For this GIF, the image keeps its source bytes.
  ASSERT_NE(image->SourceBytes(), nullptr);
  EXPECT_EQ(*image->SourceBytes(), gif);  // exactly the decoded bytes, not the prefix

  // A given size stops there, so what follows stays for the next reader.
  m = memoryWith(prefix, png, tail);
  image.reset(TGPImage::FromStream(m.get(), static_cast<std::int64_t>(png.size())));
  EXPECT_EQ(m->Position(), static_cast<std::int64_t>(prefix.size() + png.size()));
  // This PNG, read with an explicit size, keeps no source bytes.
  EXPECT_EQ(image->SourceBytes(), nullptr);
  EXPECT_TRUE(image->GetRawFormat() == ImageFormatPNG);

  m = memoryWith(prefix, gif);
  std::unique_ptr<TGPBitmap> bitmap(TGPBitmap::CreateFromStream(m.get()));
  ASSERT_NE(bitmap->SourceBytes(), nullptr);
  EXPECT_EQ(*bitmap->SourceBytes(), gif);
  // The bitmap form sees both GIF frames along the time dimension.
  EXPECT_EQ(bitmap->GetFrameCount(FrameDimensionTime), 2u);

  m = memoryWith(prefix, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  // Bytes that no decoder recognises raise GDIPlusException.
  EXPECT_THROW(TGPImage::FromStream(m.get()), GDIPlusException);
}

TEST(GdipStream, ImagesSaveAtTheStreamPosition) {
  const std::vector<BYTE> gif = twoFrameGif();
  // Built from GIF bytes, so the image keeps them as its source.
  std::unique_ptr<TGPImage> image(TGPImage::FromBytes(gif.data(), gif.size()));
  TMemoryStream out;
  // WriteBuffer leaves the position at 2, so the save lands after ab.
  out.WriteBuffer("ab", 2);
  image->SaveAs(&out, ImageFormatGIF);  // the kept bytes, unchanged
  std::vector<BYTE> expected{'a', 'b'};
  expected.insert(expected.end(), gif.begin(), gif.end());
  EXPECT_EQ(bytesOf(out), expected);

  image->SaveAs(&out, ImageFormatPNG);  // through the encoder, after what is there
  const std::vector<BYTE> all = bytesOf(out);
  // Guards the memcmp below: more than 8 bytes, the length of the PNG signature, must follow the
  // earlier content.
  ASSERT_GT(all.size(), expected.size() + 8);
  EXPECT_EQ(std::memcmp(all.data() + expected.size(), "\x89PNG", 4), 0);

  BrokenStream broken;
  // A stream that throws on write makes SaveAs raise ExternalException.
  EXPECT_THROW(image->SaveAs(&broken, ImageFormatPNG), ExternalException);
}

TEST(GPGraphicsStream, PicturesRoundTripThroughStreams) {
  TMemoryStream out;
  {
    TPNGImage png;
    auto m = memoryWith({}, encoded(ImageFormatJPEG));
    // The source is JPEG-encoded, and the PNG picture still decodes it.
    png.LoadFromStream(m.get());
    EXPECT_EQ(png.GetWidth(), 8);
    png.SaveToStream(&out);  // a PNG picture writes PNG whatever it read
    TJPEGImage jpeg;
    jpeg.SaveToStream(&out);  // empty: nothing
  }
  // Only the PNG picture wrote anything, so out starts with its signature.
  EXPECT_EQ(std::memcmp(out.Memory(), "\x89PNG", 4), 0);
  out.SetPosition(0);
  TGPGraphic any;
  any.LoadFromStream(&out);
  // The plain graphic takes its RawFormat from what it decoded.
  EXPECT_TRUE(any.RawFormat == ImageFormatPNG);
  EXPECT_EQ(any.GetHeight(), 6);

  // Each save operation has a stream form writing its own format.
  struct Case {
    // A pointer to one stream-save method, paired with the format its output must decode as.
    void (TGPGraphic::*save)(TStream*);
    const GUID* format;
  } cases[] = {{&TGPGraphic::SaveBMP, &ImageFormatBMP},
               {&TGPGraphic::SavePNG, &ImageFormatPNG},
               {&TGPGraphic::SaveJPEG, &ImageFormatJPEG},
               {&TGPGraphic::SaveGIF, &ImageFormatGIF},
               {&TGPGraphic::SaveTIFF, &ImageFormatTIFF}};
  for (const Case& c : cases) {
    TGPGraphic pic;
    auto m = memoryWith({}, encoded(ImageFormatPNG));
    pic.LoadFromStream(m.get());
    // Clearing RawFormat leaves the chosen save method as the only thing that can decide the
    // format that comes back.
    pic.RawFormat = ImageFormatUndefined;
    TMemoryStream s;
    (pic.*c.save)(&s);
    TGPGraphic back;
    // Rewinds so that back reads what was just written.
    s.SetPosition(0);
    back.LoadFromStream(&s);
    EXPECT_TRUE(back.RawFormat == *c.format);
  }
}

TEST(GPGraphicsStream, DataFormatKeepsWhatFollows) {
  TMemoryStream data;
  TPNGImage pic, empty;
  auto m = memoryWith({}, encoded(ImageFormatPNG));
  pic.LoadFromStream(m.get());
  // WriteData stores a count followed by the picture's bytes, so ReadData can stop exactly at the
  // picture's end.
  pic.WriteData(&data);
  empty.WriteData(&data);  // a count of 0
  data.WriteBuffer("END", 3);
  data.SetPosition(0);

  TPNGImage a, b;
  // Reads only the counted bytes, which leaves the position at the second record.
  a.ReadData(&data);
  EXPECT_EQ(a.GetWidth(), 8);
  b.ReadData(&data);
  // A count of 0 reads back as an empty picture.
  EXPECT_TRUE(b.GetEmpty());
  char rest[3];
  // Both reads stopped at their counts, so the trailer follows intact.
  data.ReadBuffer(rest, 3);
  EXPECT_EQ(std::memcmp(rest, "END", 3), 0);

  data.SetSize(data.Size() - 20);  // the first picture's count is now larger than the data
  data.SetPosition(0);
  // ReadData raises EReadError rather than returning a truncated picture.
  EXPECT_THROW(a.ReadData(&data), EReadError);
}

// Built once and kept for the life of the process, so the data pointer placed in the static
// resource table below stays valid.
const std::vector<BYTE>& resourcePng() {
  static const std::vector<BYTE> bytes = encoded(ImageFormatPNG, 5, 4);
  return bytes;
}

TEST(GPGraphicsStream, LoadsFromProgramResources) {
  // Type 10 is the numeric value of RT_RCDATA, which the lookups below use.
  static const QfResourceEntry entries[] = {
      {nullptr, 10, u"ERRORPIC", 0, resourcePng().data(), static_cast<std::uint32_t>(resourcePng().size())}};
  // The table is registered once per process, so a repeated run of this test does not add it
  // again.
  static bool registered = false;
  if (!registered) RegisterResourceTable(reinterpret_cast<const void*>(&resourcePng), entries, 1);
  registered = true;

  TPNGImage pic;
  // The lookup is in lower case while the entry is ERRORPIC, so resource names match without
  // regard to case.
  pic.LoadFromResourceName(nullptr, u"errorpic", RT_RCDATA);
  EXPECT_EQ(pic.GetWidth(), 5);
  EXPECT_EQ(pic.GetHeight(), 4);
  EXPECT_THROW(pic.LoadFromResourceName(nullptr, u"NOSUCHPIC", RT_RCDATA), EResNotFound);

  // Files read through the class library's stream give the same picture.
  const auto path = tempDir() / "through-stream.png";
  // The same 5 x 4 PNG bytes as the resource, written to a file.
  writeBytes(path, resourcePng());
  TGPGraphic viaStream;
  // With this flag set, LoadFromFile reads through a stream, and the result must match the
  // resource load above: 5 wide and PNG.
  viaStream.LoadThroughStream = true;
  viaStream.LoadFromFile(wide(path));
  EXPECT_EQ(viaStream.GetWidth(), 5);
  EXPECT_TRUE(viaStream.RawFormat == ImageFormatPNG);
}

}  // namespace
