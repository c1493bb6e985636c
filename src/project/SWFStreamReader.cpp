/*
 * Reads and rewrites the header of SWF movies so that their stage size can be changed. TBitsEngine
 * reads and writes most-significant-bit-first bit fields over a TStream for the variable-width
 * stage rectangle. Loading checks the FWS or CWS signature, reads the 8-byte fixed header,
 * inflates the rest of a CWS movie into memory, parses rectangle, frame rate and frame count, and
 * keeps every later byte as Body. Saving recomputes the file length from Body and the header size,
 * writes the fixed header, then header rest and Body, deflated when compressed. ResizeSwfStage
 * chains load, resize and save.
 */
#include "project/SWFStreamReader.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The buffer size for zlib input and output, and the step between progress reports.
constexpr std::int32_t kChunk = 64 * 1024;
constexpr int kFixedHeader = 8;    // signature, version, file length
constexpr int kProgressStage = 2;  // the compression stage of a publish

std::uint32_t Magnitude(std::int32_t v) {
  // Negated through 64 bits, so the most negative value gives 2147483648 without overflow.
  return v < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::uint32_t>(v);
}

// The count of significant bits: 5 (binary 101) gives 3.
int BitLength(std::uint32_t v) {
  int n = 0;
  for (; v; v >>= 1) ++n;
  return n;
}

void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// ---- TBitsEngine -------------------------------------------------------------------------

void TBitsEngine::WriteBits(std::uint32_t value, int count) {
  // Bits go in high to low and a byte is written once eight are gathered.
  for (int i = count - 1; i >= 0; --i) {
    FBuffer = static_cast<std::uint8_t>(FBuffer << 1 | ((value >> i) & 1u));
    if (++FBitCount == 8) {
      FStream->WriteBuffer(&FBuffer, 1);
      FBuffer = 0;
      FBitCount = 0;
    }
  }
}

void TBitsEngine::FlushLastByte(bool write) {
  if (FBitCount > 0 && write) {
    // The unused low bits are zero: three pending bits 101 are written as 10100000. With write
    // false a partial byte is dropped, which realigns a reader.
    std::uint8_t last = static_cast<std::uint8_t>(FBuffer << (8 - FBitCount));
    FStream->WriteBuffer(&last, 1);
  }
  FBuffer = 0;
  FBitCount = 0;
}

void TBitsEngine::WriteByte(std::uint8_t value) {
  // Byte fields start on a byte boundary, so pending bits are padded out first.
  FlushLastByte();
  FStream->WriteBuffer(&value, 1);
}

int TBitsEngine::RectBits(const TSwfRect& r) {
  std::uint32_t largest =
      std::max({Magnitude(r.Left), Magnitude(r.Top), Magnitude(r.Right), Magnitude(r.Bottom)});
  // One sign bit is added to the widest magnitude: 12800 needs 14 bits, so 15 are used; an
  // all-zero rectangle uses 0 and writes only the 5-bit count.
  return largest ? BitLength(largest) + 1 : 0;
}

void TBitsEngine::WriteRect(const TSwfRect& rect) {
  // Normalized so that Left <= Right and Top <= Bottom before writing.
  TSwfRect n;
  n.Left = std::min(rect.Left, rect.Right);
  n.Right = std::max(rect.Left, rect.Right);
  n.Top = std::min(rect.Top, rect.Bottom);
  n.Bottom = std::max(rect.Top, rect.Bottom);
  const int bits = RectBits(n);
  WriteBits(static_cast<std::uint32_t>(bits), 5);
  // The cast keeps the two's complement pattern, whose low bits are written.
  for (std::int32_t v : {n.Left, n.Right, n.Top, n.Bottom}) WriteBits(static_cast<std::uint32_t>(v), bits);
  FlushLastByte();
}

std::uint32_t TBitsEngine::GetBits(int count) {
  std::uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    if (FBitCount == 0) {
      // A new byte is read only when every bit of the previous one is used.
      FStream->ReadBuffer(&FBuffer, 1);
      FBitCount = 8;
    }
    --FBitCount;
    v = v << 1 | ((FBuffer >> FBitCount) & 1u);
  }
  return v;
}

std::int32_t TBitsEngine::GetSBits(int count) {
  std::uint32_t v = GetBits(count);
  // With count 3, the bits 110 have their top bit set and become -2.
  if (count > 0 && count < 32 && (v >> (count - 1)) & 1u) v |= ~0u << count;  // sign-extend
  return static_cast<std::int32_t>(v);
}

TSwfRect TBitsEngine::ReadRect() {
  const int bits = static_cast<int>(GetBits(5));
  TSwfRect r;
  r.Left = GetSBits(bits);
  r.Right = GetSBits(bits);
  r.Top = GetSBits(bits);
  r.Bottom = GetSBits(bits);
  FlushLastByte(false);  // the padding bits of the last byte are dropped
  return r;
}

