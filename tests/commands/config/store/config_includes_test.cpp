// Sections kept in files of their own: read within OpenClaw's bounds, and a
// save that puts a changed section where `openclaw config set` puts it.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/config/store/config_commands.h"
#include "commands/config/store/config_document.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_includes.h"
#include "platform/atomic_file.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

TEST(ConfigIncludes, an_include_reads_as_openclaw_reads_it_within_its_bounds) {
  struct Case {
    const char* name;
    const char* config;  // openclaw.json's document
    // Files beside openclaw.json ("name=text"); "->" makes a link instead.
    std::vector<std::pair<const char*, const char*>> files;
    const char* resolved;  // none: refused with `refused` in the error
    const char* refused = nullptr;
  };
  const std::string big(kIncludeFileLimitBytes + 1, ' ');
  const Case cases[] = {
      {"one file, JSON5 with comments",
       R"({"channels":{"$include":"./channels.json5"},"gateway":{"port":1}})",
       {{"channels.json5", "{\n  // mine\n  telegram: { botToken: 'a', },\n}"}},
       R"({"channels":{"telegram":{"botToken":"a"}},"gateway":{"port":1}})"},
      {"a list merged in order, and keys beside it over it",
       R"({"channels":{"$include":["a.json5","b.json5"],"telegram":{"dmPolicy":"open",
           "allowFrom":["2"]}}})",
       {{"a.json5", R"({telegram:{dmPolicy:"pairing",allowFrom:["1"],botToken:"a"}})"},
        {"b.json5", R"({discord:{token:"d"}})"}},
       R"({"channels":{"telegram":{"dmPolicy":"open","allowFrom":["1","2"],"botToken":"a"},
           "discord":{"token":"d"}}})"},
      {"an include in an included file, from that file's folder",
       R"({"channels":{"$include":"sub/channels.json5"}})",
       {{"sub/channels.json5", R"({telegram:{"$include":"./tg.json5"}})"},
        {"sub/tg.json5", R"({botToken:"a"})"}},
       R"({"channels":{"telegram":{"botToken":"a"}}})"},
      {"above the folder of openclaw.json",
       R"({"channels":{"$include":"../channels.json5"}})",
       {},
       nullptr,
       "路径超出配置目录"},
      {"a link that leads out of it",
       R"({"channels":{"$include":"./out.json5"}})",
       {{"out.json5", "->../elsewhere.json5"}},
       nullptr,
       "经链接指向配置目录之外"},
      {"a file that includes itself",
       R"({"channels":{"$include":"./loop.json5"}})",
       {{"loop.json5", R"({"$include":"./loop.json5"})"}},
       nullptr,
       "循环包含"},
      {"a missing file",
       R"({"channels":{"$include":"./gone.json5"}})",
       {},
       nullptr,
       "No such file"},
      {"a file too large",
       R"({"channels":{"$include":"./big.json5"}})",
       {{"big.json5", big.c_str()}},
       nullptr,
       "文件超过"},
      {"a file that is no JSON5",
       R"({"channels":{"$include":"./bad.json5"}})",
       {{"bad.json5", "{telegram:"}},
       nullptr,
       "bad.json5"},
      {"a number beside keys",
       R"({"channels":{"$include":"./n.json5","x":{}}})",
       {{"n.json5", "7"}},
       nullptr,
       "必须是对象"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome temp;
    temp.write(temp.home / "elsewhere.json5", "{}");
    fs::create_directories(temp.state);
    for (const auto& [name, text] : c.files) {
      std::string_view body = text;
      if (body.starts_with("->"))
        fs::create_symlink(std::string(body.substr(2)), temp.state / name);
      else
        temp.write(temp.state / name, text);
    }
    auto resolved = resolve_config_includes(Json::parse(c.config), temp.config_path());
    if (c.resolved) {
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(*resolved, Json::parse(c.resolved));
    } else {
      ASSERT_FALSE(resolved);
      EXPECT_NE(resolved.error().find(c.refused), std::string::npos) << resolved.error();
    }
  }
}

