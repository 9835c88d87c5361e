/*
 * Pins the JSON text that answer_text makes of the commands' answer records. The comparison is on
 * text and not on parsed values, so a renamed, reordered or omitted field fails even where the
 * data is the same.
 */
#include "commands/answers.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace qm::commands {
namespace {

TEST(CommandAnswers, shared_records_keep_field_order_and_write_every_field) {
  EXPECT_EQ(answer_text(OperationResult{true, "安装完成", std::nullopt}),
            R"({"success":true,"message":"安装完成","error":null})");
  EXPECT_EQ(answer_text(ChannelTestResult{false, "feishu", "连接失败", "timeout"}),
            R"({"success":false,"channel":"feishu","message":"连接失败","error":"timeout"})");
  EXPECT_EQ(answer_text(AiConnectionTestResult{
                .success = true, .provider = "p", .model = "m", .latency_ms = 12}),
            R"({"success":true,"provider":"p","model":"m","response":null,"error":null,)"
            R"("latency_ms":12,"api_type":null,"request_path":null})");
  EXPECT_EQ(answer_text(WeixinPluginStatus{}),
            R"({"installed":false,"version":null,"plugin_name":null,"bound_account_ids":[],)"
            R"("install_refusal":null})");
  // Only id, label and path are set; the rest shows the defaults, with unknown times and offsets
  // as null but sizes as 0.
  LogPage missing{.file = {.id = "gateway", .label = "Gateway", .path = "/x/gateway.log"}};
  EXPECT_EQ(answer_text(missing),
            R"({"file":{"id":"gateway","label":"Gateway","path":"/x/gateway.log","exists":false,)"
            R"("size_bytes":0,"last_modified_ms":null},"before_offset":null,)"
            R"("next_before_offset":null,"has_more":false,"truncated":false,"bytes_read":0,)"
            R"("lines":[]})");
  // A bare optional or list is an answer too: without a value it is null, and without items [].
  EXPECT_EQ(answer_text(std::optional<std::string>{}), "null");
  EXPECT_EQ(answer_text(std::vector<std::string>{}), "[]");
}

}  // namespace
}  // namespace qm::commands
