/*
 * Builds an octree of an image's colours, folds it down to a palette, and writes every pixel as an
 * index into that palette with Stucki error diffusion, producing an 8-bit indexed bitmap. Quantize
 * locks the source as 32-bit ARGB, ScanImage feeds each pixel through CountPixel into the octree,
 * MakePalette folds the tree to MaxColors - 1 leaves and fills the output palette, and MapImage
 * walks the rows in serpentine order through the ditherer, which reaches PixelToIndex through
 * TOctreeColorLookup. Counting must end before the palette is built, and the palette must be built
 * before any lookup, because lookups read the PaletteIndex that ConstructPalette assigns. Nodes
 * and leaves live in two vectors and are addressed by number, so a vector that grows moves its
 * elements but keeps their numbers valid.
 */
#include "foundation/Quantizer.h"

#include <algorithm>
#include <cstring>

namespace {

// Level 0 tests the top bit of each channel and level 7 the lowest, so each deeper level splits
// colours on a finer bit.
constexpr BYTE kLevelMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Packs the level's red, green and blue bits into 0..7, with red as the high bit; for pixel
// 0x00C08000 at level 0, red 1, green 1 and blue 0 give 4 + 2 = 6, and at level 1 only red's 0x40
// bit is set, giving 4.
inline INT childIndex(ARGB pixel, INT level) {
  const UINT mask = kLevelMask[level];
  const INT shift = 7 - level;
  return static_cast<INT>((((pixel >> 16) & mask) >> shift) << 2 | (((pixel >> 8) & mask) >> shift) << 1 |
                          ((pixel & mask) >> shift));
}

// Alpha is forced to 255; channels above 255 would spill into the neighbouring channel's bits.
inline ARGB opaque(UINT r, UINT g, UINT b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

}  // namespace

// ---- Octree -------------------------------------------------------------------------------

namespace {

inline void addPixel(TOctreeLeaf& leaf, ARGB pixel) {
  ++leaf.PixelCount;
  leaf.RedSum += (pixel >> 16) & 255;
  leaf.GreenSum += (pixel >> 8) & 255;
  leaf.BlueSum += pixel & 255;
}

// Integer division truncates: sums 301, 0, 151 over 2 pixels give 150, 0, 75. A leaf with no
// pixels yields opaque black.
inline ARGB averageOf(const TOctreeLeaf& leaf) {
  return leaf.PixelCount ? opaque(leaf.RedSum / leaf.PixelCount, leaf.GreenSum / leaf.PixelCount,
                                  leaf.BlueSum / leaf.PixelCount)
                         : 0xFF000000u;
}

}  // namespace

// The sums are reset, but PixelCount is not, because it is still 0 while the node is inner:
// addPixel only ever reaches leaves.
INT TOctreeNode::Reduce(TOctree& octree) {
  Color.RedSum = Color.GreenSum = Color.BlueSum = 0;
  INT children = 0;
  for (TOctreeRef& c : Children) {
    if (!c) continue;
    const TOctreeLeaf& child = octree.LeafOf(c);  // children of the deepest reducible level are leaves
    Color.RedSum += child.RedSum;
    Color.GreenSum += child.GreenSum;
    Color.BlueSum += child.BlueSum;
    Color.PixelCount += child.PixelCount;
    // Clearing the reference detaches the child; its slot in the leaf or node store stays
    // allocated but is no longer reached.
    c = 0;
    ++children;
  }
  // From here on AddPixelColor stops at this node and adds to its own Color, and ColorIndexOf ends
  // its descent here.
  Leaf = true;
  return children;
}

// Depth-first, children in order 0..7; each index is assigned in the same step as its push, so a
// leaf's PaletteIndex always equals its position in the palette.
void TOctreeNode::ConstructPalette(TOctree& octree, std::vector<ARGB>& palette, INT& paletteIndex) {
  if (Leaf) {
    Color.PaletteIndex = paletteIndex++;
    palette.push_back(averageOf(Color));
    return;
  }
  for (TOctreeRef c : Children) {
    if (!c) continue;
    if (c & kOctreeLeafRef) {
      TOctreeLeaf& leaf = octree.LeafOf(c);
      leaf.PaletteIndex = paletteIndex++;
      palette.push_back(averageOf(leaf));
    } else {
      octree.Node(c).ConstructPalette(octree, palette, paletteIndex);
    }
  }
}

// Descends one level per step by the pixel's bits from the given level, and stops at a reduced
// node, at a leaf reference, or at a node with no children at all, whose own sums and index are
// then used.
INT TOctreeNode::ColorIndexOf(const TOctree& octree, ARGB pixel, INT level, ARGB& color) const {
  const TOctreeNode* node = this;
  const TOctreeLeaf* leaf = &Color;
  while (!node->Leaf) {
    TOctreeRef next = node->Children[static_cast<size_t>(childIndex(pixel, level))];
    // A colour the tree never saw (dithering corrects colours) takes the highest-numbered
    // existing branch; no distance search is made.
    for (INT i = 7; !next && i >= 0; --i) next = node->Children[static_cast<size_t>(i)];
    if (!next) break;
    if (next & kOctreeLeafRef) {
      leaf = &octree.LeafOf(next);
      break;
    }
    node = &octree.Node(next);
    leaf = &node->Color;
    ++level;
  }
  color = averageOf(*leaf);
  return leaf->PaletteIndex;
}

// The root is numbered 1 (kRoot) by NewNode, and it heads the reducible list of level 0; because
// colorBits is at least 1, the root is never itself a leaf.
TOctree::TOctree(INT colorBits) : FColorBits(colorBits) { NewNode(0); }

TOctree::~TOctree() = default;

// Leaf references are 0-based with the flag set, so the first leaf is 0x80000000 and is still
// non-zero; node references are 1-based, so 0 stays free to mean none.
TOctreeRef TOctree::NewNode(INT level) {
  if (level == FColorBits) {
    FLeaves.emplace_back();
    ++FLeafCount;
    return kOctreeLeafRef | static_cast<TOctreeRef>(FLeaves.size() - 1);
  }
  FNodes.emplace_back();
  const auto ref = static_cast<TOctreeRef>(FNodes.size());
  // Each new inner node is pushed onto the front of its level's singly linked list, so reduction
  // takes the most recently created node first.
  FNodes.back().NextReducible = FReducibleNodes[static_cast<size_t>(level)];
  FReducibleNodes[static_cast<size_t>(level)] = ref;
  return ref;
}

void TOctree::AddPixelColor(ARGB pixel) {
  // Runs of one colour go straight to the leaf that took it last.
  if (pixel == FPreviousColor && FPreviousNode) {
    addPixel(LeafOf(FPreviousNode), pixel);
    return;
  }
  FPreviousColor = pixel;
  TOctreeRef ref = kRoot;
  // The loop ends at a leaf reference, which is made at depth FColorBits because NewNode is given
  // level + 1, or at an inner node that has already been reduced.
  for (INT level = 0; !(ref & kOctreeLeafRef) && !Node(ref).Leaf; ++level) {
    const auto index = static_cast<size_t>(childIndex(pixel, level));
    TOctreeRef child = Node(ref).Children[index];
    if (!child) {
      child = NewNode(level + 1);  // may move the node store: look the parent up again
      Node(ref).Children[index] = child;
    }
    ref = child;
  }
  addPixel(LeafOf(ref), pixel);
  FPreviousNode = ref;
}

// With 8 colour bits there are 8^8 = 16,777,216 cells and 1 + 8 + ... + 8^7 = 2,396,745 inner
// nodes, so a one-megapixel image reserves 1,000,000 of each.
void TOctree::Reserve(size_t colors) {
  // No more leaves than the depth has cells, no more inner nodes than the levels above it.
  size_t cells = 1, inner = 0;
  for (INT level = 0; level < FColorBits; ++level) inner += cells, cells *= 8;
  FLeaves.reserve(std::min(colors, cells));
  FNodes.reserve(std::min(colors, inner));
}

void TOctree::ReduceOne() {
  // The search takes the deepest level whose list is not empty; it stops at level 0 even when that
  // list is empty, and the null check below then ends the call.
  INT level = FColorBits - 1;
  while (level > 0 && !FReducibleNodes[static_cast<size_t>(level)]) --level;
  const TOctreeRef ref = FReducibleNodes[static_cast<size_t>(level)];
  if (!ref) return;
  FReducibleNodes[static_cast<size_t>(level)] = Node(ref).NextReducible;
  // The children are replaced by one leaf: a node with 3 leaf children lowers the count by 2. The
  // cached leaf may have been folded away, so the cache is dropped.
  FLeafCount -= Node(ref).Reduce(*this) - 1;
  FPreviousNode = 0;
}

std::vector<ARGB> TOctree::BuildColorList(INT colorCount) {
  // Each pass folds one node; the loop also stops when a pass changed nothing and no level-0 node
  // is left, so an image with fewer colours than colorCount is never reduced.
  while (FLeafCount > colorCount) {
    const INT before = FLeafCount;
    ReduceOne();
    if (FLeafCount == before && !FReducibleNodes[0]) break;  // nothing left to fold
  }
  std::vector<ARGB> palette;
  palette.reserve(static_cast<size_t>(FLeafCount));
  INT index = 0;
  Node(kRoot).ConstructPalette(*this, palette, index);
  return palette;
}

// ---- Quantizers ---------------------------------------------------------------------------

void TQuantizer::CountPixel(ARGB) {}

// ScanlineAddress takes care of the row stride; the base CountPixel ignores every pixel, so only
// an override makes the scan count anything.
void TQuantizer::ScanImage(const BitmapData& data, INT width, INT height) {
  for (INT y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const ARGB*>(ScanlineAddress(data, y));
    for (INT x = 0; x < width; ++x) CountPixel(row[x]);
  }
}

// The ditherer owns the column order: Column starts at 0, each DitherPixel moves it one step in
// the current direction, the inner loop ends once it leaves 0..width-1, and EndRow turns it around
// for the next row.
void TQuantizer::MapImage(const BitmapData& data, TGPBitmap* output, const GpRect& rect, INT height,
                          INT width) {
  BitmapData out;
  output->LockBits(rect, ImageLockModeWrite, PixelFormat8bppIndexed, out);
  try {
    TOctreeColorLookup lookup(*this);
    TStuckiDitherer ditherer(lookup, width);
    for (INT y = 0; y < height; ++y) {
      const auto* src = reinterpret_cast<const ARGB*>(ScanlineAddress(data, y));
      BYTE* dst = ScanlineAddress(out, y);
      for (INT x = ditherer.Column(); x >= 0 && x < width; x = ditherer.Column()) {
        const ARGB p = src[x];
        // The palette colour written here is not used by the loop, but the ditherer uses it to
        // compute the error it spreads.
        INT pr, pg, pb;
        dst[x] =
            static_cast<BYTE>(ditherer.DitherPixel((p >> 16) & 255, (p >> 8) & 255, p & 255, pr, pg, pb));
      }
      ditherer.EndRow();
    }
  } catch (...) {
    output->UnlockBits(out);
    throw;
  }
  output->UnlockBits(out);
}

TGPBitmap* TQuantizer::Quantize(TGPImage* image) {
  const INT width = image->GetWidth(), height = image->GetHeight();
  const GpRect rect{0, 0, width, height};
  // The unique_ptr frees the output if any later step throws; release at the end hands it to the
  // caller.
  std::unique_ptr<TGPBitmap> output(TGPBitmap::CreateWithFormat(width, height, PixelFormat8bppIndexed));
  // The source pixels as 32-bit ARGB: read straight from a bitmap (so colours under zero
  // alpha stay what they are), or drawn for anything else.
  std::unique_ptr<TGPBitmap> copy;
  TGPBitmap* source = dynamic_cast<TGPBitmap*>(image);
  if (!source) {
    copy.reset(TGPBitmap::CreateWithFormat(width, height, PixelFormat32bppARGB));
    TGPGraphics graphics(copy.get());
    graphics.SetPageUnit(UnitPixel);
    graphics.DrawImageRectI(image, 0, 0, width, height);
    source = copy.get();
  }
  BitmapData data;
  source->LockBits(rect, ImageLockModeRead, PixelFormat32bppARGB, data);
  try {
    // Single-pass quantizers skip counting; the octree quantizer sets FSinglePass to false, so its
    // tree is filled here.
    if (!FSinglePass) ScanImage(data, width, height);
    INT size = 0;
    // The output's existing palette is read, rewritten by MakePalette, and set back, so its size
    // follows what the 8-bit bitmap reports.
    output->CheckStatus(GdipGetImagePaletteSize(output->NativeImage(), &size));
    TGPColorPalette palette;
    SetPaletteSize(palette, size);
    output->CheckStatus(GdipGetImagePalette(output->NativeImage(), PaletteOf(palette), size));
    MakePalette(PaletteOf(palette));
    output->CheckStatus(GdipSetImagePalette(output->NativeImage(), PaletteOf(palette)));
    MapImage(data, output.get(), rect, height, width);
  } catch (...) {
    source->UnlockBits(data);
    throw;
  }
  source->UnlockBits(data);
  return output.release();
}

// The accepted ranges are 2..255 colours and 1..8 colour bits; with 255, the octree gives up to
// 254 colours and entry 255 is the reserved black.
TOctreeQuantizer::TOctreeQuantizer(INT maxColors, INT colorBits) {
  FSinglePass = false;
  if (maxColors >= 256) throw Exception("The number of colors should be less than 256");
  // One colour leaves no room for the reserved entry: the octree could not be reduced far
  // enough.
  if (maxColors < 2) throw Exception("The number of colors should be at least 2");
  if (colorBits <= 0 || colorBits >= 9) throw Exception("This should be between 1 and 8");
  FOctree = std::make_unique<TOctree>(colorBits);
  FMaxColors = maxColors;
}

// Reserves for one colour per pixel, which Reserve caps at what the tree depth can hold.
void TOctreeQuantizer::ScanImage(const BitmapData& data, INT width, INT height) {
  FOctree->Reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  TQuantizer::ScanImage(data, width, height);
}

void TOctreeQuantizer::CountPixel(ARGB pixel) { FOctree->AddPixelColor(pixel); }

INT TOctreeQuantizer::PixelToIndex(ARGB pixel, ARGB& color) {
  // Zero-alpha pixels take the reserved entry, and color is left as it was.
  if ((pixel >> 24) == 0) return FMaxColors;
  return FOctree->ColorIndexOf(pixel, color);
}

void TOctreeQuantizer::MakePalette(ColorPalette* palette) {
  // The copy stops at the palette's size; with 16 colours and a 256-entry palette, up to 15 tree
  // colours fill the first entries and entry 16 becomes opaque black.
  const std::vector<ARGB> colors = FOctree->BuildColorList(FMaxColors - 1);
  for (size_t i = 0; i < colors.size() && i < palette->Count; ++i) palette->Entries[i] = colors[i];
  if (static_cast<UINT>(FMaxColors) < palette->Count) palette->Entries[FMaxColors] = 0xFF000000u;
}

// Splits the chosen palette colour back into channels so that the ditherer can subtract it from
// the wanted colour.
INT TOctreeColorLookup::ColorToIndex(INT red, INT green, INT blue, INT& paletteRed, INT& paletteGreen,
                                     INT& paletteBlue) {
  ARGB color = 0;
  const INT index = FQuantizer.PixelToIndex(
      opaque(static_cast<UINT>(red), static_cast<UINT>(green), static_cast<UINT>(blue)), color);
  paletteRed = static_cast<INT>((color >> 16) & 255);
  paletteGreen = static_cast<INT>((color >> 8) & 255);
  paletteBlue = static_cast<INT>(color & 255);
  return index;
}

// ---- Dithering ----------------------------------------------------------------------------

INT TDitherEngine::DitherPixel(INT red, INT green, INT blue, INT& paletteRed, INT& paletteGreen,
                               INT& paletteBlue) {
  const INT index = FLookup.ColorToIndex(red, green, blue, paletteRed, paletteGreen, paletteBlue);
  // Moving the column after the lookup is what advances MapImage's loop.
  FColumn += FDirection;
  return index;
}

// For width 5, a forward row ends with the direction set to -1 and the next row starting at column
// 4.
void TDitherEngine::EndRow() {
  FDirection = -FDirection;
  FColumn = FDirection > 0 ? 0 : FWidth - 1;
}

// Each row has two margin terms at either end, so the kernel's reach of two columns never leaves
// the vector, even at the image edges.
T5by3Ditherer::T5by3Ditherer(TColorLookup& lookup, INT width) : TDitherEngine(lookup, width) {
  for (auto& channel : FErrors)
    for (auto& row : channel) row.assign(static_cast<size_t>(width) + 4, 0);
}

INT T5by3Ditherer::DitherPixel(INT red, INT green, INT blue, INT& paletteRed, INT& paletteGreen,
                               INT& paletteBlue) {
  // Error terms are stored multiplied by the kernel's weights, whose total is FDivisor (42 for
  // Stucki), and they are divided with rounding: 50 gives (50 + 21) / 42 = 1, and -50 gives -29 /
  // 42 = 0.
  const INT half = FDivisor / 2;
  INT in[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    // Integer division truncates toward zero, as the error terms are signed.
    in[c] = std::clamp(in[c] + (FErrors[c][0][static_cast<size_t>(FCursor)] + half) / FDivisor, 0, 255);
  }
  const INT index = TDitherEngine::DitherPixel(in[0], in[1], in[2], paletteRed, paletteGreen, paletteBlue);
  const INT pal[3] = {paletteRed, paletteGreen, paletteBlue};
  for (int c = 0; c < 3; ++c)
    SpreadError(FErrors[c][0].data(), FErrors[c][1].data(), FErrors[c][2].data(), in[c] - pal[c]);
  FCursor += FDirection;
  return index;
}

void T5by3Ditherer::EndRow() {
  for (auto& channel : FErrors) {
    // Row 0 is zeroed before the rotation, so after the two swaps it comes out as the far row,
    // ready to collect fresh error.
    std::fill(channel[0].begin(), channel[0].end(), 0);
    std::swap(channel[0], channel[1]);  // row 0 takes row 1
    std::swap(channel[1], channel[2]);  // row 1 takes row 2, row 2 the zeroed row
  }
  TDitherEngine::EndRow();
  // FDirection2 is recomputed after the base class flips the direction; the cursor is the column
  // plus the 2-term margin, so for width 5 a backward row starts at term 6.
  FDirection2 = 2 * FDirection;
  FCursor = FDirection > 0 ? 2 : FWidth - 1 + 2;
}

// The weights 8, 4 / 2, 4, 8, 4, 2 / 1, 2, 4, 2, 1 add up to 42; offsets follow the direction, so
// on backward rows the kernel is mirrored and still points at pixels not yet done.
void TStuckiDitherer::SpreadError(INT* row0, INT* row1, INT* row2, INT e) {
  if (e == 0) return;
  const INT d = FDirection, D = FDirection2, at = FCursor;
  row0[at + d] += 8 * e;
  row0[at + D] += 4 * e;
  row1[at - D] += 2 * e;
  row1[at - d] += 4 * e;
  row1[at] += 8 * e;
  row1[at + d] += 4 * e;
  row1[at + D] += 2 * e;
  row2[at - D] += e;
  row2[at - d] += 2 * e;
  row2[at] += 4 * e;
  row2[at + d] += 2 * e;
  row2[at + D] += e;
}
