/*
 * Wraps GDI+ images as pictures for the class library's graphic framework, for JPEG, PNG, GIF,
 * TIFF, icon and BMP. Every load replaces the picture's shared TGPImageData record with a fresh
 * one, creates the GDI+ image, then runs UpdateInfo for size and pixel format and
 * StartStopAnimation for animated frames. Saving picks a format GUID (RawFormat if set, else the
 * requested one) and writes either to a file or into a byte vector; the stream variants encode
 * into memory first. Assign lets pictures share one record, so code that resizes or reloads a
 * picture must take a new record first. ReadData and WriteData persist the encoded bytes behind a
 * 4-byte count.
 */
#include "foundation/GPGraphics.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <typeinfo>

#include "foundation/Quantizer.h"
#include "vcl/TypInfo.h"

namespace {

// a * b / c rounded half away from zero; -1 when c is 0.
INT mulDiv(INT a, INT b, INT c) {
  // A zero divisor returns -1 before any division is tried.
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  // Doubling the product and adding |c| before dividing by 2|c| rounds half up on magnitudes, e.g.
  // 3*1/2: (6+2)/4 = 2.
  const int64_t q = (std::llabs(p) * 2 + std::llabs(c)) / (2 * std::llabs(static_cast<int64_t>(c)));
  // The sign is applied afterwards, so -3*1/2 gives -2, not -1.
  return static_cast<INT>((p < 0) != (c < 0) ? -q : q);
}

// An empty vector makes no WriteBuffer call at all.
void writeAll(TStream* stream, const std::vector<BYTE>& bytes) {
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// Writes to a ".part" file next to the target, then renames it over the target, so a failed write
// leaves no partial file under the real name.
void writeFileBytes(const WideString& fileName, const std::vector<BYTE>& bytes) {
  std::string path = WideToUTF8(fileName);
  // Backslashes become forward slashes before the path reaches the standard file streams.
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  const std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw EFCreateError(u"Cannot create file \"" + fileName + u"\"");
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The flush is checked so that a failed write removes the temporary file instead of renaming
    // it into place.
    if (!out.flush()) {
      std::remove(tmp.c_str());
      throw EWriteError(u"Stream write error");
    }
  }
  // A failed rename also removes the temporary file before raising.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw EFCreateError(u"Cannot create file \"" + fileName + u"\"");
  }
}

// Any failing GDI+ query, or an image with no frame dimensions, counts as having no time frames.
bool hasTimeFrames(TGPImage* image) {
  UINT count = 0;
  if (GdipImageGetFrameDimensionsCount(image->NativeImage(), &count) != Ok || count == 0) return false;
  std::vector<GUID> dims(count);
  if (GdipImageGetFrameDimensionsList(image->NativeImage(), dims.data(), count) != Ok) return false;
  for (const GUID& d : dims)
    if (d == FrameDimensionTime) return true;
  return false;
}

}  // namespace

// The 16-bit layouts, grayscale included, all map to pf16bit and the 32-bit ones to pf32bit; every
// other GDI+ format becomes pfCustom.
TPixelFormat GPPixelFormatToPixelFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat1bppIndexed:
      return pf1bit;
    case PixelFormat4bppIndexed:
      return pf4bit;
    case PixelFormat8bppIndexed:
      return pf8bit;
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
    case PixelFormat16bppARGB1555:
    case PixelFormat16bppGrayScale:
      return pf16bit;
    case PixelFormat24bppRGB:
      return pf24bit;
    case PixelFormat32bppRGB:
    case PixelFormat32bppPARGB:
    case PixelFormat32bppARGB:
      return pf32bit;
    default:
      return pfCustom;
  }
}

// Not an exact inverse: pf15bit and pf16bit both give RGB555, so RGB565 comes back as RGB555;
// pfCustom gives 48bppRGB, and formats not listed give 0.
PixelFormat PixelFormatToGPPixelFormat(TPixelFormat format) {
  switch (format) {
    case pf1bit:
      return PixelFormat1bppIndexed;
    case pf4bit:
      return PixelFormat4bppIndexed;
    case pf8bit:
      return PixelFormat8bppIndexed;
    case pf15bit:
    case pf16bit:
      return PixelFormat16bppRGB555;
    case pf24bit:
      return PixelFormat24bppRGB;
    case pf32bit:
      return PixelFormat32bppARGB;
    case pfCustom:
      return PixelFormat48bppRGB;
    default:
      return 0;
  }
}

