// Pictures whose content is a GDI+ image: TGPGraphic and its format classes (JPEG, PNG,
// GIF, TIFF, icon, bitmap). The picture container loads jpg, jpeg, jfif, png, gif, tif and
// tiff files with them; the skin engine keeps alpha and multi-frame images in them;
// thumbnails are made with them. A GIF is written through the octree quantizer unless the
// picture still holds the GIF bytes it was read from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/GDIPOBJ.h"
#include "vcl/Graphics.h"

// The image record shared by pictures assigned from one another; freed with the last.
class TGPImageData {
 public:
  ~TGPImageData();
  std::unique_ptr<TGPImage> Image;
  TGPImageAnimator* Animator = nullptr;  // not owned: the animator thread's list owns it
  INT Height = 0;
  INT Width = 0;
};

class TGPGraphic : public TGraphic {
  QF_CLASS(TGPGraphic)
 public:
  TGPGraphic();
  ~TGPGraphic() override;
  static const char* GraphicClassName() { return "TGPGraphic"; }

  TGPImage* GetGPImage() const;
  bool GetEmpty() const override;
  int GetWidth() const override;
  int GetHeight() const override;
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  void SetSize(int width, int height);

  void LoadFromFile(const WideString& fileName) override;
  // Reads from the stream's position to its end.
  void LoadFromStream(TStream* stream) override;
  // Reads count bytes from the stream's position; the stream ends up after them.
  void LoadFromStreamSize(TStream* stream, std::int64_t count);
  // Raises EResNotFound when the program has no such resource.
  void LoadFromResourceName(HINSTANCE instance, const WideString& resName, const WCHAR* resType);
  // Encoded picture bytes in memory.
  void LoadFromBytes(const BYTE* data, size_t size);
  void SaveToFile(const WideString& fileName) override;
  // Writes the encoded picture at the stream's position; nothing when empty. The picture
  // is encoded in memory first, so a failed encoding writes nothing.
  void SaveToStream(TStream* stream) override;
  // Appends the encoded picture to the byte stream.
  virtual void SaveToBytes(std::vector<BYTE>& stream);
  // The class library's data format: a 32-bit byte count, then the encoded picture. A count
  // of 0 (an empty picture) reads back as an empty picture.
  void ReadData(TStream* stream);
  void WriteData(TStream* stream);
  void ReadData(const BYTE* data, size_t size);
  void WriteData(std::vector<BYTE>& stream);

  void SaveBMP(const WideString* fileName, std::vector<BYTE>* stream);
  void SavePNG(const WideString* fileName, std::vector<BYTE>* stream);
  void SaveICON(const WideString* fileName, std::vector<BYTE>* stream);
  void SaveJPEG(const WideString* fileName, std::vector<BYTE>* stream);
  void SaveGIF(const WideString* fileName, std::vector<BYTE>* stream);
  void SaveTIFF(const WideString* fileName, std::vector<BYTE>* stream);
  void SaveBMP(TStream* stream);
  void SavePNG(TStream* stream);
  void SaveICON(TStream* stream);
  void SaveJPEG(TStream* stream);
  void SaveGIF(TStream* stream);
  void SaveTIFF(TStream* stream);
  void SaveImageAs(TGPImage* image, const WideString* fileName, const std::vector<EncoderParameter>* params,
                   const GUID& format, std::vector<BYTE>* stream);

  void Assign(TPersistent* source) override;
  // A class-library bitmap takes the picture through its BMP bytes; another GDI+ picture
  // assigns from this one.
  void AssignTo(TPersistent* destination) override;
  void Draw(TCanvas* canvas, const TRect& rect) override;
  void DrawTo(TGPGraphics* graphics, const TRect& rect);
  bool Equals(const TGraphic* other) const;

  // A new bitmap picture of the image fitted into the box, or none.
  TGPGraphic* CreateThumbnail(INT width, INT height);

