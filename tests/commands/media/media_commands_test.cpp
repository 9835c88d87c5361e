// save_media_defaults as one configuration change, and the full save's media
// routes on a release that keeps them in one shared list.
#include <gtest/gtest.h>

#include "commands/media/media_commands.h"
#include "commands/media/media_scripts.h"
#include "commands/providers/ai_config_commands.h"
#include "support/fake_release.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::media {
namespace {

// The hooks are installed before each test because a save is expected to write the media scripts
// and repoint old launcher paths, and both effects are checked below.
class MediaDefaults : public ::testing::Test {
 protected:
  void SetUp() override { install_media_script_hooks(); }

  // Members are destroyed in reverse order, so the recorder goes before the temporary home does.
  test::TempHome temp;
  test::RecordedRefreshes refresh;
};

// Written before the save and compared after it, to show that saving the defaults leaves the
// manager's settings as they were.
const Json kSettings = {{"multimodalBuiltinProviders", {{"zhipu", {{"apiKey", "k"}}}}}};

TEST_F(MediaDefaults, the_defaults_are_saved_with_the_full_save_and_the_gateway_refreshed) {
  temp.write(temp.settings_path(), kSettings.dump());
  // The port has nothing to do with media and must survive. The image route names a Windows
  // launcher and has no arguments, so the save has both a path and an argument list to fill in.
  temp.write(temp.config_path(), Json::parse(R"({
    "gateway": {"port": 18790},
    "tools": {"media": {"image": {"models": [
      {"type": "cli", "command": "C:\\Users\\u\\.openclaw\\model-script\\zhipu\\zhipu-image-understanding.cmd"}]}}}
  })")
                                     .dump());
  auto answer = save_media_defaults({.image_model = "zai/glm-4v", .audio_model = "ollama/whisper"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "多模态默认路由已保存");
  // The whole vector is compared, so a second refresh for the same save would fail here.
  EXPECT_EQ(refresh.labels, std::vector<std::string>{"多模态默认路由配置"});

  auto saved = test::read_json(temp.config_path());
  EXPECT_EQ(saved["gateway"]["port"], 18790);
  // A default is stored as an object with a primary, while the audio model is split at its slash:
  // "ollama/whisper" becomes provider "ollama" and model "whisper".
  EXPECT_EQ(saved["agents"]["defaults"]["imageModel"], Json({{"primary", "zai/glm-4v"}}));
  EXPECT_EQ(saved["tools"]["media"]["audio"]["models"],
            Json::parse(R"([{"provider": "ollama", "model": "whisper"}])"));
  // The old launcher's path is pointed at this system's launcher.
  auto script = temp.state / "model-script" / "zhipu" / "zhipu-image-understanding.sh";
  EXPECT_EQ(saved["tools"]["media"]["image"]["models"][0]["command"], script.string());
  // The route had no arguments and receives the placeholders of the image script. A route that
  // brings its own list keeps it, as the newer-release test shows.
  EXPECT_EQ(saved["tools"]["media"]["image"]["models"][0]["args"],
            Json({"{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"}));
  EXPECT_TRUE(std::filesystem::exists(script));
  EXPECT_EQ(test::read_json(temp.settings_path()), kSettings);
  // The save adds no bookkeeping key of its own to the file.
  EXPECT_FALSE(saved.contains("meta"));
}

TEST_F(MediaDefaults, refused_values_change_nothing) {
  // The file holds an image default that a save without an image model would remove, so a check
  // that came too late would show up in the text.
  const std::string file = R"({"agents":{"defaults":{"imageModel":{"primary":"a/b"}}}})";
  temp.write(temp.config_path(), file);
  EXPECT_EQ(save_media_defaults({.tts_model = "m"}),
            fail("配置 TTS 模型前，请先选择 TTS Provider"));
  EXPECT_EQ(save_media_defaults({.audio_model = "whisper"}),
            fail("音频理解模型必须为 provider/model 格式"));
  // Raw text is compared, so even a rewrite with equal content would be noticed.
  EXPECT_EQ(test::read_text(temp.config_path()), file);
  // The refusal comes before the scripts are written, so their folder must not appear.
  EXPECT_FALSE(std::filesystem::exists(temp.state / "model-script"));
  EXPECT_TRUE(refresh.labels.empty());
}

// 2026.9 refuses the sections' own route lists, `messages.tts` and the
// generation-model keys of agents.defaults.
TEST_F(MediaDefaults, a_release_without_the_older_places_gets_the_newer_ones) {
  // The schema lists the keys this release accepts: one shared models list under tools.media,
  // mediaModels under the defaults and a top-level tts. The section lists and messages.tts are
  // absent from it, which is what makes the save choose the newer places.
  test::use_release(temp, "2026.9.106-media", test::object_schema(Json::parse(R"({
        "agents": {"defaults": {"imageModel": {}, "mediaModels": {}}},
        "tools": {"media": {"models": {}, "image": {"enabled": {}}, "audio": {"enabled": {}}}},
        "messages": {"groupChat": {}}, "tts": {}})")));
  // The document is in the older form throughout, so the save has to move it as well as set
  // values. The launcher name is in capitals to show that it is recognised regardless of case.
  temp.write(temp.config_path(), Json::parse(R"({
    "agents": {"defaults": {"imageGenerationModel": {"primary": "old/i"}}},
    "tools": {"media": {"image": {"enabled": true, "models": [
      {"type": "cli", "command": "/old/ZHIPU-IMAGE-UNDERSTANDING.sh", "args": ["{{MediaPath}}"]},
      {"provider": "p", "model": "m"}]}}},
    "messages": {"tts": {"provider": "edge"}}
  })")
                                     .dump());
  auto answer = save_media_defaults({.image_generation_model = "a/i",
                                     .audio_model = "ollama/whisper",
                                     .tts_provider = "openai",
                                     .tts_model = "tts-1"});
  ASSERT_TRUE(answer) << answer.error();

  auto saved = test::read_json(temp.config_path());
  auto script = temp.state / "model-script" / "zhipu" / "zhipu-image-understanding.sh";
  // Both image routes move to the shared list in their old order, marked with the image
  // capability, and the audio route is appended after them. The launcher keeps its single
  // argument. The image section keeps "enabled", "messages" stays behind as an empty object, and
  // the old "edge" provider gives way to "openai". The command is left blank here because it
  // depends on the temporary folder.
  auto expected = Json::parse(R"({
    "agents": {"defaults": {"mediaModels": {"image": {"primary": "a/i"}}}},
    "tools": {"media": {"image": {"enabled": true}, "audio": {"enabled": true,
      "preferredModel": "ollama/whisper"}, "models": [
      {"type": "cli", "command": "", "args": ["{{MediaPath}}"], "capabilities": ["image"]},
      {"provider": "p", "model": "m", "capabilities": ["image"]},
      {"provider": "ollama", "model": "whisper", "capabilities": ["audio"]}]}},
    "messages": {},
    "tts": {"provider": "openai", "providers": {"openai": {"model": "tts-1"}}}
  })");
  expected["tools"]["media"]["models"][0]["command"] = script.string();
  EXPECT_EQ(saved, expected) << saved.dump(2);
}

