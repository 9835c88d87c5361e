#include "commands/config/release/release_judged.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_pointer.h"
#include "base/json_schema.h"
#include "base/text.h"
#include "commands/config/release/release_schema.h"
#include "commands/config/release/retired_models.h"

namespace qm::commands::config {
namespace {

bool has_path(const Json& document, const SchemaSection& path) {
  const Json* node = &document;
  for (const auto& key : path) {
    if (!node->is_object()) return false;
    auto found = node->find(key);
    if (found == node->end()) return false;
    node = &*found;
  }
  return true;
}

// The keys of an agent that hold model references and nothing else: in the
// defaults, and in an agent's own settings (the list's items on 2026.5, the
// keyed entries on 2026.9), where the agents' section is the release's to
// judge for its other rules but these are judged as the defaults' are.
constexpr std::array<std::string_view, 9> kAgentModelKeys = {
    // 2026.5's,
    "model", "imageModel", "imageGenerationModel", "videoGenerationModel", "musicGenerationModel",
    "pdfModel",
    // and those 2026.9 adds.
    "utilityModel", "voiceModel", "mediaModels"};

// Where else an agent names a model the releases judge (2026.9's
// `collectConfiguredModelRefs`), below settings that hold more; the
// defaults' `models` and an agent's own name models by their keys.
const std::vector<SchemaSection>& agent_model_subplaces() {
  static const std::vector<SchemaSection> places = {
      {"heartbeat", "model"},
      {"subagents", "model"},
      {"compaction", "model"},
      {"compaction", "memoryFlush", "model"},
      {"tools", "exec", "reviewer", "model"},
      {"tts", "summaryModel"},
  };
  return places;
}

// The document's own places of a model reference, outside the agents ("*":
// any key or item).
const std::vector<SchemaSection>& document_model_places() {
  static const std::vector<SchemaSection> places = {
      {"tools", "exec", "reviewer", "model"},
      {"tools", "media", "*", "preferredModel"},
      {"tts", "summaryModel"},
      {"channels", "modelByChannel"},
      {"channels", "discord", "voice"},
      {"channels", "discord", "accounts", "*", "voice"},
      {"hooks", "mappings", "*", "model"},
      {"hooks", "gmail", "model"},
  };
  return places;
}

// Every place of an agent (the defaults, or one of the list or the entries)
// where either release reads a model reference but its `models` keys.
const std::vector<SchemaSection>& agent_model_places() {
  static const std::vector<SchemaSection> places = [] {
    std::vector<SchemaSection> all;
    for (auto key : kAgentModelKeys) all.push_back({std::string(key)});
    all.insert(all.end(), agent_model_subplaces().begin(), agent_model_subplaces().end());
    return all;
  }();
  return places;
}

// Calls `visit` with every value at `path` below `node` ("*": each member or item).
void visit_at(const Json& node, std::span<const std::string> path,
              const std::function<void(const Json&)>& visit) {
  if (path.empty()) {
    visit(node);
    return;
  }
  if (path.front() == "*") {
    if (node.is_object() || node.is_array())
      for (const auto& value : node) visit_at(value, path.subspan(1), visit);
    return;
  }
  if (!node.is_object()) return;
  if (auto found = node.find(path.front()); found != node.end())
    visit_at(*found, path.subspan(1), visit);
}

// Calls `visit` with each agent of the list or the entries.
template <class Document, class Visit>
void for_each_agent_in(Document& document, Visit visit) {
  if (!document.is_object()) return;
  auto agents = document.find("agents");
  if (agents == document.end() || !agents->is_object()) return;
  for (const char* key : {"list", "entries"})
    if (auto found = agents->find(key); found != agents->end())
      for (auto& agent : *found)
        if (agent.is_object()) visit(agent);
}

// Whether any text of `value` (a value, not a key) holds `${`, or with
// `names`, `${NAME}` for one of them.
bool holds_env_reference(const Json& value, const std::set<std::string>* names) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (!names) return text.find("${") != std::string::npos;
    return std::ranges::any_of(*names, [&](const std::string& name) {
      return text.find("${" + name + "}") != std::string::npos;
    });
  }
  if (value.is_object() || value.is_array())
    return std::ranges::any_of(value,
                               [&](const Json& item) { return holds_env_reference(item, names); });
  return false;
}

