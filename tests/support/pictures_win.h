#pragma once
// Pictures the Windows tests draw on or read back: 32-bit top-down DIBs.
#include <windows.h>

#include <cstdint>

#include "util/unique.h"

namespace vemlo::test {

// The header of a 32-bit picture whose first row is its top one.
inline BITMAPINFO TopDownBitmapInfo(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  return info;
}

// One pixel of such a picture (0x00RRGGBB) as RGB().
inline COLORREF ColourOfPixel(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

struct MemoryDcTraits {
  static HDC Empty() { return nullptr; }
  static void Close(HDC h) { ::DeleteDC(h); }
};
using UniqueMemoryDc = Unique<HDC, MemoryDcTraits>;

}  // namespace vemlo::test
