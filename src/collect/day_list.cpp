#include "collect/day_list.h"

#include "collect/lines.h"

namespace vemlo {

void DayList::Clear() {
  file_ = FileBuffer();
  fromFile_ = false;
  storedForm_ = true;
  rewritten_.clear();
  added_.clear();
  addedLines_.clear();
  addedSlots_.clear();
}

void DayList::AssignFile(FileBuffer bytes) {
  Clear();
  file_ = std::move(bytes);
  fromFile_ = true;
  storedForm_.reset();
}

void DayList::AddUnlessPresent(const std::vector<std::string_view>& lines) {
  if (lines.empty()) return;
  // The page lines' distinct keys, each noting whether the day so far holds it.
  std::vector<PageEntry> entries;
  entries.reserve(lines.size());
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
      if (e.hash == hash && e.key == key_) {
        repeated = true;
        break;
      }
    }
    if (repeated) continue;
    const bool present = AddedHolds(hash, key_);
    entries.push_back({key_, hash, present});
    missing += !present;
    table[s] = static_cast<uint32_t>(entries.size());
    firstOf[i] = static_cast<uint32_t>(entries.size());
  }

  // One pass over the day file; a line's key is written out only when its
  // hash matches a page line's.
  if (missing > 0 || !storedForm_) {
    storedForm_ = ForEachLine(file_.View(), [&](std::string_view line) {
      if (missing == 0) return;
      const uint64_t hash = keyer_.KeyHash(line, otherKey_);
      bool keyed = false;
      for (size_t s = hash & mask; table[s] != 0; s = (s + 1) & mask) {
        PageEntry& e = entries[table[s] - 1];
        if (e.hash != hash) continue;
        if (!keyed) keyer_.Key(line, otherKey_);
        keyed = true;
        if (e.key != otherKey_) continue;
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
  if (!storedForm_) storedForm_ = ForEachLine(file_.View(), [](std::string_view) {});
  return *storedForm_;
}

bool DayList::Changed() { return !fromFile_ || !addedLines_.empty() || !InStoredForm(); }

std::pair<std::string_view, std::string_view> DayList::SaveBytes() {
  if (InStoredForm()) return {file_.View(), added_};
  rewritten_.clear();
  rewritten_.reserve(file_.Size() + file_.Size() / 16 + 2);
  ForEachLine(file_.View(), [&](std::string_view line) {
    rewritten_.append(line.data(), line.size());
    rewritten_ += "\r\n";
  });
  return {rewritten_, added_};
}

size_t DayList::Count() const {
  size_t count = addedLines_.size();
  ForEachLine(file_.View(), [&](std::string_view) { ++count; });
  return count;
}

std::string_view DayList::Line(size_t i) const {
  std::string_view found;
  size_t n = 0;
  ForEachLine(file_.View(), [&](std::string_view line) {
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
