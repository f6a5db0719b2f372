// A 401's WWW-Authenticate values, one per line: the challenges read are
// made of tokens, the check of the raw values only ever turns a choice into
// a hand-over, and a Digest answer reads back as the values it hashed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "collect/http_auth.h"
#include "fuzz/check.h"

namespace {

using vemlo::fuzz::Check;

// A token here is non-empty printable ASCII without a space or any HTTP separator, so "Digest"
// passes while "Di gest", "a=b" or a byte of 0x80 or above fails.
bool IsToken(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || std::string("\"(),/:;<=>?@[\\]{}").find(c) != std::string::npos) return false;
  }
  return true;
}

// Setting bit 0x20 on both sides folds ASCII capitals to lower case, so "DIGEST" matches "Digest";
// strings of other lengths never match.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> values;
  // Each newline ends one value, so "a\nb\n" gives "a", "b" and a final empty value, and empty
  // input gives one empty value.
  for (size_t start = 0;;) {
    const size_t end = input.find('\n', start);
    values.push_back(input.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  const std::vector<vemlo::AuthChallenge> challenges = vemlo::ParseChallenges(values);
  for (const vemlo::AuthChallenge& c : challenges) {
    Check(IsToken(c.scheme), "a scheme is a token");
    for (const auto& param : c.params) Check(IsToken(param.first), "a parameter's name is a token");
  }

  const vemlo::AuthChoice choice = vemlo::ChooseAuth(challenges);
  const vemlo::AuthChoice fromHeaders = vemlo::ChooseAuthFromHeaders(values);
  // The check of the raw values must either agree with the choice made from parsed challenges or
  // hand over; any other plan fails.
  Check(fromHeaders.plan == choice.plan || fromHeaders.plan == vemlo::AuthPlan::kHandOver,
        "the check of the raw values only hands over");
  if (choice.plan == vemlo::AuthPlan::kBasic)
    Check(EqualNoCase(choice.challenge.scheme, "Basic"), "Basic answers Basic");
  // The remaining checks answer a Digest challenge and need one.
  if (choice.plan != vemlo::AuthPlan::kDigest) return 0;

  const vemlo::AuthChallenge& digest = choice.challenge;
  Check(EqualNoCase(digest.scheme, "Digest"), "Digest answers Digest");
  // The user name is the first size % 7 input bytes (0 to 6), so quotes and backslashes in it test
  // the quoting.
  const std::string user = input.substr(0, size % 7);
  const std::string answer = vemlo::DigestAuthorization(digest, user, "pw", "/p?q", "c0ffee");
  // The Authorization value is read back with the challenge parser, since both are a scheme
  // followed by name=value parameters.
  const std::vector<vemlo::AuthChallenge> readBack = vemlo::ParseChallenges({answer});
  Check(readBack.size() == 1 && readBack[0].scheme == "Digest", "the answer reads as one Digest list");
  const vemlo::AuthChallenge& back = readBack[0];
  Check(back.Param("username") == user && back.Param("realm") == digest.Param("realm") &&
            back.Param("nonce") == digest.Param("nonce") && back.Param("uri") == "/p?q",
        "the answer's quoted values read back as they were hashed");
  Check(back.HasParam("opaque") == digest.HasParam("opaque") && back.Param("opaque") == digest.Param("opaque"),
        "opaque echoed exactly when sent");
  // An MD5 digest is 16 bytes, two hexadecimal digits each.
  Check(back.Param("response").size() == 32, "the response is an MD5 in hexadecimal");
  return 0;
}