// Whether a model reference of `document` takes its value from the
// environment (`${NAME}`, of `names` when given): both releases substitute
// it before they judge the name, which only they can then do.
bool names_model_from_env(const Json& document, const std::set<std::string>* names = nullptr) {
  bool found = false;
  auto look = [&](const Json& value) { found = found || holds_env_reference(value, names); };
  auto look_in_agent = [&](const Json& agent) {
    for (const auto& place : agent_model_places()) visit_at(agent, place, look);
  };
  if (const Json* defaults = find_value(document, "/agents/defaults")) look_in_agent(*defaults);
  for_each_agent_in(document, look_in_agent);
  for (const auto& place : document_model_places()) visit_at(document, place, look);
  return found;
}

// One change as the rules the manager reads itself see it: the document
// before it (none: no file), the document after it, and the models the
// installed plug-ins retire for the whole of `after` (none: undecided).
struct Change {
  const Json* before;
  const Json& after;
  const std::optional<RetiredModels>& retired;
};

// Whether the manager, reading a rule of the release's itself, finds that it
// holds for the change.
using RuleHeld = bool (*)(const Change& change);

// A key whose value only the release can judge: always, or only where the
// judged document has `beside` too (the other side of a rule between fields),
// and not where the manager's reading of the release's rule (`held_here`)
// finds that it holds.
struct JudgedKey {
  SchemaSection key;
  SchemaSection beside = {};
  RuleHeld held_here = nullptr;
};

// Whether a text is not empty once trimmed as the release trims it.
bool non_empty_text(const Json& value) {
  return value.is_string() && !trim_as_javascript(value.get_ref<const std::string&>()).empty();
}

// Whether the release read its plug-ins to judge `document`: for a plug-in
// section, or for a model the defaults name (what it checks against their
// retired models); a model named elsewhere may count too, but is not needed.
bool plugins_read_for(const Json& document) {
  if (find_value(document, "/plugins")) return true;
  if (const Json* model = find_value(document, "/agents/defaults/model")) {
    if (non_empty_text(*model)) return true;
    if (const Json* primary = find_member(*model, "primary"); primary && non_empty_text(*primary))
      return true;
    if (const Json* fallbacks = find_member(*model, "fallbacks");
        fallbacks && fallbacks->is_array())
      if (std::ranges::any_of(*fallbacks, non_empty_text)) return true;
  }
  const Json* models = find_value(document, "/agents/defaults/models");
  return models && models->is_object() &&
         std::ranges::any_of(models->items(), [](const auto& item) {
           return !trim_as_javascript(item.key()).empty();
         });
}

// 2026.9 judges a model policy's references against the aliases of the
// defaults' and the agent's own `models`, wherever a policy stands.
bool names_model_policy(const Json& document) {
  if (find_value(document, "/agents/defaults/modelPolicy")) return true;
  for (const char* key : {"/agents/list", "/agents/entries"})
    if (const Json* agents = find_value(document, key);
        agents && (agents->is_array() || agents->is_object()))
      for (const auto& agent : *agents)
        if (find_member(agent, "modelPolicy")) return true;
  return false;
}

// A model reference's one rule beyond the schema, in both releases: no model
// a plug-in's manifest retires (a retired name anywhere in the document is
// left to the release before any rule is read: release_must_judge). The
// retired models must be known, and no model taken from the environment.
// Once the release reads its plug-ins for a model it also reports a broken
// plug-in among them, so plug-ins beside its own leave the change to the
// release unless it read them for the file before as well; beside a model
// policy (names_model_policy) it is the release's too.
bool model_references_held(const Change& change) {
  if (!change.retired || names_model_policy(change.after) || names_model_from_env(change.after))
    return false;
  return !change.retired->beside_release || (change.before && plugins_read_for(*change.before));
}

// The environment a `${NAME}` takes its value from changes no model where no
// model reference names one.
bool model_texts_from_env_held(const Change& change) {
  return !names_model_from_env(change.after);
}

// Custom model providers: 2026.9 asks of a provider that is not one of its
// own an address (`baseUrl`) and a `models` list (2026.5 asks neither), and
// with secret providers configured it checks every secret reference's source.
bool model_providers_held(const Change& change) {
  if (find_value(change.after, "/secrets/providers")) return false;
  const Json* providers = find_value(change.after, "/models/providers");
  if (!providers) return true;
  if (!providers->is_object()) return false;
  return std::ranges::all_of(*providers, [](const Json& provider) {
    auto address = string_member(provider, "baseUrl");
    const Json* models = find_member(provider, "models");
    return address && !address->empty() && models && models->is_array();
  });
}

