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

// Octree nodes refer to each other by number: 0 is none, numbers with kOctreeLeafRef set
// name leaves at the colour depth (kept apart, as they need no children), the others
// name nodes. A photo makes hundreds of thousands of both, so they are kept small.
using TOctreeRef = UINT;
constexpr TOctreeRef kOctreeLeafRef = 0x80000000u;

// A colour's pixel sums and count, and its palette entry once the palette is built.
struct TOctreeLeaf {
  UINT RedSum = 0, GreenSum = 0, BlueSum = 0;
  UINT PixelCount = 0;
  INT PaletteIndex = 0;
};

class TOctreeNode {
 public:
  // Folds the children into this node, which becomes a leaf; answers how many children went.
  INT Reduce(TOctree& octree);
  void ConstructPalette(TOctree& octree, std::vector<ARGB>& palette, INT& paletteIndex);
  INT ColorIndexOf(const TOctree& octree, ARGB pixel, INT level, ARGB& color) const;

  std::array<TOctreeRef, 8> Children{};
  TOctreeLeaf Color;  // used once the node is a leaf (0 for inner nodes)
  TOctreeRef NextReducible = 0;
  bool Leaf = false;
};

class TOctree {
 public:
  explicit TOctree(INT colorBits);
  ~TOctree();
  TOctree(const TOctree&) = delete;
  TOctree& operator=(const TOctree&) = delete;

  void AddPixelColor(ARGB pixel);
  // Room for the nodes of that many colours, reserved (not touched) up front so that the
  // stores never move while a photo is counted.
  void Reserve(size_t colors);
  void ReduceOne();
  std::vector<ARGB> BuildColorList(INT colorCount);
  INT ColorIndexOf(ARGB pixel, ARGB& color) const { return Node(kRoot).ColorIndexOf(*this, pixel, 0, color); }
  INT LeafCount() const { return FLeafCount; }

  TOctreeNode& Node(TOctreeRef ref) { return FNodes[ref - 1]; }
  const TOctreeNode& Node(TOctreeRef ref) const { return FNodes[ref - 1]; }
  // The sums of a leaf, of either kind.
  TOctreeLeaf& LeafOf(TOctreeRef ref) {
    return (ref & kOctreeLeafRef) ? FLeaves[ref & ~kOctreeLeafRef] : FNodes[ref - 1].Color;
  }
  const TOctreeLeaf& LeafOf(TOctreeRef ref) const {
    return (ref & kOctreeLeafRef) ? FLeaves[ref & ~kOctreeLeafRef] : FNodes[ref - 1].Color;
  }

 private:
  static constexpr TOctreeRef kRoot = 1;
  // A new node of the level: a leaf at the colour depth, else the head of its level's
  // reducible list.
  TOctreeRef NewNode(INT level);

  INT FLeafCount = 0;
  INT FColorBits;
  ARGB FPreviousColor = 0;
  std::array<TOctreeRef, 8> FReducibleNodes{};
  TOctreeRef FPreviousNode = 0;
  std::vector<TOctreeNode> FNodes;  // node n is FNodes[n - 1]; the root is node 1
  std::vector<TOctreeLeaf> FLeaves;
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
  void ScanImage(const BitmapData& data, INT width, INT height) override;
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
