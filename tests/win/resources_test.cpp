// The resources that vemlo.exe carries: version, manifest, icons and the
// menu images, read from a sample built with the same resource script.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "res/resource.h"
#include "shell/tray_menu_win.h"
#include "shell/version_info_win.h"
#include "support/pictures_win.h"
#include "support/version_samples_win.h"
#include "util/error.h"
#include "util/handles_win.h"

namespace vemlo {
namespace {

using test::FourPartVersion;
using test::Sample;

// The sample's resources, loaded as data: nothing of it runs.
class VemloResources : public testing::Test {
 protected:
  void SetUp() override {
    // Loading as a data file lets the resources be found while no code of the sample runs. A
    // failed load stops the test and reports the error code.
    module_.Reset(::LoadLibraryExA(Sample("vemlo_resources").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module_) << ::GetLastError();
  }
  HMODULE Module() const { return module_.Get(); }

  // Returns the resource's raw bytes, or empty text when the resource is not found or cannot be
  // loaded. The length comes from SizeofResource, because resource data carries no terminator.
  std::string Bytes(LPCSTR name, LPCSTR type) const {
    HRSRC found = ::FindResourceA(Module(), name, type);
    if (found == nullptr) return "";
    HGLOBAL loaded = ::LoadResource(Module(), found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    return data ? std::string(static_cast<const char*>(data), ::SizeofResource(Module(), found)) : "";
  }

 private:
  UniqueModule module_;
};

// Explorer's "File version" comes from the fixed part, not from the string
// table; both must say the same.
TEST_F(VemloResources, FixedFileVersionMatchesTheText) {
  const std::string program = Sample("vemlo_resources");
  DWORD ignored = 0;
  // The first call gives the size of the version block and the second fills it. The "\\" query
  // then points at the VS_FIXEDFILEINFO inside the block.
  std::vector<char> info(::GetFileVersionInfoSizeA(program.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(::GetFileVersionInfoA(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueA(info.data(), "\\", &fixed, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto* f = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  const auto text = [](DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) + "." +
           std::to_string(LOWORD(ls));
  };
  EXPECT_EQ(text(f->dwFileVersionMS, f->dwFileVersionLS), FourPartVersion()) << "[file version]";
  EXPECT_EQ(text(f->dwProductVersionMS, f->dwProductVersionLS), FourPartVersion()) << "[product version]";
  EXPECT_EQ(f->dwFileType, static_cast<DWORD>(VFT_APP));
}

// One image of an icon group: its square size in pixels, its bits per pixel and the colour count
// of its entry.
struct IconImage {
  int size, bits, colours;
  bool operator==(const IconImage& o) const { return size == o.size && bits == o.bits && colours == o.colours; }
};

// The images of an icon group (GRPICONDIR with its 14-byte entries).
std::vector<IconImage> IconGroup(const std::string& bytes) {
  std::vector<IconImage> images;
  // Fewer than 6 bytes hold no header. The count is the WORD at offset 4, after the reserved and
  // type words.
  if (bytes.size() < 6) return images;
  WORD count = 0;
  std::memcpy(&count, bytes.data() + 4, 2);
  // The loop stops after count entries, or at the last entry that fits whole, so a short group
  // gives fewer images.
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= bytes.size(); ++i) {
    const unsigned char* e = reinterpret_cast<const unsigned char*>(bytes.data()) + 6 + 14 * i;
    WORD bits = 0;
    std::memcpy(&bits, e + 6, 2);
    // A width byte of 0 means 256 pixels. The colour count is byte 2 and the bits per pixel are
    // the WORD at offset 6.
    images.push_back({e[0] == 0 ? 256 : e[0], bits, e[2]});
  }
  return images;
}

// Appends each resource name, integer ids as "#" and their number and string names as they stand;
// returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
  reinterpret_cast<std::vector<std::string>*>(list)->push_back(
      IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : name);
  return TRUE;
}

// Prints an image in failure messages, as in "16x16 4 bpp 16 colours".
std::ostream& operator<<(std::ostream& out, const IconImage& i) {
  return out << i.size << "x" << i.size << " " << i.bits << " bpp " << i.colours << " colours";
}

TEST_F(VemloResources, AppIconComesFirstWithTwoSizesAndTheTrayIconHasSixteenColours) {
  std::vector<std::string> groups;
  ::EnumResourceNamesA(Module(), RT_GROUP_ICON, CollectName, reinterpret_cast<LONG_PTR>(&groups));
  ASSERT_FALSE(groups.empty());
  // Explorer and the task bar show the first group: named ones sort first.
  EXPECT_EQ(groups.front(), "#" + std::to_string(IDI_APP));

  // The images each group must list, in order. The app icon has 32- and 16-pixel images at 32 bits
  // with a colour count of 0; the tray icon has one 16-pixel image at 4 bits with 16 colours.
  const struct {
    const char* name;
    int id;
    std::vector<IconImage> images;
  } cases[] = {
      {"IDI_APP", IDI_APP, {{32, 32, 0}, {16, 32, 0}}},
      {"IDI_TRAY", IDI_TRAY, {{16, 4, 16}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IconGroup(Bytes(MAKEINTRESOURCEA(c.id), RT_GROUP_ICON)), c.images) << "[" << c.name << "]";
    for (const IconImage& image : c.images) {
      // Each listed size must also load as an icon of exactly that size.
      UniqueIcon icon(
          static_cast<HICON>(::LoadImageA(Module(), MAKEINTRESOURCEA(c.id), IMAGE_ICON, image.size, image.size, 0)));
      EXPECT_TRUE(icon) << "[" << c.name << " " << image.size << "]";
    }
  }
}

// A 32-bit top-down picture filled with one colour, to draw on and look at.
class Canvas {
 public:
  // A DIB section selected into a memory DC and filled with the background colour. bits_ points
  // into the section's own pixels, so At reads what GDI drew.
  Canvas(int width, int height, COLORREF background) : width_(width) {
    BITMAPINFO info = test::TopDownBitmapInfo(width, height);
    void* bits = nullptr;
    dc_.Reset(::CreateCompatibleDC(nullptr));
    bitmap_.Reset(::CreateDIBSection(dc_.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // If CreateDIBSection failed, bits stays null and Ready reports false.
    bits_ = static_cast<const DWORD*>(bits);
    // old_ keeps the DC's first bitmap. The destructor selects it back before the members are
    // destroyed, the bitmap before the DC.
    old_ = ::SelectObject(dc_.Get(), bitmap_.Get());
    UniqueGdiObject brush(::CreateSolidBrush(background));
    RECT all = {0, 0, width, height};
    ::FillRect(dc_.Get(), &all, static_cast<HBRUSH>(brush.Get()));
  }
  ~Canvas() { ::SelectObject(dc_.Get(), old_); }
  HDC Dc() const { return dc_.Get(); }
  bool Ready() const { return bits_ != nullptr; }
  // GdiFlush completes batched drawing before the pixel is read. Rows are width_ pixels long, top
  // row first.
  COLORREF At(int x, int y) const {
    ::GdiFlush();
    return test::ColourOfPixel(bits_[y * width_ + x]);
  }
  // Counts the matching pixels of rows top through bottom minus 1, across the full width.
  int Count(int top, int bottom, const std::function<bool(COLORREF)>& match) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < width_; ++x) n += match(At(x, y)) ? 1 : 0;
    return n;
  }

 private:
  int width_;
  test::UniqueMemoryDc dc_;
  UniqueGdiObject bitmap_;
  const DWORD* bits_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

TEST_F(VemloResources, TrayIconIsAWhiteSquareFramedInBlackWithRedLettersBelow) {
  UniqueIcon icon(static_cast<HICON>(::LoadImageA(Module(), MAKEINTRESOURCEA(IDI_TRAY), IMAGE_ICON, 16, 16, 0)));
  ASSERT_TRUE(icon);
  // Any pixel the icon leaves transparent shows this green, which the colour check below counts as
  // wrong.
  Canvas canvas(16, 16, kGreen);
  ASSERT_TRUE(canvas.Ready());
  ASSERT_TRUE(::DrawIconEx(canvas.Dc(), 0, 0, icon.Get(), 16, 16, 0, nullptr, DI_NORMAL));
  for (int i = 0; i < 16; ++i) {
    // The four edges of the 16-pixel square: rows 0 and 15, and columns 0 and 15.
    for (auto [x, y] : {std::pair{i, 0}, {i, 15}, {0, i}, {15, i}}) {
      EXPECT_EQ(canvas.At(x, y), kBlack) << "[frame] " << x << "," << y;
    }
  }
  const auto white = [](COLORREF c) { return c == kWhite; };
  const auto red = [](COLORREF c) { return c == kRed; };
  const auto other = [](COLORREF c) { return c != kWhite && c != kRed && c != kBlack; };
  // Rows 1 to 7 inside the frame, columns 1 to 14: 7 rows of 14 pixels, all white.
  EXPECT_EQ(canvas.Count(1, 8, white), 7 * 14) << "[upper half]";
  // All the red of the icon lies in rows 8 to 14, and there are at least 20 red pixels.
  EXPECT_EQ(canvas.Count(0, 16, red), canvas.Count(8, 15, red)) << "[letters in the lower half]";
  EXPECT_GE(canvas.Count(8, 15, red), 20) << "[letters]";
  // Only black, white and red appear: no green background shows through and no blended colour is
  // drawn.
  EXPECT_EQ(canvas.Count(0, 16, other), 0) << "[colours]";
}

// The strip's pixels, top row first, as COLORREF values.
std::vector<COLORREF> Pixels(HBITMAP bitmap, int width, int height) {
  BITMAPINFO info = test::TopDownBitmapInfo(width, height);
  std::vector<DWORD> bits(static_cast<size_t>(width) * height);
  test::UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
  if (::GetDIBits(dc.Get(), bitmap, 0, height, bits.data(), &info, DIB_RGB_COLORS) != height) return {};
  std::vector<COLORREF> pixels;
  for (DWORD p : bits) pixels.push_back(test::ColourOfPixel(p));
  return pixels;
}

// The menu images as the program loads them (LoadMenuImages): one strip into
// a masked image list. Drawn, every image shows its own pixels and lets the
// background through where the strip has the mask colour.
TEST_F(VemloResources, MenuStripGivesSevenMaskedImages) {
  constexpr int kSize = res::kMenuImageSize;
  // The strip has kMenuImageCount images side by side, each kSize pixels square, so its width is
  // kSize times the count.
  constexpr int kWidth = kSize * res::kMenuImageCount;
  UniqueGdiObject strip(::LoadImageA(Module(), MAKEINTRESOURCEA(IDB_MENU), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_TRUE(strip);
  BITMAP info = {};
  ASSERT_TRUE(::GetObjectA(strip.Get(), sizeof info, &info));
  ASSERT_EQ(info.bmWidth, kWidth);
  ASSERT_EQ(info.bmHeight, kSize);
  const std::vector<COLORREF> source = Pixels(static_cast<HBITMAP>(strip.Get()), kWidth, kSize);
  ASSERT_EQ(source.size(), static_cast<size_t>(kWidth * kSize));

  UniqueImageList list;
  // A thrown Error becomes a test failure with its message instead of escaping the test.
  try {
    list = LoadMenuImages(Module());
  } catch (const Error& e) {
    FAIL() << "[LoadMenuImages] " << e.message();
  }
  ASSERT_TRUE(list) << "[LoadMenuImages]";
  ASSERT_EQ(::ImageList_GetImageCount(list.Get()), res::kMenuImageCount);

  for (int i = 0; i < res::kMenuImageCount; ++i) {
    Canvas canvas(kSize, kSize, kGreen);
    ASSERT_TRUE(canvas.Ready());
    ASSERT_TRUE(::ImageList_Draw(list.Get(), i, canvas.Dc(), 0, 0, ILD_TRANSPARENT)) << "[image " << i << "]";
    int transparent = 0, wrong = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        // Pixel x,y of image i lies in row y of the strip at column i times kSize plus x.
        const COLORREF own = source[y * kWidth + i * kSize + x];
        const bool clear = own == res::kMenuMaskColour;
        transparent += clear ? 1 : 0;
        // Where the strip has the mask colour the green canvas must show; anywhere else the
        // strip's own colour must show.
        const COLORREF expected = clear ? kGreen : own;
        // Because of the &&, wrong grows only on a mismatch. It counts every wrong pixel, but only
        // the first three of each image are reported.
        if (canvas.At(x, y) != expected && wrong++ < 3) {
          ADD_FAILURE() << "[image " << i << "] pixel " << x << "," << y << ": " << std::hex << canvas.At(x, y)
                        << " instead of " << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "[image " << i << "] pixels drawn wrong";
    // Each image needs at least one transparent pixel and at least one drawn pixel.
    EXPECT_GT(transparent, 0) << "[image " << i << "] no transparent pixel";
    EXPECT_LT(transparent, kSize * kSize) << "[image " << i << "] nothing drawn";
  }
}

// Runs the program and returns its exit code. 1000 plus the error code means it could not start,
// 999 that it did not end within 60 seconds, and 998 that no exit code was read. command is a
// writable string because CreateProcessA may write into the command line.
DWORD RunToEnd(const std::string& program) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string command = "\"" + program + "\"";
  if (!::CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return 1000 + ::GetLastError();
  }
  // The process and thread handles close when the function returns, on either path.
  UniqueHandle owner(process.hProcess), thread(process.hThread);
  if (::WaitForSingleObject(owner.Get(), 60000) != WAIT_OBJECT_0) return 999;
  DWORD code = 998;
  ::GetExitCodeProcess(owner.Get(), &code);
  return code;
}

TEST_F(VemloResources, ManifestAsksForCommonControlsSixAndGetsThem) {
  // The manifest is read from the resource id that CreateProcess uses for a program's manifest.
  const std::string manifest = Bytes(CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                           "processorArchitecture=\"x86\"", "publicKeyToken=\"6595b64144ccf1df\""}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << "[" << part << "]\n" << manifest;
  }
  // The samples exit with the version of the common controls they got.
  EXPECT_EQ(RunToEnd(Sample("vemlo_resources")), 6u) << "[with the manifest]";
  // The sample without a manifest gets version 5 of the common controls, so the 6 above comes from
  // the manifest.
  EXPECT_EQ(RunToEnd(Sample("no_version")), 5u) << "[without a manifest]";
}

}  // namespace
}  // namespace vemlo
