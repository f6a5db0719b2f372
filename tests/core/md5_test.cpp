/*
 * Checks Md5Hex, which returns a byte string's digest as 32 lowercase hex characters, against
 * fixed digests. The inputs are the standard test strings, runs of 'a' at lengths around the
 * 64-byte block and the padding limit, and one string of all 256 byte values in order.
 */
#include "util/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace vemlo {
namespace {

TEST(Md5Hex, GivesTheRfc1321TestSuiteDigests) {
  const struct {
    const char* in;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.in), c.digest) << "[" << c.in << "]";
}

// Lengths around the block and padding boundaries: the length field may
// share the last block with the data or need one of its own.
TEST(Md5Hex, PadsEveryLengthAroundABlockBoundary) {
  // 55 bytes plus the 0x80 marker and the 8-byte length fill exactly 64, so 55 is the longest
  // input done in one block and 56 needs a second. Lengths 119 and 120 are the same edge at two
  // blocks, and 1000000 runs through many blocks.
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
      {57, "652b906d60af96844ebd21b674f35e93"},  {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"},  {65, "c743a45e0d2e6a95cb859adae0248435"},
      {119, "8a7bd0732ed6a28ce75f6dabc90e1613"}, {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
      {128, "e510683b3f5ffe4093d021808bc6ff70"}, {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
}

TEST(Md5Hex, TakesEveryByteValueNulAndHighBytesIncluded) {
  std::string all;
  // Byte values 0 to 255 in order, so NUL and bytes from 0x80 must be hashed as data like any
  // other byte.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Md5Hex(all), "e2c865db4162bed963bfaa9ef6ac18f0");
}

}  // namespace
}  // namespace vemlo
