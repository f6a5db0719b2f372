#include "collect/line_key.h"

#include <cstdint>
#include <cstring>

namespace vemlo {
namespace {

constexpr uint64_t kEach = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// a-z to A-Z in eight ASCII bytes at once: a byte's high bit marks b >= 'a'
// and, in the second sum, b > 'z'; no sum carries into the next byte.
uint64_t UpperAscii8(uint64_t w) {
  const uint64_t atLeastA = w + (0x80 - 'a') * kEach;
  const uint64_t aboveZ = w + (0x80 - 'z' - 1) * kEach;
  return w ^ (((atLeastA & ~aboveZ) & kHigh) >> 2);
}

constexpr uint64_t kHashSeed = 0x9E3779B97F4A7C15ull;

uint64_t MixChunk(uint64_t h, uint64_t chunk) {
  h = (h ^ chunk) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

uint64_t MixTail(uint64_t h, uint64_t tail) {
  h = (h ^ tail) * 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

}  // namespace

uint64_t HashBytes(std::string_view bytes) {
  // Eight bytes at a time with a multiply-xorshift mix: fast and well spread
  // for lines that share long prefixes (time stamps).
  uint64_t h = kHashSeed ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, bytes.data() + i, 8);
    h = MixChunk(h, chunk);
  }
  uint64_t tail = 0;
  if (i < bytes.size()) std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  return MixTail(h, tail);
}

uint64_t LineKeyer::KeyHash(std::string_view line, std::string& scratch) const {
  Key(line, scratch);
  return HashBytes(scratch);
}

uint64_t FoldingKeyer::KeyHash(std::string_view line, std::string&) const {
  // The bytes Key would write, hashed as HashBytes hashes them. lead carries
  // a lead byte into the next byte (and the next chunk): its trail byte is no
  // ASCII letter, whatever its value.
  const char* in = line.data();
  const size_t n = line.size();
  int lead = -1;
  auto fold = [&](unsigned char* b, size_t count, size_t at) {
    for (size_t k = 0; k < count; ++k) {
      const unsigned char c = b[k];
      if (lead >= 0) {
        if (lead == 0x82 && c >= 0x81 && c <= 0x9A) b[k] = static_cast<unsigned char>(c - 0x21);
        lead = -1;
      } else if (dbcs_.IsLead(c) && at + k + 1 < n) {
        lead = c;
      } else if (c >= 'a' && c <= 'z') {
        b[k] = static_cast<unsigned char>(c - 0x20);
      }
    }
  };
  uint64_t h = kHashSeed ^ n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    if (lead < 0 && (w & kHigh) == 0) {
      w = UpperAscii8(w);
    } else {
      unsigned char b[8];
      std::memcpy(b, &w, 8);
      fold(b, 8, i);
      std::memcpy(&w, b, 8);
    }
    h = MixChunk(h, w);
  }
  unsigned char b[8] = {};
  if (i < n) {
    std::memcpy(b, in + i, n - i);
    fold(b, n - i, i);
  }
  uint64_t tail;
  std::memcpy(&tail, b, 8);
  return MixTail(h, tail);
}

void FoldingKeyer::Key(std::string_view line, std::string& out) const {
  out.resize(line.size());
  char* o = &out[0];
  const char* in = line.data();
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, in + i, 8);
      if ((w & kHigh) == 0) {
        w = UpperAscii8(w);
        std::memcpy(o + i, &w, 8);
        i += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(in[i]);
    if (dbcs_.IsLead(b) && i + 1 < n) {
      auto trail = static_cast<unsigned char>(in[i + 1]);
      // Full-width a-z (82 81..82 9A) fold onto A-Z (82 60..82 79).
      if (b == 0x82 && trail >= 0x81 && trail <= 0x9A) trail = static_cast<unsigned char>(trail - 0x21);
      o[i] = static_cast<char>(b);
      o[i + 1] = static_cast<char>(trail);
      i += 2;
    } else {
      o[i] = (b >= 'a' && b <= 'z') ? static_cast<char>(b - 0x20) : static_cast<char>(b);
      ++i;
    }
  }
}

}  // namespace vemlo
