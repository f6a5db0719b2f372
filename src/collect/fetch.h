#pragma once
// FetchLog: the router's log page as response lines.
#include <string>

#include "collect/cycle.h"
#include "collect/http.h"
#include "settings/settings_table.h"

namespace vemlo {

struct FetchSettings {
  std::string user;
  std::string password;
  std::string address;  // the log page
};

// What a fetch needs of the settings as they stand: the router's user name,
// its password and the log page's address. Both programs build the fetch here.
inline FetchSettings FetchSettingsOf(const SettingsValues& values) {
  return {values.user, values.password, values.logAddress};
}

// Normalises and splits the address, makes the request, decodes the body and
// splits it into lines. Throws Error.
ResponseLines FetchLog(const FetchSettings& settings);

// The request FetchLog makes for these settings. Throws Error for an empty
// address or one that cannot be split.
HttpRequest BuildLogRequest(const FetchSettings& settings);
// The fetch of a request already built. Throws Error.
ResponseLines FetchLog(const HttpRequest& request);
// The same, the page kept whole with its lines as views into it.
PageLines FetchPage(const HttpRequest& request);

}  // namespace vemlo
