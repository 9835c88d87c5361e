#pragma once
// The fake `openclaw` as one release: what it prints for --version and the
// configuration schema it answers to `config schema`.

#include <filesystem>
#include <string>

#include "base/json.h"
#include "support/temp_home.h"

namespace qm::test {

inline void use_release(TempHome& temp, const std::string& version, const Json& schema) {
  temp.install_managed_fake();
  temp.use_scenario({{"rules",
                      {{{"args", {"--version"}}, {"stdout", "OpenClaw " + version + " (test)\n"}},
                       {{"args", {"config", "schema"}}, {"stdout", schema.dump(2)}}}}});
}

// A schema of objects whose leaves take anything: {"a": {"b": {}}} for a.b.
inline Json object_schema(const Json& keys) {
  Json properties = Json::object();
  for (const auto& [key, below] : keys.items())
    properties[key] = below.empty() ? Json::object() : object_schema(below);
  return {{"type", "object"}, {"properties", properties}};
}

// A plug-in of the release's own (or, with `folder` elsewhere, one installed
// beside it) whose manifest retires a model, as OpenAI's does; `manifest`
// for another.
inline void lay_out_plugin(const TempHome& temp, const std::filesystem::path& folder,
                           const char* manifest = R"({"id":"openai","providers":["openai"],
      "modelCatalog":{"suppressions":[
        {"provider":"openai","model":"gpt-5.3-codex-spark","reason":"retired"},
        {"provider":"openai","model":"gpt-4o","when":{"baseUrlHosts":["api.openai.com"]}}]}})") {
  temp.write(folder / "openclaw.plugin.json", manifest);
}

}  // namespace qm::test