TGPImageData::~TGPImageData() = default;

QF_IMPLEMENT_CLASS(TGPGraphic, TGraphic) {}
QF_IMPLEMENT_CLASS(TJPEGImage, TGPGraphic) {}
QF_IMPLEMENT_CLASS(TPNGImage, TGPGraphic) {}
QF_IMPLEMENT_CLASS(TGIFImage, TGPGraphic) {}
QF_IMPLEMENT_CLASS(TTIFImage, TGPGraphic) {}
QF_IMPLEMENT_CLASS(TICONImage, TGPGraphic) {}
QF_IMPLEMENT_CLASS(TBMPImage, TGPGraphic) {}

// Starts with a record, so FImageData is never null; UpdateInfo and SetSize dereference it without
// checking.
TGPGraphic::TGPGraphic() : FImageData(std::make_shared<TGPImageData>()) {}

TGPGraphic::~TGPGraphic() {
  // Stopped without a change notification: nobody should hear from a dying picture.
  if (FImageData && FImageData->Animator && FImageData->Image)
    StopAnimateImage(FImageData->Image.get(), frameChangedThunk);
}

TGPImage* TGPGraphic::GetGPImage() const { return FImageData ? FImageData->Image.get() : nullptr; }
bool TGPGraphic::GetEmpty() const { return GetGPImage() == nullptr; }
int TGPGraphic::GetWidth() const { return FImageData ? FImageData->Width : 0; }
int TGPGraphic::GetHeight() const { return FImageData ? FImageData->Height : 0; }

// Animation is turned off while the old record is still current, so its callback is removed before
// the record is dropped; a picture that was animating ends up with Animate false after any load.
void TGPGraphic::NewImageData() {
  SetAnimate(false);
  FImageData = std::make_shared<TGPImageData>();
}

// With no image the size is zeroed and PixelFormat becomes pfDevice, which makes EnsureBlankBitmap
// do nothing.
void TGPGraphic::UpdateInfo() {
  TGPImage* image = GetGPImage();
  if (!image) {
    FImageData->Width = FImageData->Height = 0;
    PixelFormat = pfDevice;
    return;
  }
  const UINT flags = image->GetFlags();
  INT w = image->GetWidth(), h = image->GetHeight();
  // An image that carries a DPI but no real pixel size is scaled to the screen, e.g. 200 pixels at
  // 96 DPI on a 144 DPI screen gives mulDiv(200, 144, 96) = 300.
  if (!(flags & ImageFlagsHasRealPixelSize) && (flags & ImageFlagsHasRealDPI)) {
    REAL dpiX = 0, dpiY = 0;
    image->CheckStatus(GdipGetImageHorizontalResolution(image->NativeImage(), &dpiX));
    image->CheckStatus(GdipGetImageVerticalResolution(image->NativeImage(), &dpiY));
    const INT rx = static_cast<INT>(std::nearbyint(dpiX)), ry = static_cast<INT>(std::nearbyint(dpiY));
    // A resolution that rounds below 1 (broken metadata) is no real resolution.
    if (rx >= 1 && ry >= 1) {
      const INT screen = GdiGetScreenDpi();  // the screen's vertical DPI scales both axes
      w = mulDiv(w, screen, rx);
      h = mulDiv(h, screen, ry);
    }
  }
  FImageData->Width = w;
  FImageData->Height = h;
  PixelFormat = GPPixelFormatToPixelFormat(image->GetPixelFormat());
  // A RawFormat that is already set is kept, so a format class's preset format, or the first
  // load's format, decides later saves.
  if (RawFormat == ImageFormatUndefined) RawFormat = image->GetRawFormat();
}

// A load that produced no image skips the size update and animation.
void TGPGraphic::finishLoad() {
  if (!GetGPImage()) return;
  UpdateInfo();
  StartStopAnimation();
}

void TGPGraphic::LoadFromFile(const WideString& fileName) {
  // The stream path opens the file so others can read but not write, then loads through
  // LoadFromStream.
  if (LoadThroughStream) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
    return;
  }
  NewImageData();
  // FAsBitmap chooses a GDI+ bitmap, which SetSize may resize, over a plain image.
  FImageData->Image.reset(FAsBitmap ? TGPBitmap::CreateFromFile(fileName) : TGPImage::FromFile(fileName));
  finishLoad();
}