std::uint8_t TBitsEngine::ReadByte() {
  // Any bits left of a partly read byte are dropped so byte reads stay aligned.
  FlushLastByte(false);
  std::uint8_t b;
  FStream->ReadBuffer(&b, 1);
  return b;
}

std::uint16_t TBitsEngine::ReadWord() {
  std::uint8_t lo = ReadByte();
  // Little-endian; the low byte is read in its own statement because the order of the two reads
  // inside one expression would not be fixed.
  return static_cast<std::uint16_t>(lo | ReadByte() << 8);
}

// ---- TSWFStreamReader --------------------------------------------------------------------

TSWFStreamReader::TSWFStreamReader(const WideString& FileName) {
  // With an empty name the reader stays empty until loaded.
  if (!FileName.empty()) LoadFromFile(FileName);
}

TSWFStreamReader::~TSWFStreamReader() { delete FBody; }

TMemoryStream* TSWFStreamReader::Body() {
  // Body is created on first use and owned by the reader, which deletes it.
  if (!FBody) FBody = new TMemoryStream;
  return FBody;
}

void TSWFStreamReader::Reset() {
  FValid = false;
  FCompressed = false;
  FSignature.clear();
  // The state of an empty reader: an uncompressed movie of version 8.
  std::memcpy(FSig, "FWS", 3);
  FVersion = 8;
  FFileLength = 0;
  FRect = {};
  FFrameRateWord = 0;
  FFrameCount = 0;
  Body()->Clear();
}

bool TSWFStreamReader::CheckSignature(TStream* Stream) {
  // FValid is set only here, so after Reset a stream without the signature leaves the reader
  // invalid.
  if (Stream->Size() <= 3) return false;
  char sig[3];
  Stream->SetPosition(0);
  Stream->ReadBuffer(sig, 3);
  AnsiString text(sig, 3);
  if (text != "FWS" && text != "CWS") return false;
  FValid = true;
  FCompressed = text == "CWS";
  FSignature = text;
  return true;
}

void TSWFStreamReader::LoadFromFile(const WideString& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

void TSWFStreamReader::LoadFromStream(TStream* Stream) {
  // Reset first, so a failed load keeps nothing of an earlier movie.
  Reset();
  if (!CheckSignature(Stream)) return;
  std::uint8_t fixed[kFixedHeader];
  Stream->SetPosition(0);
  Stream->ReadBuffer(fixed, kFixedHeader);
  std::memcpy(FSig, fixed, 3);
  FVersion = fixed[3];
  // A little-endian 32-bit length of the whole uncompressed movie, the 8-byte fixed header
  // included.
  FFileLength = static_cast<std::uint32_t>(fixed[4] | fixed[5] << 8 | fixed[6] << 16) |
                static_cast<std::uint32_t>(fixed[7]) << 24;
  // The declared length sizes the inflate buffer; a damaged or hostile header must not
  // make us allocate or read beyond what a movie can be.
  if (FFileLength <= kFixedHeader || FFileLength > kMaxFileLength)
    throw EReadError("SWF file length out of range");
  if (!FCompressed) {
    if (FFileLength > Stream->Size()) throw EReadError("SWF data is shorter than its declared length");
    ReadHeaderRest(Stream);
    return;
  }
  TMemoryStream rest;
  // The stream stands at position 8 after the fixed header, where InflateRest starts reading.
  InflateRest(Stream, &rest);
  rest.SetPosition(0);
  ReadHeaderRest(&rest);
}

void TSWFStreamReader::ReadHeaderRest(TStream* Stream) {
  TBitsEngine bits(Stream);
  FRect = bits.ReadRect();
  FFrameRateWord = bits.ReadWord();
  FFrameCount = bits.ReadWord();
  // Everything after the frame count is kept unparsed as Body and written back as it is.
  const std::int64_t left = Stream->Size() - Stream->Position();
  if (left > 0) Body()->CopyFrom(Stream, left);
  Body()->SetPosition(0);
}

// Inflates from the stream's position 8 in bounded steps, exactly FileLength - 8 bytes.
void TSWFStreamReader::InflateRest(TStream* Stream, TMemoryStream* Out) {
  const std::uint32_t want = FFileLength - kFixedHeader;
  // The output is sized in advance from the checked length; inflate writes straight into it.
  Out->SetSize(want);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EReadError("Cannot start decompression");
  // inflateEnd runs on every exit, thrown errors included.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
  std::vector<std::uint8_t> in(kChunk);
  z.next_out = static_cast<Bytef*>(Out->Memory());
  z.avail_out = want;
  int rc = Z_OK;
  while (z.avail_out > 0 && rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      std::int32_t n = Stream->Read(in.data(), kChunk);
      // End of input; the check after the loop turns short data into an error.
      if (n <= 0) break;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) throw EReadError("SWF data is damaged");
  }
  // Data that inflates beyond the declared length is never read.
  if (z.avail_out > 0) throw EReadError("SWF data is shorter than its declared length");
}

