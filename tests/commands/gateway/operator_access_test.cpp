/*
 * Checks how the manager gives itself operator access to a local gateway, working on real files in
 * a temporary home. Two plain tests cover the list of allowed origins in a config document. The
 * fixture tests then prepare a pairing store, call ensure_gateway_operator_access, and compare its
 * answer text and the file it leaves behind. The store is keyed by device id, so the tests read
 * the manager's own entry through the id in the identity file. Later cases cover stores that must
 * be refused untouched and several calls running at once.
 */
#include "commands/gateway/operator_access.h"

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <vector>

#include "commands/gateway/device_identity.h"
#include "commands/gateway/gateway_access_fixture.h"
#include "support/bounded_wait.h"

namespace qm::commands::gateway {
namespace {

// The order counts, because JSON arrays compare element by element and missing origins are
// appended in this order.
const Json kFiveOrigins =
    Json::array({"app://localhost", "https://app.localhost", "http://app.localhost",
                 "http://localhost:1420", "http://127.0.0.1:1420"});

TEST(LocalUiOrigins, the_allow_list_keeps_its_text_entries_and_gains_the_missing_origins) {
  struct Case {
    Json document;
    Json origins;
  };
  const Case cases[] = {
      {Json::object(), kFiveOrigins},
      {Json::parse(R"({"gateway": null})"), kFiveOrigins},
      {Json::parse(R"({"gateway": {"controlUi": null}})"), kFiveOrigins},
      {Json::parse(R"({"gateway": {"controlUi": {"allowedOrigins": "app://localhost"}}})"),
       kFiveOrigins},
      {Json::parse(R"({"gateway": {"controlUi": {"allowedOrigins":
         ["  http://localhost:1420 ", "", 5, "https://mine.example", "https://mine.example"]}}})"),
       Json::array({"http://localhost:1420", "https://mine.example", "https://mine.example",
                    "app://localhost", "https://app.localhost", "http://app.localhost",
                    "http://127.0.0.1:1420"})},
  };
  // Each case is taken by value because the call edits the document in place. The text dumped
  // beforehand labels a failure with the input rather than the result.
  for (auto c : cases) {
    auto before = c.document.dump();
    ASSERT_TRUE(add_local_ui_origins(c.document).has_value()) << before;
    EXPECT_EQ(c.document["gateway"]["controlUi"]["allowedOrigins"], c.origins) << before;
  }
}

TEST(LocalUiOrigins, a_gateway_section_of_another_type_is_refused_and_left_alone) {
  // Null counts as missing in the test above, but a string or number here is a value that would be
  // lost. The comparison with the copy also rules out a half-made edit.
  for (Json document : {Json{{"gateway", "x"}}, Json{{"gateway", {{"controlUi", 3}}}}}) {
    auto before = document;
    EXPECT_FALSE(add_local_ui_origins(document).has_value()) << before.dump();
    EXPECT_EQ(document, before);
  }
}

class OperatorPairing : public test::GatewayAccessFixture {
 protected:
  // Needs both the identity file and the store on disk. An id absent from the store gives a null
  // value, so the field checks of the caller fail instead of this lookup.
  Json entry() const {
    auto id = test::read_json(identity_file())["deviceId"].get<std::string>();
    return test::read_json(paired_file())[id];
  }
  std::string device_id() const {
    return test::read_json(identity_file())["deviceId"].get<std::string>();
  }
};