void TGPGraphic::LoadFromBytes(const BYTE* data, size_t size) {
  NewImageData();
  FImageData->Image.reset(FAsBitmap ? TGPBitmap::CreateFromBytes(data, size)
                                    : TGPImage::FromBytes(data, size));
  finishLoad();
}

void TGPGraphic::LoadFromStream(TStream* stream) {
  // Loads everything from the current position to the end of the stream.
  LoadFromStreamSize(stream, stream->Size() - stream->Position());
}

void TGPGraphic::LoadFromStreamSize(TStream* stream, std::int64_t count) {
  NewImageData();
  FImageData->Image.reset(FAsBitmap ? TGPBitmap::CreateFromStream(stream, false, count)
                                    : TGPImage::FromStream(stream, count));
  finishLoad();
}

void TGPGraphic::LoadFromResourceName(HINSTANCE instance, const WideString& resName, const WCHAR* resType) {
  TResourceStream stream(instance, resName, resType);
  LoadFromStream(&stream);
}

void TGPGraphic::ReadData(TStream* stream) {
  UINT count = 0;
  // The first 4 bytes are the count of encoded bytes, in host byte order as WriteData wrote them.
  stream->ReadBuffer(&count, 4);
  // Never more than the stream holds.
  if (count > stream->Size() - stream->Position()) throw EReadError(u"Stream read error");
  // An empty picture was written with no bytes; a count of 0 would otherwise mean "the
  // rest of the stream" to the loader and swallow whatever follows.
  if (count == 0) {
    NewImageData();
    return;
  }
  // Loads exactly count bytes, so whatever follows in the stream stays for the next reader.
  LoadFromStreamSize(stream, count);
}

// Writes a 4-byte count then the encoded bytes, e.g. a 1234-byte PNG becomes 4 + 1234 bytes; an
// empty picture writes only a zero count, which ReadData turns back into an empty picture.
void TGPGraphic::WriteData(TStream* stream) {
  std::vector<BYTE> bytes;
  SaveToBytes(bytes);
  const UINT count = static_cast<UINT>(bytes.size());
  stream->WriteBuffer(&count, 4);
  writeAll(stream, bytes);
}

void TGPGraphic::ReadData(const BYTE* data, size_t size) {
  // Fewer than 4 bytes cannot even hold the count.
  if (size < 4) throw EReadError(u"Stream read error");
  UINT count;
  std::memcpy(&count, data, 4);
  if (count > size - 4) throw EReadError(u"Stream read error");  // never read past the data
  if (count == 0) {
    NewImageData();
    return;
  }
  LoadFromBytes(data + 4, count);
}

// Appends to the vector instead of replacing it, so several pictures can be written one after
// another.
void TGPGraphic::WriteData(std::vector<BYTE>& stream) {
  std::vector<BYTE> bytes;
  SaveToBytes(bytes);
  const UINT count = static_cast<UINT>(bytes.size());
  stream.insert(stream.end(), reinterpret_cast<const BYTE*>(&count),
                reinterpret_cast<const BYTE*>(&count) + 4);
  stream.insert(stream.end(), bytes.begin(), bytes.end());
}

// RawFormat overrides the requested format, so after loading a JPEG file SavePNG still writes
// JPEG.
GUID TGPGraphic::saveFormat(const GUID& own) const {
  return RawFormat == ImageFormatUndefined ? own : RawFormat;
}

namespace {

// The format-specific save of a picture, by format GUID.
void saveByFormat(TGPGraphic* g, const GUID& format, const WideString* fileName, std::vector<BYTE>* stream) {
  // Each known format goes to its own saver so that per-format options (JPEG quality, GIF
  // quantizing) apply.
  if (format == ImageFormatJPEG) return g->SaveJPEG(fileName, stream);
  if (format == ImageFormatPNG) return g->SavePNG(fileName, stream);
  if (format == ImageFormatGIF) return g->SaveGIF(fileName, stream);
  if (format == ImageFormatTIFF) return g->SaveTIFF(fileName, stream);
  if (format == ImageFormatBMP) return g->SaveBMP(fileName, stream);
  if (format == ImageFormatIcon) return g->SaveICON(fileName, stream);
  // Any other format is encoded with the image's own raw format.
  TGPImage* image = g->GetGPImage();
  if (fileName)
    image->SaveAs(*fileName, image->GetRawFormat());
  else
    image->SaveAs(*stream, image->GetRawFormat());
}

}  // namespace