TEST(ConfigIncludes, a_second_name_or_a_deep_chain_is_refused_and_include_roots_widen_the_bounds) {
  test::TempHome temp;
  fs::create_directories(temp.state);
  temp.write(temp.state / "shared.json5", "{}");
  fs::create_hard_link(temp.state / "shared.json5", temp.home / "other-name.json5");
  auto config = Json::parse(R"({"channels":{"$include":"./shared.json5"}})");
  auto linked = resolve_config_includes(config, temp.config_path());
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("硬链接"), std::string::npos) << linked.error();

  for (int n = 0; n <= kIncludeDepthLimit; ++n)
    temp.write(temp.state / fmt::format("d{}.json5", n),
               fmt::format(R"({{"$include":"./d{}.json5"}})", n + 1));
  temp.write(temp.state / fmt::format("d{}.json5", kIncludeDepthLimit + 1), "{}");
  auto deep = resolve_config_includes(Json::parse(R"({"channels":{"$include":"./d0.json5"}})"),
                                      temp.config_path());
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().find("嵌套超过 10 层"), std::string::npos) << deep.error();

  temp.write(temp.home / "team" / "channels.json5", R"({telegram:{botToken:"a"}})");
  auto outside = Json::parse(R"({"channels":{"$include":"~/team/channels.json5"}})");
  outside["channels"]["$include"] = (temp.home / "team" / "channels.json5").string();
  EXPECT_FALSE(resolve_config_includes(outside, temp.config_path()));
  temp.env.set("OPENCLAW_INCLUDE_ROOTS", "/nonexistent:~/team");
  EXPECT_EQ(resolve_config_includes(outside, temp.config_path()),
            Json::parse(R"({"channels":{"telegram":{"botToken":"a"}}})"));
}

class IncludedSave : public ::testing::Test {
 protected:
  void SetUp() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }
  void TearDown() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
    platform::set_atomic_write_probe_for_tests({});
  }
  // The temporary files writes left anywhere under `folder`.
  static std::vector<std::string> temporary_files(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().filename().string().contains(".tmp-")) found.push_back(entry.path());
    return found;
  }
  test::TempHome temp;
};

// Something else of the user's swaps an include's folder for a link to
// another folder while a save writes: the save fails and nothing lands there.
// A save of two includes swaps the second's folder while it writes the first.
TEST_F(IncludedSave, an_include_folder_swapped_for_a_link_during_the_save_is_not_written_through) {
  const std::string root_text =
      R"({channels:{$include:"./a/ch.json5"},models:{$include:"./b/models.json5"}})";
  temp.write(temp.config_path(), root_text);
  auto channels = temp.write(temp.state / "a" / "ch.json5", R"({telegram:{botToken:"old"}})");
  temp.write(temp.state / "b" / "models.json5", R"({mode:"merge"})");
  auto outside = temp.home / "outside";
  fs::create_directories(outside);
  auto loaded = load_openclaw_config();
  ASSERT_TRUE(loaded) << loaded.error();
  (*loaded)["channels"]["telegram"]["botToken"] = "new-token";
  (*loaded)["models"]["mode"] = "replace";
  platform::set_atomic_write_probe_for_tests(
      [&](platform::AtomicWriteStage stage, const fs::path& target) {
        if (stage != platform::AtomicWriteStage::kHalfWritten || target.filename() != "ch.json5" ||
            fs::exists(temp.state / "b.real"))
          return;
        fs::rename(temp.state / "b", temp.state / "b.real");
        fs::create_directory_symlink(outside, temp.state / "b");
      });
  auto saved = save_config(*loaded);
  EXPECT_EQ(saved, fail("写入 $include 文件失败 ({}): Not a directory (os error 20)",
                        (temp.state / "b" / "models.json5").string()));
  EXPECT_TRUE(fs::is_empty(outside));
  // Whole or not at all: the first include was not put in place either.
  EXPECT_EQ(test::read_text(channels), R"({telegram:{botToken:"old"}})");
  EXPECT_EQ(test::read_text(temp.state / "b.real" / "models.json5"), R"({mode:"merge"})");
  EXPECT_EQ(test::read_text(temp.config_path()), root_text);
  EXPECT_EQ(temporary_files(temp.state), std::vector<std::string>{});
}