TEST_F(OperatorPairing, the_first_run_pairs_and_a_second_run_writes_nothing) {
  auto first = ensure_gateway_operator_access();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, "设备配对成功");
  EXPECT_EQ(test::read_json(temp_->config_path())["gateway"]["controlUi"]["allowedOrigins"],
            kFiveOrigins);

  auto stored = entry();
  auto identity = test::read_json(identity_file());
  EXPECT_EQ(stored["deviceId"], identity["deviceId"]);
  EXPECT_EQ(stored["publicKey"], identity["publicKey"]);
  EXPECT_EQ(stored["platform"], "linux");
  EXPECT_EQ(stored["deviceFamily"], "desktop");
  EXPECT_EQ(stored["clientId"], "openclaw-control-ui");
  EXPECT_EQ(stored["clientMode"], "ui");
  EXPECT_EQ(stored["role"], "operator");
  EXPECT_EQ(stored["roles"], Json::array({"operator"}));
  EXPECT_EQ(stored["scopes"], operator_scopes());
  EXPECT_EQ(stored["approvedScopes"], operator_scopes());
  EXPECT_EQ(stored["tokens"], Json::object());
  // A first pairing stamps creation and approval with the same time.
  EXPECT_EQ(stored["createdAtMs"], stored["approvedAtMs"]);
  // The store holds device tokens.
  EXPECT_EQ(mode_of(paired_file()), 0600u);

  // Raw bytes are compared instead of parsed JSON, so even a new key order, other spacing or a
  // fresh time stamp from the second run would show.
  auto bytes = test::read_text(paired_file());
  auto second = ensure_gateway_operator_access();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, "设备已配对");
  EXPECT_EQ(test::read_text(paired_file()), bytes);
}

TEST_F(OperatorPairing, an_incomplete_entry_is_completed_and_keeps_what_it_had) {
  // The identity has to exist before the store is written, since its id is the key of the entry
  // under test.
  ASSERT_TRUE(load_or_create_device_identity().has_value());
  auto id = device_id();
  // A second device in the same store shows that completing one entry keeps its neighbours.
  Json other = {{"deviceId", "other"}, {"role", "node"}};
  auto write_store = [&](Json entry) {
    temp_->write(paired_file(), Json{{id, entry}, {"other", other}}.dump());
  };

  // The entry has one narrow scope and no approvedScopes. The small times 11 and 22 would visibly
  // change if the completion stamped new ones, and lastSeenAtMs stands for a field that the
  // completion has no use for.
  write_store({{"scopes", {"operator.read"}},
               {"createdAtMs", 11},
               {"approvedAtMs", 22},
               {"tokens", {{"operator", {{"token", "kept"}}}}},
               {"lastSeenAtMs", 33}});
  auto completed = ensure_gateway_operator_access();
  ASSERT_TRUE(completed.has_value()) << completed.error();
  EXPECT_EQ(*completed, "设备已配对，并已补齐本地管理端所需权限");
  auto stored = entry();
  EXPECT_EQ(stored["scopes"], operator_scopes());
  EXPECT_EQ(stored["approvedScopes"], operator_scopes());
  EXPECT_EQ(stored["createdAtMs"], 11);
  EXPECT_EQ(stored["approvedAtMs"], 22);
  EXPECT_EQ(stored["tokens"]["operator"]["token"], "kept");
  EXPECT_EQ(stored["lastSeenAtMs"], 33);
  EXPECT_EQ(test::read_json(paired_file())["other"], other);

  // Complete but for the approval time: it is added.
  stored.erase("approvedAtMs");
  // Everything else in this entry is what the first completion produced, so the missing time alone
  // has to trigger the write and the "completed" answer.
  write_store(stored);
  auto approved = ensure_gateway_operator_access();
  ASSERT_TRUE(approved.has_value()) << approved.error();
  EXPECT_EQ(*approved, "设备已配对，并已补齐本地管理端所需权限");
  EXPECT_TRUE(entry()["approvedAtMs"].is_number_integer());
}

