#pragma once
// A shared library loaded when a cycle first needs it rather than at start,
// for one that most cycles do without: librelp brings GnuTLS and its
// libraries, which a collector that forwards nothing over RELP would load
// for nothing.
#include <string>

#include "util/unique.h"

namespace vemlo {

class SharedLibrary {
 public:
  // Loads the library by its soname; throws Error (kCannotLoadLibrary) when
  // the system does not have it.
  explicit SharedLibrary(const char* soname);

  // The function of that name, typed as F (declare it with decltype(&name)
  // from the library's own header); throws Error when the library lacks it.
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Address(name));
  }

 private:
  struct Traits {
    static void* Empty() { return nullptr; }
    static void Close(void* handle);
  };

  void* Address(const char* name) const;

  std::string soname_;
  Unique<void*, Traits> handle_;
};

}  // namespace vemlo

// A member holding the library's function `name`, typed from the library's
// own header, for a struct whose member `library` (a SharedLibrary) is
// declared before it.
#define VEMLO_LIBRARY_FUNCTION(name) const decltype(&::name) name = library.Function<decltype(&::name)>(#name)
