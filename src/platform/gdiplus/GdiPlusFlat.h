// The GDI+ flat API subset the suite calls: images decoded from files and memory (JPEG,
// PNG, GIF with all frames, TIFF with pages, BMP, ICO; EMF/WMF recognised by header),
// bitmaps, LockBits, palettes, frames, property items (EXIF), thumbnails, encoders with
// parameters, and Graphics drawing over cairo. Every call answers a GpStatus.
// Images are read from files, from memory and from COM streams (whose bytes from the
// stream's position to its end are taken into memory first), and saved likewise.
#pragma once

#include <cstddef>

#include "platform/WinDef.h"
#include "platform/gdiplus/ComStream.h"
#include "platform/kernel/Guid.h"

using CLSID = GUID;

using REAL = float;
using ARGB = DWORD;
using PROPID = ULONG;
using PixelFormat = INT;
using GraphicsState = UINT;

// Every call returns one of these, and Ok is 0. The drawing calls answer WrongState when the
// source or target image is locked, and NotImplemented when a Graphics is requested for a metafile
// or when a source unit is not pixels.
enum GpStatus : INT {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

// Pixel formats: bits 8-15 the bits per pixel, the flags above them.
constexpr PixelFormat PixelFormatIndexed = 0x00010000;
// Flag bits sit at bit 16 and above, so they combine with the bits-per-pixel byte:
// PixelFormat32bppPARGB, 0x000E200B, carries GDI, Alpha and PAlpha (0x000E) and 0x20 = 32 bits per
// pixel.
constexpr PixelFormat PixelFormatGDI = 0x00020000;
constexpr PixelFormat PixelFormatAlpha = 0x00040000;
constexpr PixelFormat PixelFormatPAlpha = 0x00080000;
constexpr PixelFormat PixelFormatUndefined = 0;
// The indexed formats carry the Indexed and GDI flags (0x0003). Only these pass
// IsIndexedPixelFormat, and GdipGetImageGraphicsContext refuses them.
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat16bppGrayScale = 0x00101004;
constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;
constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
constexpr PixelFormat PixelFormat16bppARGB1555 = 0x00061007;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
// A Graphics draws into this format's bytes in place. A bitmap in any other format is drawn
// through a premultiplied copy that is written back afterwards.
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C;
// Reads bits 8-15, so PixelFormat24bppRGB, 0x00021808, gives 0x18 = 24.
constexpr UINT GetPixelFormatSize(PixelFormat f) { return (static_cast<UINT>(f) >> 8) & 0xFF; }
constexpr bool IsIndexedPixelFormat(PixelFormat f) { return (f & PixelFormatIndexed) != 0; }

// Drawing a metafile succeeds without painting anything, and a Graphics is made only for
// ImageTypeBitmap.
enum ImageType : INT { ImageTypeUnknown = 0, ImageTypeBitmap = 1, ImageTypeMetafile = 2 };

// Bit flags held in one UINT: parseExif sets HasRealDPI when both resolution tags are valid, and
// GdipGetImageGraphicsContext clears ReadOnly.
enum ImageFlags : UINT {
  ImageFlagsNone = 0,
  ImageFlagsScalable = 0x0001,
  ImageFlagsHasAlpha = 0x0002,
  ImageFlagsHasTranslucent = 0x0004,
  ImageFlagsPartiallyScalable = 0x0008,
  ImageFlagsColorSpaceRGB = 0x0010,
  ImageFlagsColorSpaceGRAY = 0x0040,
  ImageFlagsHasRealDPI = 0x1000,
  ImageFlagsHasRealPixelSize = 0x2000,
  ImageFlagsReadOnly = 0x00010000,
};

// Bit flags, so a grayscale palette with alpha has the value 3.
enum PaletteFlags : UINT { PaletteFlagsHasAlpha = 1, PaletteFlagsGrayScale = 2, PaletteFlagsHalftone = 4 };

// Bit flags, so read and write together are 3.
enum ImageLockMode : UINT { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };

// GdipSetPageUnit accepts Display, Pixel, Point and Inch. Drawing uses 96 device pixels per inch,
// 96/72 per point, and one per unit for Display and Pixel. Pens accept only World or Pixel.
enum GpUnit : INT { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4 };

// GdipSetInterpolationMode rejects Invalid. It stores Default and LowQuality as Bilinear and
// HighQuality as HighQualityBicubic, and the getter returns the stored value.
enum InterpolationMode : INT {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
// Only AntiAlias draws antialiased. The setter stores HighQuality as AntiAlias and stores Default
// and HighSpeed as None.
enum SmoothingMode : INT {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};
// Half and HighQuality keep cairo's pixel centres at half-integers. The other modes shift shapes
// by half a device pixel and shift the sampling of scaled images.
enum PixelOffsetMode : INT {
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};
// The image-attribute setters accept only Default and Bitmap.
enum ColorAdjustType : INT {
  ColorAdjustTypeDefault = 0,
  ColorAdjustTypeBitmap = 1,
  ColorAdjustTypeBrush = 2,
  ColorAdjustTypePen = 3,
  ColorAdjustTypeText = 4,
};
// The colour-matrix setter accepts these flags but does not store them.
enum ColorMatrixFlags : INT {
  ColorMatrixFlagsDefault = 0,
  ColorMatrixFlagsSkipGrays = 1,
  ColorMatrixFlagsAltGray = 2
};

// Values 4-7 are values 0-3 with a horizontal flip added: bit 2 selects the flip and the low two
// bits count quarter turns, so 3 means 270.
enum RotateFlipType : INT {
  RotateNoneFlipNone = 0,
  Rotate90FlipNone = 1,
  Rotate180FlipNone = 2,
  Rotate270FlipNone = 3,
  RotateNoneFlipX = 4,
  Rotate90FlipX = 5,
  Rotate180FlipX = 6,
  Rotate270FlipX = 7,
};

// Encoder parameter values of the Transformation parameter.
enum EncoderValue : INT {
  EncoderValueTransformRotate90 = 13,
  EncoderValueTransformRotate180 = 14,
  EncoderValueTransformRotate270 = 15,
  EncoderValueTransformFlipHorizontal = 16,
  EncoderValueTransformFlipVertical = 17,
};
// These codes are the same numbers as PropertyTagType 1 to 5.
enum EncoderParameterValueType : ULONG {
  EncoderParameterValueTypeByte = 1,
  EncoderParameterValueTypeASCII = 2,
  EncoderParameterValueTypeShort = 3,
  EncoderParameterValueTypeLong = 4,
  EncoderParameterValueTypeRational = 5,
};

// Property item types and the tags the suite reads.
constexpr WORD PropertyTagTypeByte = 1;
// These are the same codes typeSize reads in the EXIF parser. readIfd stores signed bytes (6) and
// signed shorts (8) under 1 and 3, so those two have no constants here.
constexpr WORD PropertyTagTypeASCII = 2;
constexpr WORD PropertyTagTypeShort = 3;
constexpr WORD PropertyTagTypeLong = 4;
constexpr WORD PropertyTagTypeRational = 5;
constexpr WORD PropertyTagTypeUndefined = 7;
constexpr WORD PropertyTagTypeSLONG = 9;
constexpr WORD PropertyTagTypeSRational = 10;
constexpr PROPID PropertyTagImageDescription = 0x010E;
constexpr PROPID PropertyTagEquipMake = 0x010F;
constexpr PROPID PropertyTagEquipModel = 0x0110;
constexpr PROPID PropertyTagOrientation = 0x0112;
// parseExif computes the image DPI from XResolution, YResolution and ResolutionUnit.
constexpr PROPID PropertyTagXResolution = 0x011A;
constexpr PROPID PropertyTagYResolution = 0x011B;
constexpr PROPID PropertyTagResolutionUnit = 0x0128;
constexpr PROPID PropertyTagDateTime = 0x0132;  // 306
// Tags from 0x8298 up, such as these two, are written into the EXIF sub-IFD; the lower tags above
// go into IFD0.
constexpr PROPID PropertyTagExifDTOrig = 0x9003;
constexpr PROPID PropertyTagExifDTDigitized = 0x9004;
// Both tags fall in 0x5000-0x5FFF, so they are never written into saved EXIF data.
constexpr PROPID PropertyTagFrameDelay = 0x5100;
constexpr PROPID PropertyTagLoopCount = 0x5101;

struct GpRect {
  INT X = 0, Y = 0, Width = 0, Height = 0;
};
struct GpRectF {
  REAL X = 0, Y = 0, Width = 0, Height = 0;
};

// GdipBitmapLockBits fills this and GdipBitmapUnlockBits takes it back. Stride is the signed byte
// distance from one row to the next, starting at Scan0.
struct BitmapData {
  UINT Width = 0;
  UINT Height = 0;
  INT Stride = 0;
  INT PixelFormat = 0;  // a PixelFormat value
  void* Scan0 = nullptr;
  UINT_PTR Reserved = 0;
};

// Entries holds Count colours even though it is declared with one, so the block is allocated at
// the byte size GdipGetImagePaletteSize reports and passed with that size.
struct ColorPalette {
  UINT Flags;
  UINT Count;
  ARGB Entries[1];
};

// length is the byte count of the data at value. Size the buffer given to GdipGetPropertyItem with
// GdipGetPropertyItemSize.
struct PropertyItem {
  PROPID id;
  ULONG length;
  WORD type;
  void* value;
};

// Row i multiplies input component i (red, green, blue, alpha, then a constant 1) into the output
// columns red, green, blue and alpha. Row 4 adds offsets, and column 4 is never read when drawing.
struct ColorMatrix {
  REAL m[5][5];
};

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

// Holds NumberOfValues values of the EncoderParameterValueType named in Type, stored at Value.
struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  void* Value;
};
// Parameter holds Count entries even though it is declared with one, so the block must be
// allocated to fit them all.
struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};