// Read from the releases' own validation (2026.5 and 2026.9, the union of
// both: a key one release does not judge costs it one validation, no more).
const std::vector<JudgedKey>& release_judged_keys() {
  static const std::vector<JudgedKey> keys = [] {
    std::vector<JudgedKey> all;
    for (const auto& section : plugin_schema_sections()) all.push_back({section});
    std::vector<JudgedKey> rules = {
        // Validated against the plug-in registry: every channel, plug-in id,
        // slot, allow and deny entry, and the plug-ins' own settings.
        {{"channels"}},
        {{"plugins"}},
        // Tailscale serve or funnel needs a loopback bind (and, on 2026.9, an
        // authenticating mode).
        {{"gateway", "tailscale"}},
        {{"gateway", "bind"}, {"gateway", "tailscale"}},
        {{"gateway", "customBindHost"}, {"gateway", "tailscale"}},
        {{"gateway", "auth", "mode"}, {"gateway", "tailscale"}},
        // A portal's ingress apart from the gateway's port and origins; roles
        // among their definitions; the stale threshold no less than the
        // health check.
        {{"gateway", "portals"}},
        {{"gateway", "port"}, {"gateway", "portals"}},
        {{"gateway", "publicOrigin"}, {"gateway", "portals"}},
        {{"gateway", "controlUi", "allowedOrigins"}, {"gateway", "portals"}},
        {{"gateway", "roles"}},
        {{"gateway", "channelHealthCheckMinutes"}},
        {{"gateway", "channelStaleEventThresholdMinutes"}},
        // An execution mode never beside the older security or ask level, and
        // allow never beside alsoAllow, in one scope.
        {{"tools", "exec", "mode"}},
        {{"tools", "exec", "security"}, {"tools", "exec", "mode"}},
        {{"tools", "exec", "ask"}, {"tools", "exec", "mode"}},
        {{"tools", "allow"}, {"tools", "alsoAllow"}},
        {{"tools", "alsoAllow"}},
        {{"tools", "byProvider"}},
        {{"tools", "subagents"}},
        {{"tools", "sandbox"}},
        // Loop thresholds in order; a search provider some plug-in offers.
        {{"tools", "loopDetection", "warningThreshold"}},
        {{"tools", "loopDetection", "criticalThreshold"}},
        {{"tools", "loopDetection", "globalCircuitBreakerThreshold"}},
        {{"tools", "web", "search"}},
        // Agent ids, folders and avatars against each other and their
        // workspace; heartbeat targets against the channels; model references
        // against the aliases and the plug-ins' catalogues; sandboxes.
        {{"agents", "list"}},
        {{"agents", "entries"}},
        {{"agents", "ownership"}},
        {{"agents", "defaults", "workspace"}, {"agents", "list"}},
        {{"agents", "defaults", "workspace"}, {"agents", "entries"}},
        {{"agents", "defaults", "heartbeat"}},
        {{"agents", "defaults", "systemAgent"}},
        {{"agents", "defaults", "sandbox"}},
        // The defaults' model references (model_places, added below) and
        // the workspaces whose plug-ins may retire models.
        {{"agents", "defaults", "workspace"}, {}, model_references_held},
        // The values that `${NAME}` in a model reference takes.
        {{"env"}, {}, model_texts_from_env_held},
        {{"agents", "defaults", "modelPolicy"}},
        // Agent ids named by bindings, broadcasts and talk; a talk provider
        // among its providers; hook mappings and their session keys; server
        // names and transports; custom model providers with an address and
        // models of their own; durations, sizes and browser profiles.
        {{"bindings"}},
        {{"broadcast"}},
        {{"talk"}},
        {{"hooks"}},
        {{"mcp"}},
        {{"nodeHost"}},
        {{"models", "providers"}, {}, model_providers_held},
        {{"session"}},
        {{"cron"}},
        {{"browser"}},
    };
    all.insert(all.end(), rules.begin(), rules.end());
    // Every model reference of the defaults and the document (those of the
    // channels and hooks are the release's with the rest of their sections).
    for (const auto& place : agent_model_places()) {
      SchemaSection key = {"agents", "defaults"};
      key.insert(key.end(), place.begin(), place.end());
      all.push_back({std::move(key), {}, model_references_held});
    }
    all.push_back({{"agents", "defaults", "models"}, {}, model_references_held});
    for (const auto& place : document_model_places())
      if (place.front() != "channels" && place.front() != "hooks")
        all.push_back({place, {}, model_references_held});
    return all;
  }();
  return keys;
}

