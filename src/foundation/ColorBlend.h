// Alpha blending of 32-bit pixels (blue, green, red, alpha from the lowest byte, not
// premultiplied) for the skin drawing and its fade animations: row blends with per-pixel
// alpha, per-pixel alpha scaled by a master alpha, and one constant alpha; a rectangle
// blend between two DCs that takes a blend-function value; and a blend between two
// 32-bit bitmaps.
//
// The per-pixel row blends come in two variants that round differently; the MMX variant
// is the one in use on every x86-64 processor, the plain one is kept for processors
// without MMX and can be called directly.
#pragma once

#include <cstdint>

#include "platform/WinDef.h"

class TBitmap;

// True when the processor has the identification instruction, a family of 5 or more and
// the MMX feature bit.
bool CPUHasMMX();
// Chooses the variant (done once when the program starts); returns whether MMX is used.
bool SetupBlendFunctions();
bool BlendUsesMMX();
// The MMX variant's weight table: entry w holds w in four 16-bit lanes.
void InitBlendTables();
void FreeBlendTables();
const std::uint16_t* BlendTable();

// The row blends through the chosen variant. Rows are arrays of 32-bit pixels; a count
// of 0 or less does nothing.
void BlendRowPerPixel(const void* source, void* dest, int count);
void BlendRowPerPixelMaster(const void* source, void* dest, int count, int masterAlpha);
void BlendRowConstant(const void* source, void* dest, int count, int constantAlpha);

// The two variants themselves.
void BlendRowPerPixelPlain(const void* source, void* dest, int count);
void BlendRowPerPixelMasterPlain(const void* source, void* dest, int count, int masterAlpha);
void BlendRowPerPixelMMX(const void* source, void* dest, int count);
void BlendRowPerPixelMasterMMX(const void* source, void* dest, int count, int masterAlpha);

// The pixel bits of the DIB section selected into the DC with its width and height
// (negative height: top-down); null, 0 and 0 when the DC holds no DIB section.
void* GetDCDIBits(HDC dc, int& width, int& height);
// The bits per pixel of that DIB section (0 when there is none).
int GetDCDIBBitCount(HDC dc);

// Blends the source rectangle onto the destination rectangle by the blend-function value
// (byte 2 the constant alpha, byte 3 the alpha format: 0 constant, 1 per-pixel).
bool AlphaBlendRect(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, DWORD blendFunction);
// The same through two temporary 32-bit bitmaps, for different sizes or DCs without a
// 32-bit DIB section.
bool AlphaBlendRectStretched(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                             int sourceY, int sourceWidth, int sourceHeight, DWORD blendFunction);
// Blends a rectangle of one 32-bit bitmap onto another with the source's alpha scaled by
// the master alpha. False unless both bitmaps are 32-bit.
bool BlendBitmapConstantAlpha(TBitmap* dest, TBitmap* source, int destX, int destY, int sourceX, int sourceY,
                              int width, int height, int masterAlpha);
