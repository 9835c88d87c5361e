// Saves the real release refuses for reasons its printed schema cannot show
// (a rule between fields, a channel's own schema): refused with the release's
// reason, and the file left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/json.h"
#include "commands/channels/channel_save.h"
#include "commands/config/release/release_judged.h"
#include "commands/config/release/retired_models.h"
#include "commands/config/store/config_commands.h"
#include "commands/media/media_commands.h"
#include "commands/openclaw_cli/cli_output.h"
#include "commands/openclaw_cli/cli_run.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

class RealReleaseCheck : public test::RealGatewayFixture {
 protected:
  // Writes the fixture's gateway with `extra` merged in; the release must accept it.
  Json write_accepted(const Json& extra) {
    Json file = test::real_gateway_config(port_, token_);
    file.merge_patch(extra);
    temp_->write(temp_->config_path(), file.dump(2));
    EXPECT_EQ(test::openclaw_config_verdict(), "valid");
    return file;
  }

  void expect_refused(const Result<std::string>& saved, const std::string& reason,
                      const std::string& file_before) {
    ASSERT_FALSE(saved.has_value()) << *saved;
    EXPECT_TRUE(saved.error().starts_with("OpenClaw 不接受修改后的配置，未保存: " + reason))
        << saved.error();
    EXPECT_EQ(test::read_text(temp_->config_path()), file_before);
  }
};

