// The head of a router's answer: where it ends, its status line, its fields
// and the body's length. A head found ends with its empty line; a parsed
// status line is HTTP/1.x with three digits; every field's name and value
// comes from inside the head; a known length is one that was sent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "collect/http_plain.h"
#include "fuzz/check.h"

using vemlo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t length = vemlo::HeadLength(bytes);
  Check(length <= bytes.size(), "the head lies inside the bytes");
  if (length > 0) {
    const std::string head = bytes.substr(0, length);
    Check(head.back() == '\n', "a head ends with a line end");
    Check(head.size() == 1 || head.compare(head.size() - 2, 2, "\n\n") == 0 ||
              (head.size() >= 3 && head.compare(head.size() - 3, 3, "\n\r\n") == 0) || head == "\r\n",
          "a head ends with an empty line");
    Check(vemlo::HeadLength(head) == length, "the head alone is found again");
  }
  vemlo::ResponseHead parsed;
  const std::string head = length > 0 ? bytes.substr(0, length) : bytes;
  if (!vemlo::ParseResponseHead(head, parsed)) return 0;
  Check(head.compare(0, 7, "HTTP/1.") == 0, "a status line starts with HTTP/1.");
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", parsed.status);
  Check(head.compare(9, 3, digits) == 0, "the status is the three digits after the version");
  for (const auto& [name, value] : parsed.fields) {
    Check(!name.empty() && head.find(name) != std::string::npos, "a field name comes from the head");
    Check(head.find(value) != std::string::npos, "a field value comes from the head");
    Check(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos, "a field is one line");
  }
  unsigned long long bodyLength = 0;
  if (vemlo::BodyLengthOf(parsed, bodyLength) == vemlo::BodyLength::kKnown)
    Check(head.find(std::to_string(bodyLength)) != std::string::npos, "a known length was sent");
  return 0;
}