void TGPGraphic::SaveToFile(const WideString& fileName) {
  if (GetEmpty()) return;
  // Empty pictures write nothing and create no file.
  saveByFormat(this, saveFormat(GetGPImage()->GetRawFormat()), &fileName, nullptr);
}

void TGPGraphic::SaveToBytes(std::vector<BYTE>& stream) {
  if (GetEmpty()) return;
  saveByFormat(this, saveFormat(GetGPImage()->GetRawFormat()), nullptr, &stream);
}

void TGPGraphic::SaveToStream(TStream* stream) {
  if (GetEmpty()) return;
  std::vector<BYTE> bytes;
  SaveToBytes(bytes);  // the format classes save their own format
  writeAll(stream, bytes);
}

namespace {

// One of the save operations into memory, then written at the stream's position.
void saveThroughMemory(TGPGraphic* g, void (TGPGraphic::*save)(const WideString*, std::vector<BYTE>*),
                       TStream* stream) {
  // Encodes completely into memory before touching the stream, so an encoder failure writes
  // nothing to it.
  std::vector<BYTE> bytes;
  (g->*save)(nullptr, &bytes);
  writeAll(stream, bytes);
}

}  // namespace

void TGPGraphic::SaveBMP(TStream* stream) { saveThroughMemory(this, &TGPGraphic::SaveBMP, stream); }
void TGPGraphic::SavePNG(TStream* stream) { saveThroughMemory(this, &TGPGraphic::SavePNG, stream); }
void TGPGraphic::SaveICON(TStream* stream) { saveThroughMemory(this, &TGPGraphic::SaveICON, stream); }
void TGPGraphic::SaveJPEG(TStream* stream) { saveThroughMemory(this, &TGPGraphic::SaveJPEG, stream); }
void TGPGraphic::SaveGIF(TStream* stream) { saveThroughMemory(this, &TGPGraphic::SaveGIF, stream); }
void TGPGraphic::SaveTIFF(TStream* stream) { saveThroughMemory(this, &TGPGraphic::SaveTIFF, stream); }

// A file name takes precedence over the vector; with neither given nothing is saved.
void TGPGraphic::SaveImageAs(TGPImage* image, const WideString* fileName,
                             const std::vector<EncoderParameter>* params, const GUID& format,
                             std::vector<BYTE>* stream) {
  if (!image) return;
  if (fileName)
    image->SaveAs(*fileName, format, params);
  else if (stream)
    image->SaveAs(*stream, format, params);
}

void TGPGraphic::SaveBMP(const WideString* fileName, std::vector<BYTE>* stream) {
  if (GetEmpty()) return;
  SaveImageAs(GetGPImage(), fileName, nullptr, saveFormat(ImageFormatBMP), stream);
}

void TGPGraphic::SavePNG(const WideString* fileName, std::vector<BYTE>* stream) {
  if (GetEmpty()) return;
  SaveImageAs(GetGPImage(), fileName, nullptr, saveFormat(ImageFormatPNG), stream);
}

void TGPGraphic::SaveICON(const WideString* fileName, std::vector<BYTE>* stream) {
  if (GetEmpty()) return;
  SaveImageAs(GetGPImage(), fileName, nullptr, saveFormat(ImageFormatIcon), stream);
}

void TGPGraphic::SaveTIFF(const WideString* fileName, std::vector<BYTE>* stream) {
  if (GetEmpty()) return;
  SaveImageAs(GetGPImage(), fileName, nullptr, saveFormat(ImageFormatTIFF), stream);
}

void TGPGraphic::SaveJPEG(const WideString* fileName, std::vector<BYTE>* stream) {
  if (GetEmpty()) return;
  TGPEncoderParameters params;
  // Room for two parameters: quality always, transformation only when set.
  InitEncoderParameters(params, 2);
  try {
    SetEncoderParameter(params, 0, MakeLongEncoderParameter(EncoderQuality, Quality));
    if (Transformation != 0)
      SetEncoderParameter(params, 1, MakeLongEncoderParameter(EncoderTransformation, Transformation));
    else
      SetEncoderParameterCount(params, 1);
    const GUID format = saveFormat(ImageFormatJPEG);
    // The JPEG parameters go only to the JPEG encoder; when RawFormat picks another format they
    // are left out.
    SaveImageAs(GetGPImage(), fileName, format == ImageFormatJPEG ? &params.Items : nullptr, format, stream);
  } catch (...) {
    // The parameters are freed on both the failure and success paths.
    FreeEncoderParameters(params);
    throw;
  }
  FreeEncoderParameters(params);
}

