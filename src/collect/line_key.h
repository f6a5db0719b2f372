#pragma once
// When two log lines are the same line: they are equal without regard to
// letter case. A keyer turns a line into bytes that are equal exactly when
// the lines are, so duplicates can be found through a hash index.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/dbcs.h"

namespace vemlo {

class LineKeyer {
 public:
  virtual ~LineKeyer() = default;
  // Writes the key of line into out (reusing its storage).
  virtual void Key(std::string_view line, std::string& out) const = 0;
  // A hash for indexes of keys: lines with equal keys have equal hashes
  // (unequal keys may share one; the keys decide). scratch may be used for
  // the key; a keyer that can hash a line without writing its key does so.
  // By default HashBytes of the key.
  virtual uint64_t KeyHash(std::string_view line, std::string& scratch) const;
  // Writes the key of line into key and returns KeyHash of line.
  virtual uint64_t KeyAndHash(std::string_view line, std::string& key) const;
  // A cheaper hash for a first look (of the length and the first bytes, where
  // log lines' time stamps are): lines with equal keys have equal quick
  // hashes. By default the same for every line.
  virtual uint64_t QuickHash(std::string_view) const { return 0; }
};

// A fast, well spread hash of bytes, for hash indexes of keys.
uint64_t HashBytes(std::string_view bytes);

// ASCII letters folded to upper case, and in Shift-JIS text the full-width
// Latin letters as well; other bytes, trail bytes included, stay as they are.
class FoldingKeyer : public LineKeyer {
 public:
  explicit FoldingKeyer(const Dbcs& dbcs) : dbcs_(dbcs) {}
  void Key(std::string_view line, std::string& out) const override;
  // Hashes the line's bytes under a coarser fold than the key's, eight bytes
  // at a time, without writing the key.
  uint64_t KeyHash(std::string_view line, std::string& scratch) const override;
  uint64_t KeyAndHash(std::string_view line, std::string& key) const override;
  // The length and the first thirty-two bytes under KeyHash's fold.
  uint64_t QuickHash(std::string_view line) const override;

 private:
  Dbcs dbcs_;
};

// The system's comparison: on Windows the user locale's case-insensitive
// comparison (CompareStringA with NORM_IGNORECASE, through its sort keys);
// elsewhere FoldingKeyer over Shift-JIS, the routers' code page.
const LineKeyer& SystemLineKeyer();

}  // namespace vemlo
