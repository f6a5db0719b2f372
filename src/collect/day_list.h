#pragma once
// One day file while a cycle works on it: the day file, open or as bytes,
// and the lines added since. The duplicate test indexes the lines being
// added (a page holds thousands), not the file (it may hold millions): one
// pass over the file, read in pieces, hashes each of its lines' keys and
// marks the page lines it already holds. The file is neither split into a
// list nor held whole in memory, and a file already in the stored form is
// saved as its own bytes (copied file to file) followed by the added lines -
// or not at all when nothing was added.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collect/line_key.h"
#include "util/file_system.h"

namespace vemlo {

// Keys of lines a day file holds, as one cycle found or added them: what the
// next cycle may trust while the file stays exactly as that cycle left it.
class KnownKeys {
 public:
  bool Holds(uint64_t hash, std::string_view key) const;

 private:
  friend class DayList;
  struct Entry {
    uint64_t hash;
    size_t offset, length;  // into keys_
  };
  std::string keys_;
  std::vector<Entry> entries_;  // by hash
};

class DayList {
 public:
  // An open day file is read in pieces of pieceBytes (grown for a longer line).
  static constexpr size_t kPieceBytes = size_t{1} << 18;
  explicit DayList(const LineKeyer& keyer, size_t pieceBytes = kPieceBytes) : keyer_(keyer), pieceBytes_(pieceBytes) {}

  // No day file: no lines, and a save writes an empty file.
  void Clear();
  // The day file, open: read in pieces whenever the lines are passed over.
  void AssignFile(std::unique_ptr<FileReader> file);
  // The day file's bytes as read, kept as they are.
  void AssignFile(FileBuffer bytes) { AssignFile(std::make_unique<MemoryFileReader>(std::move(bytes))); }
  void AssignFile(std::string_view bytes) { AssignFile(FileBuffer(bytes)); }
  void AssignFileBytes(std::string_view bytes) { AssignFile(FileBuffer(bytes)); }

  // The assigned day file as it was before it was read; none for no file,
  // or where the system does not tell.
  const std::optional<FileIdentity>& IdentityAtStart() const { return identity_; }
  // The day file is known to be in the stored form and to hold these keys
  // (which must outlive the day list's use): page lines with one of them
  // need no pass over the file.
  void Trust(const KnownKeys& known);
  // The keys of the lines the last AddUnlessPresent was given: after it,
  // the day holds every one of them. Taken from the day list.
  KnownKeys TakeKnown();
  // The bytes the last Save wrote.
  uint64_t SavedBytes() const { return savedBytes_; }

  // Appends, in their order, the lines that compare unequal (by the keyer)
  // to every line of the day file, every line added before and every
  // earlier line of lines. One pass over the day file.
  void AddUnlessPresent(const std::vector<std::string_view>& lines);
  // The same for one line; returns whether it was appended.
  bool AddUnlessPresent(std::string_view line);

  // The lines added since the day file was assigned, in order; valid until
  // the next change.
  std::vector<std::string_view> Added() const;

  // Whether saving would change the day file: false only when a day file was
  // assigned, is in the stored form (every line followed by CR LF, no other
  // break, no NUL) and nothing was added.
  bool Changed();
  // What a save writes, in two pieces: the day file's bytes when they are in
  // the stored form (else its lines, rewritten so), then the added lines,
  // each followed by CR LF. Reads an open day file whole into memory.
  std::pair<std::string_view, std::string_view> SaveBytes();
  // Replaces the file at path with what SaveBytes gives; an open day file in
  // the stored form is copied from file to file, not through memory.
  void Save(FileSystem& fs, const std::string& path);

  // For checks: the lines, the saved bytes in one piece. Line walks the file
  // (read whole into memory).
  size_t Count() const;
  std::string_view Line(size_t i);
  std::string FileBytes();

 private:
  struct AddedLine {
    size_t offset;  // into added_
    size_t length;
    uint64_t hash;
  };
  struct PageEntry {
    size_t keyOffset;  // into the keys of the page's lines, one string
    size_t keyLength;
    uint64_t hash;
    bool present;
  };

  bool InStoredForm();
  // ForEachLine over the day file, read in pieces when it is not in memory;
  // notes its size.
  template <typename Sink>
  bool ForEachFileLine(Sink&& sink) const;
  // The day file's bytes, read whole into memory if need be.
  std::string_view WholeFile();
  bool AddedHolds(uint64_t hash, const std::string& key) const;
  void Append(std::string_view line, uint64_t hash);

  const LineKeyer& keyer_;
  size_t pieceBytes_;
  std::unique_ptr<FileReader> file_;  // the day file; none for an empty day
  mutable uint64_t fileSize_ = 0;     // its bytes, as the last pass found them
  bool fromFile_ = false;             // file_ came from a day file
  std::optional<bool> storedForm_;    // known once file_ has been scanned
  std::string rewritten_;             // file_'s lines in the stored form, when it is not
  std::string added_;                 // the added lines, each followed by CR LF
  std::vector<AddedLine> addedLines_;
  std::vector<uint32_t> addedSlots_;  // index + 1 into addedLines_, 0 for free
  mutable std::string key_, otherKey_;
  std::optional<FileIdentity> identity_;  // of file_, before it was read
  const KnownKeys* known_ = nullptr;
  std::string pageKeys_;  // the last AddUnlessPresent's entries and their keys
  std::vector<PageEntry> pageEntries_;
  uint64_t savedBytes_ = 0;
};

}  // namespace vemlo
