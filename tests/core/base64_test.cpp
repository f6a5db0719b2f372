#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vemlo {
namespace {

TEST(Base64Encode, GivesTheRfc4648VectorsAndEveryPadding) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The last two letters of the alphabet, and high bytes that a signed
      // char would turn negative.
      {"\xfb\xff", "+/8="},
      {"\xff\xfe\xfd", "//79"},
      {std::string("\xe9t\xe9:\xff\0x", 7), "6XTpOv8AeA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << "[" << c.in << "]";
}

}  // namespace
}  // namespace vemlo
