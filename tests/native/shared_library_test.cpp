/*
 * Loads a shared library by name and takes functions out of it as pointers of the type asked for.
 * A library or a symbol that cannot be found throws an Error that names the library.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "util/error.h"
#include "util/shared_library_posix.h"

namespace vemlo {
namespace {

TEST(SharedLibraryTest, GivesTheLibrarysFunctionTyped) {
  const SharedLibrary c("libc.so.6");
  const auto length = c.Function<decltype(&strlen)>("strlen");
  EXPECT_EQ(length("vemlo"), 5u);
}

TEST(SharedLibraryTest, AMissingLibraryOrFunctionIsAnErrorNamingIt) {
  try {
    SharedLibrary missing("libvemlo-none.so.7");
    ADD_FAILURE() << "loaded a library that does not exist";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot load libvemlo-none.so.7: ", 0), 0u) << e.what();
  }
  const SharedLibrary c("libc.so.6");
  try {
    // A missing symbol's message names both the library and the function it lacks.
    c.Function<void (*)()>("vemlo_no_such_function");
    ADD_FAILURE() << "found a function that does not exist";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "cannot load libc.so.6: it has no vemlo_no_such_function");
  }
}

}  // namespace
}  // namespace vemlo
