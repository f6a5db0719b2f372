#include "collect/http_auth.h"

#include <cstddef>
#include <iterator>
#include <string_view>

#include "util/ascii.h"
#include "util/base64.h"
#include "util/md5.h"

namespace vemlo {
namespace {

// RFC 7230 tchar.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken68Char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}

bool IsOws(char c) { return c == ' ' || c == '\t'; }

// What libcurl takes for white space (isspace in the C locale).
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// libcurl's Digest reader keeps names and values in buffers of fixed size
// and cuts longer ones short: beyond this, the challenge is left to it.
constexpr size_t kMaxDigestPart = 255;

// The schemes libcurl answers or at least recognises (ChooseAuth unpacks
// them in this order).
constexpr std::string_view kKnownSchemes[] = {"Negotiate", "NTLM", "Digest", "Basic", "Bearer"};

struct ParsedChallenge {
  AuthChallenge challenge;
  // Its parameters in the plain form that libcurl's Digest reader takes the
  // same way: nothing skipped, no space around "=" or after an unquoted
  // value, no empty list element, no name twice, no line break.
  bool plain = true;
  bool lastInValue = true;
};

class ValueParser {
 public:
  ValueParser(std::string_view text, std::vector<ParsedChallenge>& out) : s_(text), out_(out) {}

  void Run() {
    for (;;) {
      SkipOws();
      if (AtEnd()) return;
      if (s_[i_] == ',') {  // an empty list element
        ++i_;
        MarkCurrentNotPlain();
        continue;
      }
      if (Element()) {
        if (!AtEnd()) ++i_;  // the comma after it
      } else {
        MarkCurrentNotPlain();
        SkipElement();
      }
    }
  }

