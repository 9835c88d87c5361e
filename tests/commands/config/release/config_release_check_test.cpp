// The release's own word where its schema cannot judge (plug-in sections,
// rules between fields), on a save and on the file as it stands, with a fake
// release that refuses as OpenClaw does.
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/args.h"
#include "base/text.h"
#include "commands/channels/channel_save.h"
#include "commands/config/release/config_release_check.h"
#include "commands/config/store/config_commands.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/env_commands.h"
#include "commands/openclaw_cli/cli_limits.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/fake_release.h"
#include "support/recording_window.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefusedBind =
    "gateway.bind must resolve to loopback when gateway.tailscale.mode=serve";
constexpr const char* kRefusedGroupKey =
    "invalid config: must not have additional properties: \"requireMentions\"";
constexpr const char* kRetiredModel = "Unknown model: openai/gpt-5.3-codex-spark.";

// The validation's answer refusing a file for one issue.
std::string refused(const char* path, const char* message) {
  return Json{{"valid", false}, {"issues", {{{"path", path}, {"message", message}}}}}.dump();
}

// The fake release: a schema that sees none of it, and a validation that
// refuses a LAN bind and a mistyped group key, as OpenClaw does.
class ReleaseCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }
  void TearDown() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
    cli::set_openclaw_limits({});
  }

  // `version` keeps the verdicts the process remembers apart from other tests'.
  // `flooded_answer`: the validation's answer for a file that has "flood",
  // followed by `flood_padding` bytes more.
  void use_release(const std::string& version, Json validate_answer = nullptr,
                   const std::string& flooded_answer = {}, std::size_t flood_padding = 0) {
    if (validate_answer.is_null()) validate_answer = Json{{"valid", true}}.dump();
    Json schema = test::object_schema(
        Json{{"gateway", Json::object()}, {"channels", Json::object()}, {"tools", Json::object()}});
    auto rules =
        Json::array({{{"args", {"--version"}}, {"stdout", "OpenClaw " + version + " (test)\n"}}});
    for (const auto& hanging : hangs_) rules.push_back({{"args", hanging}, {"sleep_ms", 30'000}});
    if (prints_schema_)
      rules.push_back({{"args", {"config", "schema"}}, {"stdout", schema.dump()}});
    else
      rules.push_back({{"args", {"config", "schema"}},
                       {"stderr", "Error: unable to open database file\n"},
                       {"exit", 1}});
    if (!flooded_answer.empty())
      rules.push_back({{"args", {"config", "validate", "--json"}},
                       {"when_config_has", "flood"},
                       {"stdout", flooded_answer},
                       {"stdout_bytes", flood_padding},
                       {"exit", 1}});
    for (const auto& rule : refusals_) rules.push_back(rule);
    for (Json rule :
         {Json{{"args", {"config", "validate", "--json"}},
               {"when_config_has", R"("bind": "lan")"},
               {"stdout", refused("gateway.bind", kRefusedBind)},
               {"exit", 1}},
          Json{{"args", {"config", "validate", "--json"}},
               {"when_config_has", "requireMentions"},
               {"stdout", refused("channels.telegram.groups.*", kRefusedGroupKey)},
               {"exit", 1}},
          Json{{"args", {"config", "validate", "--json"}},
               {"when_config_has", "gpt-5.3-codex-spark"},
               {"stdout", refused("agents.defaults.model.primary", kRetiredModel)},
               {"exit", 1}},
          // The gateway's environment gives `${COMPAT_MODEL}` its value.
          Json{{"args", {"config", "validate", "--json"}},
               {"when_config_has", "${COMPAT_MODEL}"},
               {"when_env", {{"COMPAT_MODEL", "openai/gpt-5.3-codex-spark"}}},
               {"stdout", refused("agents.defaults.model.primary", kRetiredModel)},
               {"exit", 1}},
          Json{{"args", {"config", "validate", "--json"}}, {"stdout", validate_answer}}})
      rules.push_back(std::move(rule));
    temp.install_managed_fake();
    temp.use_scenario({{"rules", rules}});
  }

  int validations() const {
    int count = 0;
    for (const auto& record : temp.records())
      if (record["argv"] == Json::array({"config", "validate", "--json"})) ++count;
    return count;
  }

  static channels::ChannelConfig telegram(const char* config) {
    return *decode_arg<channels::ChannelConfig>(Json{{"id", "telegram"},
                                                     {"channel_type", "telegram"},
                                                     {"enabled", true},
                                                     {"config", Json::parse(config)}},
                                                {});
  }

  // Whether `config schema` prints the schema, or fails as a release whose
  // state database cannot be opened does.
  bool prints_schema_ = true;
  // The calls that hang, far past the limits a test installs.
  std::vector<Json> hangs_;
  // More of the validation's rules, before the others.
  std::vector<Json> refusals_;
  test::TempHome temp;
};

TEST_F(ReleaseCheck, a_bind_the_release_refuses_beside_tailscale_is_not_saved) {
  use_release("2026.3.31");
  auto before = temp.write(temp.config_path(), R"({
    // as the user wrote it
    gateway: { mode: "local", bind: "loopback", tailscale: { mode: "serve" } },
  })");
  auto text = test::read_text(before);
  auto saved = save_config(
      Json::parse(R"({"gateway":{"mode":"local","bind":"lan","tailscale":{"mode":"serve"}}})"));
  EXPECT_EQ(saved, fail("OpenClaw 不接受修改后的配置，未保存: gateway.bind: {}", kRefusedBind));
  EXPECT_EQ(test::read_text(before), text);
}

TEST_F(ReleaseCheck, a_mistyped_channel_key_is_refused_with_the_release_reason_and_not_written) {
  use_release("2026.3.32");
  temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  auto text = test::read_text(temp.config_path());
  auto saved = channels::save_channel_config(
      telegram(R"({"botToken":"1:a","groups":{"*":{"requireMentions":true}}})"));
  EXPECT_EQ(saved, fail("OpenClaw 不接受修改后的配置，未保存: channels.telegram.groups.*: {}",
                        kRefusedGroupKey));
  EXPECT_EQ(test::read_text(temp.config_path()), text);
}

TEST_F(ReleaseCheck, an_accepted_channel_save_writes_after_one_validation) {
  use_release("2026.3.33");
  temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  auto saved = channels::save_channel_config(
      telegram(R"({"botToken":"1:a","groups":{"*":{"requireMention":true}}})"));
  EXPECT_EQ(saved, "telegram 配置已保存");
  EXPECT_EQ(test::read_json(temp.config_path())["channels"]["telegram"]["groups"]["*"],
            Json::parse(R"({"requireMention":true})"));
  // The step after the write takes the verdict on the same document.
  EXPECT_EQ(validations(), 1);

  // A switch the schema judges alone costs no validation.
  auto config = test::read_json(temp.config_path());
  config["tools"]["web"]["fetch"]["enabled"] = true;
  ASSERT_EQ(save_config(config), "配置已保存");
  EXPECT_EQ(validations(), 1);
}

// A default model the manager judges itself is saved without starting the
// release, and the page is told of no wait; a model a plug-in retires is
// left to the release, whose refusal the save carries while the page is told
// that it waits.
TEST_F(ReleaseCheck, a_model_save_waits_for_the_release_only_for_a_model_a_plugin_retires) {
  use_release("2026.3.37");
  test::lay_out_plugin(temp, temp.home / "openclaw" / "dist" / "extensions" / "openai");
  temp.write(temp.config_path(),
             R"({"agents":{"defaults":{"model":{"primary":"deepseek/deepseek-chat"}}}})");
  auto with_model = [&](const char* model) {
    auto config = test::read_json(temp.config_path());
    config["agents"]["defaults"]["model"]["primary"] = model;
    return config;
  };

  test::ScopedRecordingWindow page;
  EXPECT_EQ(save_config(with_model("deepseek/deepseek-reasoner")), "配置已保存");
  EXPECT_EQ(validations(), 0);
  EXPECT_TRUE(page->events_named("config:checking").empty());

  auto text = test::read_text(temp.config_path());
  EXPECT_EQ(save_config(with_model("openai/gpt-5.3-codex-spark")),
            fail("OpenClaw 不接受修改后的配置，未保存: agents.defaults.model.primary: {}",
                 kRetiredModel));
  EXPECT_EQ(test::read_text(temp.config_path()), text);
  EXPECT_GE(validations(), 1);
  EXPECT_FALSE(page->events_named("config:checking").empty());
}

// The plug-ins that may retire a model are found as the release finds them,
// through sections kept in included files too: a retired model is left to the
// release, which refuses it.
TEST_F(ReleaseCheck, plugins_and_workspaces_named_in_included_files_count_for_a_retired_model) {
  struct Case {
    const char* name;
    const char* config;
    std::vector<std::pair<const char*, const char*>> files;
  };
  const Case cases[] = {
      {"plug-in folders an included plugins section loads",
       R"({plugins: {$include: "./plugins.json5"},
           agents: {defaults: {model: {primary: "deepseek/deepseek-chat"}}}})",
       {{"plugins.json5", R"({load: {paths: ["./mine"]}})"}}},
      {"a workspace an included agent roster names",
       R"({agents: {defaults: {model: {primary: "deepseek/deepseek-chat"}},
                    list: {$include: "./roster.json5"}}})",
       {{"roster.json5", R"([{id: "main", workspace: "~/ws"}])"}}},
  };
  use_release("2026.3.71");
  // The release's own plug-ins retire nothing.
  test::lay_out_plugin(temp, temp.home / "openclaw" / "dist" / "extensions" / "other",
                       R"({"id":"other"})");
  test::lay_out_plugin(temp, temp.state / "mine" / "openai");
  test::lay_out_plugin(temp, temp.home / "ws" / ".openclaw" / "extensions" / "openai");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write(temp.config_path(), c.config);
    for (const auto& [name, text] : c.files) temp.write(temp.state / name, text);
    auto config = load_openclaw_config();
    ASSERT_TRUE(config) << config.error();
    (*config)["agents"]["defaults"]["model"]["primary"] = "openai/gpt-5.3-codex-spark";
    EXPECT_EQ(save_config(*config),
              fail("OpenClaw 不接受修改后的配置，未保存: agents.defaults.model.primary: {}",
                   kRetiredModel));
    EXPECT_EQ(test::read_text(temp.config_path()), c.config);
  }
}

