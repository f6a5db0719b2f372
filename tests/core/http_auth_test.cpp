#include "collect/http_auth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemlo {
namespace {

// Challenges as "Scheme[token68]{name=value|...}", separated by spaces.
std::string Render(const std::vector<AuthChallenge>& challenges) {
  std::string out;
  for (const AuthChallenge& c : challenges) {
    if (!out.empty()) out += ' ';
    out += c.scheme;
    if (!c.token68.empty()) out += "[" + c.token68 + "]";
    out += '{';
    for (size_t i = 0; i < c.params.size(); ++i) out += (i ? "|" : "") + c.params[i].first + "=" + c.params[i].second;
    out += '}';
  }
  return out;
}

std::string Show(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += "[" + v + "]";
  return out;
}

const char* PlanName(AuthPlan plan) {
  switch (plan) {
    case AuthPlan::kNone:
      return "none";
    case AuthPlan::kBasic:
      return "basic";
    case AuthPlan::kDigest:
      return "digest";
    case AuthPlan::kHandOver:
      return "hand over";
  }
  return "?";
}

// What the router simulator sends: Digest, then Basic on a line of its own.
const std::vector<std::string> kRouterHeaders = {
    R"(Digest realm="Aterm", nonce="3f2a9c0d8e7b6a5f4e3d2c1b0a998877", qop="auth", algorithm=MD5)",
    R"(Basic realm="Aterm")"};

TEST(ParseChallenges, ReadsChallengesParametersAndToken68) {
  const struct {
    std::vector<std::string> values;
    const char* challenges;
  } cases[] = {
      {kRouterHeaders,
       "Digest{realm=Aterm|nonce=3f2a9c0d8e7b6a5f4e3d2c1b0a998877|qop=auth|algorithm=MD5} Basic{realm=Aterm}"},
      // Several challenges in one value, and several values.
      {{R"(Basic realm="a", Digest realm="b", nonce=n1, qop="auth")", "NTLM", "Negotiate"},
       "Basic{realm=a} Digest{realm=b|nonce=n1|qop=auth} NTLM{} Negotiate{}"},
      {{"Negotiate, NTLM, Basic realm=x"}, "Negotiate{} NTLM{} Basic{realm=x}"},
      // Commas, spaces and "=" inside quoted strings belong to the value.
      {{R"(Digest realm="a, b", qop="auth,auth-int", nonce="x=y, Basic z")"},
       "Digest{realm=a, b|qop=auth,auth-int|nonce=x=y, Basic z}"},
      // Escapes resolved; an empty quoted string is an empty value.
      {{R"(Basic realm="a\"b\\c\d", opaque="")"}, "Basic{realm=a\"b\\cd|opaque=}"},
      // token68 forms.
      {{"Negotiate YII+/w==, Basic realm=r"}, "Negotiate[YII+/w==]{} Basic{realm=r}"},
      {{"Custom abc", "NTLM TlRMTVNTUAACAAAA  "}, "Custom[abc]{} NTLM[TlRMTVNTUAACAAAA]{}"},
      // Names and schemes as sent; spaces around "=" and list items, tabs.
      {{"dIgEsT ReAlM=x ,\tNonce = \"y\" "}, "dIgEsT{ReAlM=x|Nonce=y}"},
      // A name twice stays twice.
      {{"Basic realm=a, realm=b"}, "Basic{realm=a|realm=b}"},
      // Empty list elements are no challenges.
      {{"", " ", ",", " , ,\t", ", Basic realm=x ,,"}, "Basic{realm=x}"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(ParseChallenges(c.values)), c.challenges) << Show(c.values);
}

TEST(ParseChallenges, SkipsWhatCannotBeReadAndKeepsTheRest) {
  const struct {
    std::vector<std::string> values;
    const char* challenges;
  } cases[] = {
      {{"=abc, Basic realm=x"}, "Basic{realm=x}"},
      {{"realm=x", "Basic realm=y"}, "Basic{realm=y}"},  // a parameter of no challenge
      {{R"("quoted, text", Basic realm=x)"}, "Basic{realm=x}"},
      {{"Basic;x, Digest nonce=n"}, "Digest{nonce=n}"},
      {{R"(Basic realm="unterminated, Digest nonce=n)"}, "Basic{}"},
      {{R"(Basic realm="ends in a backslash\)"}, "Basic{}"},
      {{"Basic realm=x y=z, nonce=n"}, "Basic{nonce=n}"},                  // two parameters without a comma
      {{"Digest nonce=n, realm=, qop=auth"}, "Digest{nonce=n|qop=auth}"},  // no value
      {{"Digest realm=a/b, nonce=n"}, "Digest{nonce=n}"},                  // "/" is no token byte
      {{"Basic realm=\"x\"y, qop=auth"}, "Basic{qop=auth}"},
      {{std::string("Basic\0realm=x", 13), "\xff\xfe, Basic r=\"\xe9\""}, "Basic{r=\xe9}"},
      {{"\r\n", "\"", "\\", "=", "==", ",=,", "a=\"", "B \"\\"}, "B{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(ParseChallenges(c.values)), c.challenges) << Show(c.values);
}

TEST(AuthChallenge, LooksUpParametersWithoutCase) {
  const std::vector<AuthChallenge> challenges = ParseChallenges({R"(Digest Realm="r", nonce="", NONCE=second)"});
  ASSERT_EQ(challenges.size(), 1u);
  const AuthChallenge& c = challenges[0];
  EXPECT_EQ(c.Param("realm"), "r");
  EXPECT_EQ(c.Param("REALM"), "r");
  EXPECT_EQ(c.Param("nonce"), "");  // the first of two
  EXPECT_TRUE(c.HasParam("Nonce"));
  EXPECT_EQ(c.Param("opaque"), "");
  EXPECT_FALSE(c.HasParam("opaque"));
}

// Header values that are well formed: ChooseAuth on their challenges and
// ChooseAuthFromHeaders on the values agree.
TEST(ChooseAuth, PicksWhatLibcurlWouldOrHandsOver) {
  const std::string nonce255(255, 'n');
  const std::string nonce256(256, 'n');
  const struct {
    std::vector<std::string> values;
    AuthPlan plan;
    const char* scheme;  // of the chosen challenge
  } cases[] = {
      {{}, AuthPlan::kNone, ""},
      {{"Custom realm=x", "Digestive realm=x, nonce=n"}, AuthPlan::kNone, ""},
      {{"Basic realm=x"}, AuthPlan::kBasic, "Basic"},
      {{"bAsIc"}, AuthPlan::kBasic, "bAsIc"},
      {{"Custom realm=x", "Basic realm=x"}, AuthPlan::kBasic, "Basic"},
      {kRouterHeaders, AuthPlan::kDigest, "Digest"},
      {{"Basic realm=a", "Digest realm=a, nonce=n"}, AuthPlan::kDigest, "Digest"},
      // Case of schemes, names and values does not matter.
      {{"DIGEST REALM=a, NONCE=n, QOP=AUTH, ALGORITHM=md5"}, AuthPlan::kDigest, "DIGEST"},
      {{R"(digest realm=a, nonce=n, qop="Auth-Int,auth")"}, AuthPlan::kDigest, "digest"},
      {{R"(Digest realm=a, nonce=n, qop="auth-int, auth")"}, AuthPlan::kDigest, "Digest"},
      {{"Digest realm=a, nonce=n, userhash=FALSE"}, AuthPlan::kDigest, "Digest"},
      {{R"(Digest realm="", nonce=n, opaque="", stale=true, domain="/")"}, AuthPlan::kDigest, "Digest"},
      {{"Digest realm=a, nonce=" + nonce255}, AuthPlan::kDigest, "Digest"},
      // Digest this client does not do: libcurl's, never the weaker Basic.
      {{"Digest realm=a, nonce=n, algorithm=MD5-sess", "Basic realm=a"}, AuthPlan::kHandOver, "Digest"},
      {{"Digest realm=a, nonce=n, algorithm=SHA-256"}, AuthPlan::kHandOver, "Digest"},
      {{"Digest realm=a, nonce=n, algorithm=SHA-512-256"}, AuthPlan::kHandOver, "Digest"},
      {{"Digest realm=a, nonce=n, userhash=true"}, AuthPlan::kHandOver, "Digest"},
      {{"Digest realm=a, nonce=n, qop=auth-int"}, AuthPlan::kHandOver, "Digest"},
      {{R"(Digest realm=a, nonce=n, qop="")"}, AuthPlan::kHandOver, "Digest"},
      {{R"(Digest realm=a, nonce=n, qop="auth ")"}, AuthPlan::kHandOver, "Digest"},  // libcurl misses "auth "
      {{"Digest realm=a"}, AuthPlan::kHandOver, "Digest"},
      {{R"(Digest realm=a, nonce="")"}, AuthPlan::kHandOver, "Digest"},
      {{"Digest nonce=n"}, AuthPlan::kHandOver, "Digest"},
      {{R"(Digest realm="a\"b", nonce=n)"}, AuthPlan::kHandOver, "Digest"},
      {{R"(Digest realm=a, nonce="n\\1")"}, AuthPlan::kHandOver, "Digest"},
      {{R"(Digest realm=a, nonce=n, opaque="o\"")"}, AuthPlan::kHandOver, "Digest"},
      {{"Digest realm=a, nonce=" + nonce256}, AuthPlan::kHandOver, "Digest"},
      {{"Digest realm=a, nonce=n, algorithm=SHA-256", "Digest realm=a, nonce=n, algorithm=MD5"},
       AuthPlan::kHandOver,
       "Digest"},
      {{"Digest realm=a, nonce=n", "digest realm=a, nonce=n"}, AuthPlan::kHandOver, "Digest"},
      // Stronger methods than Digest, in libcurl's hands.
      {{"Basic realm=a", "Digest realm=a, nonce=n", "Negotiate"}, AuthPlan::kHandOver, "Negotiate"},
      {{"Digest realm=a, nonce=n", "ntlm"}, AuthPlan::kHandOver, "ntlm"},
      {{"NTLM", "Negotiate abc=="}, AuthPlan::kHandOver, "Negotiate"},
      {{"negotiate"}, AuthPlan::kHandOver, "negotiate"},
      {{"Basic realm=a", "Bearer realm=a"}, AuthPlan::kHandOver, "Bearer"},
  };
  for (const auto& c : cases) {
    const AuthChoice choice = ChooseAuth(ParseChallenges(c.values));
    EXPECT_STREQ(PlanName(choice.plan), PlanName(c.plan)) << Show(c.values);
    EXPECT_EQ(choice.challenge.scheme, c.scheme) << Show(c.values);
    const AuthChoice fromHeaders = ChooseAuthFromHeaders(c.values);
    EXPECT_STREQ(PlanName(fromHeaders.plan), PlanName(c.plan)) << Show(c.values);
    EXPECT_EQ(Render({fromHeaders.challenge}), Render({choice.challenge})) << Show(c.values);
  }
}

TEST(ChooseAuthFromHeaders, HandsOverWhereLibcurlReadsTheHeadersOtherwise) {
  const struct {
    std::vector<std::string> values;
    AuthPlan plan;
    AuthPlan planOfChallenges;  // ChooseAuth on the parsed challenges
  } cases[] = {
      // libcurl looks for scheme names after every comma, quoted ones too.
      {{R"(Basic realm="x, NTLM y")"}, AuthPlan::kHandOver, AuthPlan::kBasic},
      {{R"(Custom realm="x, Basic y")"}, AuthPlan::kHandOver, AuthPlan::kNone},
      {{R"(Digest realm="Home, Basic setup", nonce=n)"}, AuthPlan::kHandOver, AuthPlan::kDigest},
      // ...but only names followed by a space, a comma or the end.
      {{R"(Digest realm="Home,Basic-setup", nonce=n, qop="auth,auth-int")"}, AuthPlan::kDigest, AuthPlan::kDigest},
      // It reads Digest parameters on to the end of the value.
      {{"Digest realm=a, nonce=n, Basic realm=b, qop=auth-int"}, AuthPlan::kHandOver, AuthPlan::kDigest},
      {{"Digest realm=a, nonce=n, Custom"}, AuthPlan::kHandOver, AuthPlan::kDigest},
      {{"Custom x=1, Digest realm=a, nonce=n", "Basic realm=b"}, AuthPlan::kDigest, AuthPlan::kDigest},
      // It takes names up to "=" and unquoted values up to a comma as they are.
      {{R"(Digest realm = "a", nonce=n)"}, AuthPlan::kHandOver, AuthPlan::kDigest},
      {{R"(Digest realm="a", nonce= n)"}, AuthPlan::kHandOver, AuthPlan::kDigest},
      {{R"(Digest realm="a", nonce=n , qop="auth")"}, AuthPlan::kHandOver, AuthPlan::kDigest},
      {{"Digest realm=\"a\" , nonce=\"n\"\t,qop=\"auth\""}, AuthPlan::kDigest, AuthPlan::kDigest},
      // A name twice (libcurl keeps the last), a skipped or an empty element.
      {{"Digest realm=a, nonce=n, nonce=m"}, AuthPlan::kHandOver, AuthPlan::kDigest},
      {{"Digest realm=a, nonce=n, @@@"}, AuthPlan::kHandOver, AuthPlan::kDigest},
      {{"Digest realm=a,, nonce=n"}, AuthPlan::kHandOver, AuthPlan::kDigest},
      // Basic needs only its scheme to agree.
      {{"=x, Basic realm=\"unterminated"}, AuthPlan::kBasic, AuthPlan::kBasic},
      {{"Basic;x"}, AuthPlan::kNone, AuthPlan::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(PlanName(ChooseAuth(ParseChallenges(c.values)).plan), PlanName(c.planOfChallenges)) << Show(c.values);
    EXPECT_STREQ(PlanName(ChooseAuthFromHeaders(c.values).plan), PlanName(c.plan)) << Show(c.values);
  }
}

TEST(BasicAuthorization, EncodesTheBytesAsGiven) {
  const struct {
    std::string user;
    std::string password;
    const char* value;
  } cases[] = {
      {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"", "", "Basic Og=="},
      {"J\xc3\xbcrgen", "p\xc3\xa4ssword", "Basic SsO8cmdlbjpww6Rzc3dvcmQ="},  // UTF-8
      {"\xe9t\xe9", std::string("\xff\0x", 3), "Basic 6XTpOv8AeA=="},          // Latin-1, a NUL
  };
  for (const auto& c : cases) EXPECT_EQ(BasicAuthorization(c.user, c.password), c.value) << c.user;
}

AuthChallenge OnlyChallenge(const std::string& value) {
  const std::vector<AuthChallenge> challenges = ParseChallenges({value});
  EXPECT_EQ(challenges.size(), 1u) << value;
  return challenges.empty() ? AuthChallenge{} : challenges[0];
}

TEST(DigestAuthorization, AnswersWithTheKnownResponses) {
  const struct {
    const char* challenge;
    const char* value;
  } cases[] = {
      // RFC 2617, section 3.5.
      {R"(Digest realm="testrealm@host.com", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", )"
       R"(opaque="5ccc069c403ebaf9f0171e9517f40e41")",
       R"(Digest username="Mufasa", realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", )"
       R"(uri="/dir/index.html", cnonce="0a4f113b", nc=00000001, qop=auth, )"
       R"(response="6629fae49393a05397450978507c4ef1", opaque="5ccc069c403ebaf9f0171e9517f40e41")"},
      // Without qop (RFC 2069), the algorithm echoed as sent; response from
      // Python's hashlib: md5(HA1:nonce:HA2).
      {R"(Digest realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", algorithm="md5")",
       R"(Digest username="Mufasa", realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", )"
       R"(uri="/dir/index.html", response="670fd8c2df070c60b045671b8b24ff02", algorithm=md5)"},
  };
  for (const auto& c : cases) {
    const AuthChallenge challenge = OnlyChallenge(c.challenge);
    ASSERT_EQ(ChooseAuth({challenge}).plan, AuthPlan::kDigest) << c.challenge;
    EXPECT_EQ(DigestAuthorization(challenge, "Mufasa", "Circle Of Life", "/dir/index.html", "0a4f113b"), c.value);
  }
}

TEST(DigestAuthorization, EscapesQuotedValuesAndHashesThemRaw) {
  const AuthChallenge challenge = OnlyChallenge(R"(Digest realm="r\"x", nonce="n\\1", qop=auth, opaque="o\\")");
  const std::string value = DigestAuthorization(challenge, "a\"b\\c", "pw", "/p?q=1", "c0ffee");
  // Response from Python's hashlib over the unescaped values.
  EXPECT_EQ(value,
            R"(Digest username="a\"b\\c", realm="r\"x", nonce="n\\1", uri="/p?q=1", cnonce="c0ffee", nc=00000001, )"
            R"(qop=auth, response="688d61742811b992717eb7b6a6e4cd75", opaque="o\\")");
  // What a server reads back is what went into the hashes.
  const AuthChallenge readBack = OnlyChallenge(value);
  EXPECT_EQ(readBack.Param("username"), "a\"b\\c");
  EXPECT_EQ(readBack.Param("realm"), "r\"x");
  EXPECT_EQ(readBack.Param("nonce"), "n\\1");
  EXPECT_EQ(readBack.Param("opaque"), "o\\");
}

// Every short text of the bytes that steer the parser: nothing crashes, what
// is read is made of tokens, and the header check only ever adds hand-overs.
TEST(ParseChallenges, HoldsItsRulesForEveryShortText) {
  const std::string alphabet = "B, =\"\\x";
  const auto isToken = [](const std::string& s) {
    return !s.empty() && s.find_first_of(" ,=\"\\") == std::string::npos;
  };
  std::vector<size_t> digits(6, 0);
  for (;;) {
    std::string text = "Digest realm=r, nonce=n ";
    for (size_t d : digits) text += alphabet[d];
    for (const std::vector<std::string>& values : {std::vector<std::string>{text}, {text.substr(24), "Basic"}}) {
      const std::vector<AuthChallenge> challenges = ParseChallenges(values);
      for (const AuthChallenge& c : challenges) {
        ASSERT_TRUE(isToken(c.scheme)) << Show(values);
        for (const auto& param : c.params) ASSERT_TRUE(isToken(param.first)) << Show(values);
      }
      const AuthChoice choice = ChooseAuth(challenges);
      const AuthChoice fromHeaders = ChooseAuthFromHeaders(values);
      if (fromHeaders.plan != AuthPlan::kHandOver) {
        ASSERT_EQ(fromHeaders.plan, choice.plan) << Show(values);
      }
      if (choice.plan == AuthPlan::kDigest) {
        const AuthChallenge answer = OnlyChallenge(DigestAuthorization(choice.challenge, "u", "p", "/", "c"));
        ASSERT_EQ(answer.Param("realm"), choice.challenge.Param("realm")) << Show(values);
        ASSERT_EQ(answer.Param("nonce"), choice.challenge.Param("nonce")) << Show(values);
      }
    }
    size_t d = 0;
    while (d < digits.size() && ++digits[d] == alphabet.size()) digits[d++] = 0;
    if (d == digits.size()) break;
  }
}

}  // namespace
}  // namespace vemlo
