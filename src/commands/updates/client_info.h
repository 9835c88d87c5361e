#pragma once
// The maker's client-information API: one signed POST that lists the
// published releases of the manager, one record per package. Nothing is
// cached; every call asks afresh.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qm::commands::updates {

// Where the API lies and how its requests are signed. The prefix and the key
// go into the signed text only, never into the request, and neither they nor
// the signed text are ever logged.
struct ClientInfoApi {
  std::string base;  // ends in "/api/v1"; trailing slashes do not matter
  std::string sign_prefix;
  std::string sign_key;
};

// The settings this program was built with.
ClientInfoApi built_in_client_info_api();

// One published package; absent and null keys are both none.
struct ClientInfoRecord {
  std::optional<std::string> version;
  std::optional<std::string> platform;
  std::optional<std::uint64_t> size;
  std::optional<std::string> url;
  std::optional<std::string> remark;
  std::optional<std::string> create_time;
  std::optional<std::int32_t> is_mandatory_update;
};

// The request's `sign`: the MD5 of "{prefix}&clientTyp=1&deleteStatus=0&
// pageNum=1&pageSize=100&timestamp={ms}&key={key}" in upper-case hex.
std::string client_info_signature(std::string_view sign_prefix, std::int64_t timestamp_ms,
                                  std::string_view sign_key);

// Asks the API for the first page (at most 100) of releases, in reply order.
// A request that gets no response fails with "请求客户端更新接口失败: {}", the
// reason in Chinese naming the service's host once (the HTTP client's own text
// goes to the log). The
// reply must be an object with `code` (32-bit integer) and `msg` (string),
// `data` optional, its `records` an array of objects; a key given twice or a
// value of the wrong type makes it unreadable: "解析客户端更新接口响应失败: {}".
// Only then is the status judged: outside 200 to 299, or a `code` other than
// 200, fails with `msg` as received, or, when it is blank, with
// "客户端更新接口请求失败: HTTP {status}". Logs nothing.
Result<std::vector<ClientInfoRecord>> fetch_client_info_records(const ClientInfoApi& api);

}  // namespace qm::commands::updates