// The release judges with the env file's pairs, as the gateway gets them: a
// model taken from a variable is judged with its value there, and a change of
// that value is judged as a change of the model is.
TEST_F(ReleaseCheck, a_model_taken_from_the_env_file_is_judged_with_its_value_there) {
  use_release("2026.3.72");
  test::lay_out_plugin(temp, temp.home / "openclaw" / "dist" / "extensions" / "openai");
  auto env = temp.write(temp.state / "env", "export COMPAT_MODEL=openai/gpt-5.3-codex-spark");
  temp.write(temp.config_path(),
             R"({"agents":{"defaults":{"model":{"primary":"deepseek/deepseek-chat"}}}})");
  auto config = test::read_json(temp.config_path());
  config["agents"]["defaults"]["model"]["primary"] = "${COMPAT_MODEL}";
  const auto refused =
      fail("OpenClaw 不接受修改后的配置，未保存: agents.defaults.model.primary: {}", kRetiredModel);
  EXPECT_EQ(save_config(config), refused);

  temp.write(env, "export COMPAT_MODEL=deepseek/deepseek-reasoner");
  ASSERT_EQ(save_config(config), "配置已保存");
  EXPECT_EQ(save_env_value("COMPAT_MODEL", "openai/gpt-5.3-codex-spark"),
            fail("保存环境变量失败: {}", refused.error()));
  EXPECT_EQ(test::read_text(env), "export COMPAT_MODEL=deepseek/deepseek-reasoner");
  // A variable no model takes costs no validation.
  auto asked = validations();
  EXPECT_EQ(save_env_value("OTHER", "x"), "环境变量已保存");
  EXPECT_EQ(validations(), asked);
}