bool section_matches(const SchemaSection& section, const std::vector<std::string>& path) {
  auto length = std::min(section.size(), path.size());
  for (std::size_t at = 0; at < length; ++at)
    if (section[at] != "*" && section[at] != path[at]) return false;
  return true;
}

// Whether a value was added, removed or changed at or below a judged key, or
// above one: a difference is followed down to the values that differ, and an
// added or removed object to each of its members.
bool reaches_judged_section(const std::vector<SchemaSection>& sections, const Json* before,
                            const Json* after, std::vector<std::string>& path) {
  if (!std::ranges::any_of(sections, [&](const auto& s) { return section_matches(s, path); }))
    return false;
  bool before_object = !before || before->is_object();
  bool after_object = !after || after->is_object();
  bool descend =
      before_object && after_object && !(before && after && before->empty() && after->empty());
  if (!descend || path.size() >= 64) return !before || !after || *before != *after;
  auto member = [](const Json* object, const std::string& key) -> const Json* {
    if (!object) return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
  };
  auto visit = [&](const std::string& key) {
    const Json* from = member(before, key);
    const Json* to = member(after, key);
    if (from && to && *from == *to) return false;
    path.push_back(key);
    bool reaches = reaches_judged_section(sections, from, to, path);
    path.pop_back();
    return reaches;
  };
  if (before)
    for (const auto& [key, value] : before->items())
      if (visit(key)) return true;
  if (after)
    for (const auto& [key, value] : after->items())
      if (!member(before, key) && visit(key)) return true;
  // An object that appeared or went away empty, at or below a judged key
  // (a page may add an empty `agents.defaults` above some).
  bool emptied = (!before || !after) && (before ? before->empty() : after->empty());
  return emptied && std::ranges::any_of(sections, [&](const auto& s) {
           return s.size() <= path.size() && section_matches(s, path);
         });
}

// The agents' own model references of `document`, in the order of its agents.
Json agent_model_references(const Json& document) {
  Json references = Json::array();
  for_each_agent_in(document, [&](const Json& agent) {
    Json own = Json::object();
    for (auto key : kAgentModelKeys)
      if (auto found = agent.find(key); found != agent.end()) own[std::string(key)] = *found;
    references.push_back(std::move(own));
  });
  return references;
}

// `document` without them.
Json without_agent_model_references(Json document) {
  for_each_agent_in(document, [](Json& agent) {
    for (auto key : kAgentModelKeys) agent.erase(std::string(key));
  });
  return document;
}

// release_must_judge but for the retired names and the agents' own model
// references.
bool release_must_judge_keys(const Change& change) {
  // The keys the release alone judges first; then, for each rule the manager
  // reads itself, whether the change reaches its keys and the rule fails.
  std::vector<SchemaSection> sections;
  std::vector<RuleHeld> rules;
  for (const auto& judged : release_judged_keys()) {
    if (!judged.beside.empty() && !has_path(change.after, judged.beside)) continue;
    if (!judged.held_here)
      sections.push_back(judged.key);
    else if (std::ranges::find(rules, judged.held_here) == rules.end())
      rules.push_back(judged.held_here);
  }
  std::vector<std::string> path;
  if (reaches_judged_section(sections, change.before, &change.after, path)) return true;
  return std::ranges::any_of(rules, [&](RuleHeld rule) {
    std::vector<SchemaSection> keys;
    for (const auto& judged : release_judged_keys())
      if (judged.held_here == rule) keys.push_back(judged.key);
    return reaches_judged_section(keys, change.before, &change.after, path) && !rule(change);
  });
}

}  // namespace

bool release_must_judge(const Json* before, const Json& after) {
  auto retired = installed_retired_models(after);
  // The release looks for them at every place it reads a model; the manager
  // looks in every text, so a name found anywhere is the release's to judge.
  if (retired && names_retired_model(after, *retired)) return true;
  // An agent's own model references: judged by the manager where the rest
  // of the agents' section stays as it was.
  if (agent_model_references(before ? *before : Json::object()) == agent_model_references(after))
    return release_must_judge_keys({before, after, retired});
  if (!model_references_held({before, after, retired})) return true;
  auto rest_after = without_agent_model_references(after);
  if (!before) return release_must_judge_keys({nullptr, rest_after, retired});
  auto rest_before = without_agent_model_references(*before);
  return release_must_judge_keys({&rest_before, rest_after, retired});
}

bool model_reference_takes(const Json& document, const std::set<std::string>& names) {
  return names_model_from_env(document, &names);
}

}  // namespace qm::commands::config
