/*
 * Checks the plain HTTP client's building blocks against tables of inputs and expected results.
 * The blocks are: which requests and proxy settings the client accepts, the exact GET text it
 * sends, where a response head ends, how the status line and fields are parsed, and how the body
 * length follows from the parsed head. Each test feeds its rows into one function. The last test
 * passes the output of ParseResponseHead into BodyLengthOf, so it asserts first that every head in
 * its table parses.
 */
#include "collect/http_plain.h"

#include <gtest/gtest.h>

namespace vemlo {
namespace {

// Sets only host, port and target; every other HttpRequest field keeps the value a
// default-constructed request has.
HttpRequest Request(const std::string& host, int port, const std::string& target) {
  HttpRequest r;
  r.host = host;
  r.port = port;
  r.target = target;
  return r;
}

// The rows show what PlainClientTakes accepts. Ports 80 and 8080 pass, while 443 and 70000 do not.
// The host must be a non-empty name or IPv4 address without blanks or bytes above ASCII, and IPv6
// literals are refused. The target must start with "/" and hold no fragment, blank, byte from
// 0x80, or "." or ".." segment in its path, though dots after the "?" are allowed.
TEST(PlainClientTakes, OnlyWhatLibcurlWouldSendUnchanged) {
  const struct {
    const char* name;
    HttpRequest request;
    bool takes;
  } cases[] = {
      {"plain page", Request("192.168.0.1", 80, "/system.log?a=b%2Bc"), true},
      {"host name, other port", Request("aterm.me", 8080, "/a/b_c-d.log"), true},
      {"dots in the query only", Request("aterm.me", 80, "/log?p=/../x"), true},
      {"TLS port", Request("aterm.me", 443, "/system.log"), false},
      {"IPv6 literal", Request("::1", 80, "/system.log"), false},
      {"international name", Request("r\xC3\xA9seau", 80, "/system.log"), false},
      {"space in the host", Request("a b", 80, "/system.log"), false},
      {"empty host", Request("", 80, "/system.log"), false},
      {"port out of range", Request("aterm.me", 70000, "/system.log"), false},
      {"fragment", Request("aterm.me", 80, "/system.log#top"), false},
      {"dot-dot segment", Request("aterm.me", 80, "/a/../system.log"), false},
      {"dot segment at the end", Request("aterm.me", 80, "/a/."), false},
      {"space in the target", Request("aterm.me", 80, "/a b"), false},
      {"byte from 0x80", Request("aterm.me", 80, "/\x83\x5C"), false},
      {"no leading slash", Request("aterm.me", 80, "system.log"), false},
  };
  // Each row passes an empty ProxyEnvironment, so only the request itself decides the answer.
  for (const auto& c : cases) EXPECT_EQ(PlainClientTakes(c.request, {}), c.takes) << c.name;

  // This request is accepted in the first table, so any refusal below comes from the proxy
  // variables alone.
  const HttpRequest plain = Request("aterm.me", 80, "/system.log");
  const struct {
    const char* name;
    ProxyEnvironment proxies;
    bool takes;
  } proxyCases[] = {
      {"http_proxy", {"http://proxy:3128", nullptr, nullptr}, false},
      {"all_proxy", {nullptr, "socks5://p:1080", nullptr}, false},
      {"ALL_PROXY", {nullptr, nullptr, "http://p:8080"}, false},
      {"set but empty", {"", "", ""}, true},
  };
  // A single non-empty variable in any of the three slots is enough to refuse, while all three set
  // to empty strings count as unset.
  for (const auto& c : proxyCases) EXPECT_EQ(PlainClientTakes(plain, c.proxies), c.takes) << c.name;
}

// The request line is HTTP/1.0 with CR LF line ends. Host carries ":port" only when the port is
// not 80. An empty authorization string leaves the Authorization line out; otherwise it comes
// right after Host and before User-Agent.
TEST(PlainRequestText, OneGetInHttp10WithTheRoutersAgent) {
  EXPECT_EQ(PlainRequestText(Request("192.168.0.1", 80, "/system.log"), ""),
            "GET /system.log HTTP/1.0\r\nHost: 192.168.0.1\r\nUser-Agent: tiehttp\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(PlainRequestText(Request("aterm.me", 8080, "/a?b"), "Basic YTpi"),
            "GET /a?b HTTP/1.0\r\nHost: aterm.me:8080\r\nAuthorization: Basic YTpi\r\nUser-Agent: tiehttp\r\n"
            "Accept: */*\r\n\r\n");
}

// The length counts up to and including the first empty line. With CR LF the first row gives 17 +
// 6 + 2 = 25 bytes; with bare LF it gives 16 + 5 + 1 = 22. A head with no empty line yet, even one
// ending in a lone CR, gives 0.
TEST(HeadLength, EndsAtTheFirstEmptyLine) {
  const struct {
    const char* bytes;
    size_t length;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody\r\n\r\n", 25},
      {"HTTP/1.0 200 OK\nA: b\n\nbody", 22},
      {"HTTP/1.0 200 OK\r\nA: b\r\n", 0},
      {"HTTP/1.0 200 OK\r\nA: b\r\n\r", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(HeadLength(c.bytes), c.length) << c.bytes;
}

// The status line must begin with HTTP/1.0 or HTTP/1.1 and carry exactly three digits. The reason
// is the rest of the line without trailing blanks and may be missing. Refused heads expect status
// 0 and an empty reason, the values of a fresh ResponseHead.
TEST(ParseResponseHead, StatusReasonAndFields) {
  const struct {
    const char* head;
    bool ok;
    int status;
    const char* reason;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\n", true, 200, "OK"},
      {"HTTP/1.1 401 Unauthorized\n\n", true, 401, "Unauthorized"},
      {"HTTP/1.0 500 Internal Server Error \r\n\r\n", true, 500, "Internal Server Error"},
      {"HTTP/1.0 204\r\n\r\n", true, 204, ""},
      {"HTTP/2 200 OK\r\n\r\n", false, 0, ""},
      {"ICY 200 OK\r\n\r\n", false, 0, ""},
      {"HTTP/1.0 20 OK\r\n\r\n", false, 0, ""},
      {"HTTP/1.0 2000 OK\r\n\r\n", false, 0, ""},
      {"<html>\r\n\r\n", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    ResponseHead head;
    EXPECT_EQ(ParseResponseHead(c.head, head), c.ok) << c.head;
    EXPECT_EQ(head.status, c.status) << c.head;
    EXPECT_EQ(head.reason, c.reason) << c.head;
  }

  ResponseHead head;
  ASSERT_TRUE(
      ParseResponseHead("HTTP/1.0 401 Unauthorized\r\nwww-authenticate: Digest realm=\"a\"\r\n"
                        "not a field\r\n : no name\r\nWWW-Authenticate:   Basic realm=\"a\"  \r\n"
                        "Content-Length: 5\r\n\r\n",
                        head));
  // Values matches names without regard to letter case and returns every value in file order, each
  // with the blanks around it removed.
  EXPECT_EQ(head.Values("WWW-Authenticate"), (std::vector<std::string>{"Digest realm=\"a\"", "Basic realm=\"a\""}));
  EXPECT_EQ(head.Values("content-length"), std::vector<std::string>{"5"});
  EXPECT_FALSE(head.Has("Location"));
  EXPECT_EQ(head.fields.size(), 3u) << "a line without a colon or a name is no field";
}

// Content-Length gives kKnown and its number, and a repeat of the same number counts once. No
// length field means reading until the connection closes. Status 1xx, 204 and 304 have no body
// even when a length is given. Chunked transfer, conflicting lengths, signs, trailing letters, an
// empty value, or a number too large for the type all give kUnsupported.
TEST(BodyLengthOf, AsLibcurlReadsTheBodyOfAGet) {
  const struct {
    const char* head;
    BodyLength kind;
    unsigned long long length;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n", BodyLength::kKnown, 1234},
      {"HTTP/1.0 200 OK\r\nContent-Length: 7\r\ncontent-length: 7\r\n\r\n", BodyLength::kKnown, 7},
      {"HTTP/1.0 200 OK\r\n\r\n", BodyLength::kToClose, 0},
      {"HTTP/1.0 204 No Content\r\nContent-Length: 9\r\n\r\n", BodyLength::kNone, 0},
      {"HTTP/1.0 304 Not Modified\r\n\r\n", BodyLength::kNone, 0},
      {"HTTP/1.1 100 Continue\r\n\r\n", BodyLength::kNone, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", BodyLength::kUnsupported, 0},
      {"HTTP/1.0 200 OK\r\nContent-Length: 7\r\nContent-Length: 8\r\n\r\n", BodyLength::kUnsupported, 0},
      {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", BodyLength::kUnsupported, 0},
      {"HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n", BodyLength::kUnsupported, 0},
      {"HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\n", BodyLength::kUnsupported, 0},
      {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", BodyLength::kUnsupported, 0},
  };
  for (const auto& c : cases) {
    ResponseHead head;
    ASSERT_TRUE(ParseResponseHead(c.head, head)) << c.head;
    // Starts at 99, so each row also shows the length is set to 0 whenever the kind is not kKnown.
    unsigned long long length = 99;
    EXPECT_EQ(BodyLengthOf(head, length), c.kind) << c.head;
    EXPECT_EQ(length, c.length) << c.head;
  }
}

}  // namespace
}  // namespace vemlo
