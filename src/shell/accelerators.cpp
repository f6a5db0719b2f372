/*
 * Finds and assigns keyboard accelerators in menu captions, the character after a single "&".
 * MarkOf scans bytes, skipping the trail byte of each double-byte character and each "&&" pair.
 * AssignAccelerators makes two passes that share the string of claimed characters: the first keeps
 * existing marks in caption order and strips the "&" from later duplicates, and the second gives
 * each caption still without one the first free usable character. On a double-byte code page, a
 * caption holding double-byte characters gets a "(&X)" suffix instead, placed before a trailing
 * "...". Separators are skipped.
 */
#include "shell/accelerators.h"

#include <cstring>

#include "util/ascii.h"

namespace vemlo {
namespace {

// NUL is excluded because strchr would match the string's terminator.
bool Usable(char c) { return c != '\0' && std::strchr(kAcceleratorChars, AsciiUpper(c)) != nullptr; }

// Byte index of the "&" that marks the accelerator, or npos.
size_t MarkOf(const std::string& caption, const Dbcs& dbcs) {
  for (size_t i = 0; i < caption.size(); ++i) {
    if (dbcs.IsLead(static_cast<unsigned char>(caption[i]))) {
      ++i;
      continue;
    }
    if (caption[i] != '&') continue;
    // A trailing "&" marks nothing.
    if (i + 1 >= caption.size()) return std::string::npos;
    if (caption[i + 1] == '&') {
      ++i;  // "&&" is a plain "&"
      continue;
    }
    return i;
  }
  return std::string::npos;
}

bool HoldsDoubleByte(const std::string& caption, const Dbcs& dbcs) {
  for (char c : caption)
    if (dbcs.IsLead(static_cast<unsigned char>(c))) return true;
  return false;
}

}  // namespace

char AcceleratorOf(const std::string& caption, const Dbcs& dbcs) {
  const size_t mark = MarkOf(caption, dbcs);
  return mark == std::string::npos ? '\0' : AsciiUpper(caption[mark + 1]);
}

void AssignAccelerators(std::vector<std::string>& captions, const Dbcs& dbcs, bool doubleByteCodePage) {
  std::string claimed;
  // True for captions that kept their own mark in the first pass, so the second pass leaves them
  // alone.
  std::vector<bool> has(captions.size(), false);
  for (size_t i = 0; i < captions.size(); ++i) {
    std::string& caption = captions[i];
    if (caption == kSeparatorCaption) continue;
    const size_t mark = MarkOf(caption, dbcs);
    if (mark == std::string::npos) continue;
    const char c = AsciiUpper(caption[mark + 1]);
    if (claimed.find(c) != std::string::npos) {
      // Only the "&" is removed, so the caption falls to the second pass and can get another
      // character.
      caption.erase(mark, 1);  // taken by an earlier item
    } else {
      claimed += c;
      has[i] = true;
    }
  }
  for (size_t i = 0; i < captions.size(); ++i) {
    std::string& caption = captions[i];
    if (caption == kSeparatorCaption || has[i]) continue;
    size_t at = std::string::npos;
    for (size_t j = 0; j < caption.size(); ++j) {
      if (dbcs.IsLead(static_cast<unsigned char>(caption[j]))) {
        ++j;
        continue;
      }
      if (Usable(caption[j]) && claimed.find(AsciiUpper(caption[j])) == std::string::npos) {
        at = j;
        break;
      }
    }
    // With no free character in the caption, the last free one in kAcceleratorChars is used; when
    // all are taken the caption stays as it is.
    if (doubleByteCodePage && HoldsDoubleByte(caption, dbcs)) {
      char c = '\0';
      if (at != std::string::npos) {
        c = AsciiUpper(caption[at]);
      } else {
        for (const char* p = kAcceleratorChars + std::strlen(kAcceleratorChars); p != kAcceleratorChars;)
          if (claimed.find(*--p) == std::string::npos) {
            c = *p;
            break;
          }
      }
      if (c == '\0') continue;
      const std::string suffix = std::string("(&") + c + ")";
      // For a caption ending in "..." with c 'A', the result ends in "(&A)...".
      const size_t dots = caption.size() >= 3 && caption.compare(caption.size() - 3, 3, "...") == 0 ? caption.size() - 3
                                                                                                    : caption.size();
      caption.insert(dots, suffix);
      claimed += c;
    } else if (at != std::string::npos) {
      claimed += AsciiUpper(caption[at]);
      // For "Open" with "O" claimed and "P" free, the result is "O&pen".
      caption.insert(at, "&");
    }
  }
}

}  // namespace vemlo