// A release that cannot print its schema (its state database cannot be
// opened) still validates: every change goes to it, what the schema alone
// would have refused is refused before anything is written, and the banner
// names it in a file that holds it. The issues in the words both releases
// print (2026.5.7 and 2026.9.6 alike).
TEST_F(ReleaseCheck, without_the_schema_every_change_and_the_stored_file_go_to_the_release) {
  struct Case {
    const char* name;
    const char* in_copy;  // what the staged copy holds
    Json change;          // merged into the file
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      {"an unknown key of the gateway",
       R"("compatBogus")",
       {{"gateway", {{"compatBogus", true}}}},
       "gateway",
       R"(Unrecognized key: "compatBogus")"},
      {"a time zone that is a number",
       R"("userTimezone": 5)",
       {{"agents", {{"defaults", {{"userTimezone", 5}}}}}},
       "agents.defaults.userTimezone",
       "Invalid input: expected string, received number"},
      {"a port that is text",
       R"("port": "abc")",
       {{"gateway", {{"port", "abc"}}}},
       "gateway.port",
       "Invalid input: expected number, received string"},
      {"an unknown top-level key",
       R"("compatBogusTop")",
       {{"compatBogusTop", {{"a", 1}}}},
       "<root>",
       R"(Unrecognized key: "compatBogusTop")"},
  };
  prints_schema_ = false;
  for (const auto& c : cases)
    refusals_.push_back({{"args", {"config", "validate", "--json"}},
                         {"when_config_has", c.in_copy},
                         {"stdout", refused(c.path, c.message)},
                         {"exit", 1}});
  use_release("2026.3.73");
  const std::string accepted = R"({
    // as the user wrote it
    gateway: { mode: "local", port: 19001 },
  })";
  auto file = temp.write(temp.config_path(), accepted);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = load_openclaw_config();
    ASSERT_TRUE(config) << config.error();
    config->merge_patch(c.change);
    EXPECT_EQ(save_config(*config),
              fail("OpenClaw 不接受修改后的配置，未保存: {}: {}", c.path, c.message));
    EXPECT_EQ(test::read_text(file), accepted);

    temp.write(file, config->dump());
    auto issues = get_config_issues();
    ASSERT_TRUE(issues.has_value()) << issues.error();
    EXPECT_TRUE(issues->checked);
    EXPECT_EQ(issues->issues, (std::vector<ConfigIssue>{{c.path, c.message}}));
    temp.write(file, accepted);
  }

  // An accepted change is saved on the release's word, which the step after
  // the write takes again; nobody is said not to have judged it.
  test::ScopedRecordingWindow page;
  auto config = *load_openclaw_config();
  config["gateway"]["port"] = 19002;
  auto asked = validations();
  EXPECT_EQ(save_config(config), "配置已保存");
  EXPECT_EQ(validations() - asked, 1);
  ASSERT_FALSE(page->events_named("config:saved").empty());
  EXPECT_EQ(page->events_named("config:saved").back().payload["unjudged"], nullptr);

  // A release that gives no answer at all leaves the save unjudged, and says so.
  use_release("2026.3.74", "Config check crashed\n");
  config["gateway"]["port"] = 19003;
  EXPECT_EQ(save_config(config), "配置已保存");
  EXPECT_EQ(page->events_named("config:saved").back().payload["unjudged"],
            std::string(kSavedUnjudged));
}