void TGPGraphic::SaveGIF(const WideString* fileName, std::vector<BYTE>* stream) {
  if (GetEmpty()) return;
  const GUID format = saveFormat(ImageFormatGIF);
  TGPImage* image = GetGPImage();
  // An image that reports source bytes and is already GIF is saved directly, without being
  // quantized again.
  if (image->SourceBytes() && image->GetRawFormat() == ImageFormatGIF) {
    SaveImageAs(image, fileName, nullptr, format, stream);
    return;
  }
  // Encoded into memory first: a failed quantization leaves nothing behind in the target,
  // and the fallback writes the unquantized picture instead.
  std::vector<BYTE> bytes;
  try {
    TOctreeQuantizer quantizer(255, 8);
    std::unique_ptr<TGPBitmap> quantized(quantizer.Quantize(image));
    quantized->SaveAs(bytes, format);
  } catch (const Exception&) {
    bytes.clear();
    image->SaveAs(bytes, format);
  }
  // The file is written through writeFileBytes, so it appears only once the whole GIF is encoded.
  if (fileName)
    writeFileBytes(*fileName, bytes);
  else if (stream)
    stream->insert(stream->end(), bytes.begin(), bytes.end());
}

void TGPGraphic::Assign(TPersistent* source) {
  // Assigning a picture to itself would otherwise stop its own animation and rebind the same
  // record.
  if (source == this) return;
  if (const auto* gp = dynamic_cast<const TGPGraphic*>(source)) {
    // This picture's animation callback is removed and the old record's Animator cleared before
    // the record is replaced.
    if (FImageData && FImageData->Animator && FImageData->Image) {
      StopAnimateImage(FImageData->Image.get(), frameChangedThunk);
      FImageData->Animator = nullptr;
    }
    FImageData = gp->FImageData;  // shared until one of the pictures loads or resizes
    return;
  }
  // The bitmap's getters are not const, hence the const_cast.
  if (const auto* cbmp = dynamic_cast<const TBitmap*>(source)) {
    auto* bmp = const_cast<TBitmap*>(cbmp);
    NewImageData();
    // An empty bitmap leaves this picture with a fresh empty record.
    if (bmp->GetEmpty()) return;
    FImageData->Image.reset(TGPBitmap::CreateFromHBITMAP(bmp->GetHandle(), nullptr));
    FImageData->Width = bmp->GetWidth();
    FImageData->Height = bmp->GetHeight();
    PixelFormat = GPPixelFormatToPixelFormat(FImageData->Image->GetPixelFormat());
    if (bmp->GetTransparent()) {
      const COLORREF rgb = ColorToRGB(bmp->GetTransparentColor());
      // COLORREF keeps red in the low byte, while GDI+ wants 0xAARRGGBB with full alpha: pure red
      // 0x0000FF becomes 0xFFFF0000.
      FImageData->Image->MakeColorTransparent(0xFF000000u | (UINT(GetRValue(rgb)) << 16) |
                                              (UINT(GetGValue(rgb)) << 8) | GetBValue(rgb));
    }
    return;
  }
  TGraphic::Assign(source);  // the class library's rule: the source's AssignTo, else an error
}

void TGPGraphic::AssignTo(TPersistent* destination) {
  // The bitmap takes the picture as BMP bytes, so any picture type can be copied into it.
  if (auto* bitmap = dynamic_cast<TBitmap*>(destination)) {
    TGPImage* image = GetGPImage();
    if (!image) return;  // the bitmap stays as it is
    std::vector<BYTE> bytes;
    image->SaveAs(bytes, ImageFormatBMP);
    bitmap->LoadFromBytes(bytes.data(), bytes.size());
    return;
  }
  if (auto* gp = dynamic_cast<TGPGraphic*>(destination)) {
    // Assignment to another picture of this family goes through its Assign, which shares this
    // record.
    gp->Assign(this);
    return;
  }
  TGraphic::AssignTo(destination);
}

