#pragma once
// Authentication for the native HTTP client: the challenges of a 401, the
// method libcurl would answer with (CURLAUTH_ANY) and the Basic and Digest
// answers. Whatever this client cannot answer exactly as libcurl would is
// handed over to libcurl (AuthPlan::kHandOver).
#include <string>
#include <utility>
#include <vector>

namespace vemlo {

// One challenge of a WWW-Authenticate header (RFC 7235, section 2.1).
struct AuthChallenge {
  std::string scheme;  // as sent, e.g. "Digest"
  // Names as sent, values with their quotes removed and \x escapes resolved.
  std::vector<std::pair<std::string, std::string>> params;
  std::string token68;  // the other form of credentials, e.g. "abc==" of "Negotiate abc=="

  // The first parameter of that name (compared without case); "" when absent.
  std::string Param(const std::string& name) const;
  bool HasParam(const std::string& name) const;
};

// All challenges in the values of the WWW-Authenticate lines of one response,
// in order. A value may hold several challenges separated by commas; values
// may be tokens or quoted strings (commas inside them included); a scheme may
// be followed by a token68 instead of parameters. Never throws: a list
// element that cannot be read is skipped.
std::vector<AuthChallenge> ParseChallenges(const std::vector<std::string>& headerValues);

enum class AuthPlan {
  kNone,      // no method libcurl knows is offered: the 401 stands
  kBasic,     // answer with BasicAuthorization
  kDigest,    // answer with DigestAuthorization
  kHandOver,  // libcurl must do it
};

struct AuthChoice {
  AuthPlan plan = AuthPlan::kNone;
  AuthChallenge challenge;  // the one to answer, or the one libcurl would answer
};

// What libcurl with every method allowed picks, as far as this client can
// follow it. libcurl takes the strongest method offered (schemes compared
// without case): Negotiate, NTLM or Bearer -> kHandOver. Else Digest ->
// kDigest when it is the only Digest challenge, with a non-empty nonce and a
// realm, algorithm absent or MD5, qop absent or a list holding "auth",
// userhash absent or false, no " or \ in realm, nonce or opaque (libcurl
// versions differ in whether they escape them in the answer) and no name or
// value over 255 bytes (libcurl cuts long ones); any other Digest ->
// kHandOver. Else Basic -> kBasic. Else kNone.
AuthChoice ChooseAuth(const std::vector<AuthChallenge>& challenges);

// ChooseAuth over the header values themselves, and kHandOver too where
// libcurl reads them differently from ParseChallenges: libcurl looks for
// scheme names at the start of a value and after every comma (inside quoted
// strings too), and reads a Digest challenge's parameters to the end of its
// header value, an unquoted value up to the next comma with its spaces.
AuthChoice ChooseAuthFromHeaders(const std::vector<std::string>& headerValues);

// "Basic " + base64(user ":" password), the bytes as given (no charset
// conversion).
std::string BasicAuthorization(const std::string& user, const std::string& password);

// The Authorization value answering a Digest challenge that ChooseAuth
// accepted, for method GET and `uri` exactly as on the request line: MD5,
// qop=auth with nc 00000001 and the caller's (random) cnonce when the
// challenge offers qop auth, else the RFC 2069 form without qop, nc and
// cnonce. opaque is echoed when the challenge has one, algorithm as sent when
// the challenge names one. Quoted values escape " and \ with a backslash; the
// hashes take the values as they are.
std::string DigestAuthorization(const AuthChallenge& challenge, const std::string& user, const std::string& password,
                                const std::string& uri, const std::string& cnonce);

}  // namespace vemlo
