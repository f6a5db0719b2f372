/*
 * Each traits struct tells Unique the value that means no handle and the call that frees one.
 * WindowDc and SelectedObject undo a GetDC or SelectObject when they leave scope.
 */
#pragma once
// Owners of Win32 handles. Include only from Windows-only files.
#include <windows.h>
#include <commctrl.h>
#include <wininet.h>

#include "util/unique.h"

namespace vemlo {

// CreateFileA reports failure as INVALID_HANDLE_VALUE, not null, so that is the empty value here;
// HandleTraits below uses null, which is what OpenProcess fails with.
struct FileHandleTraits {
  static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};
using UniqueFile = Unique<HANDLE, FileHandleTraits>;

struct HandleTraits {
  static HANDLE Empty() { return nullptr; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};
using UniqueHandle = Unique<HANDLE, HandleTraits>;

// FindFirstFileA also fails with INVALID_HANDLE_VALUE, and its handle is closed by FindClose, not
// CloseHandle.
struct FindHandleTraits {
  static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::FindClose(h); }
};
using UniqueFind = Unique<HANDLE, FindHandleTraits>;

struct InternetTraits {
  static HINTERNET Empty() { return nullptr; }
  static void Close(HINTERNET h) { ::InternetCloseHandle(h); }
};
using UniqueInternet = Unique<HINTERNET, InternetTraits>;

struct ModuleTraits {
  static HMODULE Empty() { return nullptr; }
  static void Close(HMODULE h) { ::FreeLibrary(h); }
};
using UniqueModule = Unique<HMODULE, ModuleTraits>;

struct GdiObjectTraits {
  static HGDIOBJ Empty() { return nullptr; }
  static void Close(HGDIOBJ h) { ::DeleteObject(h); }
};
using UniqueGdiObject = Unique<HGDIOBJ, GdiObjectTraits>;

// Fonts are GDI objects too, freed by DeleteObject, but are kept as their own type HFONT.
struct FontTraits {
  static HFONT Empty() { return nullptr; }
  static void Close(HFONT h) { ::DeleteObject(h); }
};
using UniqueFont = Unique<HFONT, FontTraits>;

struct MenuTraits {
  static HMENU Empty() { return nullptr; }
  static void Close(HMENU h) { ::DestroyMenu(h); }
};
using UniqueMenu = Unique<HMENU, MenuTraits>;

struct IconTraits {
  static HICON Empty() { return nullptr; }
  static void Close(HICON h) { ::DestroyIcon(h); }
};
using UniqueIcon = Unique<HICON, IconTraits>;

struct ImageListTraits {
  static HIMAGELIST Empty() { return nullptr; }
  static void Close(HIMAGELIST h) { ::ImageList_Destroy(h); }
};
using UniqueImageList = Unique<HIMAGELIST, ImageListTraits>;

struct LocalMemoryTraits {
  static HLOCAL Empty() { return nullptr; }
  static void Close(HLOCAL h) { ::LocalFree(h); }
};
using UniqueLocalMemory = Unique<HLOCAL, LocalMemoryTraits>;

// A window's device context, released with its window (nullptr: the screen's).
class WindowDc {
 public:
  // GetDC may return null; the destructor then releases nothing.
  explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
  ~WindowDc() {
    if (dc_) ::ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// An object selected into a device context for a scope; the one it replaced
// goes back at the scope's end.
class SelectedObject {
 public:
  // old_ is what SelectObject returned, the object it replaced; null means the selection failed,
  // and then nothing is put back.
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
  ~SelectedObject() {
    if (old_) ::SelectObject(dc_, old_);
  }
  // Copying is deleted because two owners would restore the same device context's old object
  // twice.
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace vemlo
