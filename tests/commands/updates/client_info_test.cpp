/*
 * Checks the query for published client records from both ends: what is sent, and how each kind of
 * reply is turned into records or an error text. The fixture points the API at a test HTTP server,
 * so a test sets a route, fetches, and then looks at the result or at the captured request. The
 * signature is pinned once by a fixed vector and afterwards recomputed with the same function.
 * Error texts are part of the contract and are compared word for word, apart from decoding errors,
 * where the reason after the prefix is left open.
 */
#include "commands/updates/client_info.h"

#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/installer/installer_fixture.h"
#include "support/http_test_server.h"
#include "support/reserved_port.h"

namespace qm::commands::updates {
namespace {

// The expected digest in the vector test depends on this prefix and on the key below, so changing
// either one means a new digest there.
constexpr std::string_view kPrefix = "test-sign-prefix-a";
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kPath = "/api/v1/clientinfo/queryAllClient";

// Milliseconds since the epoch, the unit the request's timestamp is compared in.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// In an empty home without proxies from the environment.
class ClientInfo : public installer::InstallerTest {
 protected:
  ClientInfoApi api() const {
    return {server_.url("/api/v1"), std::string(kPrefix), std::string(kKey)};
  }
  // The route has to be set before the fetch. The table test calls this once per row, so a later
  // route for the same path must take the place of the earlier one.
  Result<std::vector<ClientInfoRecord>> answer(int status, const std::string& body) {
    server_.route(std::string(kPath), {.status = status, .body = body});
    return fetch_client_info_records(api());
  }

  test::HttpTestServer server_;
};

TEST(ClientInfoSignature, matches_the_agreed_test_vector) {
  // The one fixed digest here. The next test computes its expected signature with the function
  // itself, so it would not notice a changed algorithm; this one would.
  EXPECT_EQ(client_info_signature(kPrefix, 1767225600000, kKey),
            "31B65D528AE8D98DEC84D834946B10EE");
}

TEST_F(ClientInfo, posts_the_signed_query_as_compact_json_to_one_slash_before_clientinfo) {
  // A reply without "data" still succeeds, with zero records, which is enough for a test that
  // looks at the request.
  server_.route(std::string(kPath), {.body = R"({"code":200,"msg":"ok"})"});
  auto before = now_ms();
  auto with_slashes = api();
  // The base now ends in "/api/v1//", yet the target below must hold a single slash before
  // "clientinfo".
  with_slashes.base += "//";
  ASSERT_TRUE(fetch_client_info_records(with_slashes).has_value());
  auto after = now_ms();

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, kPath);
  // The leading line break ties the match to the start of a header line, so the text cannot match
  // inside another header's value.
  EXPECT_NE(request.head.find("\r\nContent-Type: application/json"), std::string::npos)
      << request.head;
  // Neither the prefix nor the key travels.
  EXPECT_EQ((request.head + request.body).find(kKey), std::string::npos);
  EXPECT_EQ((request.head + request.body).find(kPrefix), std::string::npos);

  auto body = parse_json(request.body);
  ASSERT_TRUE(body.has_value()) << request.body;
  // Checked before get, which would also convert a floating point number and hide the wrong type.
  ASSERT_TRUE((*body)["timestamp"].is_number_integer());
  auto timestamp = (*body)["timestamp"].get<std::int64_t>();
  EXPECT_GE(timestamp, before);  // milliseconds, not seconds
  EXPECT_LE(timestamp, after);
  // Signed again with the timestamp that was received, since the test cannot know which instant
  // between before and after was used.
  auto sign = client_info_signature(kPrefix, timestamp, kKey);
  EXPECT_EQ(sign.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Comparing the raw text also pins the alphabetical key order and the absence of spaces, which
  // the parsed body would not show. The doubled braces are fmt's escape for single ones.
  EXPECT_EQ(request.body, fmt::format(R"({{"clientType":1,"deleteStatus":0,"pageNum":1,)"
                                      R"("pageSize":100,"sign":"{}","timestamp":{}}})",
                                      sign, timestamp));
}

TEST_F(ClientInfo, a_record_is_read_with_every_field_and_unknown_keys_are_ignored) {
  // Three records: one full, one with null values and one empty object. The size is 2^64-1, which
  // a signed 64-bit field or a double could not hold exactly.
  auto records = answer(200, R"({"code":200,"msg":"ok","extra":[1],"data":{"total":1,"records":[
      {"version":"0.0.21","platform":"linux","size":18446744073709551615,"url":"https://x/a",
       "remark":"notes","createTime":"2026-01-01 00:00:00","isMandatoryUpdate":1,"id":7},
      {"version":null,"platform":null,"size":null,"url":null,"remark":null,"createTime":null,
       "isMandatoryUpdate":null},
      {}]}})");
  ASSERT_TRUE(records.has_value()) << records.error();
  ASSERT_EQ(records->size(), 3u);
  const auto& full = (*records)[0];
  EXPECT_EQ(full.version, "0.0.21");
  EXPECT_EQ(full.platform, "linux");
  EXPECT_EQ(full.size, 18446744073709551615ull);
  EXPECT_EQ(full.url, "https://x/a");
  EXPECT_EQ(full.remark, "notes");
  EXPECT_EQ(full.create_time, "2026-01-01 00:00:00");
  EXPECT_EQ(full.is_mandatory_update, 1);
  for (const auto& empty : {(*records)[1], (*records)[2]}) {
    // An optional holding 0 or an empty text would count as set here, so null and a missing key
    // must both leave the field without a value.
    EXPECT_FALSE(empty.version || empty.platform || empty.size || empty.url || empty.remark ||
                 empty.create_time || empty.is_mandatory_update);
  }
}