TEST_F(OperatorPairing,
       the_cli_device_paired_read_only_gets_the_operator_scopes_and_keeps_the_rest) {
  // This file supplies the CLI's device id, which is the key of its entry in the store.
  temp_->write(temp_->state / "identity" / "device.json", R"({"version":1,"deviceId":"cli-1"})");
  Json cli = {{"deviceId", "cli-1"},
              {"clientId", "cli"},
              {"clientMode", "cli"},
              {"role", "operator"},
              {"roles", {"operator"}},
              {"scopes", {"operator.read"}},
              {"approvedScopes", {"operator.read"}},
              {"tokens", {{"operator", {{"token", "t"}, {"scopes", {"operator.read"}}}}}},
              {"approvedAtMs", 5}};
  temp_->write(paired_file(), Json{{"cli-1", cli}}.dump());

  auto paired = ensure_gateway_operator_access();
  ASSERT_TRUE(paired.has_value()) << paired.error();
  // Only the two top-level scope lists may change. The scopes inside the token stay at
  // operator.read and the approval time stays 5, and comparing the whole entry catches any further
  // difference.
  auto widened = cli;
  widened["scopes"] = operator_scopes();
  widened["approvedScopes"] = operator_scopes();
  EXPECT_EQ(test::read_json(paired_file())["cli-1"], widened);

  // Widened already, on its own or by the pairing: nothing is written again.
  auto bytes = test::read_text(paired_file());
  ASSERT_TRUE(widen_cli_device_pairing().has_value());
  auto again = ensure_gateway_operator_access();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, "设备已配对");
  EXPECT_EQ(test::read_text(paired_file()), bytes);
}

TEST_F(OperatorPairing, without_a_pairing_file_the_cli_device_is_left_alone) {
  temp_->write(temp_->state / "identity" / "device.json", R"({"deviceId":"cli-1"})");
  // Having no store is a success with nothing to do, and the call must not create one.
  auto widened = widen_cli_device_pairing();
  ASSERT_TRUE(widened.has_value()) << widened.error();
  EXPECT_FALSE(std::filesystem::exists(paired_file()));
}

TEST_F(OperatorPairing, a_store_that_is_not_a_json_object_is_refused_and_kept) {
  // The first four texts are valid JSON of the wrong kind and the last does not parse. All five
  // get the same error prefix.
  for (std::string_view text : {"[1, 2]", "null", "\"x\"", "7", "{broken"}) {
    temp_->write(paired_file(), std::string(text));
    auto refused = ensure_gateway_operator_access();
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_TRUE(refused.error().starts_with("解析 paired.json 失败: ")) << refused.error();
    EXPECT_EQ(test::read_text(paired_file()), text);
  }
}

// OpenClaw's store past any size it reaches, or a FIFO in its place, is
// refused at once and left as it is.
TEST_F(OperatorPairing, a_store_past_its_bound_or_a_fifo_is_refused_at_once_and_kept) {
  std::filesystem::create_directories(paired_file().parent_path());
  ASSERT_EQ(::mkfifo(paired_file().c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so the call runs under a
  // helper that keeps a blocked open from hanging the test.
  auto from_fifo =
      test::without_waiting_on({paired_file()}, [] { return ensure_gateway_operator_access(); });
  EXPECT_EQ(from_fifo, fail("读取 paired.json 失败: 不是普通文件"));
  EXPECT_TRUE(std::filesystem::is_fifo(paired_file()));

  std::filesystem::remove(paired_file());
  // Two bytes of JSON and 8 << 20 = 8388608 blanks make 8388610 bytes, two past the bound. The
  // text is still a valid empty object, so only its size can be the reason for the refusal.
  auto large = "{}" + std::string(8 << 20, ' ');
  temp_->write(paired_file(), large);
  EXPECT_EQ(ensure_gateway_operator_access(), fail("读取 paired.json 失败: 文件超过 8388608 字节"));
  EXPECT_EQ(test::read_text(paired_file()), large);
}

TEST_F(OperatorPairing, calls_at_once_pair_one_device_once) {
  std::vector<std::future<Result<std::string>>> calls;
  // The async policy forces a thread for each call. Under the default policy a call could be
  // deferred until get() and the six might run one after another.
  for (int i = 0; i < 6; ++i)
    calls.push_back(std::async(std::launch::async, ensure_gateway_operator_access));
  int paired = 0;
  for (auto& call : calls) {
    auto answer = call.get();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    paired += *answer == "设备配对成功";
  }
  // One call alone may report a new pairing, while the others need only succeed. The single entry
  // checked next also shows that the calls did not each pair a device id of their own.
  EXPECT_EQ(paired, 1);
  EXPECT_EQ(test::read_json(paired_file()).size(), 1u);
}

}  // namespace
}  // namespace qm::commands::gateway
