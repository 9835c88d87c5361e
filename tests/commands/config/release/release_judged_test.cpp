// Which changes only the release's own validation can judge, and the rules
// of the release's the manager reads itself: the models its plug-ins retire,
// looked for as the release looks for them, and what 2026.9 asks of a custom
// provider.
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/json.h"
#include "commands/config/release/release_judged.h"
#include "commands/config/release/retired_models.h"
#include "support/fake_release.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

// Checks which config edits the manager can settle by itself and which have to go to the release.
// Each test makes a temporary home, the later ones lay plug-in manifests in it, and pairs of
// documents then go through release_must_judge, whose answer is compared with the flag of the
// case. What lies in the home counts as much as the documents do, because the models retired by
// the plug-ins there decide how a model reference is judged. The folders therefore have to be in
// place before the call. The last test also asks installed_retired_models directly whether those
// models are known.
TEST(ReleaseJudged, a_change_reaching_a_plugin_section_or_a_rule_between_fields_needs_the_release) {
  // A home of its own: the retired models are read for every change.
  test::TempHome temp;
  struct Case {
    const char* name;
    const char* before;  // null: no file
    const char* after;
    bool needs_release;
  };
  // Several cases make the same edit with and without a neighbouring field, so that the neighbour
  // alone tips the answer. Changing gateway.bind from loopback to lan gives false by itself and
  // true with gateway.tailscale beside it; adding tools.exec.security gives true beside a mode and
  // false beside a host. A section equal on both sides does not count here: the unchanged telegram
  // channel leaves the time zone change at false, while taking that channel out gives true.
  const Case cases[] = {
      {"a switch the schema judges", R"({"tools":{"web":{"fetch":{"enabled":false}}}})",
       R"({"tools":{"web":{"fetch":{"enabled":true}}}})", false},
      {"the gateway token", R"({"gateway":{"bind":"loopback","auth":{"token":"a"}}})",
       R"({"gateway":{"bind":"loopback","auth":{"token":"b"}}})", false},
      {"the time zone beside unchanged channels",
       R"({"agents":{"defaults":{"userTimezone":"UTC"}},"channels":{"telegram":{"x":1}}})",
       R"({"agents":{"defaults":{"userTimezone":"Asia/Tokyo"}},"channels":{"telegram":{"x":1}}})",
       false},
      {"nothing changed", R"({"channels":{"telegram":{"x":1}}})",
       R"({"channels":{"telegram":{"x":1}}})", false},
      {"a bind beside Tailscale", R"({"gateway":{"bind":"loopback","tailscale":{"mode":"serve"}}})",
       R"({"gateway":{"bind":"lan","tailscale":{"mode":"serve"}}})", true},
      {"a bind without Tailscale", R"({"gateway":{"bind":"loopback"}})",
       R"({"gateway":{"bind":"lan"}})", false},
      {"a security level beside the execution mode", R"({"tools":{"exec":{"mode":"full"}}})",
       R"({"tools":{"exec":{"mode":"full","security":"allowlist"}}})", true},
      {"a security level without a mode", R"({"tools":{"exec":{"host":"gateway"}}})",
       R"({"tools":{"exec":{"host":"gateway","security":"full"}}})", false},
      {"a port beside a portal", R"({"gateway":{"port":1,"portals":{"ingress":{"port":2}}}})",
       R"({"gateway":{"port":2,"portals":{"ingress":{"port":2}}}})", true},
      {"a channel's group rules", R"({"channels":{"telegram":{"groups":{}}}})",
       R"({"channels":{"telegram":{"groups":{"*":{"requireMentions":true}}}}})", true},
      {"a channel removed", R"({"channels":{"telegram":{"x":1}}})", R"({"channels":{}})", true},
      {"an empty plug-in section added", R"({})", R"({"plugins":{}})", true},
      {"the workspace of listed agents' avatars",
       R"({"agents":{"defaults":{"workspace":"~/a"},"list":[{"id":"main"}]}})",
       R"({"agents":{"defaults":{"workspace":"~/b"},"list":[{"id":"main"}]}})", true},
      {"an agent of the list", R"({"agents":{"list":[{"id":"main"}]}})",
       R"({"agents":{"list":[{"id":"main","identity":{"avatar":"a.png"}}]}})", true},
      {"a gateway section that is no object", R"({"gateway":{"port":1}})", R"({"gateway":7})",
       true},
      {"an empty agent defaults added by the cleaning", R"({})", R"({"agents":{"defaults":{}}})",
       false},
      {"a new file of switches", nullptr, R"({"gateway":{"port":18790,"bind":"loopback"}})", false},
      {"a new file with a channel", nullptr, R"({"channels":{"telegram":{"enabled":true}}})", true},
  };
  for (const auto& c : cases) {
    // The optional owns the parsed document while the call uses its address. A null `before`
    // leaves it empty and passes nullptr, which is a different input from the empty object `{}`
    // that other cases start from.
    std::optional<Json> before;
    if (c.before) before = Json::parse(c.before);
    EXPECT_EQ(release_must_judge(before ? &*before : nullptr, Json::parse(c.after)),
              c.needs_release)
        << c.name;
  }
}

