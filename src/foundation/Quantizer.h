// Octree colour quantizer: turns any GDI+ image into an 8-bit palette bitmap (what the GIF
// encoder needs). The palette comes from an octree of all pixel colours reduced to at most
// MaxColors - 1 leaves; pixels are mapped onto it with Stucki error diffusion in
// serpentine order. Palette entry MaxColors is reserved and set to opaque black.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "foundation/GDIPOBJ.h"

class TOctree;

class TOctreeNode {
 public:
  TOctreeNode(INT level, INT colorBits, TOctree& octree);
  ~TOctreeNode();
  TOctreeNode(const TOctreeNode&) = delete;
  TOctreeNode& operator=(const TOctreeNode&) = delete;

  void AddColor(ARGB pixel, INT colorBits, INT level, TOctree& octree);
  // Folds the children into this node, which becomes a leaf; answers how many children went.
  INT Reduce();
  void ConstructPalette(std::vector<ARGB>& palette, INT& paletteIndex);
  INT ColorIndexOf(ARGB pixel, INT level, ARGB& color) const;

  std::array<TOctreeNode*, 8> Children{};
  UINT RedSum = 0, GreenSum = 0, BlueSum = 0;
  UINT PixelCount = 0;
  TOctreeNode* NextReducible = nullptr;
  INT PaletteIndex = 0;
  bool Leaf = false;
};

class TOctree {
 public:
  explicit TOctree(INT colorBits);
  ~TOctree();
  void AddPixelColor(ARGB pixel);
  void ReduceOne();
  std::vector<ARGB> BuildColorList(INT colorCount);
  INT ColorIndexOf(ARGB pixel, ARGB& color) const { return FRoot->ColorIndexOf(pixel, 0, color); }
  INT LeafCount() const { return FLeafCount; }

 private:
  friend class TOctreeNode;
  INT FLeafCount = 0;
  INT FColorBits;
  ARGB FPreviousColor = 0;
  std::array<TOctreeNode*, 8> FReducibleNodes{};
  TOctreeNode* FPreviousNode = nullptr;
  std::unique_ptr<TOctreeNode> FRoot;
};

class TQuantizer {
 public:
  virtual ~TQuantizer() = default;
  // A new 8-bit indexed bitmap of the image's size, owned by the caller.
  TGPBitmap* Quantize(TGPImage* image);

  virtual void CountPixel(ARGB pixel);
  virtual void ScanImage(const BitmapData& data, INT width, INT height);
  virtual void MapImage(const BitmapData& data, TGPBitmap* output, const GpRect& rect, INT height, INT width);
  virtual INT PixelToIndex(ARGB pixel, ARGB& color) = 0;
  virtual void MakePalette(ColorPalette* palette) = 0;

 protected:
  bool FSinglePass = false;
};

class TOctreeQuantizer : public TQuantizer {
 public:
  TOctreeQuantizer(INT maxColors, INT colorBits);
  void CountPixel(ARGB pixel) override;
  INT PixelToIndex(ARGB pixel, ARGB& color) override;
  void MakePalette(ColorPalette* palette) override;
  INT MaxColors() const { return FMaxColors; }

 private:
  std::unique_ptr<TOctree> FOctree;
  INT FMaxColors;
};

class TColorLookup {
 public:
  virtual ~TColorLookup() = default;
  virtual INT ColorToIndex(INT red, INT green, INT blue, INT& paletteRed, INT& paletteGreen,
                           INT& paletteBlue) = 0;
};

class TOctreeColorLookup : public TColorLookup {
 public:
  explicit TOctreeColorLookup(TQuantizer& quantizer) : FQuantizer(quantizer) {}
  INT ColorToIndex(INT red, INT green, INT blue, INT& paletteRed, INT& paletteGreen,
                   INT& paletteBlue) override;

 private:
  TQuantizer& FQuantizer;
};

class TDitherEngine {
 public:
  TDitherEngine(TColorLookup& lookup, INT width) : FLookup(lookup), FWidth(width) {}
  virtual ~TDitherEngine() = default;
  virtual INT DitherPixel(INT red, INT green, INT blue, INT& paletteRed, INT& paletteGreen, INT& paletteBlue);
  virtual void EndRow();
  INT Direction() const { return FDirection; }
  INT Column() const { return FColumn; }

 protected:
  INT FDirection = 1;
  INT FColumn = 0;
  TColorLookup& FLookup;
  INT FWidth;
};

class T5by3Ditherer : public TDitherEngine {
 public:
  T5by3Ditherer(TColorLookup& lookup, INT width);
  INT DitherPixel(INT red, INT green, INT blue, INT& paletteRed, INT& paletteGreen,
                  INT& paletteBlue) override;
  void EndRow() override;
  virtual void SpreadError(INT* row0, INT* row1, INT* row2, INT error) = 0;

 protected:
  // [channel][row]: width + 4 error terms, two margin terms at each end.
  std::array<std::array<std::vector<INT>, 3>, 3> FErrors;
  INT FCursor = 2;  // the current column's term within every row
  INT FDirection2 = 2;
  INT FDivisor = 1;
};

class TStuckiDitherer : public T5by3Ditherer {
 public:
  TStuckiDitherer(TColorLookup& lookup, INT width) : T5by3Ditherer(lookup, width) { FDivisor = 42; }
  void SpreadError(INT* row0, INT* row1, INT* row2, INT error) override;
};