 private:
  bool AtEnd() const { return i_ >= s_.size(); }
  bool AtElementEnd() const { return AtEnd() || s_[i_] == ','; }
  void SkipOws() {
    while (!AtEnd() && IsOws(s_[i_])) ++i_;
  }
  std::string_view Token() {
    const size_t start = i_;
    while (!AtEnd() && IsTokenChar(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  bool HaveCurrent() const { return current_ != kNoCurrent; }
  void MarkCurrentNotPlain() {
    if (HaveCurrent()) out_[current_].plain = false;
  }

  // Past the rest of a list element that could not be read, quoted commas
  // included.
  void SkipElement() {
    bool quoted = false;
    for (; !AtEnd(); ++i_) {
      const char c = s_[i_];
      if (quoted && c == '\\') {
        ++i_;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        ++i_;
        return;
      }
    }
  }

  // One list element: a challenge (its scheme and what follows it) or a
  // parameter of the current one. False when it cannot be read.
  bool Element() {
    const size_t start = i_;
    const std::string_view token = Token();
    if (token.empty()) return false;
    const size_t afterToken = i_;
    SkipOws();
    if (!AtEnd() && s_[i_] == '=') {
      i_ = start;
      return HaveCurrent() && Param();
    }
    i_ = afterToken;
    if (!AtElementEnd() && !IsOws(s_[i_])) return false;

    if (HaveCurrent()) out_[current_].lastInValue = false;
    out_.push_back(ParsedChallenge{AuthChallenge{std::string(token), {}, {}}});
    current_ = out_.size() - 1;
    SkipOws();
    if (AtElementEnd()) return true;
    return Token68() || Param();
  }

  // token68 and nothing else up to the element's end.
  bool Token68() {
    size_t j = i_;
    while (j < s_.size() && IsToken68Char(s_[j])) ++j;
    if (j == i_) return false;
    while (j < s_.size() && s_[j] == '=') ++j;
    const size_t end = j;
    while (j < s_.size() && IsOws(s_[j])) ++j;
    if (j < s_.size() && s_[j] != ',') return false;
    out_[current_].challenge.token68 = std::string(s_.substr(i_, end - i_));
    i_ = j;
    return true;
  }

  // token BWS "=" BWS ( token / quoted-string ), then OWS up to the
  // element's end.
  bool Param() {
    ParsedChallenge& current = out_[current_];
    const std::string name(Token());
    if (name.empty()) return false;
    const size_t beforeEquals = i_;
    SkipOws();
    if (AtEnd() || s_[i_] != '=') return false;
    bool plain = i_ == beforeEquals;
    ++i_;
    const size_t afterEquals = i_;
    SkipOws();
    plain = plain && i_ == afterEquals;
    std::string value;
    if (!AtEnd() && s_[i_] == '"') {
      if (!QuotedString(value)) return false;
      if (value.find_first_of("\r\n") != std::string::npos) plain = false;
      SkipOws();
    } else {
      value = std::string(Token());
      if (value.empty()) return false;
      const size_t afterValue = i_;
      SkipOws();
      plain = plain && i_ == afterValue;
    }
    if (!AtElementEnd()) return false;
    if (current.challenge.HasParam(name)) plain = false;
    if (!plain) current.plain = false;
    current.challenge.params.emplace_back(name, std::move(value));
    return true;
  }

  bool QuotedString(std::string& value) {
    for (++i_; !AtEnd(); ++i_) {
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        if (++i_ == s_.size()) return false;
        c = s_[i_];
      }
      value += c;
    }
    return false;  // no closing quote
  }

  static constexpr size_t kNoCurrent = static_cast<size_t>(-1);
  std::string_view s_;
  size_t i_ = 0;
  std::vector<ParsedChallenge>& out_;
  size_t current_ = kNoCurrent;  // the challenge that parameters belong to, in this value
};

std::vector<ParsedChallenge> Parse(const std::vector<std::string>& headerValues) {
  std::vector<ParsedChallenge> parsed;
  for (const std::string& value : headerValues) ValueParser(value, parsed).Run();
  return parsed;
}

// The known scheme a challenge's scheme is (lowercase), or "".
std::string KnownScheme(std::string_view scheme) {
  for (std::string_view known : kKnownSchemes) {
    if (EqualAsciiNoCase(scheme, known)) {
      std::string lower;
      for (char c : known) lower += AsciiLower(c);
      return lower;
    }
  }
  return "";
}

// The known schemes as libcurl finds them: a name at the start of a value or
// after any comma (spaces skipped), followed by the end, a comma or a space.
std::vector<std::string> SchemesLibcurlSees(const std::vector<std::string>& headerValues) {
  std::vector<std::string> found;
  for (const std::string& s : headerValues) {
    size_t i = 0;
    while (i < s.size() && IsCSpace(s[i])) ++i;
    while (i < s.size()) {
      for (std::string_view known : kKnownSchemes) {
        const size_t end = i + known.size();
        if (end <= s.size() && EqualAsciiNoCase(std::string_view(s).substr(i, known.size()), known) &&
            (end == s.size() || s[end] == ',' || IsCSpace(s[end]))) {
          found.push_back(KnownScheme(known));
          break;
        }
      }
      while (i < s.size() && s[i] != ',') ++i;
      if (i < s.size()) ++i;
      while (i < s.size() && IsCSpace(s[i])) ++i;
    }
  }
  return found;
}

// "auth" among the qop options, read as libcurl reads them: split at commas,
// leading blanks dropped, the rest compared whole.
bool OffersQopAuth(const AuthChallenge& challenge) {
  const std::string qop = challenge.Param("qop");
  size_t start = 0;
  while (start <= qop.size()) {
    size_t end = qop.find(',', start);
    if (end == std::string::npos) end = qop.size();
    size_t first = start;
    while (first < end && IsOws(qop[first])) ++first;
    if (EqualAsciiNoCase(std::string_view(qop).substr(first, end - first), "auth")) return true;
    start = end + 1;
  }
  return false;
}

bool DigestAnswerable(const AuthChallenge& c) {
  if (c.Param("nonce").empty() || !c.HasParam("realm")) return false;
  if (c.HasParam("algorithm") && !EqualAsciiNoCase(c.Param("algorithm"), "MD5")) return false;
  if (c.HasParam("qop") && !OffersQopAuth(c)) return false;
  if (c.HasParam("userhash") && !EqualAsciiNoCase(c.Param("userhash"), "false")) return false;
  for (const char* name : {"realm", "nonce", "opaque"})
    if (c.Param(name).find_first_of("\"\\") != std::string::npos) return false;
  for (const auto& [name, value] : c.params)
    if (name.size() > kMaxDigestPart || value.size() > kMaxDigestPart) return false;
  return true;
}

// The text between the quotes of a quoted-string.
std::string Quoted(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string AuthChallenge::Param(const std::string& name) const {
  for (const auto& [n, v] : params)
    if (EqualAsciiNoCase(n, name)) return v;
  return "";
}

bool AuthChallenge::HasParam(const std::string& name) const {
  for (const auto& param : params)
    if (EqualAsciiNoCase(param.first, name)) return true;
  return false;
}

std::vector<AuthChallenge> ParseChallenges(const std::vector<std::string>& headerValues) {
  std::vector<AuthChallenge> challenges;
  for (ParsedChallenge& p : Parse(headerValues)) challenges.push_back(std::move(p.challenge));
  return challenges;
}

AuthChoice ChooseAuth(const std::vector<AuthChallenge>& challenges) {
  const AuthChallenge* firstOf[std::size(kKnownSchemes)] = {};
  int digests = 0;
  for (const AuthChallenge& c : challenges) {
    for (size_t k = 0; k < std::size(kKnownSchemes); ++k) {
      if (!EqualAsciiNoCase(c.scheme, kKnownSchemes[k])) continue;
      if (!firstOf[k]) firstOf[k] = &c;
      if (kKnownSchemes[k] == "Digest") ++digests;
    }
  }
  const auto [negotiate, ntlm, digest, basic, bearer] = firstOf;
  for (const AuthChallenge* handOver : {negotiate, ntlm, bearer})
    if (handOver) return {AuthPlan::kHandOver, *handOver};
  // libcurl answers the first of several Digest challenges, which may be one
  // this client cannot answer: several are left to it.
  if (digest) return {digests == 1 && DigestAnswerable(*digest) ? AuthPlan::kDigest : AuthPlan::kHandOver, *digest};
  if (basic) return {AuthPlan::kBasic, *basic};
  return {};
}

AuthChoice ChooseAuthFromHeaders(const std::vector<std::string>& headerValues) {
  const std::vector<ParsedChallenge> parsed = Parse(headerValues);
  std::vector<AuthChallenge> challenges;
  std::vector<std::string> schemes;
  for (const ParsedChallenge& p : parsed) {
    challenges.push_back(p.challenge);
    const std::string known = KnownScheme(p.challenge.scheme);
    if (!known.empty()) schemes.push_back(known);
  }
  AuthChoice choice = ChooseAuth(challenges);
  if (choice.plan == AuthPlan::kHandOver) return choice;
  if (schemes != SchemesLibcurlSees(headerValues)) {
    choice.plan = AuthPlan::kHandOver;
  } else if (choice.plan == AuthPlan::kDigest) {
    for (const ParsedChallenge& p : parsed)
      if (EqualAsciiNoCase(p.challenge.scheme, "Digest") && (!p.plain || !p.lastInValue))
        choice.plan = AuthPlan::kHandOver;
  }
  return choice;
}

std::string BasicAuthorization(const std::string& user, const std::string& password) {
  return "Basic " + Base64Encode(user + ":" + password);
}

std::string DigestAuthorization(const AuthChallenge& challenge, const std::string& user, const std::string& password,
                                const std::string& uri, const std::string& cnonce) {
  const std::string realm = challenge.Param("realm");
  const std::string nonce = challenge.Param("nonce");
  const bool qopAuth = OffersQopAuth(challenge);
  const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
  const std::string ha2 = Md5Hex("GET:" + uri);
  const std::string response =
      Md5Hex(qopAuth ? ha1 + ":" + nonce + ":00000001:" + cnonce + ":auth:" + ha2 : ha1 + ":" + nonce + ":" + ha2);
  std::string out = "Digest username=\"" + Quoted(user) + "\", realm=\"" + Quoted(realm) + "\", nonce=\"" +
                    Quoted(nonce) + "\", uri=\"" + Quoted(uri) + "\"";
  if (qopAuth) out += ", cnonce=\"" + Quoted(cnonce) + "\", nc=00000001, qop=auth";
  out += ", response=\"" + response + "\"";
  if (challenge.HasParam("opaque")) out += ", opaque=\"" + Quoted(challenge.Param("opaque")) + "\"";
  if (challenge.HasParam("algorithm")) out += ", algorithm=" + challenge.Param("algorithm");
  return out;
}

}  // namespace vemlo