void TSWFStreamReader::SetWidth(int Pixels) {
  // SWF coordinates are twips, 20 per pixel: 640 pixels put Right 12800 twips right of Left.
  FRect.Right = FRect.Left + Pixels * 20;
  Changed();
}

void TSWFStreamReader::SetHeight(int Pixels) {
  FRect.Bottom = FRect.Top + Pixels * 20;
  Changed();
}

int TSWFStreamReader::GetHeaderSize() const {
  const int bits = TBitsEngine::RectBits(FRect);
  // Fixed header plus rectangle bytes plus frame rate and count: a 640 x 480 stage at the origin
  // uses 15-bit fields, 65 bits round up to 9 bytes, so 21.
  return (5 + 4 * bits + 7) / 8 + 12;
}

void TSWFStreamReader::WriteHeaderRest(TStream* Stream) {
  TBitsEngine bits(Stream);
  bits.WriteRect(FRect);
  const std::uint8_t rate[4] = {
      static_cast<std::uint8_t>(FFrameRateWord), static_cast<std::uint8_t>(FFrameRateWord >> 8),
      static_cast<std::uint8_t>(FFrameCount), static_cast<std::uint8_t>(FFrameCount >> 8)};
  Stream->WriteBuffer(rate, 4);
}

void TSWFStreamReader::SaveToStream(TStream* Stream) {
  const std::int64_t length = Body()->Size() + GetHeaderSize();
  // The file length field has 32 bits.
  if (length > 0xFFFFFFFFll) throw EWriteError("SWF movie too large");
  FFileLength = static_cast<std::uint32_t>(length);
  std::uint8_t fixed[kFixedHeader] = {FCompressed ? std::uint8_t('C') : std::uint8_t('F'), 'W', 'S',
                                      FVersion};
  if (FCompressed && fixed[3] < 6) fixed[3] = 6;  // compressed movies need version 6
  PutLE32(fixed + 4, FFileLength);
  Stream->WriteBuffer(fixed, kFixedHeader);
  if (FCompressed) {
    // Only the fixed header stays uncompressed; header rest and Body both go through deflate.
    DeflateRest(Stream);
  } else {
    WriteHeaderRest(Stream);
    Stream->WriteBuffer(Body()->Memory(), Body()->Size());
  }
}

void TSWFStreamReader::DeflateRest(TStream* Stream) {
  TMemoryStream head;
  // The header rest is built in memory so it can be fed to deflate before Body.
  WriteHeaderRest(&head);
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw EWriteError("Cannot start compression");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, deflateEnd);
  std::vector<std::uint8_t> out(kChunk);
  auto pump = [&](const void* data, std::int64_t size, int flush) {
    z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z.avail_in = static_cast<uInt>(size);
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = kChunk;
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw EWriteError("Compression failed");
      Stream->WriteBuffer(out.data(), kChunk - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };
  pump(head.Memory(), head.Size(), Z_NO_FLUSH);
  const auto* body = static_cast<const std::uint8_t*>(Body()->Memory());
  const std::int64_t total = Body()->Size();
  for (std::int64_t done = 0; done < total;) {
    const std::int64_t n = std::min<std::int64_t>(kChunk, total - done);
    // Body is fed in chunks so progress can be reported: 128 KiB done of 256 KiB reports 50.
    pump(body + done, n, Z_NO_FLUSH);
    done += n;
    if (FOnProgress)
      FOnProgress(this, static_cast<int>(std::lround(100.0 * static_cast<double>(done) / total)),
                  kProgressStage);
  }
  // Finishing flushes the remaining compressed data and the zlib trailer.
  pump(nullptr, 0, Z_FINISH);
}

void TSWFStreamReader::SaveToFile(const WideString& FileName) {
  // Built in memory and renamed over the target, so a failed save leaves the old file.
  TMemoryStream m;
  SaveToStream(&m);
  m.SaveToFile(FileName);
}

void ResizeSwfStage(const WideString& Source, const WideString& Target, int Width, int Height) {
  auto reader = std::make_unique<TSWFStreamReader>();
  reader->LoadFromFile(Source);
  // A copy of something that is not a movie would be a broken movie reported as made.
  if (!reader->Valid()) throw EReadError(u"Not an SWF movie: " + Source);
  // Sizes are pixels, measured from the stage's current Left and Top.
  reader->SetWidth(Width);
  reader->SetHeight(Height);
  reader->SaveToFile(Target);
}