// The rules the manager reads itself: the models the plug-ins' manifests
// retire (compared as the release compares them, wherever the file names
// them), what 2026.9 asks of a custom provider, and the plug-ins beside the
// release's own, whose broken manifests the release reports once it reads
// them for a model.
TEST(ReleaseJudged,
     model_references_and_custom_providers_are_judged_here_within_the_releases_rules) {
  test::TempHome temp;
  temp.install_managed_fake();
  auto own = temp.home / "openclaw" / "dist" / "extensions";
  // No manifest is passed, so the plug-in gets the helper's own. The cases that expect
  // openai/gpt-5.3-codex-spark to be retired depend on it.
  test::lay_out_plugin(temp, own / "openai");
  // Neither a manifest without a model catalog nor a folder without a manifest may make the
  // retired models unknown. If one did, plain model changes such as the first case would come out
  // true instead of false.
  temp.write(own / "memory-core" / "openclaw.plugin.json", R"({"id":"memory-core"})");
  temp.write(own / "no-plugin" / "README.md", "a folder that is no plug-in");
  auto installed = temp.state / "extensions" / "acme";

  // 2026.9's record of a plug-in linked from a folder of the user's.
  auto records = temp.state / "state" / "openclaw.sqlite";
  auto linked = temp.home / "dev" / "acme";
  // Writes the install record that makes the folder `linked` count as a plug-in. The record says
  // `~/dev/acme`, which has to resolve to home/dev/acme, the folder the manifest is laid in. The
  // lambda returns nothing because ASSERT_EQ leaves by a plain return.
  auto record_link = [&] {
    // SQLite creates a missing database file but not its folder, and the loop has just removed
    // that folder.
    fs::create_directories(records.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(records.c_str(), &db), SQLITE_OK);
    auto index = Json{{"index",
                       {{"installRecords",
                         {{"acme",
                           {{"source", "path"},
                            {"installPath", "~/dev/acme"},
                            {"sourcePath", "~/dev/acme"}}}}}}}};
    // The plain CREATE TABLE counts on a new database: two cases use kLinked, and the second would
    // fail here if the first one's file were still there. The JSON goes in as an argument, so its
    // braces are not read as placeholders, and it holds no single quote that would end the SQL
    // string.
    auto sql = fmt::format(
        "CREATE TABLE config_machine_state (state_key TEXT PRIMARY KEY, value_json TEXT);"
        "INSERT INTO config_machine_state VALUES ('plugins.installedIndex', '{}');",
        index.dump());
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };

  // What a case finds beside the release's own plug-ins: nothing, a readable manifest in the state
  // folder, a cut-off manifest there, a plug-in elsewhere that only an install record points to,
  // or a records file that is no database.
  enum class Beside { kNone, kPlugin, kBroken, kLinked, kUnreadableRecords };
  struct Case {
    const char* name;
    const char* before;  // null: no file
    const char* after;
    bool needs_release;
    Beside beside = Beside::kNone;
  };
  // Used mostly as `before`, so that a model is already named and only the new name is in
  // question. The start matters: beside the same installed plug-in, going from `{}` to this
  // document needs the release, while going from this document to deepseek-reasoner does not.
  constexpr const char* kNamed = R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat"}}})";
  // A reference is compared after trimming and without regard to case: "
  // OpenAI/GPT-5.3-Codex-Spark " becomes openai/gpt-5.3-codex-spark, which is retired, so the
  // answer is true. A model edit that would pass alone still gives true when something only the
  // release can judge stands beside it, such as an avatar, a model policy, secret providers or
  // plug-in load paths. A custom provider passes with both baseUrl and models and fails to pass
  // when either is left out.
  const Case cases[] = {
      {"the default model", kNamed,
       R"({"agents":{"defaults":{"model":{"primary":"deepseek/deepseek-reasoner"}}}})", false},
      {"a retired default, in another case and spacing", kNamed,
       R"({"agents":{"defaults":{"model":" OpenAI/GPT-5.3-Codex-Spark "}}})", true},
      {"a retired fallback", kNamed,
       R"({"agents":{"defaults":{"model":{"primary":"deepseek/deepseek-chat",
           "fallbacks":["openai/gpt-5.3-codex-spark"]}}}})",
       true},
      {"a retired model in the allowlist", kNamed,
       R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat",
           "models":{"openai/gpt-5.3-codex-spark":{}}}}})",
       true},
      {"a retirement under conditions", kNamed,
       R"({"agents":{"defaults":{"model":"openai/gpt-4o"}}})", false},
      {"a default beside a retired model named elsewhere",
       R"({"agents":{"list":[{"id":"old","model":"openai/gpt-5.3-codex-spark"}]}})",
       R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat"},
           "list":[{"id":"old","model":"openai/gpt-5.3-codex-spark"}]}})",
       true},
      {"the allowlist beside a model policy",
       R"({"agents":{"defaults":{"modelPolicy":{"allow":["fast"]}}}})",
       R"({"agents":{"defaults":{"modelPolicy":{"allow":["fast"]},
           "models":{"deepseek/deepseek-chat":{"alias":"fast"}}}}})",
       true},
      {"an agent's own model, in the list", R"({"agents":{"list":[{"id":"main","model":"a/b"}]}})",
       R"({"agents":{"list":[{"id":"main","model":{"primary":"deepseek/deepseek-chat"}}]}})",
       false},
      {"an agent's own model, in the entries", R"({"agents":{"entries":{"main":{"name":"Main"}}}})",
       R"({"agents":{"entries":{"main":{"name":"Main","pdfModel":"deepseek/deepseek-chat"}}}})",
       false},
      {"a new agent beside one with its own model",
       R"({"agents":{"list":[{"id":"main","model":"a/b"}]}})",
       R"({"agents":{"list":[{"id":"main","model":"a/b"},{"id":"writer"}]}})", true},
      {"an agent's own retired model", R"({"agents":{"list":[{"id":"main"}]}})",
       R"({"agents":{"list":[{"id":"main","model":"openai/gpt-5.3-codex-spark"}]}})", true},
      {"an agent's own model beside its avatar", R"({"agents":{"list":[{"id":"main"}]}})",
       R"({"agents":{"list":[{"id":"main","model":"a/b","identity":{"avatar":"a.png"}}]}})", true},
      {"an agent's own model beside its model policy",
       R"({"agents":{"entries":{"main":{"modelPolicy":{"allow":["fast"]}}}}})",
       R"({"agents":{"entries":{"main":{"modelPolicy":{"allow":["fast"]},"model":"a/b"}}}})", true},
      {"a custom provider with its address and models", R"({})",
       R"({"models":{"providers":{"deepseek":{"baseUrl":"https://api.deepseek.com/v1",
           "apiKey":"sk-1","models":[{"id":"deepseek-chat","name":"DeepSeek"}]}}}})",
       false},
      {"a provider without an address", R"({})",
       R"({"models":{"providers":{"openai":{"apiKey":"sk-1","models":[]}}}})", true},
      {"a provider without models", R"({})",
       R"({"models":{"providers":{"deepseek":{"baseUrl":"https://x"}}}})", true},
      {"a provider beside secret providers", R"({"secrets":{"providers":{"vault":{}}}})",
       R"({"secrets":{"providers":{"vault":{}}},"models":{"providers":{"deepseek":{
           "baseUrl":"https://x","models":[]}}}})",
       true},
      {"plug-ins loaded from a path", R"({"plugins":{"load":{"paths":["~/dev/acme"]}}})",
       R"({"plugins":{"load":{"paths":["~/dev/acme"]}},
           "agents":{"defaults":{"model":"deepseek/deepseek-chat"}}})",
       true},
      {"a first model beside an installed plug-in", R"({})", kNamed, true, Beside::kPlugin},
      {"a model changed beside an installed plug-in", kNamed,
       R"({"agents":{"defaults":{"model":"deepseek/deepseek-reasoner"}}})", false, Beside::kPlugin},
      {"a model retired by an installed plug-in", kNamed,
       R"({"agents":{"defaults":{"model":"acme/old"}}})", true, Beside::kPlugin},
      {"a manifest beside that cannot be read", kNamed,
       R"({"agents":{"defaults":{"model":"deepseek/deepseek-reasoner"}}})", true, Beside::kBroken},
      {"a model retired by a plug-in linked from elsewhere", kNamed,
       R"({"agents":{"defaults":{"model":"acme/old"}}})", true, Beside::kLinked},
      {"a model changed beside a linked plug-in", kNamed,
       R"({"agents":{"defaults":{"model":"acme/new"}}})", false, Beside::kLinked},
      {"install records that cannot be read", kNamed,
       R"({"agents":{"defaults":{"model":"deepseek/deepseek-reasoner"}}})", true,
       Beside::kUnreadableRecords},
  };
  // Retires acme/old and nothing else, so acme/old must give true and acme/new false. The false
  // answer shows that the manifest was read and not merely that a plug-in was noticed.
  constexpr const char* kAcme = R"({"id":"acme","providers":["acme"],
      "modelCatalog":{"suppressions":[{"provider":"acme","model":"old"}]}})";
  for (const auto& c : cases) {
    // All cases share one home, so both places are cleared first. A broken manifest or unreadable
    // records left by one case would turn the next one's expected false into true.
    fs::remove_all(installed);
    fs::remove_all(records.parent_path());
    if (c.beside == Beside::kPlugin) test::lay_out_plugin(temp, installed, kAcme);
    // The JSON stops after the colon, so the file exists but cannot be parsed. The plug-in might
    // retire any model, and even a change to deepseek-reasoner goes to the release.
    if (c.beside == Beside::kBroken) test::lay_out_plugin(temp, installed, R"({"id":)");
    if (c.beside == Beside::kLinked) {
      test::lay_out_plugin(temp, linked, kAcme);
      record_link();
    }
    // A records file that cannot be read is not the same as none. The cases without a records file
    // can still be settled here, but with this text in its place linked plug-ins may exist unseen,
    // so the answer is true.
    if (c.beside == Beside::kUnreadableRecords) temp.write(records, "no database");
    std::optional<Json> before;
    if (c.before) before = Json::parse(c.before);
    EXPECT_EQ(release_must_judge(before ? &*before : nullptr, Json::parse(c.after)),
              c.needs_release)
        << c.name;
  }
}