// openclaw.json cannot be put in place (immutable, or something in its way)
// after the included file was: the included file gets its old bytes back.
TEST_F(IncludedSave, a_save_whose_config_file_cannot_be_replaced_leaves_its_includes_as_they_were) {
  temp.write(temp.config_path(), R"({channels:{$include:"./ch.json5"},gateway:{port:18790}})");
  const std::string channels_text = R"({telegram:{botToken:"old"}})";
  auto channels = temp.write(temp.state / "ch.json5", channels_text);
  auto loaded = load_openclaw_config();
  ASSERT_TRUE(loaded) << loaded.error();
  (*loaded)["channels"]["telegram"]["botToken"] = "new-token";
  (*loaded)["gateway"]["port"] = 18791;
  platform::set_atomic_write_probe_for_tests([&](platform::AtomicWriteStage stage,
                                                 const fs::path& target) {
    if (stage != platform::AtomicWriteStage::kBeforeRename || target.filename() != "openclaw.json")
      return;
    fs::remove(temp.config_path());
    fs::create_directory(temp.config_path());
  });
  EXPECT_EQ(save_config(*loaded), fail("写入配置文件失败: Is a directory (os error 21)"));
  EXPECT_EQ(test::read_text(channels), channels_text);
  EXPECT_EQ(temporary_files(temp.state), std::vector<std::string>{});
}

// A change outside the included section keeps its `$include`, a change in it
// goes into its file (openclaw.json then stays byte for byte), and an
// unchanged save writes neither.
TEST_F(IncludedSave, a_save_writes_each_change_where_openclaw_config_set_would) {
  const std::string root_text = R"({
  // the user's own
  channels: { $include: "./channels.json5" },
  gateway: { port: 18790 },
})";
  const std::string channels_text = "{\n  // telegram\n  telegram: { botToken: 'a' },\n}\n";
  temp.write(temp.config_path(), root_text);
  auto channels = temp.write(temp.state / "channels.json5", channels_text);

  auto loaded = load_openclaw_config();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ((*loaded)["channels"], Json::parse(R"({"telegram":{"botToken":"a"}})"));
  ASSERT_EQ(save_config(*loaded), "配置已保存");
  EXPECT_EQ(test::read_text(temp.config_path()), root_text);
  EXPECT_EQ(test::read_text(channels), channels_text);

  auto next = *loaded;
  next["channels"]["telegram"]["dmPolicy"] = "open";
  ASSERT_EQ(save_config(next), "配置已保存");
  EXPECT_EQ(test::read_text(temp.config_path()), root_text);
  EXPECT_EQ(test::read_json(channels),
            Json::parse(R"({"telegram":{"botToken":"a","dmPolicy":"open"}})"));

  next["gateway"]["port"] = 18791;
  ASSERT_EQ(save_config(next), "配置已保存");
  EXPECT_EQ(test::read_json(temp.config_path()),
            Json::parse(R"({"channels":{"$include":"./channels.json5"},
                            "gateway":{"port":18791}})"));
  EXPECT_EQ(load_openclaw_config(), next);
}

TEST_F(IncludedSave, a_change_to_an_include_config_set_cannot_write_is_refused_and_writes_nothing) {
  struct Case {
    const char* name;
    const char* config;
    const char* named;  // in the refusal
  };
  const Case cases[] = {
      {"keys beside the include", R"({channels:{$include:"./channels.json5",discord:{token:"d"}}})",
       R"("./channels.json5")"},
      {"a list of files", R"({channels:{$include:["./channels.json5"]}})",
       R"(["./channels.json5"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write(temp.config_path(), c.config);
    auto channels = temp.write(temp.state / "channels.json5", R"({telegram:{botToken:"a"}})");
    auto loaded = load_openclaw_config();
    ASSERT_TRUE(loaded) << loaded.error();
    (*loaded)["channels"]["telegram"]["botToken"] = "b";
    EXPECT_EQ(
        save_config(*loaded),
        fail("保存会把 $include 文件 {} 所含的 channels 展开写入 openclaw.json：请直接修改该文件，"
             "或先移除该 $include",
             c.named));
    EXPECT_EQ(test::read_text(temp.config_path()), c.config);
    EXPECT_EQ(test::read_text(channels), R"({telegram:{botToken:"a"}})");
  }
}

// One edit of a loaded document, and where it must land.
struct IncludedChange {
  const char* name;
  const char* pointer;
  std::optional<Json> value;  // none: the key is removed
  // The one file the save rewrites, and what it then holds; none: refused
  // with `refused`, every file left as it was.
  const char* written = nullptr;
  const char* holds = nullptr;
  const char* refused = nullptr;
};

// Lays out `files` (name, text) beside openclaw.json, saves each change on
// a fresh copy of them, and checks that only the named file changed.
void expect_changes_land(test::TempHome& temp,
                         const std::vector<std::pair<const char*, std::string>>& files,
                         const std::vector<IncludedChange>& changes) {
  auto lay_out = [&] {
    for (const auto& [name, text] : files) temp.write(temp.state / name, text);
  };
  lay_out();
  auto unchanged = load_openclaw_config();
  ASSERT_TRUE(unchanged) << unchanged.error();
  ASSERT_EQ(save_config(*unchanged), "配置已保存");
  for (const auto& [name, text] : files)
    EXPECT_EQ(test::read_text(temp.state / name), text) << name;

  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    lay_out();
    auto loaded = load_openclaw_config();
    ASSERT_TRUE(loaded) << loaded.error();
    Json::json_pointer at(c.pointer);
    if (c.value)
      (*loaded)[at] = *c.value;
    else
      (*loaded)[at.parent_pointer()].erase(at.back());
    auto saved = save_config(*loaded);
    if (c.refused) {
      EXPECT_EQ(saved, fail("{}", c.refused));
    } else {
      EXPECT_EQ(saved, "配置已保存");
      EXPECT_EQ(test::read_json(temp.state / c.written), Json::parse(c.holds));
      EXPECT_EQ(load_openclaw_config(), *loaded);
    }
    for (const auto& [name, text] : files) {
      if (!c.written || name != std::string_view(c.written)) {
        EXPECT_EQ(test::read_text(temp.state / name), text) << name;
      }
    }
  }
}

