// The configuration commands through the test host, many calls at once.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/reserved_port.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

// A temporary home whose gateway port is a free one of the test's own, never
// the default 18789 that a gateway of the developer may hold (a save's
// refresh restarts whatever gateway listens on the configured port), and a
// test host with the tests' short gateway waits.
struct HostHome {
  // Both members exist before this body runs, so the variable is set before a test can start its
  // host.
  HostHome() { temp.env.set("QUENLOW_TEST_HOST_QUICK_GATEWAY", "1"); }
  Json config(Json document = Json::object()) const {
    // `operator[]` turns a null document into an object and adds `gateway` where it is missing.
    // `write_config({})` relies on this: its braces make a null, which becomes an object holding
    // just the port. Tests also build their expected documents through here, so the port matches.
    document["gateway"]["port"] = port.port();
    return document;
  }
  void write_config(const Json& document) const {
    temp.write(temp.config_path(), config(document).dump(2));
  }
  test::ReservedPort port;
  test::TempHome temp;
};

TEST(ConfigThroughHost, concurrent_token_requests_agree_on_one_saved_token) {
  HostHome host;
  host.write_config({});
  auto& temp = host.temp;
  std::vector<Json> requests;
  for (int id = 1; id <= 16; ++id)
    requests.push_back(test::host_request(id, "get_or_create_gateway_token"));
  std::string log;
  auto answers = test::run_test_host(requests, &log);
  // Answers are looked up by request id, so the order in which they arrive does not matter.
  ASSERT_EQ(answers.size(), 16u);
  auto token = answers[1]["value"];
  ASSERT_TRUE(token.is_string()) << answers[1];
  // 48 lower-case hexadecimal digits, which is 24 bytes.
  EXPECT_EQ(token.get<std::string>().size(), 48u);
  EXPECT_EQ(token.get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos);
  for (const auto& [id, answer] : answers) EXPECT_EQ(answer["value"], token) << answer;
  auto saved = test::read_json(temp.config_path());
  EXPECT_EQ(saved["gateway"]["auth"]["token"], token);
  // The file held only the port, so `mode` was written together with the token.
  EXPECT_EQ(saved["gateway"]["mode"], "local");
  // The calls that lost the race answer the winner's token without a rewrite.
  std::size_t saves = 0;
  // Each search starts one byte past the last hit, so no line is counted twice.
  for (auto at = log.find("Token 已保存到配置"); at != std::string::npos;
       at = log.find("Token 已保存到配置", at + 1))
    ++saves;
  EXPECT_EQ(saves, 1u) << log;
}

// Every save replaces the file whole: a reader never sees a torn file, and the
// end result is exactly one of the saved documents.
TEST(ConfigThroughHost, concurrent_saves_leave_exactly_one_whole_document) {
  HostHome host;
  auto& temp = host.temp;
  // A save replaces the whole document, so every one sent below must carry the port itself.
  Json base = host.config(Json::parse(R"({"models":{"providers":{}}})"));
  temp.write(temp.config_path(), base.dump(2));

  std::vector<Json> requests;
  std::vector<Json> expected;
  for (int i = 0; i < 50; ++i) {
    Json config = base;
    // The letter repeats after 26 documents, but the key does not: 0 and 26 both hold `a`, under
    // `key0` and `key26`. All fifty therefore differ, which the final count relies on.
    config["key" + std::to_string(i)] = std::string(2000, 'a' + i % 26);  // larger than one write
    requests.push_back(test::host_request(i, "save_config", {{"config", config}}));
    expected.push_back(config);
  }

  std::atomic<bool> done = false;
  std::atomic<int> reads = 0, torn = 0;
  std::thread reader([&] {
    while (!done) {
      // With exceptions turned off, a torn file gives a discarded value. An exception leaving this
      // thread would end the whole test program.
      auto parsed = Json::parse(test::read_text(temp.config_path()), nullptr, false);
      ++reads;
      if (parsed.is_discarded()) ++torn;
    }
  });
  auto answers = test::run_test_host(requests);
  done = true;
  // Joined before the first ASSERT: one that fails returns at once, and destroying a thread that
  // is still joinable terminates the process.
  reader.join();

  ASSERT_EQ(answers.size(), 50u);
  for (const auto& [id, answer] : answers) EXPECT_EQ(answer["value"], "配置已保存") << answer;
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  auto saved = test::read_json(temp.config_path());
  // 0 would mean a mixture, or the starting document still in place.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), saved), 1) << saved.dump();
}