// Both releases look for a retired model at every place they read a model
// reference (2026.9 at many more than 2026.5), each trimmed as JavaScript
// trims it, after `${NAME}` took its value: a retired name anywhere in the
// file is the release's to judge whatever the change touched, and so is a
// model reference while the retired models cannot be known or while it
// comes from the environment.
TEST(ReleaseJudged, a_retired_name_anywhere_or_a_model_from_the_environment_needs_the_release) {
  test::TempHome temp;
  temp.install_managed_fake();
  test::lay_out_plugin(temp, temp.home / "openclaw" / "dist" / "extensions" / "openai");

  constexpr const char* kRetired = "openai/gpt-5.3-codex-spark";
  // `value` replaces "@" in `after` (and in `before` when it has one).
  struct Case {
    const char* name;
    const char* before;  // null: no file
    const char* after;
    // A std::string and not a literal, because some values are put together at run time, such as
    // 1100 spaces before the retired name.
    std::string value;
    bool needs_release;
  };
  constexpr const char* kNamed = R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat"}}})";
  constexpr const char* kDefault = R"({"agents":{"defaults":{"model":"@"}}})";
  constexpr const char* kMultimodal =
      R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat",
          "mediaModels":{"image":{"primary":"@"}}}}})";
  // A load path alone is enough to leave the retired models unknown; nothing has to exist in that
  // folder.
  constexpr const char* kNotLoadable = R"({"plugins":{"load":{"paths":["~/dev/acme"]}}})";
  // The bytes EF BB BF are U+FEFF in UTF-8: trimmed off, they leave the retired name, hence true.
  // C2 85 is U+0085: it stays, the name differs, hence false. The padded value is 1100 + 26 = 1126
  // bytes long, so a comparison that stopped at 1024 bytes would see only spaces. `${MODEL}` gives
  // true where a model is read, while `${DEEPSEEK_API_KEY}` in an apiKey does not, as it names no
  // model.
  const Case cases[] = {
      // 2026.9's places beside 2026.5's six.
      {"the multimodal page's image model on 2026.9", kNamed, kMultimodal, kRetired, true},
      {"a multimodal model kept to the rules", kNamed, kMultimodal, "google/gemini-2.5-flash-image",
       false},
      {"the utility model", kNamed,
       R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat","utilityModel":"@"}}})", kRetired,
       true},
      {"the model of the memory flush", kNamed,
       R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat",
           "compaction":{"memoryFlush":{"model":"@"}}}}})",
       kRetired, true},
      {"the preferred image model of the media tools", kNamed,
       R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat"}},
           "tools":{"media":{"image":{"preferredModel":"@"}}}})",
       kRetired, true},
      {"the summary model of speech", kNamed,
       R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat"}},"tts":{"summaryModel":"@"}})",
       kRetired, true},
      {"the reviewer of commands", kNamed,
       R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat"}},
           "tools":{"exec":{"reviewer":{"model":"@"}}}})",
       kRetired, true},
      {"a retired name already in the file, the time zone changed",
       R"({"agents":{"defaults":{"userTimezone":"UTC","subagents":{"model":"@"}}}})",
       R"({"agents":{"defaults":{"userTimezone":"Asia/Tokyo","subagents":{"model":"@"}}}})",
       kRetired, true},
      // Compared as the release compares them.
      {"followed by U+FEFF, which JavaScript trims", kNamed, kDefault,
       std::string(kRetired) + "\xEF\xBB\xBF", true},
      {"padded past 1024 bytes", kNamed, kDefault, std::string(1100, ' ') + kRetired, true},
      {"followed by U+0085, which JavaScript keeps", kNamed, kDefault,
       std::string(kRetired) + "\xC2\x85", false},
      // Taken from the environment, which only the release reads as it does.
      {"a default model from the environment", kNamed, kDefault, "${MODEL}", true},
      {"a multimodal model from the environment", kNamed, kMultimodal, "${MODEL}", true},
      {"the environment of a model taken from it",
       R"({"env":{"vars":{"MODEL":"deepseek/deepseek-chat"}},"agents":{"defaults":{"model":"@"}}})",
       R"({"env":{"vars":{"MODEL":"deepseek/deepseek-reasoner"}},"agents":{"defaults":{"model":"@"}}})",
       "${MODEL}", true},
      {"the environment beside models of their own",
       R"({"env":{"vars":{"A":"1"}},"agents":{"defaults":{"model":"@"}}})",
       R"({"env":{"vars":{"A":"2"}},"agents":{"defaults":{"model":"@"}}})",
       "deepseek/deepseek-chat", false},
      {"a model changed beside a key from the environment",
       R"({"models":{"providers":{"deepseek":{"baseUrl":"https://api.deepseek.com",
           "apiKey":"${DEEPSEEK_API_KEY}","models":[]}}},"agents":{"defaults":{"model":"a/b"}}})",
       R"({"models":{"providers":{"deepseek":{"baseUrl":"https://api.deepseek.com",
           "apiKey":"${DEEPSEEK_API_KEY}","models":[]}}},"agents":{"defaults":{"model":"@"}}})",
       "deepseek/deepseek-chat", false},
      // Retired models that cannot be known: plug-ins loaded from a path.
      {"a multimodal model beside plug-ins loaded from a path", kNotLoadable,
       R"({"plugins":{"load":{"paths":["~/dev/acme"]}},
           "agents":{"defaults":{"mediaModels":{"image":"@"}}}})",
       "deepseek/deepseek-chat", true},
      {"the workspace beside plug-ins loaded from a path",
       R"({"plugins":{"load":{"paths":["~/dev/acme"]}},"agents":{"defaults":{"workspace":"~/a"}}})",
       R"({"plugins":{"load":{"paths":["~/dev/acme"]}},"agents":{"defaults":{"workspace":"@"}}})",
       "~/b", true},
  };
  // Puts the value into the JSON text before parsing. Dumping it as a JSON string and cutting off
  // the outer quotes leaves it escaped, so a quote or backslash in a value cannot break the
  // document: ~/b is dumped as five characters with its quotes, and the middle three go in.
  auto with_value = [](std::string text, const std::string& value) {
    auto quoted = Json(value).dump();
    auto escaped = quoted.substr(1, quoted.size() - 2);
    // The search goes on behind the inserted text, so an "@" inside a value is not replaced again
    // and the loop ends.
    for (auto at = text.find('@'); at != std::string::npos;
         at = text.find('@', at + escaped.size()))
      text.replace(at, 1, escaped);
    return Json::parse(text);
  };
  for (const auto& c : cases) {
    std::optional<Json> before;
    // Both documents get the same value, so when `before` has an "@" too, the difference lies in
    // the text around it, such as the time zone or env.vars.
    if (c.before) before = with_value(c.before, c.value);
    EXPECT_EQ(release_must_judge(before ? &*before : nullptr, with_value(c.after, c.value)),
              c.needs_release)
        << c.name;
  }
}

