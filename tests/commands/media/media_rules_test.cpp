// The multimodal defaults as edits of openclaw.json, in both releases' forms.
#include <gtest/gtest.h>

#include "commands/media/media_rules.h"

namespace qm::commands::media {
namespace {

// The flags' default values describe the older form, with route lists inside each section, TTS
// under messages and the generation models directly in the defaults.
constexpr MediaForms kSectionForms{};
// All three flags are switched off together here; a release that mixes the forms is not covered by
// this table.
constexpr MediaForms kSharedForms{.section_route_lists = false,
                                  .tts_under_messages = false,
                                  .generation_models_in_defaults = false};

// The edit is made on a copy of the input and compared with the entire expected document, so a
// forgotten leftover fails as surely as a missing value.
struct Case {
  const char* name;
  Json in;
  MediaDefaultsArgs defaults;
  MediaForms forms;
  Json expected;
};

TEST(MediaRules, the_defaults_are_written_whole_in_the_form_of_the_release) {
  // Each older place is filled, next to neighbours that no default owns: the text model, maxBytes
  // and the voice. Those neighbours must come through every case below.
  const Json full_legacy = Json::parse(R"({
    "agents": {"defaults": {"model": {"primary": "a/b"}, "imageModel": {"primary": "x/y"},
      "imageGenerationModel": {"primary": "x/i", "fallbacks": ["x/j"]},
      "videoGenerationModel": {"primary": "x/v"}}},
    "tools": {"media": {"audio": {"enabled": true, "maxBytes": 100,
      "models": [{"provider": "old", "model": "asr"}]}}},
    "messages": {"tts": {"provider": "openai", "providers": {"openai": {"model": "m", "voice": "v"}}}}
  })");
  // Older and newer places are filled at once and partly disagree. The voice of provider "old" is
  // "v" under messages and "w" in the top-level tts, and the newer "w" wins. "auto" exists only in
  // the older place, so it is carried over. The shared list has an audio-only route, one for image
  // and audio, and one without capabilities.
  const Json mixed = Json::parse(R"({
    "agents": {"defaults": {"imageGenerationModel": {"primary": "old/i"},
      "videoGenerationModel": {"primary": "old/v"}, "mediaModels": {"music": {"primary": "m/x"}}}},
    "tools": {"media": {
      "audio": {"models": [{"provider": "old", "model": "a"}], "enabled": false,
        "preferredModel": "old/a", "maxBytes": 5},
      "models": [
        {"type": "cli", "command": "/x/zhipu-audio-transcription.sh", "capabilities": ["audio"]},
        {"provider": "p", "model": "m", "capabilities": ["image", "audio"]},
        {"provider": "q", "model": "n"}]}},
    "messages": {"groupChat": {"historyLimit": 3},
      "tts": {"provider": "old", "auto": "always", "providers": {"old": {"voice": "v"}}}},
    "tts": {"enabled": true, "providers": {"old": {"voice": "w"}}}
  })");
  // Values are trimmed and the audio model is split at its first slash, so " ollama / qwen/asr:1 "
  // gives provider "ollama" and model "qwen/asr:1". Clearing the audio model also removes
  // "enabled" but leaves maxBytes. In the shared list the audio-only route goes, "p/m" keeps just
  // its image capability, "q/n" is untouched, and the new audio route is added at the end. An
  // empty document without values stays empty, so clearing must not create containers on its way.
  const Case cases[] = {
      {"no value clears every place and keeps the rest",
       full_legacy,
       {},
       kSectionForms,
       Json::parse(R"({
         "agents": {"defaults": {"model": {"primary": "a/b"}}},
         "tools": {"media": {"audio": {"maxBytes": 100}}},
         "messages": {"tts": {"providers": {"openai": {"model": "m", "voice": "v"}}}}})")},
      {"every value set, trimmed; the audio model keeps its further slashes, a default its "
       "fallbacks",
       full_legacy,
       {.image_model = " x/z ",
        .image_generation_model = "plain",
        .video_generation_model = "v/1",
        .audio_model = " ollama / qwen/asr:1 ",
        .tts_provider = " edge ",
        .tts_model = " zh-CN "},
       kSectionForms,
       Json::parse(R"({
         "agents": {"defaults": {"model": {"primary": "a/b"}, "imageModel": {"primary": "x/z"},
           "imageGenerationModel": {"primary": "plain", "fallbacks": ["x/j"]},
           "videoGenerationModel": {"primary": "v/1"}}},
         "tools": {"media": {"audio": {"enabled": true, "maxBytes": 100,
           "models": [{"provider": "ollama", "model": "qwen/asr:1"}]}}},
         "messages": {"tts": {"provider": "edge", "providers": {
           "openai": {"model": "m", "voice": "v"}, "edge": {"model": "zh-CN"}}}}})")},
      {"a provider without a model takes the model out of its settings",
       full_legacy,
       {.tts_provider = "openai"},
       kSectionForms,
       Json::parse(R"({
         "agents": {"defaults": {"model": {"primary": "a/b"}}},
         "tools": {"media": {"audio": {"maxBytes": 100}}},
         "messages": {"tts": {"provider": "openai", "providers": {"openai": {"voice": "v"}}}}})")},
      {"an empty document stays empty", Json::object(), {}, kSectionForms, Json::object()},
      {"the newer places take the values and the older ones go",
       mixed,
       {.image_generation_model = "a/i",
        .video_generation_model = "a/v",
        .audio_model = "ollama/whisper",
        .tts_provider = "openai",
        .tts_model = "tts-1"},
       kSharedForms,
       Json::parse(R"({
         "agents": {"defaults": {"mediaModels": {"music": {"primary": "m/x"},
           "image": {"primary": "a/i"}, "video": {"primary": "a/v"}}}},
         "tools": {"media": {"audio": {"enabled": true, "maxBytes": 5,
             "preferredModel": "ollama/whisper"},
           "models": [
             {"provider": "p", "model": "m", "capabilities": ["image"]},
             {"provider": "q", "model": "n"},
             {"provider": "ollama", "model": "whisper", "capabilities": ["audio"]}]}},
         "messages": {"groupChat": {"historyLimit": 3}},
         "tts": {"enabled": true, "auto": "always", "provider": "openai",
           "providers": {"old": {"voice": "w"}, "openai": {"model": "tts-1"}}}})")},
      {"no value clears the newer places", mixed, {}, kSharedForms, Json::parse(R"({
         "agents": {"defaults": {"mediaModels": {"music": {"primary": "m/x"}}}},
         "tools": {"media": {"audio": {"maxBytes": 5},
           "models": [
             {"provider": "p", "model": "m", "capabilities": ["image"]},
             {"provider": "q", "model": "n"}]}},
         "messages": {"groupChat": {"historyLimit": 3}},
         "tts": {"enabled": true, "auto": "always", "providers": {"old": {"voice": "w"}}}})")},
      {"an audio model on a document without tools makes the shared list",
       Json::object(),
       {.audio_model = "a/b"},
       kSharedForms,
       Json::parse(R"({"tools": {"media": {"audio": {"enabled": true,
         "preferredModel": "a/b"},
         "models": [{"provider": "a", "model": "b", "capabilities": ["audio"]}]}}})")},
  };
  for (const auto& c : cases) {
    // put_media_defaults edits its argument in place, so the constant input is copied first.
    Json document = c.in;
    auto put = put_media_defaults(document, c.defaults, c.forms);
    ASSERT_TRUE(put) << c.name << ": " << put.error();
    EXPECT_EQ(document, c.expected) << c.name << "\n" << document.dump(2);
  }
}

