/*
 * Follows the record that tells which installation started a gateway, from its JSON text and the
 * strict reading of it to the question whether it belongs to this installation. Writing and
 * reading are checked against each other as well as against fixed text. Matching then compares a
 * record with an identity, resolving folders first. The last test pins the form of the start time.
 */
#include "commands/service/gateway_owner.h"

#include <regex>

#include <gtest/gtest.h>

namespace qm::commands::service {
namespace {

TEST(GatewayOwnerRecord, file_text_keeps_field_order_writes_nulls_and_has_no_final_line_feed) {
  GatewayOwnerRecord record{.pid = std::nullopt,
                            .port = 18789,
                            .install_dir = "/home/u/openclaw",
                            .config_dir = "/home/u/.openclaw",
                            .cli_path = std::nullopt,
                            .started_at = "2026-12-14T10:00:00+01:00",
                            .started_by = "quenlow-manager"};
  // The last three fields are not set above and still appear as null, so an unset value is written
  // out, not dropped.
  EXPECT_EQ(owner_record_text(record),
            "{\n"
            "  \"pid\": null,\n"
            "  \"port\": 18789,\n"
            "  \"install_dir\": \"/home/u/openclaw\",\n"
            "  \"config_dir\": \"/home/u/.openclaw\",\n"
            "  \"cli_path\": null,\n"
            "  \"started_at\": \"2026-12-14T10:00:00+01:00\",\n"
            "  \"started_by\": \"quenlow-manager\",\n"
            "  \"process_started\": null,\n"
            "  \"boot_id\": null,\n"
            "  \"listening\": null\n"
            "}");
  // Fills the two fields that were null, so the round trip covers both as real values.
  record.pid = 4242;
  record.cli_path = "/home/u/.local/bin/openclaw";
  auto read_back = parse_owner_record(owner_record_text(record));
  ASSERT_TRUE(read_back.has_value());
  EXPECT_EQ(read_back->pid, 4242u);
  EXPECT_EQ(read_back->cli_path, "/home/u/.local/bin/openclaw");
  EXPECT_EQ(read_back->started_at, record.started_at);
}

TEST(GatewayOwnerRecord, reading_accepts_only_the_described_shape) {
  // The required fields that most rows share. The row without started_by spells its fields out
  // instead, to leave that one off.
  const std::string rest =
      R"("install_dir":"/i","config_dir":"/c","started_at":"t","started_by":"quenlow-manager")";
  struct Case {
    std::string text;
    bool readable;
  };
  // Unknown members and outer whitespace are accepted, but numbers must fit their type: 70000
  // exceeds the highest port, 65535, and 4294967296 is one more than 32 bits hold. 18789.0 is
  // refused although its value is whole. A repeated key or text after the closing brace makes the
  // whole record unreadable.
  const Case cases[] = {
      {"{\"port\":18789," + rest + "}", true},  // pid, cli_path and what older versions
                                                // did not write may be missing
      {"{\"pid\":null,\"cli_path\":null,\"port\":1," + rest + "}", true},
      {"{\"port\":18789,\"extra\":[1,2]," + rest + "}", true},
      {"  {\"port\":18789," + rest + "}\n ", true},
      {"{\"port\":\"18789\"," + rest + "}", false},
      {"{\"port\":70000," + rest + "}", false},
      {"{\"port\":18789.0," + rest + "}", false},
      {"{\"pid\":-1,\"port\":18789," + rest + "}", false},
      {"{\"pid\":4294967296,\"port\":18789," + rest + "}", false},
      {"{\"cli_path\":7,\"port\":18789," + rest + "}", false},
      {"{\"port\":18789,\"port\":18789," + rest + "}", false},
      {"{\"port\":18789," + rest + "} x", false},
      {R"({"port":18789,"install_dir":"/i","config_dir":"/c","started_at":"t"})", false},
      {"[]", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_owner_record(c.text).has_value(), c.readable) << c.text;
}

TEST(GatewayOwnerRecord, only_a_record_of_this_installation_is_own) {
  // A folder that exists, so that its spelling with a trailing dot can be resolved to the same
  // path.
  auto folder = std::filesystem::temp_directory_path();
  GatewayIdentity identity{.install_dir = normalize_path_string(folder),
                           .config_dir = normalize_path_string(folder / "."),
                           .cli_path = "/usr/bin/openclaw"};
  GatewayOwnerRecord own{.pid = 1234,
                         .port = 18789,
                         .install_dir = (folder / ".").string(),  // resolved afresh
                         .config_dir = folder.string(),
                         .cli_path = "/usr/bin/openclaw",
                         .started_at = "t",
                         .started_by = "quenlow-manager"};
  // The port is where the gateway listened, not who it is: the process proves that.
  EXPECT_TRUE(owner_record_matches(own, identity));

  // Each variation starts again from the matching record, so a refusal can only come from the one
  // field changed.
  auto changed = own;
  changed.started_by = "Quenlow-Manager";
  EXPECT_FALSE(owner_record_matches(changed, identity));
  changed = own;
  changed.install_dir = "/nonexistent/openclaw";
  EXPECT_FALSE(owner_record_matches(changed, identity));
  changed = own;
  changed.cli_path = "/opt/other/openclaw";
  EXPECT_FALSE(owner_record_matches(changed, identity));
  // The launcher path is compared only when both sides have one; missing from the record here, or
  // from the identity below, it does not prevent a match.
  changed.cli_path = std::nullopt;
  EXPECT_TRUE(owner_record_matches(changed, identity));
  auto no_launcher = identity;
  no_launcher.cli_path = std::nullopt;
  EXPECT_TRUE(owner_record_matches(own, no_launcher));
}

TEST(GatewayOwnerRecord, start_time_is_rfc3339_with_a_numeric_offset) {
  // The whole text must match, so a "Z" in place of an offset fails. A fraction is optional but
  // has 3, 6 or 9 digits.
  EXPECT_TRUE(std::regex_match(
      rfc3339_local_now(),
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d)")))
      << rfc3339_local_now();
}

}  // namespace
}  // namespace qm::commands::service
