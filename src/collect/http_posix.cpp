#include <cstdlib>

#include "collect/http.h"
#include "collect/http_clients_posix.h"
#include "collect/http_plain.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {

std::string HttpGet(const HttpRequest& r) {
  // InternetConnectA refuses an empty host name; so does this client.
  if (r.host.empty()) Fail(Format(texts::kCannotConnect, r.host.c_str()));
  const ProxyEnvironment proxies{std::getenv("http_proxy"), std::getenv("all_proxy"), std::getenv("ALL_PROXY")};
  if (PlainClientTakes(r, proxies))
    if (std::optional<std::string> page = PlainHttpGet(r)) return std::move(*page);
  return CurlHttpGet(r);
}

}  // namespace vemlo
