/*
 * Asks the client-information API for its records in one signed POST and turns the JSON reply into
 * typed records or an error text. fetch_client_info_records takes one timestamp, builds the signed
 * body from it, sends it and hands status and body to read_client_info_reply, which decodes the
 * envelope before it judges the status. The readers carry a path such as "data.records[3].size",
 * so that a wrong type names the place where it stands. The first error ends the decoding, and no
 * partial list is returned.
 */
#include "commands/updates/client_info.h"

#include <chrono>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "commands/updates/client_info_build.h"
#include "platform/http_client.h"
#include "utils/crypto.h"

namespace qm::commands::updates {
namespace {

// A page of at most 100 records is a few tens of kilobytes; a reply far
// larger than that is not one and is not held in memory whole.
constexpr std::size_t kReplyLimitBytes = 16 * 1024 * 1024;

constexpr std::string_view kDecodeFailure = "解析客户端更新接口响应失败: {}";

// Words for the type found, used in wrong_type's message. Both integer kinds read the same, so a
// number that is merely out of range is also reported as "an integer".
std::string_view type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::number_float:
      return "a floating-point number";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    default:
      return "an unknown value";
  }
}

// Returns the bare unexpected, which converts to the Result of whichever reader calls it.
std::unexpected<std::string> wrong_type(const Json& value, std::string_view expected,
                                        std::string_view where) {
  return fail("invalid type: {}, expected {} at {}", type_name(value), expected, where);
}

Result<std::string> string_at(const Json& value, std::string_view where) {
  if (!value.is_string()) return wrong_type(value, "a string", where);
  return value.get<std::string>();
}

Result<std::int32_t> int32_at(const Json& value, std::string_view where) {
  // nlohmann stores a parsed integer without a minus sign as unsigned, and is_number_integer is
  // true for both kinds, so the unsigned case comes first. 3000000000 exceeds 2147483647 and falls
  // through to the error; -5 takes the second branch.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return static_cast<std::int32_t>(number);
  } else if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number >= std::numeric_limits<std::int32_t>::min() &&
        number <= std::numeric_limits<std::int32_t>::max())
      return static_cast<std::int32_t>(number);
  }
  return wrong_type(value, "a 32-bit integer", where);
}

// A member that may be absent or null.
const Json* member(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  // The pointer leads into `object` and is good only while that document lives.
  return &*found;
}

// Leaves `into` as it was when the key is absent or null; otherwise `read` decides, given the
// longer path: "data.records[0]" and "size" make "data.records[0].size". A value of the wrong type
// is an error, not none.
template <class T, class Read>
Status read_optional(const Json& object, const char* key, std::string_view where,
                     std::optional<T>& into, Read read) {
  const Json* value = member(object, key);
  if (!value) return ok();
  into = QM_TRY(read(*value, fmt::format("{}.{}", where, key)));
  return ok();
}

Result<ClientInfoRecord> record_at(const Json& value, std::string_view where) {
  if (!value.is_object()) return wrong_type(value, "an object", where);
  ClientInfoRecord record;
  // Keys not asked for here are ignored, so a record may carry further fields.
  QM_TRY_STATUS(read_optional(value, "version", where, record.version, string_at));
  QM_TRY_STATUS(read_optional(value, "platform", where, record.platform, string_at));
  QM_TRY_STATUS(read_optional(value, "size", where, record.size,
                              [](const Json& size, std::string_view at) -> Result<std::uint64_t> {
                                // A parsed -1 is a signed integer and 1.0 a floating-point number.
                                // Both are refused here, because get would convert them without
                                // complaint.
                                if (!size.is_number_unsigned())
                                  return wrong_type(size, "an unsigned 64-bit integer", at);
                                return size.get<std::uint64_t>();
                              }));
  QM_TRY_STATUS(read_optional(value, "url", where, record.url, string_at));
  QM_TRY_STATUS(read_optional(value, "remark", where, record.remark, string_at));
  QM_TRY_STATUS(read_optional(value, "createTime", where, record.create_time, string_at));
  QM_TRY_STATUS(
      read_optional(value, "isMandatoryUpdate", where, record.is_mandatory_update, int32_at));
  return record;
}

struct Envelope {
  std::int32_t code = 0;
  std::string msg;
  std::vector<ClientInfoRecord> records;
};