TEST_F(ClientInfo, replies_decode_by_the_table_and_the_status_counts_only_after_decoding) {
  struct Case {
    int status;
    std::string body;
    // 0 and none differ: 0 expects success with an empty list, none expects a failure.
    std::optional<std::size_t> records;  // none: the error below
    std::string error;                   // the whole text, or a prefix ending in ": "
  };
  const std::string unreadable = "解析客户端更新接口响应失败: ";
  // Decoding comes first, so the 502 page gives a decoding error and not its status. Once decoded,
  // a status or a code other than 200 fails: 404 with code 200 answers "missing". A blank msg is
  // replaced by the HTTP status, while a msg with text keeps its outer spaces. 2147483648 is one
  // more than a signed 32-bit integer holds.
  const std::vector<Case> cases{
      {200, R"({"code":200,"msg":"ok","data":null})", 0, ""},
      {200, R"({"code":200,"msg":"ok"})", 0, ""},
      {200, R"({"code":200,"msg":"ok","data":{}})", 0, ""},
      {200, R"({"code":200,"data":{"records":[]}})", {}, unreadable},
      {200, R"({"code":200,"msg":null})", {}, unreadable},
      {200, R"({"msg":"ok"})", {}, unreadable},
      {200, R"({"code":"200","msg":"ok"})", {}, unreadable},
      {200, R"({"code":200.0,"msg":"ok"})", {}, unreadable},
      {200, R"({"code":200,"msg":"ok","data":{"records":null}})", {}, unreadable},
      {200, R"({"code":200,"msg":"ok","data":[]})", {}, unreadable},
      {200,
       R"({"code":200,"msg":"ok","data":{"records":[{"isMandatoryUpdate":true}]}})",
       {},
       unreadable},
      {200, R"({"code":200,"msg":"ok","data":{"records":[{"size":-1}]}})", {}, unreadable},
      {200, R"({"code":200,"msg":"ok","data":{"records":[{"size":1.5}]}})", {}, unreadable},
      {200, R"({"code":200,"msg":"ok","data":{"records":[{"version":21}]}})", {}, unreadable},
      {200,
       R"({"code":200,"msg":"ok","data":{"records":[{"isMandatoryUpdate":2147483648}]}})",
       {},
       unreadable},
      {200, R"({"code":200,"msg":"ok","data":{"records":[7]}})", {}, unreadable},
      // A key given twice is refused wherever it stands, not silently overwritten.
      {200, R"({"code":500,"code":200,"msg":"ok"})", {}, unreadable},
      {200,
       R"({"code":200,"msg":"ok","data":{"records":[{"url":"https://a","url":"https://b"}]}})",
       {},
       unreadable},
      {200, R"({"code":200,"msg":"ok","data":{"records":[],"records":[{}]}})", {}, unreadable},
      {200, "[]", {}, unreadable},
      {502, "<html><body>Bad Gateway</body></html>", {}, unreadable},
      {200, R"({"code":500,"msg":"  "})", {}, "客户端更新接口请求失败: HTTP 200"},
      {404, R"({"code":200,"msg":"missing"})", {}, "missing"},
      {200, R"({"code":401,"msg":" 签名错误 "})", {}, " 签名错误 "},
      {503, R"({"code":200,"msg":""})", {}, "客户端更新接口请求失败: HTTP 503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.status, c.body));
    auto records = answer(c.status, c.body);
    if (c.records) {
      ASSERT_TRUE(records.has_value()) << records.error();
      EXPECT_EQ(records->size(), *c.records);
    } else if (c.error.ends_with(": ")) {
      ASSERT_FALSE(records.has_value());
      EXPECT_TRUE(records.error().starts_with(c.error)) << records.error();
      // The error must be longer than the prefix, so a decoding failure without a reason does not
      // pass.
      EXPECT_GT(records.error().size(), c.error.size()) << "the reason is missing";
    } else {
      ASSERT_FALSE(records.has_value());
      EXPECT_EQ(records.error(), c.error);
    }
  }
}

TEST_F(ClientInfo, a_request_without_a_response_names_the_failure_in_chinese_with_the_host_once) {
  test::ReservedPort closed;  // nothing listens on it
  // The address is built by hand because the fixture's own server would answer.
  ClientInfoApi api{fmt::format("http://127.0.0.1:{}/api/v1", closed.port()), std::string(kPrefix),
                    std::string(kKey)};
  auto records = fetch_client_info_records(api);
  ASSERT_FALSE(records.has_value());
  // Neither the HTTP client's English nor the address with its path and port.
  EXPECT_EQ(records.error(),
            "请求客户端更新接口失败: 无法连接更新服务器 127.0.0.1，请检查网络连接");
}

}  // namespace
}  // namespace qm::commands::updates