// channels.json5 names tg.json5 in its turn: a change goes into the deepest
// file that alone holds it, as 2026.9's `openclaw config set` writes it, and
// a change that would flatten a file into the one that names it is refused,
// naming the file that holds the key.
TEST_F(IncludedSave, a_change_goes_into_the_deepest_file_that_owns_it_or_is_refused) {
  const char* flattened =
      R"(保存会把 $include 文件 "./channels.json5" 所含的 channels 展开写入 openclaw.json：)"
      "请直接修改该文件，或先移除该 $include";
  expect_changes_land(
      temp,
      {{"openclaw.json", R"({
  // the user's own
  channels: { $include: "./channels.json5" },
  agents: { defaults: { $include: "./defaults.json5" } },
  gateway: { port: 18790 },
})"},
       {"channels.json5", R"({
  // chat
  telegram: { $include: "./tg.json5" },
  discord: { token: "d", futureKey: 1 },
})"},
       {"tg.json5", "{ botToken: 'a', /* mine */ dmPolicy: 'pairing' }\n"},
       {"defaults.json5", "{ workspace: '~/w', // mine\n}\n"}},
      {
          {"the nested file's own key", "/channels/telegram/botToken", "b", "tg.json5",
           R"({"botToken":"b","dmPolicy":"pairing"})"},
          {"a key new to the nested file", "/channels/telegram/allowFrom", Json::array({"1"}),
           "tg.json5", R"({"botToken":"a","dmPolicy":"pairing","allowFrom":["1"]})"},
          {"an include below the top level", "/agents/defaults/workspace", "~/v", "defaults.json5",
           R"({"workspace":"~/v"})"},
          {"outside every include", "/gateway/port", 18791, "openclaw.json",
           R"({"channels":{"$include":"./channels.json5"},
               "agents":{"defaults":{"$include":"./defaults.json5"}},"gateway":{"port":18791}})"},
          {"a key of the file that names another", "/channels/discord/token", "e", nullptr, nullptr,
           flattened},
          {"a channel new to that file", "/channels/slack", Json{{"mode", "socket"}}, nullptr,
           nullptr, flattened},
          {"the nested section removed", "/channels/telegram", std::nullopt, nullptr, nullptr,
           flattened},
      });
}