// The defaults as the overview read them, handed back: fallbacks, further
// routes, a text default and the release's form stay as the user wrote them.
TEST_F(MediaDefaults, the_defaults_saved_as_read_change_nothing) {
  // The file is kept as text and not as Json, because the test compares bytes, including comments
  // and trailing commas.
  struct Case {
    const char* name;
    const char* version;  // "" for a release that cannot be told
    Json schema;
    const char* file;
  };
  // The first case has fallbacks, a default given as a plain string and a second audio route,
  // details that the six fields handed back do not carry. In the second, the only audio route is a
  // command without a provider or model, and it must not be dropped because there is no audio
  // default to show. The third has an empty fallbacks list and a shared route without
  // capabilities, which must not be tidied up.
  const Case cases[] = {
      {"older places", "", Json(), R"json5({
        // media as written by hand
        agents: { defaults: {
          imageModel: { primary: "openai/gpt-4o", fallbacks: ["zai/glm-4v"] },
          imageGenerationModel: "openai/gpt-image-1",
        } },
        tools: { media: { audio: { enabled: true, maxBytes: 20971520, models: [
          { provider: "openai", model: "gpt-4o-mini-transcribe", prompt: "meeting notes" },
          { type: "cli", command: "whisper", args: ["--model", "base", "{{MediaPath}}"] },
        ] } } },
        messages: { tts: { provider: "openai", auto: "inbound",
                           providers: { openai: { model: "gpt-4o-mini-tts", voice: "alloy" } } } },
      })json5"},
      {"no defaults at all", "", Json(), R"({"tools": {"media": {"audio": {"models": [
          {"type": "cli", "command": "whisper"}]}}}, "messages": {"tts": {"auto": "off"}}})"},
      {"newer places", "2026.9.106-media", test::object_schema(Json::parse(R"({
          "agents": {"defaults": {"imageModel": {}, "mediaModels": {}}},
          "tools": {"media": {"models": {}, "audio": {"enabled": {}}}}, "tts": {}})")),
       R"json5({
        agents: { defaults: { mediaModels: { video: { primary: "vendor/clip", fallbacks: [] } } } },
        tools: { media: { audio: { enabled: true }, models: [
          { provider: "openai", model: "whisper-1", capabilities: ["audio"] },
          { provider: "openai", model: "gpt-4o" },
        ] } },
        tts: { provider: "openai", providers: { openai: { model: "tts-1" } } },
      })json5"},
  };
  // Nothing in the loop takes a chosen release back, so the cases for a release that cannot be
  // told have to come before the one that sets a version.
  for (const auto& c : cases) {
    if (*c.version) test::use_release(temp, c.version, c.schema);
    temp.write(temp.config_path(), c.file);
    // Confirms that the case's own text is valid JSON5, so a typing slip in the table is not taken
    // for a failure of the save.
    auto before = parse_json5(c.file);
    ASSERT_TRUE(before) << c.name << ": " << before.error();
    auto shown = providers::load_ai_config_overview();
    ASSERT_TRUE(shown) << c.name << ": " << shown.error();
    // All six fields are passed on, because a field left without a value means that its default is
    // cleared.
    auto answer = save_media_defaults({.image_model = shown->image_model,
                                       .image_generation_model = shown->image_generation_model,
                                       .video_generation_model = shown->video_generation_model,
                                       .audio_model = shown->audio_model,
                                       .tts_provider = shown->tts_provider,
                                       .tts_model = shown->tts_model});
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    // Nothing to write: the file is left as it was, comments and all.
    EXPECT_EQ(test::read_text(temp.config_path()), c.file) << c.name;
  }
}

// Replacing "a/b" by "e/f" touches the primary only. Clearing the default, by contrast, removes
// the whole object with its fallbacks.
TEST_F(MediaDefaults, a_changed_default_keeps_its_fallbacks) {
  temp.write(temp.config_path(), R"({"agents": {"defaults": {
      "imageModel": {"primary": "a/b", "fallbacks": ["c/d"]}}}})");
  ASSERT_TRUE(save_media_defaults({.image_model = "e/f"}));
  EXPECT_EQ(test::read_json(temp.config_path())["agents"]["defaults"]["imageModel"],
            Json::parse(R"({"primary": "e/f", "fallbacks": ["c/d"]})"));
}

}  // namespace
}  // namespace qm::commands::media
