// The multimodal defaults and the built-in media script routes, judged by the
// real OpenClaw of setup-openclaw.sh: whichever places the release keeps them
// in, the file the manager leaves must be one it accepts.
#include <gtest/gtest.h>

#include "base/json.h"
#include "support/real_openclaw.h"
#include "support/temp_home.h"

namespace qm {
namespace {

class RealMediaConfig : public test::RealGatewayFixture {};

// Every command-line entry in the file, with the capabilities it serves.
std::vector<std::pair<std::string, std::string>> script_routes(const Json& file) {
  std::vector<std::pair<std::string, std::string>> routes;
  const Json* media = file.contains("tools") ? &file["tools"]["media"] : nullptr;
  if (!media || !media->is_object()) return routes;
  for (const char* capability : {"image", "audio", "video"})
    if (media->contains(capability) && (*media)[capability].contains("models"))
      for (const auto& entry : (*media)[capability]["models"])
        if (entry.value("type", "") == "cli") routes.emplace_back(capability, entry["command"]);
  if (media->contains("models"))
    for (const auto& entry : (*media)["models"])
      if (entry.value("type", "") == "cli")
        routes.emplace_back(entry["capabilities"].dump(), entry["command"]);
  return routes;
}

TEST_F(RealMediaConfig, media_defaults_and_script_routes_leave_a_file_the_release_accepts) {
  auto defaults =
      test::run_test_host({test::host_request(1, "save_media_defaults",
                                              {{"imageModel", "openai/gpt-4o"},
                                               {"imageGenerationModel", "openai/gpt-image-1"},
                                               {"videoGenerationModel", "google/veo-3"},
                                               {"audioModel", "openai/whisper-1"},
                                               {"ttsProvider", "openai"},
                                               {"ttsModel", "gpt-4o-mini-tts"}})});
  ASSERT_EQ(defaults[1].value("value", Json()), "多模态默认路由已保存") << defaults[1];
  ASSERT_EQ(test::openclaw_config_verdict(), "valid") << test::read_text(temp_->config_path());

  // The page adds script routes to each section, as an older manager wrote them.
  auto loaded = test::run_test_host({test::host_request(2, "get_config")});
  ASSERT_TRUE(loaded[2].contains("value")) << loaded[2];
  Json config = loaded[2]["value"];
  auto route = [](const std::string& command) {
    return Json{{"type", "cli"}, {"command", command}};
  };
  config["tools"]["media"]["image"]["models"] = Json::array(
      {route(R"(C:\Users\u\.openclaw\model-script\zhipu\zhipu-image-understanding.cmd)")});
  config["tools"]["media"]["video"]["models"] = Json::array({route("qwen-video-understanding")});
  config["tools"]["media"]["audio"]["models"].push_back(route("doubao-audio-transcription.cmd"));
  // It writes speech and generation models in the older places, as it does
  // for a document that has neither form.
  config["messages"]["tts"]["summaryModel"] = "openai/gpt-4o-mini";
  config["agents"]["defaults"]["videoGenerationModel"] = {{"primary", "google/veo-3"}};
  auto saved = test::run_test_host({test::host_request(3, "save_config", {{"config", config}})});
  ASSERT_TRUE(saved[3].contains("value")) << saved[3];

  auto file = test::read_json(temp_->config_path());
  auto scripts = temp_->state / "model-script";
  auto routes = script_routes(file);
  ASSERT_EQ(routes.size(), 3u) << file.dump(2);
  for (const auto& [capability, command] : routes) {
    EXPECT_TRUE(command.starts_with(scripts.string()) && command.ends_with(".sh")) << command;
    EXPECT_TRUE(std::filesystem::exists(command)) << command;
  }
  const Json* speech = file.contains("tts") ? &file["tts"] : &file["messages"]["tts"];
  EXPECT_EQ(speech->value("summaryModel", ""), "openai/gpt-4o-mini") << file.dump(2);
  EXPECT_EQ(speech->value("provider", ""), "openai") << file.dump(2);
  EXPECT_EQ(test::openclaw_config_verdict(), "valid") << file.dump(2);
}

}  // namespace
}  // namespace qm
