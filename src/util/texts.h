#pragma once
// The user-visible texts, as byte strings in the build's character set.

namespace vemlo::texts {

#define VEMLO_TEXT(name, literal) inline constexpr const char name[] = literal;
// The one choice of a system in the table: the Windows program keeps its
// texts byte for byte, the Linux collector speaks English.
#ifdef _WIN32
#define VEMLO_TEXT_EACH(name, windows, posix) VEMLO_TEXT(name, windows)
#else
#define VEMLO_TEXT_EACH(name, windows, posix) VEMLO_TEXT(name, posix)
#endif
#include "util/texts.def"
#undef VEMLO_TEXT_EACH
#undef VEMLO_TEXT

}  // namespace vemlo::texts
