// The image library: measures, converts, resizes and rotates picture files. Paths are
// UTF-16; a non-zero result means success. Pictures are always handled upright: the EXIF
// orientation of a photo (values 1 to 8) is applied to sizes and to every copy written, so
// photos from phones and cameras are never published sideways. JPEG sources that are much
// larger than the box asked for are decoded at a reduced scale; the rest of the way is a
// Lanczos-3 resampling filter.
#pragma once

#include "platform/WinDef.h"

#if defined(PIXCORE_BUILD)
#define PIXCORE_API extern "C" __attribute__((visibility("default")))
#else
#define PIXCORE_API extern "C"
#endif

// An in-memory picture: made empty, loaded from a file, saved as a JPEG file, freed.
PIXCORE_API void* PXCreate();
// The two integers are reserved (0).
PIXCORE_API int PXLoadImage(void* handle, const WCHAR* file, int reserved1, int reserved2);
PIXCORE_API int PXSaveJpg(void* handle, const WCHAR* file, int quality);
PIXCORE_API void PXDestroy(void* handle);

// The upright size of a picture in pixels.
PIXCORE_API int PxGetImageWH(const WCHAR* file, int* width, int* height);
// A JPEG copy of source fitted into width x height with its proportions kept. Pictures
// smaller than the box keep their size.
PIXCORE_API int PxImageSizeRate(const WCHAR* source, const WCHAR* target, int width, int height, int quality);
// The rectangle (x, y, width, height) of the upright source, scaled to newWidth x newHeight,
// as a JPEG file. flag is reserved (0).
PIXCORE_API int PxSaveImageSizeEx(const WCHAR* source, const WCHAR* target, int x, int y, int width,
                                  int height, int newWidth, int newHeight, int flag, int quality);
// Rotates the picture file in place clockwise by 90, 180 or 270 degrees; the file keeps
// its format and is replaced atomically.
PIXCORE_API int PxRotateFile(const WCHAR* file, int degrees);