// A default-constructed value asks for version 1, with no callback and both switches off.
struct GdiplusStartupInput {
  UINT GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

// GUIDs as GDI+ publishes them.
inline constexpr GUID ImageFormatUndefined{
    0xb96b3ca9, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
// The image-format GUIDs differ only in their first field.
inline constexpr GUID ImageFormatMemoryBMP{
    0xb96b3caa, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatBMP{
    0xb96b3cab, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatEMF{
    0xb96b3cac, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatWMF{
    0xb96b3cad, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatJPEG{
    0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatPNG{
    0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatGIF{
    0xb96b3cb0, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatTIFF{
    0xb96b3cb1, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
inline constexpr GUID ImageFormatIcon{
    0xb96b3cb5, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
// The dimensions that the frame-count and select-frame calls take.
inline constexpr GUID FrameDimensionTime{
    0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
inline constexpr GUID FrameDimensionPage{
    0x7462dc86, 0x6180, 0x4c7e, {0x8e, 0x3f, 0xee, 0x73, 0x33, 0xa7, 0xa4, 0x83}};
// Ids for encoder parameters; EncoderTransformation takes the EncoderValue transforms.
inline constexpr GUID EncoderQuality{
    0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
inline constexpr GUID EncoderTransformation{
    0x8d0eb2d1, 0xa58e, 0x4ea8, {0xaa, 0x14, 0x10, 0x80, 0x74, 0xb7, 0xb6, 0xf9}};
inline constexpr GUID GUID_NULL_VALUE{};

// Opaque handles that only cross this interface as pointers. Bitmaps and metafiles are the same
// GpImage type, so a metafile handle is accepted wherever a bitmap is.
struct GpImage;
struct GpGraphics;
struct GpImageAttributes;
struct GpPen;
struct GpBrush;
using GpSolidFill = GpBrush;
using GpBitmap = GpImage;
using GpMetafile = GpImage;

// The token this writes is the one GdiplusShutdown takes.
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);
// GdipAlloc and GdipFree are a pair: a block from one goes back through the other.
void* GdipAlloc(size_t size);
void GdipFree(void* ptr);

// Images.
GpStatus GdipLoadImageFromFile(const WCHAR* fileName, GpImage** image);
GpStatus GdipLoadImageFromFileICM(const WCHAR* fileName, GpImage** image);
GpStatus GdipLoadImageFromMemory(const void* data, size_t size, GpImage** image);
GpStatus GdipCreateBitmapFromFile(const WCHAR* fileName, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromFileICM(const WCHAR* fileName, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromMemory(const void* data, size_t size, GpBitmap** bitmap);
// The stream is read from its position to its end.
GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image);
GpStatus GdipLoadImageFromStreamICM(IStream* stream, GpImage** image);
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE hpal, GpBitmap** bitmap);
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbm, ARGB background);
GpStatus GdipCloneImage(GpImage* image, GpImage** clone);
GpStatus GdipDisposeImage(GpImage* image);
GpStatus GdipGetImageType(GpImage* image, ImageType* type);
GpStatus GdipGetImageFlags(GpImage* image, UINT* flags);
GpStatus GdipGetImageRawFormat(GpImage* image, GUID* format);
// The rectangle is given in the unit written to *unit.
GpStatus GdipGetImageBounds(GpImage* image, GpRectF* rect, GpUnit* unit);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipGetImageHorizontalResolution(GpImage* image, REAL* dpi);
GpStatus GdipGetImageVerticalResolution(GpImage* image, REAL* dpi);
GpStatus GdipBitmapSetResolution(GpBitmap* bitmap, REAL dpiX, REAL dpiY);
GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
GpStatus GdipImageRotateFlip(GpImage* image, RotateFlipType type);

// Frames.
GpStatus GdipImageGetFrameDimensionsCount(GpImage* image, UINT* count);
// Fills count GUIDs; take count from GdipImageGetFrameDimensionsCount first.
GpStatus GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensions, UINT count);
GpStatus GdipImageGetFrameCount(GpImage* image, const GUID* dimension, UINT* count);
GpStatus GdipImageSelectActiveFrame(GpImage* image, const GUID* dimension, UINT index);

// Property items.
GpStatus GdipGetPropertyCount(GpImage* image, UINT* count);
// The list must hold count ids; take count from GdipGetPropertyCount first.
GpStatus GdipGetPropertyIdList(GpImage* image, UINT count, PROPID* list);
GpStatus GdipGetPropertyItemSize(GpImage* image, PROPID id, UINT* size);
GpStatus GdipGetPropertyItem(GpImage* image, PROPID id, UINT size, PropertyItem* buffer);
GpStatus GdipSetPropertyItem(GpImage* image, const PropertyItem* item);
GpStatus GdipRemovePropertyItem(GpImage* image, PROPID id);

// Palettes and pixels.
GpStatus GdipGetImagePaletteSize(GpImage* image, INT* size);
GpStatus GdipGetImagePalette(GpImage* image, ColorPalette* palette, INT size);
GpStatus GdipSetImagePalette(GpImage* image, const ColorPalette* palette);
// flags combine ImageLockMode values. Drawing from or into an image marked locked answers
// WrongState.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* data);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data);
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);
GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color);

// Thumbnails. A JPEG that was not decoded yet is decoded at a reduced scale.
using GetThumbnailImageAbort = BOOL (*)(void* data);
GpStatus GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumb,
                               GetThumbnailImageAbort callback, void* callbackData);

// Codecs and saving.
GpStatus GdipGetImageEncodersSize(UINT* count, UINT* size);
// Pass the count and byte size that GdipGetImageEncodersSize reports.
GpStatus GdipGetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);
GpStatus GdipGetImageDecodersSize(UINT* count, UINT* size);
GpStatus GdipGetImageDecoders(UINT count, UINT size, ImageCodecInfo* decoders);
GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* fileName, const CLSID* encoder,
                             const EncoderParameters* params);
// Saves into a new block allocated with GdipAlloc; the caller frees it with GdipFree.
GpStatus GdipSaveImageToMemory(GpImage* image, const CLSID* encoder, const EncoderParameters* params,
                               BYTE** data, UINT* size);
// Writes the encoded image at the stream's position; a stream that takes fewer bytes than
// it was given fails the save with Win32Error.
GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* encoder,
                               const EncoderParameters* params);

// Graphics.
GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics);
// Only bitmaps in non-indexed formats can be drawn into. The Graphics keeps the image pointer and
// looks up its current frame on each drawing call.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
// Replaces the pixels, alpha included, instead of blending over them.
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode);
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode);
GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode);
GpStatus GdipGetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode* mode);
GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit);
// Saves only the four modes, under a new id.
GpStatus GdipSaveGraphics(GpGraphics* graphics, GraphicsState* state);
GpStatus GdipRestoreGraphics(GpGraphics* graphics, GraphicsState state);
// Draws the image at its pixel size, taken as page units.
GpStatus GdipDrawImage(GpGraphics* graphics, GpImage* image, REAL x, REAL y);
GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);
// srcUnit must be UnitPixel, and callback and callbackData are not used.
GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstx, REAL dsty, REAL dstwidth,
                               REAL dstheight, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight,
                               GpUnit srcUnit, const GpImageAttributes* attributes, void* callback,
                               void* callbackData);
GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty, INT dstwidth,
                                INT dstheight, INT srcx, INT srcy, INT srcwidth, INT srcheight,
                                GpUnit srcUnit, const GpImageAttributes* attributes, void* callback,
                                void* callbackData);

// Pens, solid brushes and the shapes drawn with them. The smoothing mode decides whether
// their edges are antialiased; the pixel offset mode whether coordinates name pixel centres
// (the default) or pixel corners (Half and HighQuality).
GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);
GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
GpStatus GdipDeleteBrush(GpBrush* brush);
GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2);
GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height);
GpStatus GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height);

// Image attributes.
GpStatus GdipCreateImageAttributes(GpImageAttributes** attributes);
GpStatus GdipDisposeImageAttributes(GpImageAttributes* attributes);
GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* attributes, ColorAdjustType type, BOOL enable,
                                         ARGB low, ARGB high);
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* attributes, ColorAdjustType type, BOOL enable,
                                           const ColorMatrix* colorMatrix, const ColorMatrix* grayMatrix,
                                           ColorMatrixFlags flags);