Result<Envelope> decode_envelope(std::string_view body) {
  // The API's reply is not read as nlohmann would, keeping the last of two
  // equal keys.
  auto parsed = QM_TRY(parse_json_noting_duplicate_keys(body));
  // One noted duplicate rejects the whole reply before a field is read.
  if (!parsed.duplicate_keys.empty())
    return fail("duplicate field `{}`", parsed.duplicate_keys.front().key);
  const Json& document = parsed.value;
  if (!document.is_object()) return wrong_type(document, "an object", "the reply");
  Envelope envelope;
  // nlohmann's const operator[] must not be given a missing key, so presence is checked first. A
  // null `code` passes this check and is then refused by int32_at.
  if (!document.contains("code")) return fail("missing field `code`");
  envelope.code = QM_TRY(int32_at(document["code"], "code"));
  if (!document.contains("msg")) return fail("missing field `msg`");
  envelope.msg = QM_TRY(string_at(document["msg"], "msg"));
  const Json* data = member(document, "data");
  // An absent or null `data` is a valid reply with no records, so an error reply may carry just
  // `code` and `msg`.
  if (!data) return envelope;
  if (!data->is_object()) return wrong_type(*data, "an object", "data");
  // Looked up with find, not member: a null `records` is refused as not an array, while an absent
  // one means no records.
  auto records = data->find("records");
  if (records == data->end()) return envelope;
  if (!records->is_array()) return wrong_type(*records, "an array", "data.records");
  // Reply order is kept because latest_version and package_for settle ties by it. One unreadable
  // record fails the whole reply.
  for (std::size_t i = 0; i < records->size(); ++i)
    envelope.records.push_back(
        QM_TRY(record_at((*records)[i], fmt::format("data.records[{}]", i))));
  return envelope;
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

std::string client_info_request_body(const ClientInfoApi& api, std::int64_t timestamp_ms) {
  // The four fixed values are also written out in client_info_signature's text. A change here, to
  // the page size for instance, must be made there too, or the signature no longer matches what is
  // sent.
  Json body = {
      {"clientType", 1},
      {"deleteStatus", 0},
      {"pageNum", 1},
      {"pageSize", 100},
      {"sign", client_info_signature(api.sign_prefix, timestamp_ms, api.sign_key)},
      {"timestamp", timestamp_ms},
  };
  return to_json_text(body);
}

Result<std::vector<ClientInfoRecord>> read_client_info_reply(int status, std::string_view body) {
  // Decoding comes first, so an HTML error page with status 502 is reported as an unreadable
  // reply, not by its status.
  auto envelope = decode_envelope(body);
  if (!envelope) return fail(kDecodeFailure, envelope.error());
  // Both levels must report success: HTTP 200 with a `code` of 500 still fails.
  if (status < 200 || status > 299 || envelope->code != 200) {
    if (!trim(envelope->msg).empty()) return fail(std::move(envelope->msg));
    return fail("客户端更新接口请求失败: HTTP {}", status);
  }
  return std::move(envelope->records);
}

// Why the service could not be asked, in the user's words, naming its host once.
std::string unreachable_reason(platform::HttpCause cause, std::string_view host) {
  // With no host the general word for the server stands alone, so the sentences below stay whole.
  auto server = host.empty() ? std::string("更新服务器") : fmt::format("更新服务器 {}", host);
  switch (cause) {
    case platform::HttpCause::kNameResolution:
      return fmt::format("找不到{}（域名无法解析），请检查网络连接", server);
    case platform::HttpCause::kConnection:
      return fmt::format("无法连接{}，请检查网络连接", server);
    case platform::HttpCause::kTimedOut:
      return fmt::format("连接{}超时，请稍后重试", server);
    case platform::HttpCause::kSecureConnection:
      return fmt::format("与{}的安全连接失败（证书或 TLS 错误）", server);
    case platform::HttpCause::kOther:
      break;
  }
  return fmt::format("未能从{}取得回复，请稍后重试", server);
}

}  // namespace

ClientInfoApi built_in_client_info_api() {
  // Filled by position: base, prefix, key. The last two have the same type, so swapping them would
  // compile and only spoil the signature.
  return {std::string(build_settings::kClientInfoApiBase),
          std::string(build_settings::kClientInfoSignPrefix),
          std::string(build_settings::kClientInfoSignKey)};
}

std::string client_info_signature(std::string_view sign_prefix, std::int64_t timestamp_ms,
                                  std::string_view sign_key) {
  // "clientTyp" is what the API signs, unlike the body's "clientType".
  auto signed_text =
      fmt::format("{}&clientTyp=1&deleteStatus=0&pageNum=1&pageSize=100&timestamp={}&key={}",
                  sign_prefix, timestamp_ms, sign_key);
  auto digest = utils::md5(
      std::span(reinterpret_cast<const std::uint8_t*>(signed_text.data()), signed_text.size()));
  return utils::hex_upper(digest);
}

Result<std::vector<ClientInfoRecord>> fetch_client_info_records(const ClientInfoApi& api) {
  // Taken once, because the signed text and the body's `timestamp` must hold the same
  // milliseconds.
  auto timestamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auto body = client_info_request_body(api, timestamp);
  auto url = fmt::format("{}/clientinfo/queryAllClient", without_trailing_slashes(api.base));
  // The whole reply, whatever its status: an error's text is in its body.
  platform::HttpBodyCollector reader(
      platform::HttpBodyCollector::Statuses::kAny,
      platform::HttpBodyCollector::Limit{
          kReplyLimitBytes, fmt::format("response body exceeds {} bytes", kReplyLimitBytes)});
  auto sent = platform::http_post_json(url, body, {}, reader);
  if (!sent) {
    const auto& error = sent.error();
    // These two stages count as having got no response. A failure at another stage is reported as
    // an unreadable reply.
    if (error.stage == platform::HttpFailure::kClient ||
        error.stage == platform::HttpFailure::kRequest) {
      // The client's own words (English, with the whole address) go to the log only.
      log::get(log::kInstaller).warn("[客户端更新] 请求 {} 失败: {}", url, error.text);
      return fail("请求客户端更新接口失败: {}",
                  unreachable_reason(error.cause, platform::url_host(url).value_or("")));
    }
    return fail(kDecodeFailure, error.text);
  }
  return read_client_info_reply(reader.status(), reader.body());
}

}  // namespace qm::commands::updates
