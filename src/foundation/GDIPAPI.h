// The GDI+ declarations the suite's image code uses: the flat API of the platform layer,
// plus the small geometry and GUID helpers of the object layer.
#pragma once

#include "platform/WinDef.h"
#include "platform/gdiplus/GdiPlusFlat.h"

// Null GUID, also the format identifier of "no encoder found".
inline constexpr GUID GUID_NULL{};

bool SameGUID(const GUID& a, const GUID& b);
GpRect RectToGPRect(const TRect& r);
GpRectF RectToGPRectF(const TRect& r);
TRect GPRectToRect(INT x, INT y, INT width, INT height);
BYTE* ScanlineAddress(const BitmapData& data, INT row);
