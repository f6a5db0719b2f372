#include "collect/line_key.h"

#include <cstdint>
#include <cstring>

#include "util/ascii.h"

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

uint64_t LineKeyer::KeyHash(std::string_view line, std::string& scratch) const { return KeyAndHash(line, scratch); }

uint64_t LineKeyer::KeyAndHash(std::string_view line, std::string& key) const {
  Key(line, key);
  return HashBytes(key);
}

namespace {

// What the hash sees of each byte: a fold coarser than the key's and blind to
// where characters start, so that lines with equal keys give equal bytes
// whatever their lead bytes. ASCII bytes lose their case bit (a-z meet A-Z,
// and a few punctuation pairs meet too: '[' and '{'); 81..9A, the trail
// bytes of full-width a-z, meet 60..79, those of A-Z.
constexpr unsigned char HashByte(unsigned b) {
  if (b >= 0x81 && b <= 0x9A) b -= 0x21;
  return static_cast<unsigned char>(b < 0x80 ? b & ~0x20u : b);
}

struct HashBytesTable {
  unsigned char of[256] = {};
  constexpr HashBytesTable() {
    for (unsigned b = 0; b < 256; ++b) of[b] = HashByte(b);
  }
};
constexpr HashBytesTable kHashByte;

constexpr uint64_t kCaseBits = 0x2020202020202020ull;

// HashByte of each of eight bytes with a high one among them (rare in the
// routers' logs: kept out of the loop below).
[[gnu::noinline]] uint64_t HashWordWithHighBytes(uint64_t w) {
  uint64_t out = 0;
  for (int k = 0; k < 64; k += 8) out |= uint64_t{kHashByte.of[(w >> k) & 0xFF]} << k;
  return out;
}

// HashByte of each of eight bytes.
inline uint64_t HashWord(uint64_t w) { return (w & kHigh) == 0 ? w & ~kCaseBits : HashWordWithHighBytes(w); }

// Folds the full product of a and b into 64 bits: one multiply mixes sixteen
// bytes. The key's constant has a high byte, so no ASCII step cancels it.
constexpr uint64_t kStepKey = 0xA0761D6478BD642Full;

#ifdef __SIZEOF_INT128__
inline uint64_t MultiplyFold(uint64_t a, uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}
#else
// 32-bit systems: the same product from halves.
inline uint64_t MultiplyFold(uint64_t a, uint64_t b) {
  const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32, bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const uint64_t low = aLow * bLow, mid1 = aHigh * bLow, mid2 = aLow * bHigh, high = aHigh * bHigh;
  const uint64_t mid = (low >> 32) + (mid1 & 0xFFFFFFFFu) + (mid2 & 0xFFFFFFFFu);
  const uint64_t productLow = (mid << 32) | (low & 0xFFFFFFFFu);
  const uint64_t productHigh = high + (mid1 >> 32) + (mid2 >> 32) + (mid >> 32);
  return productLow ^ productHigh;
}
#endif

inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

}  // namespace

uint64_t FoldingKeyer::KeyHash(std::string_view line, std::string&) const {
  // Any two lines with equal keys have equal HashByte bytes, and so equal
  // hashes; the few unequal keys that meet too are told apart by the keys.
  const char* in = line.data();
  const size_t n = line.size();
  // The length goes through a mix of its own: the padding of the last step
  // and a space both hash as zero bytes.
  uint64_t h = MixChunk(kHashSeed, n);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint64_t a = Load8(in + i), b = Load8(in + i + 8);
    if (((a | b) & kHigh) == 0) {
      a &= ~kCaseBits;
      b &= ~kCaseBits;
    } else {
      a = HashWord(a);
      b = HashWord(b);
    }
    h = MultiplyFold(a ^ kStepKey, b ^ h);
  }
  // The last 0 to 15 bytes as one more step, read as the last eight bytes
  // shifted down to the ones not yet hashed (the high ones on a
  // little-endian machine).
  const size_t rest = n - i;
  uint64_t a = 0, b = 0;
  if (rest > 8) {
    a = Load8(in + i);
    b = Load8(in + n - 8) >> (8 * (16 - rest));
  } else if (rest > 0 && n >= 8) {
    a = Load8(in + n - 8) >> (8 * (8 - rest));
  } else {
    for (size_t k = 0; k < rest; ++k) a |= uint64_t{static_cast<unsigned char>(in[i + k])} << (8 * k);
  }
  h = MultiplyFold(HashWord(a) ^ kStepKey, HashWord(b) ^ h);
  return MixTail(h, 0);
}

uint64_t FoldingKeyer::QuickHash(std::string_view line) const {
  // Thirty-two bytes hold a time stamp to the second and the start of the
  // message; a shorter line is padded with zero bytes (its length tells).
  const size_t n = line.size();
  uint64_t w[4] = {};
  if (n >= 32) {
    for (int k = 0; k < 4; ++k) w[k] = Load8(line.data() + 8 * k);
  } else {
    for (size_t k = 0; k < n; ++k) w[k / 8] |= uint64_t{static_cast<unsigned char>(line[k])} << (8 * (k % 8));
  }
  if (((w[0] | w[1] | w[2] | w[3]) & kHigh) == 0) {
    for (uint64_t& word : w) word &= ~kCaseBits;
  } else {
    for (uint64_t& word : w) word = HashWord(word);
  }
  const uint64_t h = MultiplyFold(w[0] ^ kStepKey, w[1] ^ (kHashSeed + n));
  return MixTail(MultiplyFold(w[2] ^ kStepKey, w[3] ^ h), 0);
}

uint64_t FoldingKeyer::KeyAndHash(std::string_view line, std::string& key) const {
  Key(line, key);
  return KeyHash(line, key);
}

void FoldingKeyer::Key(std::string_view line, std::string& out) const {
  out.resize(line.size());
  char* o = &out[0];
  const char* in = line.data();
  const size_t n = line.size();
  size_t i = 0;
  bool afterWord = false;  // the eight bytes before i were ASCII, each a character
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, in + i, 8);
      if ((w & kHigh) == 0) {
        w = UpperAscii8(w);
        std::memcpy(o + i, &w, 8);
        i += 8;
        afterWord = true;
        continue;
      }
    } else if (afterWord) {
      // The last eight bytes again, overlapping: when all are ASCII, each is
      // a character of its own (none is a trail byte), and folding the ones
      // done before gives what they already hold.
      uint64_t w;
      std::memcpy(&w, in + n - 8, 8);
      if ((w & kHigh) == 0) {
        w = UpperAscii8(w);
        std::memcpy(o + n - 8, &w, 8);
        break;
      }
    }
    afterWord = false;
    const auto b = static_cast<unsigned char>(in[i]);
    if (dbcs_.IsLead(b) && i + 1 < n) {
      auto trail = static_cast<unsigned char>(in[i + 1]);
      // Full-width a-z (82 81..82 9A) fold onto A-Z (82 60..82 79).
      if (b == 0x82 && trail >= 0x81 && trail <= 0x9A) trail = static_cast<unsigned char>(trail - 0x21);
      o[i] = static_cast<char>(b);
      o[i + 1] = static_cast<char>(trail);
      i += 2;
    } else {
      o[i] = AsciiUpper(static_cast<char>(b));
      ++i;
    }
  }
}

}  // namespace vemlo
