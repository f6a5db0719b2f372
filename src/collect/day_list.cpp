#include "collect/day_list.h"

#include <algorithm>
#include <cstring>

#include "collect/lines.h"

namespace vemlo {
namespace {

// The end of text's last line break that the bytes after text cannot
// change: an LF, or a CR with a byte other than LF after it. 0 when none.
size_t EndOfLastBreak(std::string_view text) {
  for (size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] == '\n') return i;
    if (text[i - 1] == '\r' && i < text.size() && text[i] != '\n') return i;
  }
  return 0;
}

}  // namespace

template <typename Sink>
bool DayList::ForEachFileLine(Sink&& sink) const {
  if (!file_) {
    fileSize_ = 0;
    return true;
  }
  if (const auto bytes = file_->Bytes()) {
    fileSize_ = bytes->size();
    return ForEachLine(*bytes, sink);
  }
  // Each piece is passed over up to its last line break: the lines before it
  // are whole, and split as in the whole text. The rest opens the next piece.
  // Pieces of many lines each, and little memory beside a file of millions.
  FileBuffer piece;
  piece.Resize(pieceBytes_ > 0 ? pieceBytes_ : 1);
  uint64_t offset = 0;  // of the piece's first byte in the file
  size_t held = 0;
  bool stored = true;
  for (;;) {
    bool end = false;
    while (held < piece.Size()) {
      const size_t n = file_->ReadAt(offset + held, piece.Data() + held, piece.Size() - held);
      if (n == 0) {
        end = true;
        break;
      }
      held += n;
    }
    const std::string_view text(piece.Data(), held);
    size_t whole = end ? held : EndOfLastBreak(text);
    if (whole == 0 && !end) {
      if (FindByte(text, '\0', 0, held) == held) {
        piece.Resize(piece.Size() * 2);  // one line longer than the piece
        continue;
      }
      whole = held;  // a NUL ends the text before any break
    }
    bool cutAtNul = false;
    stored = ForEachLine(text.substr(0, whole), sink, cutAtNul) && stored;
    if (end || cutAtNul) {
      fileSize_ = offset + held;
      return stored;
    }
    std::memmove(piece.Data(), piece.Data() + whole, held - whole);
    offset += whole;
    held -= whole;
  }
}

bool KnownKeys::Holds(uint64_t hash, std::string_view key) const {
  auto at =
      std::lower_bound(entries_.begin(), entries_.end(), hash, [](const Entry& e, uint64_t h) { return e.hash < h; });
  for (; at != entries_.end() && at->hash == hash; ++at)
    if (std::string_view(keys_).substr(at->offset, at->length) == key) return true;
  return false;
}

void DayList::Clear() {
  identity_.reset();
  known_ = nullptr;
  pageKeys_.clear();
  pageEntries_.clear();
  savedBytes_ = 0;
  file_.reset();
  fileSize_ = 0;
  fromFile_ = false;
  storedForm_ = true;
  rewritten_.clear();
  added_.clear();
  addedLines_.clear();
  addedSlots_.clear();
}

void DayList::AssignFile(std::unique_ptr<FileReader> file) {
  Clear();
  file_ = std::move(file);
  fromFile_ = true;
  storedForm_.reset();
  identity_ = file_->Identity();
}

void DayList::Trust(const KnownKeys& known) {
  known_ = &known;
  storedForm_ = true;
  fileSize_ = identity_ ? identity_->size : fileSize_;
}

KnownKeys DayList::TakeKnown() {
  KnownKeys known;
  known.keys_ = std::move(pageKeys_);
  known.entries_.reserve(pageEntries_.size());
  for (const PageEntry& e : pageEntries_) known.entries_.push_back({e.hash, e.keyOffset, e.keyLength});
  std::sort(known.entries_.begin(), known.entries_.end(),
            [](const KnownKeys::Entry& a, const KnownKeys::Entry& b) { return a.hash < b.hash; });
  pageKeys_.clear();
  pageEntries_.clear();
  return known;
}