TEST(ConfigThroughHost, manager_settings_found_in_openclaw_json_move_out_and_show_as_meta_manager) {
  HostHome host;
  auto& temp = host.temp;
  host.write_config(Json::parse(R"({"meta":{"manager":{"preventSleep":{"enabled":true}}},"x":1})"));
  auto answers = test::run_test_host({test::host_request(1, "get_config")});
  EXPECT_EQ(answers[1]["value"]["meta"],
            Json::parse(R"({"manager":{"preventSleep":{"enabled":true}}})"));
  // The answer shows the settings under `meta.manager`, yet the file has lost them along with the
  // emptied `meta`.
  EXPECT_EQ(test::read_json(temp.config_path()), host.config(Json::parse(R"({"x":1})")));
  EXPECT_EQ(test::read_json(temp.settings_path()),
            Json::parse(R"({"preventSleep":{"enabled":true}})"));
}

TEST(ConfigThroughHost, env_values_read_and_change_the_first_line_and_refuse_line_breaks) {
  HostHome host;
  host.write_config({});
  auto& temp = host.temp;
  // `A` stands here twice and the text has no final line break, so a save that touched more than
  // the first line would show.
  auto env = temp.write(temp.state / "env", "export A=\"1\"\nexport A=\"2\"");
  auto answers = test::run_test_host({test::host_request(1, "get_env_value", {{"key", "A"}}),
                                      test::host_request(2, "get_env_value", {{"key", "NONE"}})});
  EXPECT_EQ(answers[1]["value"], "1");
  EXPECT_EQ(answers[2]["value"], nullptr);

  answers = test::run_test_host(
      {test::host_request(3, "save_env_value", {{"key", "A"}, {"value", "3"}})});
  EXPECT_EQ(answers[3]["value"], "环境变量已保存");
  EXPECT_EQ(test::read_text(env), "export A=\"3\"\nexport A=\"2\"");

  // A line break in a value would start a new line in the file, and `=` in a name would move the
  // point where the value begins. Both are refused, and the file keeps the text of the save
  // before.
  answers = test::run_test_host(
      {test::host_request(4, "save_env_value", {{"key", "A"}, {"value", "x\ny"}}),
       test::host_request(5, "save_env_value", {{"key", "A=B"}, {"value", "x"}})});
  EXPECT_EQ(answers[4]["error"], "保存环境变量失败: 变量值不能包含换行符或空字符");
  EXPECT_TRUE(answers[5]["error"].get<std::string>().starts_with("保存环境变量失败: 变量名无效"));
  EXPECT_EQ(test::read_text(env), "export A=\"3\"\nexport A=\"2\"");
}

TEST(ConfigThroughHost, resolve_dialog_default_path_takes_its_arguments_by_camel_case_keys) {
  HostHome host;
  auto& temp = host.temp;
  auto answers = test::run_test_host(
      {test::host_request(1, "resolve_dialog_default_path",
                          {{"rawPath", "~/missing"}, {"directory", true}}),
       test::host_request(2, "resolve_dialog_default_path", {{"rawPath", "~"}})});
  // `~/missing` does not exist, so the answer is the folder above it, the home.
  EXPECT_EQ(answers[1]["value"], temp.home.string());
  // This request leaves out `directory` and fails, so the argument is required.
  EXPECT_EQ(answers[2]["ok"], false);
}

}  // namespace
}  // namespace qm::commands::config