// A release that lets its check run to the limit (as one does that hangs on
// a FIFO where it opens its database) is waited out once: the saves of the
// next ten minutes are made without it, each saying so, and the banner says
// why it cannot tell; another release is asked at once.
TEST_F(ReleaseCheck, a_release_whose_check_ran_out_is_not_waited_for_again) {
  struct Case {
    const char* name;
    Json hanging;
    std::chrono::seconds cli::OpenClawLimits::*limit;
    int validations;  // of the first save
  };
  const Case cases[] = {
      // The schema runs out: the validation of the same save is not waited for.
      {"the schema hangs", {"config", "schema"}, &cli::OpenClawLimits::config_schema, 0},
      {"the validation hangs", {"config", "validate"}, &cli::OpenClawLimits::config_validate, 1},
  };
  int release = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the hanging call's limit is shortened.
    cli::OpenClawLimits limits;
    limits.*c.limit = std::chrono::seconds(1);
    cli::set_openclaw_limits(limits);
    hangs_ = {c.hanging};
    use_release(fmt::format("2026.3.75{}", release++));
    fs::remove(temp.records_path());
    temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
    auto runs = [&](const char* what) {
      int count = 0;
      for (const auto& record : temp.records())
        if (record["argv"].size() > 1 && record["argv"][0] == "config" && record["argv"][1] == what)
          ++count;
      return count;
    };
    const auto unwaited = fmt::format(fmt::runtime(kSavedUnwaited), 10);

    test::ScopedRecordingWindow page;
    EXPECT_EQ(channels::save_channel_config(telegram(R"({"botToken":"1:a","dmPolicy":"open"})")),
              "telegram 配置已保存");
    EXPECT_EQ(page->events_named("config:saved").back().payload["unjudged"], unwaited);
    EXPECT_EQ(runs("schema"), 1);
    EXPECT_EQ(runs("validate"), c.validations);

    EXPECT_EQ(channels::save_channel_config(telegram(R"({"botToken":"1:a","dmPolicy":"pairing"})")),
              "telegram 配置已保存");
    EXPECT_EQ(page->events_named("config:saved").back().payload["unjudged"], unwaited);
    auto issues = get_config_issues();
    ASSERT_TRUE(issues.has_value()) << issues.error();
    EXPECT_FALSE(issues->checked);
    EXPECT_EQ(issues->unchecked, "OpenClaw 未在 1 秒内给出结果，10 分钟内不再等待它校验配置");
    EXPECT_EQ(runs("schema") + runs("validate"), 1 + c.validations);
  }

  // Another release is asked at once.
  cli::set_openclaw_limits({});
  hangs_.clear();
  use_release("2026.3.759");
  fs::remove(temp.records_path());
  test::ScopedRecordingWindow page;
  EXPECT_EQ(channels::save_channel_config(telegram(R"({"botToken":"1:a","dmPolicy":"open"})")),
            "telegram 配置已保存");
  EXPECT_EQ(page->events_named("config:saved").back().payload["unjudged"], nullptr);
  EXPECT_EQ(validations(), 1);
}