void DayList::AddUnlessPresent(const std::vector<std::string_view>& lines) {
  if (lines.empty()) return;
  // The page lines' distinct keys, each noting whether the day so far holds it.
  std::vector<PageEntry> entries;
  entries.reserve(lines.size());
  std::string keys;  // every entry's key, one after the other
  auto keyOf = [&](const PageEntry& e) { return std::string_view(keys).substr(e.keyOffset, e.keyLength); };
  std::vector<uint32_t> firstOf(lines.size(), 0);  // entry + 1 for the first line of each key
  size_t size = 16;
  while (size < lines.size() * 2) size *= 2;
  std::vector<uint32_t> table(size, 0);
  const size_t mask = size - 1;
  size_t missing = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const uint64_t hash = keyer_.KeyAndHash(lines[i], key_);
    size_t s = hash & mask;
    bool repeated = false;
    for (; table[s] != 0; s = (s + 1) & mask) {
      const PageEntry& e = entries[table[s] - 1];
      if (e.hash == hash && keyOf(e) == key_) {
        repeated = true;
        break;
      }
    }
    if (repeated) continue;
    const bool present = AddedHolds(hash, key_) || (known_ && known_->Holds(hash, key_));
    entries.push_back({keys.size(), key_.size(), hash, present});
    keys += key_;
    missing += !present;
    table[s] = static_cast<uint32_t>(entries.size());
    firstOf[i] = static_cast<uint32_t>(entries.size());
  }

  // One pass over the day file; a line is hashed only when its quick hash is
  // one of a missing page line's, and its key written out only when its hash
  // matches a page line's.
  if (missing > 0 || !storedForm_) {
    std::vector<uint64_t> quick(size / 4, 0);  // a bit per quick hash: 32 to 64 bits per page line
    const size_t quickMask = quick.size() * 64 - 1;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (firstOf[i] == 0 || entries[firstOf[i] - 1].present) continue;
      const uint64_t q = keyer_.QuickHash(lines[i]) & quickMask;
      quick[q / 64] |= uint64_t{1} << (q % 64);
    }
    storedForm_ = ForEachFileLine([&](std::string_view line) {
      if (missing == 0) return;
      const uint64_t q = keyer_.QuickHash(line) & quickMask;
      if ((quick[q / 64] >> (q % 64) & 1) == 0) return;
      const uint64_t hash = keyer_.KeyHash(line, otherKey_);
      bool keyed = false;
      for (size_t s = hash & mask; table[s] != 0; s = (s + 1) & mask) {
        PageEntry& e = entries[table[s] - 1];
        if (e.hash != hash) continue;
        if (!keyed) keyer_.Key(line, otherKey_);
        keyed = true;
        if (keyOf(e) != otherKey_) continue;
        if (!e.present) --missing;
        e.present = true;
        break;
      }
    });
  }

  for (size_t i = 0; i < lines.size(); ++i) {
    if (firstOf[i] == 0) continue;
    const PageEntry& e = entries[firstOf[i] - 1];
    if (!e.present) Append(lines[i], e.hash);
  }
  pageKeys_ = std::move(keys);
  pageEntries_ = std::move(entries);
}

bool DayList::AddUnlessPresent(std::string_view line) {
  const size_t before = addedLines_.size();
  AddUnlessPresent(std::vector<std::string_view>{line});
  return addedLines_.size() > before;
}

std::vector<std::string_view> DayList::Added() const {
  std::vector<std::string_view> lines;
  lines.reserve(addedLines_.size());
  for (const AddedLine& a : addedLines_) lines.push_back(std::string_view(added_).substr(a.offset, a.length));
  return lines;
}