// The refusal names the dotted path of the value that has the wrong type, even when it sits
// several levels down.
TEST(MediaRules, a_container_of_another_type_is_refused_by_its_key) {
  struct Refusal {
    Json in;
    MediaDefaultsArgs defaults;
    MediaForms forms;
    const char* text;
  };
  // In the nested braces a list of key and value pairs becomes an object, so the first input is
  // {"tools": {"media": "off"}}. The messages.tts case uses the shared form on purpose: the older
  // place is still read there, because its contents have to move, and a string cannot be moved.
  const Refusal cases[] = {
      {{{"tools", {{"media", "off"}}}},
       {.audio_model = "a/b"},
       kSectionForms,
       "tools.media 配置格式无效"},
      {{{"tools", {{"media", {{"models", {{"a", 1}}}}}}}},
       {.audio_model = "a/b"},
       kSharedForms,
       "tools.media.models 配置格式无效"},
      {{{"messages", {{"tts", {{"providers", {{"openai", "key"}}}}}}}},
       {.tts_provider = "openai", .tts_model = "m"},
       kSectionForms,
       "messages.tts.providers.openai 配置格式无效"},
      {{{"messages", {{"tts", "on"}}}},
       {.tts_provider = "openai"},
       kSharedForms,
       "messages.tts 配置格式无效"},
      {{{"agents", {{"defaults", {{"mediaModels", "none"}}}}}},
       {.image_generation_model = "a/b"},
       kSharedForms,
       "agents.defaults.mediaModels 配置格式无效"},
  };
  for (const auto& c : cases) {
    Json document = c.in;
    // Only the answer is compared; what a refused call leaves in the document is not settled here.
    EXPECT_EQ(put_media_defaults(document, c.defaults, c.forms), fail(c.text)) << c.in.dump();
  }
}

// These rules look at the arguments alone, without a document or a release form, so they can be
// checked before anything is read or written.
TEST(MediaRules, a_tts_model_needs_a_provider_and_an_audio_model_a_provider_and_a_model) {
  struct Check {
    MediaDefaultsArgs defaults;
    Status expected;
  };
  // Blank text counts as no value. A provider of two spaces therefore does not satisfy a TTS
  // model, and a blank TTS model or audio model is accepted as unset. Around the slash both sides
  // must hold something after trimming, so "a/ " and " /b" are refused. The last case shows that
  // the provider/model form is demanded of the audio model only, since the image model "whisper"
  // passes.
  const Check cases[] = {
      {{.tts_model = "m"}, fail("配置 TTS 模型前，请先选择 TTS Provider")},
      {{.tts_provider = "  ", .tts_model = "m"}, fail("配置 TTS 模型前，请先选择 TTS Provider")},
      {{.tts_provider = "p", .tts_model = "m"}, ok()},
      {{.tts_provider = "p", .tts_model = "  "}, ok()},
      {{.audio_model = "whisper"}, fail("音频理解模型必须为 provider/model 格式")},
      {{.audio_model = "a/ "}, fail("音频理解模型必须为 provider/model 格式")},
      {{.audio_model = " /b"}, fail("音频理解模型必须为 provider/model 格式")},
      {{.image_model = "whisper", .audio_model = "  "}, ok()},
  };
  // The failure text prints the two fields that decide the refusals, with "-" for one that is not
  // set.
  for (const auto& c : cases)
    EXPECT_EQ(check_media_defaults(c.defaults), c.expected)
        << c.defaults.tts_model.value_or("-") << " " << c.defaults.audio_model.value_or("-");
}

}  // namespace
}  // namespace qm::commands::media