  TPixelFormat PixelFormat = pf32bit;
  bool GetAsBitmap() const { return FAsBitmap; }
  void SetAsBitmap(bool on);
  GUID RawFormat = ImageFormatUndefined;
  bool GetAnimate() const { return FAnimate; }
  void SetAnimate(bool on);
  // JPEG quality. 90 for every class: a JPEG saved at quality 0 would ruin the photo.
  BYTE Quality = 90;
  BYTE Transformation = 0;
  TNotifyEvent OnFrameChanged;
  INT InterpolationMode = 0;
  bool LoadThroughStream = false;
  INT SmoothingMode = 0;

 protected:
  void UpdateInfo();
  void NewImageData();
  void EnsureBlankBitmap();
  void StartStopAnimation();
  void FrameChanged(TObject* sender);
  static void frameChangedThunk(void* data, TGPImageAnimator* sender);
  GUID saveFormat(const GUID& own) const;
  void finishLoad();

  std::shared_ptr<TGPImageData> FImageData;
  bool FAsBitmap = false;
  bool FAnimate = false;
};

class TJPEGImage : public TGPGraphic {
  QF_CLASS(TJPEGImage)

 public:
  TJPEGImage();
  static const char* GraphicClassName() { return "TJPEGImage"; }
  void SaveToFile(const WideString& fileName) override { SaveJPEG(&fileName, nullptr); }
  void SaveToBytes(std::vector<BYTE>& stream) override { SaveJPEG(nullptr, &stream); }
};

class TPNGImage : public TGPGraphic {
  QF_CLASS(TPNGImage)

 public:
  TPNGImage() { RawFormat = ImageFormatPNG; }
  static const char* GraphicClassName() { return "TPNGImage"; }
  void SaveToFile(const WideString& fileName) override { SavePNG(&fileName, nullptr); }
  void SaveToBytes(std::vector<BYTE>& stream) override { SavePNG(nullptr, &stream); }
};

class TGIFImage : public TGPGraphic {
  QF_CLASS(TGIFImage)

 public:
  TGIFImage() { RawFormat = ImageFormatGIF; }
  static const char* GraphicClassName() { return "TGIFImage"; }
  void SaveToFile(const WideString& fileName) override { SaveGIF(&fileName, nullptr); }
  void SaveToBytes(std::vector<BYTE>& stream) override { SaveGIF(nullptr, &stream); }
};

class TTIFImage : public TGPGraphic {
  QF_CLASS(TTIFImage)

 public:
  TTIFImage() { RawFormat = ImageFormatTIFF; }
  static const char* GraphicClassName() { return "TTIFImage"; }
  void SaveToFile(const WideString& fileName) override { SaveTIFF(&fileName, nullptr); }
  void SaveToBytes(std::vector<BYTE>& stream) override { SaveTIFF(nullptr, &stream); }
};

class TICONImage : public TGPGraphic {
  QF_CLASS(TICONImage)

 public:
  TICONImage() { RawFormat = ImageFormatIcon; }
  static const char* GraphicClassName() { return "TICONImage"; }
  void SaveToFile(const WideString& fileName) override { SaveICON(&fileName, nullptr); }
  void SaveToBytes(std::vector<BYTE>& stream) override { SaveICON(nullptr, &stream); }
};

class TBMPImage : public TGPGraphic {
  QF_CLASS(TBMPImage)

 public:
  TBMPImage() { RawFormat = ImageFormatBMP; }
  static const char* GraphicClassName() { return "TBMPImage"; }
  void SaveToFile(const WideString& fileName) override { SaveBMP(&fileName, nullptr); }
  void SaveToBytes(std::vector<BYTE>& stream) override { SaveBMP(nullptr, &stream); }
};

// GDI+ pixel formats to the class library's and back (for blank bitmaps).
TPixelFormat GPPixelFormatToPixelFormat(PixelFormat format);
PixelFormat PixelFormatToGPPixelFormat(TPixelFormat format);

// Registers the four loadable formats with the picture container (done when the unit
// starts; callable again, it registers once).
void RegisterGPGraphics();
void UnregisterGPGraphics();
