#include "util/shared_library_posix.h"

#include <dlfcn.h>

#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

std::string LastLoaderError() {
  const char* text = dlerror();
  return text ? text : "";
}

}  // namespace

// RTLD_NODELETE: closing the handle never unmaps the code; a library such as
// OpenSSL leaves exit handlers behind that must still find it.
SharedLibrary::SharedLibrary(const char* soname)
    : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
  if (!handle_) Fail(Format(texts::kCannotLoadLibrary, soname, LastLoaderError().c_str()));
}

void* SharedLibrary::Address(const char* name) const {
  dlerror();
  void* address = dlsym(handle_.Get(), name);
  if (!address) Fail(Format(texts::kCannotLoadFunction, soname_.c_str(), name));
  return address;
}

void SharedLibrary::Traits::Close(void* handle) { dlclose(handle); }

}  // namespace vemlo