TEST_F(RealReleaseCheck, save_config_of_a_change_refused_by_a_rule_between_fields_writes_nothing) {
  const bool newer = test::real_openclaw_version() != "2026.5.7";
  struct Case {
    const char* name;
    Json file;
    Json change;
    std::string reason;
  };
  const Case cases[] = {
      {"a LAN bind beside Tailscale serve",
       {{"gateway", {{"tailscale", {{"mode", "serve"}}}}}},
       {{"gateway", {{"bind", "lan"}}}},
       "gateway.bind: gateway.bind must resolve to loopback when gateway.tailscale.mode=serve"},
      // 2026.9 refuses the older security level beside its execution mode;
      // 2026.5 knows no mode at all.
      newer ? Case{"a security level beside the execution mode",
                   {{"tools", {{"exec", {{"mode", "full"}}}}}},
                   {{"tools", {{"exec", {{"security", "allowlist"}}}}}},
                   "tools.exec.mode: mode cannot be combined with security or ask"}
            : Case{"an execution mode beside the security level",
                   {{"tools", {{"exec", {{"security", "allowlist"}}}}}},
                   {{"tools", {{"exec", {{"mode", "full"}}}}}},
                   "tools.exec: Unrecognized key: \"mode\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json next = write_accepted(c.file);
    auto before = test::read_text(temp_->config_path());
    next.merge_patch(c.change);
    expect_refused(test::unhurried([&] { return commands::config::save_config(next); }), c.reason,
                   before);
  }
}

TEST_F(RealReleaseCheck, a_mistyped_key_in_the_telegram_group_rules_is_refused_and_not_written) {
  write_accepted({{"channels", {{"telegram", {{"botToken", "123456:ABCDEF"}}}}}});
  auto before = test::read_text(temp_->config_path());
  auto channel = decode_arg<commands::channels::ChannelConfig>(
      Json{{"id", "telegram"},
           {"channel_type", "telegram"},
           {"enabled", true},
           {"config",
            {{"botToken", "123456:ABCDEF"}, {"groups", {{"*", {{"requireMentions", true}}}}}}}},
      {});
  ASSERT_TRUE(channel.has_value()) << channel.error();
  expect_refused(test::unhurried([&] { return commands::channels::save_channel_config(*channel); }),
                 "channels.telegram.groups.*: invalid config: must", before);
}

// A model save is judged by the manager against the models the plug-ins'
// manifests retire instead of by a validation each time: the release refuses
// the models it reads there, each as "Unknown model", and nothing else. It
// may refuse fewer: 2026.9 renames a few retired previews to their successors
// before it judges (a name the manager counts needlessly costs a validation).
// It looks for them at every place it reads a model (2026.9 at many more
// than 2026.5), each name trimmed as JavaScript trims it and after `${NAME}`
// took its value: each such place it refuses is one whose change the manager
// leaves to it, a default model whose variable the manager's env file names
// is refused as the gateway would refuse it, and the multimodal page's save
// of a retired model on 2026.9 is refused with the release's reason.
TEST_F(RealReleaseCheck, the_models_the_plugins_retire_are_the_ones_the_release_refuses) {
  const bool newer = test::real_openclaw_version() != "2026.5.7";
  const Json base = [&] {
    Json file = test::real_gateway_config(port_, token_);
    file["agents"]["defaults"]["model"] = {{"primary", "deepseek/deepseek-chat"}};
    return file;
  }();
  Json file = base;
  auto retired = commands::config::installed_retired_models(file);
  ASSERT_TRUE(retired.has_value());
  ASSERT_FALSE(retired->refs.empty());
  Json fallbacks = Json::array();
  for (const auto& ref : retired->refs) fallbacks.push_back(ref);
  file["agents"]["defaults"]["model"]["fallbacks"] = fallbacks;
  EXPECT_TRUE(commands::config::names_retired_model(file, *retired));

  // One name each release refuses, in the forms and places the manager's own
  // reading once missed; the environment file gives QM_RETIRED_MODEL.
  const std::string name =
      newer ? "google/gemini-2.0-flash-preview-image-generation" : "openai/gpt-5.3-codex-spark";
  ASSERT_TRUE(retired->refs.contains(name));
  temp_->write(temp_->state / ".env", "QM_RETIRED_MODEL=" + name + "\n");
  // Where each is put (a JSON pointer), and the release's path for it.
  std::vector<std::pair<std::string, std::string>> places = {
      {"/agents/defaults/imageModel", name + "\xEF\xBB\xBF"},
      {"/agents/defaults/pdfModel", std::string(1100, ' ') + name},
      {"/agents/defaults/model/primary", "${QM_RETIRED_MODEL}"},
  };
  if (newer)
    for (const char* place :
         {"/agents/defaults/mediaModels/image/primary", "/agents/defaults/utilityModel",
          "/agents/defaults/compaction/memoryFlush/model", "/tools/media/image/preferredModel",
          "/tools/exec/reviewer/model", "/tts/summaryModel"})
      places.emplace_back(place, name);
  std::set<std::string> expected_elsewhere;
  for (const auto& [pointer, value] : places) {
    SCOPED_TRACE(pointer);
    file[Json::json_pointer(pointer)] = value;
    Json alone = base;
    alone[Json::json_pointer(pointer)] = value;
    EXPECT_TRUE(commands::config::release_must_judge(&base, alone));
    auto path = pointer.substr(1);
    std::ranges::replace(path, '/', '.');
    expected_elsewhere.insert(path);
  }
  temp_->write(temp_->config_path(), file.dump(2));

  // Refused: the run fails, its answer stands on its standard output.
  auto run = commands::cli::run_openclaw(
      {.args = {"config", "validate", "--json"}, .limit = std::chrono::seconds(120)});
  ASSERT_TRUE(run.has_value()) << run.error();
  auto verdict = commands::cli::whole_or_first_object(run->out);
  ASSERT_TRUE(verdict.has_value()) << run->out;
  EXPECT_FALSE(verdict->value("valid", true));
  std::set<std::string> refused;
  std::set<std::string> refused_elsewhere;
  for (const auto& issue : verdict->value("issues", Json::array())) {
    auto path = issue.value("path", "");
    auto message = issue.value("message", "");
    EXPECT_TRUE(message.starts_with("Unknown model: ")) << path << ": " << message;
    if (path.starts_with("agents.defaults.model.fallbacks."))
      refused.insert(path);
    else
      refused_elsewhere.insert(path);
  }
  EXPECT_FALSE(refused.empty());
  EXPECT_LE(refused.size(), retired->refs.size());
  EXPECT_EQ(refused_elsewhere, expected_elsewhere);

  // The manager's env file gives the gateway its pairs, and its check the
  // same: a default model taken from there is judged with its value.
  temp_->write(temp_->state / "env", "export QM_COMPAT_MODEL=\"" + name + "\"");
  temp_->write(temp_->config_path(), base.dump(2));
  auto accepted = test::read_text(temp_->config_path());
  Json compat = base;
  compat["agents"]["defaults"]["model"]["primary"] = "${QM_COMPAT_MODEL}";
  expect_refused(test::unhurried([&] { return commands::config::save_config(compat); }),
                 "agents.defaults.model.primary: Unknown model: " + name, accepted);

  // The multimodal page's image-generation model, saved over a file the
  // release accepts.
  if (newer) {
    temp_->write(temp_->config_path(), base.dump(2));
    auto before = test::read_text(temp_->config_path());
    expect_refused(test::unhurried([&] {
                     return commands::media::save_media_defaults({.image_generation_model = name});
                   }),
                   "agents.defaults.mediaModels.image.primary: Unknown model: " + name, before);
  }
}

}  // namespace
}  // namespace qm