bool DayList::AddedHolds(uint64_t hash, const std::string& key) const {
  if (addedSlots_.empty()) return false;
  const size_t mask = addedSlots_.size() - 1;
  for (size_t s = hash & mask; addedSlots_[s] != 0; s = (s + 1) & mask) {
    const AddedLine& a = addedLines_[addedSlots_[s] - 1];
    if (a.hash != hash) continue;
    keyer_.Key(std::string_view(added_).substr(a.offset, a.length), otherKey_);
    if (otherKey_ == key) return true;
  }
  return false;
}

void DayList::Append(std::string_view line, uint64_t hash) {
  addedLines_.push_back({added_.size(), line.size(), hash});
  added_.append(line.data(), line.size());
  added_ += "\r\n";
  if (addedLines_.size() * 2 > addedSlots_.size()) {
    // Grow and index every added line anew.
    size_t size = addedSlots_.empty() ? 64 : addedSlots_.size();
    while (addedLines_.size() * 2 > size) size *= 2;
    addedSlots_.assign(size, 0);
    for (size_t i = 0; i < addedLines_.size(); ++i) {
      size_t s = addedLines_[i].hash & (size - 1);
      while (addedSlots_[s] != 0) s = (s + 1) & (size - 1);
      addedSlots_[s] = static_cast<uint32_t>(i + 1);
    }
    return;
  }
  const size_t mask = addedSlots_.size() - 1;
  size_t s = hash & mask;
  while (addedSlots_[s] != 0) s = (s + 1) & mask;
  addedSlots_[s] = static_cast<uint32_t>(addedLines_.size());
}

bool DayList::InStoredForm() {
  if (!storedForm_) storedForm_ = ForEachFileLine([](std::string_view) {});
  return *storedForm_;
}

bool DayList::Changed() { return !fromFile_ || !addedLines_.empty() || !InStoredForm(); }

std::pair<std::string_view, std::string_view> DayList::SaveBytes() {
  const std::string_view file = WholeFile();
  if (InStoredForm()) return {file, added_};
  rewritten_.clear();
  rewritten_.reserve(file.size() + file.size() / 16 + 2);
  ForEachLine(file, [&](std::string_view line) {
    rewritten_.append(line.data(), line.size());
    rewritten_ += "\r\n";
  });
  return {rewritten_, added_};
}

void DayList::Save(FileSystem& fs, const std::string& path) {
  if (file_ && !file_->Bytes() && InStoredForm()) {
    fs.ReplaceFileCopying(path, *file_, fileSize_, added_);
    savedBytes_ = fileSize_ + added_.size();
    return;
  }
  const auto [head, tail] = SaveBytes();
  fs.ReplaceFileParts(path, head, tail);
  savedBytes_ = head.size() + tail.size();
}

std::string_view DayList::WholeFile() {
  if (!file_) return {};
  if (const auto bytes = file_->Bytes()) return *bytes;
  // Read to the end: the size a pass found may be out of date.
  FileBuffer bytes;
  size_t size = 0;
  for (;;) {
    if (size == bytes.Size()) bytes.Resize(size + std::max<size_t>(size / 2, 1 << 16));
    const size_t n = file_->ReadAt(size, bytes.Data() + size, bytes.Size() - size);
    if (n == 0) break;
    size += n;
  }
  bytes.Resize(size);
  file_ = std::make_unique<MemoryFileReader>(std::move(bytes));
  return *file_->Bytes();
}

size_t DayList::Count() const {
  size_t count = addedLines_.size();
  ForEachFileLine([&](std::string_view) { ++count; });
  return count;
}

std::string_view DayList::Line(size_t i) {
  std::string_view found;
  size_t n = 0;
  ForEachLine(WholeFile(), [&](std::string_view line) {
    if (n++ == i) found = line;
  });
  if (i < n) return found;
  const AddedLine& a = addedLines_.at(i - n);
  return std::string_view(added_).substr(a.offset, a.length);
}

std::string DayList::FileBytes() {
  const auto [head, tail] = SaveBytes();
  std::string bytes(head);
  bytes.append(tail.data(), tail.size());
  return bytes;
}

}  // namespace vemlo