// The banner sees what the release sees: a file naming a retired model at a
// place the manager's own reading of the rule never looked (2026.9's
// multimodal models) is the release's to judge, once.
TEST_F(ReleaseCheck, the_banner_asks_the_release_of_a_file_naming_a_retired_model_anywhere) {
  use_release("2026.3.70");
  test::lay_out_plugin(temp, temp.home / "openclaw" / "dist" / "extensions" / "openai");
  temp.write(temp.config_path(), R"({
    // as the multimodal page of 2026.9 writes it
    agents: { defaults: { mediaModels: { image: { primary: "openai/gpt-5.3-codex-spark" } } } },
  })");
  for (int page = 0; page < 2; ++page) {
    auto issues = get_config_issues();
    ASSERT_TRUE(issues.has_value()) << issues.error();
    EXPECT_TRUE(issues->checked);
    EXPECT_EQ(issues->issues,
              (std::vector<ConfigIssue>{{"agents.defaults.model.primary", kRetiredModel}}));
  }
  EXPECT_EQ(validations(), 1);
}

// A save on a file the release refuses for a section the save never touched
// stands, and says so the same way whatever it saved and whether or not the
// banner had asked about the file before.
TEST_F(ReleaseCheck, a_save_on_a_file_the_release_refuses_stands_and_carries_the_refusal) {
  const auto refusal = fmt::format(
      "配置已保存，但 OpenClaw 仍不接受该配置文件，Gateway 未刷新: channels.telegram.groups.*: {}",
      kRefusedGroupKey);
  constexpr const char* kRefusedFile =
      R"({"channels":{"telegram":{"botToken":"1:a","groups":{"*":{"requireMentions":true}}}},
          "tools":{"web":{"fetch":{"enabled":false}}}})";
  struct Case {
    const char* release;
    bool banner_asked_first;
    bool channel_save;
  };
  for (const auto& c : {Case{"2026.3.34", false, true}, Case{"2026.3.44", true, true},
                        Case{"2026.3.54", true, false}, Case{"2026.3.64", false, false}}) {
    SCOPED_TRACE(c.release);
    use_release(c.release);
    temp.write(temp.config_path(), kRefusedFile);
    if (c.banner_asked_first) {
      ASSERT_TRUE(get_config_issues());
    }
    test::ScopedRecordingWindow page;
    if (c.channel_save) {
      EXPECT_EQ(channels::save_channel_config(telegram(R"({"dmPolicy":"pairing"})")),
                "telegram 配置已保存");
      EXPECT_EQ(test::read_json(temp.config_path())["channels"]["telegram"]["dmPolicy"], "pairing");
    } else {
      // A switch the schema alone judges, as the time zone or the memory switch.
      auto config = test::read_json(temp.config_path());
      config["tools"]["web"]["fetch"]["enabled"] = true;
      EXPECT_EQ(save_config(config), "配置已保存");
      EXPECT_EQ(test::read_json(temp.config_path())["tools"]["web"]["fetch"]["enabled"], true);
    }
    // The page is told while the save waits for the release (the saved file
    // is refused, so it is asked), then of the save.
    auto told = page->events();
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.back().name, "config:saved");
    EXPECT_EQ(told.back().payload["refused"], refusal);
    for (std::size_t at = 0; at + 1 < told.size(); ++at)
      EXPECT_EQ(told[at].name, "config:checking");
  }
}

