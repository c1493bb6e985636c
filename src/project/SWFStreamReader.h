// Reads and rewrites the header of an SWF movie ("FWS" plain or "CWS" zlib-compressed):
// the stage rectangle, frame rate and frame count. The tags after the header are kept
// as an uninterpreted body, so a movie can be given another stage size and written back.
#pragma once

#include <cstdint>

#include "vcl/Classes.h"

struct TSwfRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // twips (1/20 pixel)
};

// Bit-level reader and writer of SWF bit fields (most significant bit first).
class TBitsEngine : public TObject {
 public:
  explicit TBitsEngine(TStream* stream) : FStream(stream) {}

  void WriteBits(std::uint32_t value, int count);  // value taken modulo 2^count
  void WriteByte(std::uint8_t value);              // flushes pending bits first
  void WriteRect(const TSwfRect& rect);
  void FlushLastByte(bool write = true);

  std::uint32_t GetBits(int count);
  std::int32_t GetSBits(int count);
  TSwfRect ReadRect();
  std::uint8_t ReadByte();
  std::uint16_t ReadWord();

  // Bits of the largest absolute value among the four, plus a sign bit (0 when all 0).
  static int RectBits(const TSwfRect& rect);

 private:
  TStream* FStream;  // not owned
  std::uint8_t FBuffer = 0;
  int FBitCount = 0;
};

// Progress while a compressed movie is written: percent 0..100 and the stage number.
using TSwfProgressEvent = TMethodPointer<void(TObject* Sender, int Percent, int Stage)>;

class TSWFStreamReader : public TObject {
 public:
  // The largest movie accepted once inflated: movies of the suite are a few MB; a header
  // that claims more is damaged or hostile.
  static constexpr std::uint32_t kMaxFileLength = 256u * 1024 * 1024;

  explicit TSWFStreamReader(const WideString& FileName = {});
  ~TSWFStreamReader() override;

  virtual void Changed() {}

  void LoadFromFile(const WideString& FileName);
  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream);
  void SaveToFile(const WideString& FileName);

  void SetWidth(int Pixels);
  void SetHeight(int Pixels);
  int GetHeaderSize() const;

  bool Compressed() const { return FCompressed; }
  bool Valid() const { return FValid; }
  const AnsiString& Signature() const { return FSignature; }
  std::uint8_t Version() const { return FVersion; }
  std::uint32_t FileLength() const { return FFileLength; }
  const TSwfRect& Rect() const { return FRect; }
  int FrameRate() const { return FFrameRateWord >> 8; }           // integer part
  std::uint16_t FrameRateWord() const { return FFrameRateWord; }  // 8.8 fixed point
  std::uint16_t FrameCount() const { return FFrameCount; }
  TMemoryStream* Body();
  void SetOnProgress(TSwfProgressEvent e) { FOnProgress = std::move(e); }

 protected:
  bool CheckSignature(TStream* Stream);

 private:
  void ReadHeaderRest(TStream* Stream);
  void InflateRest(TStream* Stream, TMemoryStream* Out);
  void WriteHeaderRest(TStream* Stream);
  void DeflateRest(TStream* Stream);
  void Reset();

  bool FCompressed = false;
  bool FValid = false;
  TMemoryStream* FBody = nullptr;
  AnsiString FSignature;
  TSwfProgressEvent FOnProgress;
  std::uint8_t FSig[3] = {'F', 'W', 'S'};
  std::uint8_t FVersion = 8;
  std::uint32_t FFileLength = 0;
  TSwfRect FRect;
  // The whole 8.8 word is kept so a rewrite never changes the playback speed.
  std::uint16_t FFrameRateWord = 0;
  std::uint16_t FFrameCount = 0;
};

// Writes a copy of Source whose stage is Width x Height pixels.
void ResizeSwfStage(const WideString& Source, const WideString& Target, int Width, int Height);
