// Bitmap primitives under the skin engine and the skinned controls: 9-slice drawing of a
// part of a skin image (opaque, colour key or per-pixel alpha, all nine cells or some of
// them), window regions from the opaque pixels of an image and their 9-slice stretching,
// the greyed look, alpha and pixel copies between bitmaps, 32-bit bitmaps to GDI+, and the
// loading of skin image files.
#pragma once

#include "foundation/GPGraphics.h"
#include "platform/gdi/Gdi.h"
#include "vcl/Graphics.h"

// Margins of a 9-slice picture in pixels: inside the source rectangle of the image, or
// inside the target rectangle on the screen.
struct TBorderMargins {
  int Left = 0;
  int Right = 0;
  int Top = 0;
  int Bottom = 0;
  bool Scale = false;
  bool Empty() const { return Left == 0 && Right == 0 && Top == 0 && Bottom == 0; }
};

// Transparent modes.
constexpr BYTE tmOpaque = 0, tmColorKey = 1, tmAlpha = 2;

bool DrawBitmapPart(HDC targetDC, const TRect& targetRect, HBITMAP bitmap, const TRect* clipRect,
                    BYTE cellSelection, COLORREF transparentColor, BYTE transparentMode,
                    const TBorderMargins& targetMargins, const TBorderMargins& sourceMargins,
                    const TRect& sourceRect);
bool DrawDCPart(HDC targetDC, const TRect& targetRect, HDC sourceDC, const TRect* clipRect,
                BYTE cellSelection, COLORREF transparentColor, BYTE transparentMode,
                const TBorderMargins& targetMargins, const TBorderMargins& sourceMargins,
                const TRect& sourceRect);
bool TransparentStretchBlt(HDC targetDC, int x, int y, int width, int height, HDC sourceDC, int sourceX,
                           int sourceY, int sourceWidth, int sourceHeight, COLORREF transparentColor);

// The region of the opaque pixels of the bitmap's rectangle, relative to its top-left
// corner; the caller deletes it. None for unsupported bitmaps.
HRGN BitmapToRegion(TBitmap* bitmap, const TRect& rect, TColor color);
// Its region data in a new block the caller frees with std::free; none without data.
RGNDATA* BitmapToRegionData(TBitmap* bitmap, const TRect& rect, TColor color);
DWORD RegionDataSize(const RGNDATA* data);
bool StretchRegionData(RGNDATA* data, const TRect& sourceRect, const TBorderMargins& sourceMargins,
                       int targetWidth, int targetHeight, const TBorderMargins& targetMargins);

TBitmap* CreateGrayedBitmap(TBitmap* bitmap, const TRect& rect, BYTE transparentMode);
void GrayscaleBitmap(TBitmap* bitmap, TColor color);
void DrawGraphicGrayscale(TCanvas* canvas, TGraphic* picture, const TRect& rect);
void StretchDrawToDC(TGraphic* picture, HDC dc, const TRect& rect);

void SetBitmapAlpha(TBitmap* bitmap, BYTE alpha);
void SetBitmapAlphaRect(TBitmap* bitmap, const TRect& rect, BYTE alpha);
void CopyBitmapPixels(TBitmap* destination, TBitmap* source);
bool CopyBitmapRect(TBitmap* source, const TRect& rect, TBitmap* destination);
void CopyBitmapRect32(TBitmap* source, TBitmap* destination, const TRect& rect, int destinationRow,
                      int destinationColumn);

// A new 32-bit ARGB bitmap keeping the alpha bytes of a 32-bit bitmap handle; false for
// other depths. A GDI+ failure raises after the half-made result was freed (result null).
bool GPBitmapFromHBITMAP(HBITMAP bitmap, TGPBitmap*& result);

TGPGraphic* LoadGPGraphicFile(const WideString& fileName);
TGraphic* LoadImageFileAsBitmap(const WideString& fileName);
TBitmap* LoadBitmapFile(const WideString& fileName);