TEST_F(ReleaseCheck, a_release_that_does_not_answer_leaves_the_write_to_go_on) {
  use_release("2026.3.35", "Config check crashed\n");
  temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  EXPECT_EQ(channels::save_channel_config(telegram(R"({"dmPolicy":"open"})")),
            "telegram 配置已保存");
  EXPECT_EQ(test::read_json(temp.config_path())["channels"]["telegram"]["dmPolicy"], "open");
}

// The copy holds every token of the configuration: links planted at every
// name an earlier manager would have picked carry nothing anywhere, and the
// copy the release read is gone after.
TEST_F(ReleaseCheck, the_checked_copy_is_a_fresh_file_and_no_planted_link_is_written_through) {
  use_release("2026.3.37");
  temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  auto target = temp.write(temp.home / ".bashrc", "# the user's own\n");
  for (int n = 1; n <= 512; ++n)
    fs::create_symlink(target,
                       temp.state / fmt::format(".openclaw.check-{}-{}.json", ::getpid(), n));
  auto copies = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.state))
      if (entry.path().filename().string().starts_with(".openclaw.check-"))
        names.insert(entry.path().filename().string());
    return names;
  };
  auto planted = copies();

  EXPECT_EQ(channels::save_channel_config(telegram(R"({"botToken":"1:a","dmPolicy":"open"})")),
            "telegram 配置已保存");
  EXPECT_EQ(test::read_text(target), "# the user's own\n");
  EXPECT_EQ(copies(), planted);
  std::vector<fs::path> checked;
  for (const auto& record : temp.records())
    if (record["argv"] == Json::array({"config", "validate", "--json"}))
      checked.emplace_back(record["env"]["OPENCLAW_CONFIG_PATH"].get<std::string>());
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0].parent_path(), temp.state);
  EXPECT_FALSE(planted.contains(checked[0].filename().string()));
}