// Keys written beside an `$include` in openclaw.json are openclaw.json's:
// their change is written there, over what the included file holds, as the
// release writes it; one that needs the included file changed is refused.
TEST_F(IncludedSave, a_key_beside_an_include_is_changed_where_it_is_written) {
  expect_changes_land(
      temp,
      {{"openclaw.json", R"({
  // the user's own
  channels: { $include: "./channels.json5", discord: { token: "d" } },
})"},
       {"channels.json5",
        "{ telegram: { botToken: 'a' }, // mine\n"
        "  discord: { guilds: { '1': { requireMention: false } } } }\n"}},
      {
          {"the key beside it", "/channels/discord/token", "e", "openclaw.json",
           R"({"channels":{"$include":"./channels.json5","discord":{"token":"e"}}})"},
          {"a key new beside it", "/channels/discord/enabled", false, "openclaw.json",
           R"({"channels":{"$include":"./channels.json5",
                           "discord":{"token":"d","enabled":false}}})"},
          {"a key the file gives, changed beside it", "/channels/discord/guilds/1/requireMention",
           true, "openclaw.json",
           R"({"channels":{"$include":"./channels.json5","discord":{"token":"d",
               "guilds":{"1":{"requireMention":true}}}}})"},
          {"a key the file gives, removed", "/channels/discord/guilds", std::nullopt, nullptr,
           nullptr,
           R"(保存会把 $include 文件 "./channels.json5" 所含的 channels 展开写入 openclaw.json：)"
           "请直接修改该文件，或先移除该 $include"},
      });
}

// Lists of files that name lists of files multiply: one read stops at its
// bound on loads and on bytes, whatever each file's own size.
TEST(ConfigIncludes, one_read_is_bounded_in_loads_and_bytes) {
  test::TempHome temp;
  fs::create_directories(temp.state);
  for (int n = 0; n < 9; ++n)
    temp.write(
        temp.state / fmt::format("f{}.json5", n),
        fmt::format(R"({{"$include":["f{0}.json5","f{0}.json5","f{0}.json5","f{0}.json5"]}})",
                    n + 1));
  temp.write(temp.state / "f9.json5", "{}");
  auto many = resolve_config_includes(Json::parse(R"({"channels":{"$include":"./f0.json5"}})"),
                                      temp.config_path());
  ASSERT_FALSE(many);
  EXPECT_NE(many.error().find(fmt::format("超过 {} 次", kIncludeLoadLimit)), std::string::npos)
      << many.error();

  temp.write(temp.state / "big.json5", "{}" + std::string(kIncludeFileLimitBytes - 2, ' '));
  Json list = Json::array();
  for (std::size_t n = 0; n <= kIncludeReadLimitBytes / kIncludeFileLimitBytes; ++n)
    list.push_back("./big.json5");
  auto large = resolve_config_includes({{"channels", {{"$include", list}}}}, temp.config_path());
  ASSERT_FALSE(large);
  EXPECT_NE(large.error().find(fmt::format("超过 {} 字节", kIncludeReadLimitBytes)),
            std::string::npos)
      << large.error();
}

// What OpenClaw reads is read, whatever its shape: lists of three files, six
// deep (1,092 loads). A document that a file loaded again and again fills
// with millions of values is refused, though its bytes are few.
TEST(ConfigIncludes, a_tree_openclaw_reads_is_read_and_the_values_of_one_read_are_bounded) {
  test::TempHome temp;
  fs::create_directories(temp.state);
  for (int n = 0; n < 5; ++n)
    temp.write(temp.state / fmt::format("t{}.json5", n),
               fmt::format(R"({{"$include":["t{0}.json5","t{0}.json5","t{0}.json5"]}})", n + 1));
  temp.write(temp.state / "t5.json5", R"({"telegram":{"botToken":"a"}})");
  EXPECT_EQ(
      resolve_config_includes(
          Json::parse(R"({"channels":{"$include":["./t0.json5","./t0.json5","./t0.json5"]}})"),
          temp.config_path()),
      Json::parse(R"({"channels":{"telegram":{"botToken":"a"}}})"));

  std::string zeros = "[0";
  for (std::size_t n = 1; n < kIncludeValueLimit / 6; ++n) zeros += ",0";
  temp.write(temp.state / "zeros.json5", zeros + "]");
  Json list = Json::array();
  for (int n = 0; n < 7; ++n) list.push_back("./zeros.json5");
  auto many = resolve_config_includes(
      {{"channels", {{"telegram", {{"allowFrom", {{"$include", list}}}}}}}}, temp.config_path());
  ASSERT_FALSE(many);
  EXPECT_NE(many.error().find(fmt::format("超过 {} 个值", kIncludeValueLimit)), std::string::npos)
      << many.error();
}

}  // namespace
}  // namespace qm::commands::config