void TGPGraphic::Draw(TCanvas* canvas, const TRect& rect) {
  // Drawing on a missing canvas or one without a handle does nothing.
  if (GetEmpty() || !canvas || !canvas->HandleAllocated()) return;
  try {
    TGPGraphics graphics(canvas->GetHandle());
    DrawTo(&graphics, rect);
  } catch (...) {
    // Drawing never raises; the canvas keeps what GDI+ left on it.
  }
}

// The graphics state is saved first and restored on both paths, so the caller's interpolation,
// smoothing and offset modes come back unchanged.
void TGPGraphic::DrawTo(TGPGraphics* graphics, const TRect& rect) {
  TGPImage* image = GetGPImage();
  if (!graphics || !image) return;
  const GraphicsState state = graphics->Save();
  try {
    graphics->SetInterpolationMode(static_cast<::InterpolationMode>(InterpolationMode));
    graphics->SetSmoothingMode(static_cast<::SmoothingMode>(SmoothingMode));
    // Half-pixel offset fixed for every draw, whatever the picture's settings.
    graphics->SetPixelOffsetMode(PixelOffsetModeHalf);
    const GpRectF r = RectToGPRectF(rect);
    graphics->DrawImage(image, r.X, r.Y, r.Width, r.Height);
  } catch (...) {
    graphics->Restore(state);
    throw;
  }
  graphics->Restore(state);
}

// Two loaded pictures are equal only if they are of the same class and encode to the same bytes;
// if either is empty they are equal only when they share one record, so two separately empty
// pictures are not equal.
bool TGPGraphic::Equals(const TGraphic* other) const {
  const auto* gp = dynamic_cast<const TGPGraphic*>(other);
  if (!gp) return false;
  if (GetGPImage() && gp->GetGPImage()) {
    if (typeid(*this) != typeid(*gp)) return false;
    std::vector<BYTE> a, b;
    const_cast<TGPGraphic*>(this)->SaveToBytes(a);
    const_cast<TGPGraphic*>(gp)->SaveToBytes(b);
    return a == b;
  }
  return FImageData == gp->FImageData;
}

void TGPGraphic::SetSize(int width, int height) {
  // Only a bitmap-backed picture or an empty one can be resized.
  if (!FAsBitmap && !GetEmpty()) throw EInvalidGraphicOperation(u"Cannot change the size of This image type");
  // A shared record belongs to other pictures too: this one takes its own.
  if (FImageData.use_count() > 1) NewImageData();
  FImageData->Width = width;
  FImageData->Height = height;
  // Resizing discards the current image and builds a blank bitmap of the new size.
  EnsureBlankBitmap();
}

void TGPGraphic::SetWidth(int width) { SetSize(width, GetHeight()); }
void TGPGraphic::SetHeight(int height) { SetSize(GetWidth(), height); }

void TGPGraphic::EnsureBlankBitmap() {
  const INT w = FImageData->Width, h = FImageData->Height;
  // A zero width or height, or pfDevice (no format known), leaves the picture as it is.
  if (w == 0 || h == 0 || PixelFormat == pfDevice) return;
  // Taking a new record stops animation and drops the old image before the blank bitmap is made.
  NewImageData();
  FImageData->Width = w;
  FImageData->Height = h;
  FImageData->Image.reset(TGPBitmap::CreateWithFormat(w, h, PixelFormatToGPPixelFormat(PixelFormat)));
}

void TGPGraphic::SetAsBitmap(bool on) {
  if (on == FAsBitmap) return;
  FAsBitmap = on;
  // Turning the mode on builds a blank bitmap from the recorded size and pixel format, through
  // EnsureBlankBitmap's rules.
  if (on) EnsureBlankBitmap();
}

void TGPGraphic::SetAnimate(bool on) {
  if (on == FAnimate) return;
  FAnimate = on;
  StartStopAnimation();
}

void TGPGraphic::StartStopAnimation() {
  TGPImage* image = GetGPImage();
  if (!image) return;
  if (FAnimate) {
    // The callback gets this picture as its data, which frameChangedThunk casts back.
    FImageData->Animator = AnimateImage(image, TGPFrameChangedEvent{frameChangedThunk, this});
    return;
  }
  FImageData->Animator = nullptr;
  StopAnimateImage(image, frameChangedThunk);
  // Stopping rewinds animated images to their first frame and sends a frame change so viewers
  // redraw that frame.
  if (hasTimeFrames(image)) image->SelectActiveFrame(FrameDimensionTime, 0);
  FrameChanged(this);
}