// Workspaces are agents' to write: what the manager reads of the plug-ins
// there is bounded, and past a bound the release judges.
TEST(ReleaseJudged, plugins_past_what_the_manager_reads_leave_the_models_to_the_release) {
  test::TempHome temp;
  temp.install_managed_fake();
  test::lay_out_plugin(temp, temp.home / "openclaw" / "dist" / "extensions" / "openai");
  // Both documents name a model that is not retired, so the answer turns only on whether the
  // retired models could be worked out.
  const Json before = Json::parse(R"({"agents":{"defaults":{"model":"deepseek/deepseek-chat"}}})");
  const Json after =
      Json::parse(R"({"agents":{"defaults":{"model":"deepseek/deepseek-reasoner"}}})");
  auto workspace_plugins = temp.state / "workspace" / ".openclaw" / "extensions";
  // Builds one manifest that retires acme/m0 up to acme/m(names-1) and carries `padding` bytes of
  // description. Starting from Json::array() keeps the list an empty array, not null, when names
  // is 0.
  auto manifest_of = [](int names, std::size_t padding) {
    Json suppressions = Json::array();
    for (int n = 0; n < names; ++n)
      suppressions.push_back({{"provider", "acme"}, {"model", fmt::format("m{}", n)}});
    return Json{{"id", "acme"},
                {"description", std::string(padding, 'd')},
                {"modelCatalog", {{"suppressions", suppressions}}}}
        .dump();
  };
  struct Case {
    const char* name;
    int plugins;
    int names_each;
    std::size_t padding_each;
    // True when the plug-ins stay within the bounds and the manager can decide without the
    // release.
    bool decided;
  };
  // Each case after the first is large in one measure and modest in the others, so each bound is
  // met separately: 600 plug-ins that retire nothing, 3 x 6000 = 18,000 names, or 70 x 256,000 =
  // 17,920,000 bytes of description.
  const Case cases[] = {
      {"a few plug-ins", 3, 10, 0, true},
      {"many plug-ins", 600, 0, 0, false},
      {"many retired names", 3, 6000, 0, false},
      {"many bytes of manifests", 70, 0, 250 * 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the 600 folders of one case would still be there for the next, which would
    // then pass its bound for the wrong reason.
    fs::remove_all(workspace_plugins);
    auto manifest = manifest_of(c.names_each, c.padding_each);
    for (int n = 0; n < c.plugins; ++n)
      temp.write(workspace_plugins / fmt::format("p{}", n) / "openclaw.plugin.json", manifest);
    // The first model here: the release reads its plug-ins for it either way.
    EXPECT_EQ(installed_retired_models(after).has_value(), c.decided);
    // The opposite of the line above: when the retired models are unknown, a changed model
    // reference has to go to the release.
    EXPECT_EQ(release_must_judge(&before, after), !c.decided);
  }
  // What was past the bounds is not kept: with it gone, the models are known again.
  fs::remove_all(workspace_plugins);
  EXPECT_TRUE(installed_retired_models(after).has_value());
}

}  // namespace
}  // namespace qm::commands::config
