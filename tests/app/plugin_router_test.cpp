/*
 * Drives the plugin router with calls named "plugin:", a plugin, "|" and an operation, and checks
 * both the answer and its effect. The fixture runs tasks inline and records addresses in place of
 * opening them. A name first has to be in the main window's grant; a granted one may still fail
 * because it is not built or its arguments are refused.
 */
#include "app/plugin_router.h"

#include <fstream>
#include <future>
#include <iterator>

#include <gtest/gtest.h>

#include "app/plugin_grant.h"
#include "base/identity.h"
#include "support/scoped_env.h"

namespace qm::app {
namespace {

struct Answer {
  bool ok;
  std::string json;
};

class PluginRouterTest : public ::testing::Test {
 protected:
  PluginRouter router_{PluginServices{
      .open_dialog = nullptr,
      .open_url =
          [this](const std::string& url) {
            opened_.push_back(url);
            return ok();
          },
      .spawn = [](Task task) { task(); },
  }};
  // Declared after router_, whose opener reaches it through this. That works because the opener
  // runs only during a dispatch, when the whole fixture has been built.
  std::vector<std::string> opened_;

  Answer call(std::string name, Json args = Json::object()) {
    std::promise<Answer> answer;
    router_.dispatch(CommandCall{
        .name = std::move(name),
        .args = std::move(args),
        .responder = CommandResponder([&](bool ok, std::string json) {
          answer.set_value({ok, std::move(json)});
        }),
    });
    return answer.get_future().get();
  }
};

TEST_F(PluginRouterTest, grant_holds_126_entries_and_refuses_everything_else_by_acl) {
  // Pins the size of the grant, so adding or removing an entry has to change this number too.
  EXPECT_EQ(main_window_grant().size(), 126u);
  // Besides operations outside the grant, these are malformed names: wrong case, no operation, an
  // unknown plugin, a second "|" and an empty plugin name. They all get the same ACL error.
  const char* refused[] = {
      "plugin:dialog|save", "plugin:fs|remove", "plugin:fs|scope-app-index", "plugin:shell|Open",
      "plugin:shell",       "plugin:nope|open", "plugin:dialog|open|x",      "plugin:|open",
  };
  for (const char* name : refused) {
    Answer answer = call(name);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.json, json_string_literal(fmt::format("Command {} not allowed by ACL", name)));
  }
  EXPECT_TRUE(is_granted("plugin:window|is_visible"));
  EXPECT_TRUE(is_granted("plugin:process|exit"));
}

// Being granted and being built are separate: plugin:process|exit passes the grant, so its error
// says it is not implemented, not that the ACL refused it.
TEST_F(PluginRouterTest, granted_but_unbuilt_operation_fails_clearly) {
  Answer answer = call("plugin:process|exit");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, json_string_literal("插件操作 plugin:process|exit 尚未实现"));
  // The dialog needs the window; without one it is not available either.
  EXPECT_FALSE(call("plugin:dialog|open").ok);
}

TEST_F(PluginRouterTest, app_version_is_the_client_version) {
  Answer answer = call("plugin:app|version");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, json_string_literal(identity::kVersion));
}

TEST_F(PluginRouterTest, shell_open_passes_only_web_and_mail_addresses_to_the_opener) {
  for (const char* url : {"https://example.com/a?b=1", "http://127.0.0.1:18789/", "HTTPS://x.org",
                          "mailto:someone@example.com"}) {
    EXPECT_TRUE(call("plugin:shell|open", {{"path", url}}).ok) << url;
  }
  // Refused are other schemes, plain paths, a single slash after the scheme, an empty host, a
  // mailto without a recipient, and a space or line break inside the address.
  for (const char* url :
       {"file:///etc/passwd", "/etc/passwd", "javascript:alert(1)", "http:/x", "https:///x",
        "mailto:", "smb://host/share", "https://a b", "https://a\n--help"}) {
    EXPECT_FALSE(call("plugin:shell|open", {{"path", url}}).ok) << url;
  }
  // Naming a program in "with" refuses the call even though the address alone would pass.
  EXPECT_FALSE(call("plugin:shell|open", {{"path", "https://x.org"}, {"with", "/bin/sh"}}).ok);
  Answer missing = call("plugin:shell|open");
  // The error uses the operation's short name, `open`, not the full plugin name.
  EXPECT_EQ(missing.json,
            json_string_literal("invalid args `path` for command `open`: command open missing "
                                "required key path"));
  // Holds the four accepted addresses in call order, which also proves that no refused one reached
  // the opener.
  EXPECT_EQ(opened_,
            (std::vector<std::string>{"https://example.com/a?b=1", "http://127.0.0.1:18789/",
                                      "HTTPS://x.org", "mailto:someone@example.com"}));
}

TEST_F(PluginRouterTest, autostart_operations_write_check_and_remove_the_entry) {
  testing::TempDir config("qm-router");
  // Must be set before the first call, so that the entry is written below the temporary directory
  // and not into the user's own configuration.
  testing::ScopedEnv config_home("XDG_CONFIG_HOME", config.path());
  EXPECT_EQ(call("plugin:autostart|is_enabled").json, "false");
  EXPECT_EQ(call("plugin:autostart|enable").json, "null");
  EXPECT_EQ(call("plugin:autostart|is_enabled").json, "true");
  std::ifstream entry(config.path() / "autostart" / "Quenlow.desktop");
  std::string text((std::istreambuf_iterator<char>(entry)), {});
  // The leading space and the line break pin the switch as a separate argument at the end of its
  // line.
  EXPECT_NE(text.find(" --quenlow-autostart-service\n"), std::string::npos) << text;
  EXPECT_EQ(call("plugin:autostart|disable").json, "null");
  EXPECT_EQ(call("plugin:autostart|is_enabled").json, "false");
}

// Two subscriptions to one event get different ids, so removing the first leaves the event with a
// listener until the second goes too.
TEST_F(PluginRouterTest, listen_and_unlisten_track_subscriptions_per_event) {
  Answer first = call("plugin:event|listen", {{"event", "service:log"}});
  Answer second = call("plugin:event|listen", {{"event", "service:log"}});
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_NE(first.json, second.json);
  EXPECT_TRUE(router_.events().has_listener("service:log"));
  EXPECT_FALSE(router_.events().has_listener("installer:log"));

  auto id = [](const Answer& a) { return Json::parse(a.json).get<std::uint64_t>(); };
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "service:log"}, {"eventId", id(first)}}).ok);
  EXPECT_TRUE(router_.events().has_listener("service:log"));
  EXPECT_TRUE(
      call("plugin:event|unlisten", {{"event", "service:log"}, {"eventId", id(second)}}).ok);
  EXPECT_FALSE(router_.events().has_listener("service:log"));

  EXPECT_FALSE(call("plugin:event|listen", {{"event", "bad name!"}}).ok);
}

}  // namespace
}  // namespace qm::app