// OpenClaw closes its own state folder to others when it saves, and so does a
// save here, where the check's copy is to lie: a folder made by hand under a
// group-writable umask takes the save. A folder that is not the state folder
// or not the user's is left as it is, and a save the release was to judge is
// then not made (its copy would have lain where others may write).
TEST_F(ReleaseCheck, an_open_state_folder_is_closed_and_any_other_open_folder_refuses_the_save) {
  struct Case {
    const char* name;
    const char* config_folder;  // below HOME; the state folder when null
    uid_t owner;                // 0: the user's own
    const char* refused;        // none: saved
  };
  const Case cases[] = {
      {"the state folder", nullptr, 0, nullptr},
      {"a folder named by OPENCLAW_CONFIG_PATH", "shared", 0,
       "目录 {0} 可被其他用户写入，请执行 chmod 700 {0}"},
      {"another user's state folder", nullptr, 4242, "目录 {0} 不属于当前用户"},
  };
  int release = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_release(fmt::format("2026.3.38{}", release++));
    auto folder = c.config_folder ? temp.home / c.config_folder : temp.state;
    fs::create_directories(folder);
    if (c.config_folder) temp.env.set("OPENCLAW_CONFIG_PATH", (folder / "openclaw.json").string());
    auto config = temp.write(folder / "openclaw.json", R"({
      // the user's own
      channels: { telegram: { botToken: "1:a" } },
    })");
    auto text = test::read_text(config);
    int asked_before = validations();
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    if (c.owner != 0 && ::chown(folder.c_str(), c.owner, -1) != 0)
      GTEST_SKIP() << "another owner needs root";
    auto saved = channels::save_channel_config(telegram(R"({"botToken":"1:a","dmPolicy":"open"})"));
    auto issues = get_config_issues();
    ASSERT_TRUE(issues.has_value()) << issues.error();
    if (!c.refused) {
      EXPECT_EQ(saved, "telegram 配置已保存");
      EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
      EXPECT_EQ(validations() - asked_before, 1);
      EXPECT_TRUE(issues->checked);
    } else {
      auto cause = fmt::format(fmt::runtime(c.refused), folder.string());
      EXPECT_EQ(saved, fail("无法创建配置校验副本，未保存: {}", cause));
      EXPECT_EQ(test::read_text(config), text);
      EXPECT_EQ(fs::status(folder).permissions(), fs::perms::all);
      EXPECT_EQ(validations(), asked_before);
      // The banner says why it could not check.
      EXPECT_FALSE(issues->checked);
      EXPECT_EQ(issues->unchecked, "无法创建配置校验副本: " + cause);
    }
    temp.env.unset("OPENCLAW_CONFIG_PATH");
  }
}

// Of an answer longer than the runner keeps only its ends are read, and its
// start may pass for a verdict it is not: a save the release was to judge is
// not made, and the banner says it could not check.
TEST_F(ReleaseCheck, an_answer_cut_by_the_output_cap_refuses_the_save_and_checks_nothing) {
  use_release("2026.3.40", nullptr, R"({"valid":true})", cli::kKeptAnswerBytes);
  auto config = temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  auto text = test::read_text(config);
  const std::string cut =
      fmt::format("OpenClaw 的校验结果超过 {} 字节，无法完整读取", cli::kKeptAnswerBytes);
  auto saved =
      save_config(Json::parse(R"({"channels":{"telegram":{"botToken":"1:a"},"flood":{}}})"));
  EXPECT_EQ(saved, fail(cut + "，未保存"));
  EXPECT_EQ(test::read_text(config), text);

  temp.write(config, R"({"channels":{"flood":{}}})");
  auto issues = get_config_issues();
  ASSERT_TRUE(issues.has_value()) << issues.error();
  EXPECT_FALSE(issues->checked);
  EXPECT_EQ(issues->unchecked, cut);
}