void TGPGraphic::frameChangedThunk(void* data, TGPImageAnimator*) {
  // The data pointer is the picture given to AnimateImage in StartStopAnimation.
  auto* picture = static_cast<TGPGraphic*>(data);
  picture->FrameChanged(picture);
}

void TGPGraphic::FrameChanged(TObject* sender) {
  // The animator's current frame is applied first, so handlers see the new frame.
  if (FImageData && FImageData->Animator) SyncAnimatorFrame(FImageData->Animator);
  // An OnFrameChanged handler replaces the general Changed notification instead of adding to it.
  if (OnFrameChanged)
    OnFrameChanged(sender);
  else
    Changed();
}

// Fits the requested box while keeping the picture's aspect ratio: a 400x200 picture asked for
// 100x100 gives height mulDiv(100, 200, 400) = 50, so 100x50. The caller owns the returned
// picture.
TGPGraphic* TGPGraphic::CreateThumbnail(INT width, INT height) {
  if (GetEmpty()) return nullptr;
  const INT pw = GetWidth(), ph = GetHeight();
  if (width > 0 && height > 0 && static_cast<int64_t>(width) * ph != static_cast<int64_t>(height) * pw) {
    if (static_cast<int64_t>(height) * pw < static_cast<int64_t>(width) * ph)
      width = mulDiv(height, pw, ph);
    else
      height = mulDiv(width, ph, pw);
  }
  // A box that scales down to zero, or a non-positive request, returns null.
  if (width <= 0 || height <= 0) return nullptr;
  std::unique_ptr<TGPImage> thumb(
      GetGPImage()->GetThumbnail(static_cast<UINT>(width), static_cast<UINT>(height)));
  if (!thumb) return nullptr;
  try {
    auto result = std::make_unique<TBMPImage>();
    result->FImageData->Width = thumb->GetWidth();
    result->FImageData->Height = thumb->GetHeight();
    result->PixelFormat = GPPixelFormatToPixelFormat(thumb->GetPixelFormat());
    // The new picture takes ownership of the thumbnail image.
    result->FImageData->Image = std::move(thumb);
    return result.release();
  } catch (const Exception&) {
    return nullptr;
  }
}

TJPEGImage::TJPEGImage() {
  // RawFormat is preset so saves write JPEG even before anything is loaded.
  RawFormat = ImageFormatJPEG;
  Quality = 90;
  Transformation = 0;
}

// ---- Registration -------------------------------------------------------------------------

void RegisterGPGraphics() {
  // Repeated calls register nothing twice.
  static bool done = false;
  if (done) return;
  done = true;
  TPicture::RegisterFileFormat(u"jfif", u"JPEG Image File", GraphicClassOf<TJPEGImage>());
  TPicture::RegisterFileFormat(u"jpeg", u"JPEG Image File", GraphicClassOf<TJPEGImage>());
  TPicture::RegisterFileFormat(u"jpg", u"JPEG Image File", GraphicClassOf<TJPEGImage>());
  TPicture::RegisterFileFormat(u"png", u"Portable Network Graphics", GraphicClassOf<TPNGImage>());
  TPicture::RegisterFileFormat(u"gif", u"GIF CompuServe GIF", GraphicClassOf<TGIFImage>());
  TPicture::RegisterFileFormat(u"tif", u"Tag Image File Format", GraphicClassOf<TTIFImage>());
  TPicture::RegisterFileFormat(u"tiff", u"Tag Image File Format", GraphicClassOf<TTIFImage>());
}

void UnregisterGPGraphics() {
  // Removes the four classes registered by RegisterGPGraphics.
  TPicture::UnregisterGraphicClass(GraphicClassOf<TJPEGImage>());
  TPicture::UnregisterGraphicClass(GraphicClassOf<TPNGImage>());
  TPicture::UnregisterGraphicClass(GraphicClassOf<TGIFImage>());
  TPicture::UnregisterGraphicClass(GraphicClassOf<TTIFImage>());
}

namespace {
// Its constructor registers the formats during static initialization.
struct GPGraphicsUnit {
  GPGraphicsUnit() { RegisterGPGraphics(); }
} gGPGraphicsUnit;
}  // namespace
