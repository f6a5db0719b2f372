/*
 * Tests DecodeBody, which inflates a router page sent as one plain gzip member and returns any
 * other body unchanged; members are built here from a ten-byte header with no flags or time stamp,
 * raw deflate data from zlib, and eight trailing bytes that DecodeBody accepts as they are.
 */
#include "collect/body.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <iterator>

#include "util/error.h"

namespace vemlo {
namespace {

// A negative window size makes zlib write bare deflate data without a zlib header or checksum, as
// a gzip member holds it; deflateBound plus a margin lets one Z_FINISH call finish.
std::string RawDeflate(const std::string& data) {
  z_stream s = {};
  deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

const std::string kHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
const std::string kPage = "2024/01/31 00:00:01 a\r\n2024/01/31 00:00:02 b\r\n";

std::string Member(const std::string& page) { return kHeader + RawDeflate(page) + "TRLRTRLR"; }

TEST(DecodeBody, InflatesAPlainGzipMember) {
  EXPECT_EQ(DecodeBody(Member(kPage)), kPage);
  EXPECT_EQ(DecodeBody(Member("")), "");
  EXPECT_EQ(DecodeBody(Member(kPage) + "junk after the member"), kPage);
}

// Only the exact header is recognised: a set flag byte, a nonzero time stamp or fewer than eight
// bytes leave the body as it is.
TEST(DecodeBody, LeavesEverythingElseAlone) {
  std::string flagged = Member(kPage);
  flagged[3] = 0x08;  // FNAME set
  std::string stamped = Member(kPage);
  stamped[4] = 0x01;  // a time stamp
  const std::string cases[] = {
      kPage,   "",      std::string("\x1f\x8b\x08\x00\x00\x00\x00", 7),  // shorter than eight bytes
      flagged, stamped,
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(DecodeBody(cases[i]), cases[i]) << "[case " << i << ": " << cases[i].size() << " bytes]";
}

// A body that matches the header must inflate completely; cutting nine bytes removes the trailer
// and the last deflate byte, so the stream never ends.
TEST(DecodeBody, BrokenDeflateDataIsTheErrorText) {
  const std::string whole = Member(kPage);
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"the eight bytes only", kHeader.substr(0, 8)},
      {"the header only", kHeader},
      {"five bytes of deflate data", kHeader + std::string(RawDeflate(kPage)).substr(0, 5)},
      {"garbage", kHeader + "\xff\xff\xff\xff garbage"},
      // Without its trailer and the last byte of its deflate data.
      {"a whole member cut short", whole.substr(0, whole.size() - 9)},
  };
  for (const auto& c : cases) {
    try {
      DecodeBody(c.body);
      ADD_FAILURE() << "[" << c.name << "] no error for a body of " << c.body.size() << " bytes";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "error") << "[" << c.name << "]";
    }
  }
}

TEST(DecodeBody, ABombStopsAtTheCap) {
  // 70 MiB of zeros deflate to about 70 KiB.
  const std::string bomb = kHeader + RawDeflate(std::string(70u << 20, '\0'));
  ASSERT_LT(bomb.size(), 1u << 20);
  try {
    DecodeBody(bomb);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The router's page inflates to more than 64 MiB");
  }
}

}  // namespace
}  // namespace vemlo