// A copy a killed check left holds every token: every process that writes
// openclaw.json (the log-on autostart and the service host too) sweeps it.
TEST_F(ReleaseCheck, a_save_sweeps_the_copies_that_killed_checks_left) {
  use_release("2026.3.41");
  temp.write(temp.config_path(), R"({"gateway":{"mode":"local"}})");
  auto left = temp.write(
      temp.state / fmt::format(".openclaw.check-{}-00000000000000aa.json", ::getpid()), "token");
  const struct timespec hours_ago[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, left.c_str(), hours_ago, 0), 0);
  ASSERT_EQ(save_config(Json::parse(R"({"gateway":{"mode":"local","port":19001}})")), "配置已保存");
  EXPECT_FALSE(fs::exists(left));
}

TEST_F(ReleaseCheck, the_banner_lists_what_only_the_release_refuses_and_asks_once_per_file) {
  use_release("2026.3.36");
  temp.write(temp.config_path(),
             R"({"channels":{"telegram":{"groups":{"*":{"requireMentions":true}}}}})");
  for (int page = 0; page < 2; ++page) {
    auto issues = get_config_issues();
    ASSERT_TRUE(issues.has_value()) << issues.error();
    EXPECT_TRUE(issues->checked);
    EXPECT_EQ(issues->release, "OpenClaw 2026.3.36 (test)");
    EXPECT_EQ(issues->issues,
              (std::vector<ConfigIssue>{{"channels.telegram.groups.*", kRefusedGroupKey}}));
  }
  EXPECT_EQ(validations(), 1);
}

// A section of thousands of wrong entries is refused one issue each: the
// banner and a refused save quote the first few, clipped, and count the rest.
TEST_F(ReleaseCheck, a_flood_of_long_refusals_stays_small_in_the_banner_and_the_refused_save) {
  constexpr int kIssues = 50'000;
  Json listed = Json::array();
  for (int n = 0; n < kIssues; ++n)
    listed.push_back(
        {{"path", fmt::format("channels.flood.{}", n) + std::string(n == 0 ? 100'000 : 0, 'p')},
         {"message", std::string(200, 'm')}});
  use_release("2026.3.39", nullptr, Json{{"valid", false}, {"issues", listed}}.dump());

  temp.write(temp.config_path(), R"({"channels":{"telegram":{"botToken":"1:a"}}})");
  auto saved =
      save_config(Json::parse(R"({"channels":{"telegram":{"botToken":"1:a"},"flood":{}}})"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("OpenClaw 不接受修改后的配置，未保存: channels.flood.0ppp"))
      << saved.error().substr(0, 200);
  EXPECT_LE(saved.error().size(), kQuotedOutputBytes + 100);

  temp.write(temp.config_path(), R"({"channels":{"flood":{}}})");
  auto issues = get_config_issues();
  ASSERT_TRUE(issues.has_value()) << issues.error();
  auto answer = Json(*issues).dump();
  EXPECT_LE(answer.size(), std::size_t{64} * 1024);
  // The banner lists the first and counts the rest.
  ASSERT_EQ(issues->issues.size(), 100u);
  EXPECT_EQ(issues->unlisted, std::size_t{kIssues - 100});
  EXPECT_LE(issues->issues[0].path.size(), std::size_t{1100});
  EXPECT_EQ(issues->issues[1].path, "channels.flood.1");
}

TEST_F(ReleaseCheck, reasons_that_are_not_text_are_quoted_not_trusted) {
  use_release("2026.3.39",
              R"({"valid":false,"issues":[{"path":["channels","x"],"message":7},{"message":null},
          {"path":"channels.\u001b[2Jx","message":"bad\nline\u009b"}]})");
  temp.write(temp.config_path(), R"({"channels":{"x":{}}})");
  auto issues = get_config_issues();
  ASSERT_TRUE(issues.has_value()) << issues.error();
  // Control characters are shown, never acted on or taken for a line break.
  EXPECT_EQ(issues->issues,
            (std::vector<ConfigIssue>{{R"(["channels","x"])", "7"},
                                      {"", ""},
                                      {"channels.\\u001b[2Jx", "bad\\u000aline\\u009b"}}));
  EXPECT_EQ(issues->unlisted, 0u);
}

}  // namespace
}  // namespace qm::commands::config
