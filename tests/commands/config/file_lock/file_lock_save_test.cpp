// The protected-file locks as the page meets them: turned on and off through
// save_config, shown by get_managed_file_lock_status, each call in a fresh
// test host (which starts the way the window does), as root in a temporary home.
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "commands/config/file_lock/file_lock.h"
#include "support/protected_files.h"
#include "support/reserved_port.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

using test::append_error;
using test::file_state;

// Every test starts with its own reserved port and temporary home, whose config names that port
// before the first host runs. Most tests go through the host; the write guard is called directly
// in the test process.
class FileLockThroughSave : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves out the test body, but gtest still runs TearDown, so TearDown must cope
    // with a home nothing was written to.
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners and the immutable flag needs root";
    home_.env.set("TMPDIR", home_.root.string());
    home_.env.unset("XDG_RUNTIME_DIR");
    home_.env.set("QUENLOW_TEST_HOST_QUICK_GATEWAY", "1");
    home_.write(home_.config_path(), Json{{"gateway", {{"port", port_.port()}}}}.dump());
  }
  // An immutable file cannot be deleted even by root. The flags must go here, before the
  // destructor of home_ runs.
  void TearDown() override { test::release_immutable_files(home_.root); }

  // Sends one request under id 1 and picks the answer with that id; without such an answer the
  // result is a null Json.
  Json call(std::string_view command, Json args = Json::object()) {
    auto answers = test::run_test_host({{{"id", 1}, {"cmd", command}, {"args", args}}});
    return answers.contains(1) ? answers[1] : Json();
  }
  // The default list is a JSON array with one path. The built-in names apply besides it, so a
  // workspace AGENTS.md is locked without being listed.
  Json save_with_locks(bool enabled, Json paths = {"notes/plan.md"}) {
    // The test's own port: the save's refresh restarts whatever gateway
    // listens on the configured one.
    Json config = {{"gateway", {{"port", port_.port()}}}};
    config["meta"]["manager"]["fileLocks"] = {{"enabled", enabled}, {"protectedPaths", paths}};
    return call("save_config", {{"config", config}});
  }
  // Entries are keyed by the full path of the locked file; an unlocked file has no entry.
  Json lock_state() const {
    return test::read_json(home_.state / "manager-file-lock-helper-state.json")["entries"];
  }

  test::ReservedPort port_;
  test::TempHome home_;
};

TEST_F(FileLockThroughSave, turning_the_lock_on_and_off_locks_and_restores_the_files) {
  auto agents = home_.write(home_.state / "workspace" / "AGENTS.md", "# agents\n");
  auto plan = home_.write(home_.state / "notes" / "plan.md", "plan\n");
  // An owner and mode unlike root's usual ones make the later comparison meaningful: a file given
  // back as root's with mode 0644 would fail it.
  ASSERT_EQ(::chown(agents.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(agents.c_str(), 0640), 0);
  const auto agents_before = file_state(agents);
  const auto plan_before = file_state(plan);

  auto saved = save_with_locks(true);
  ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
  EXPECT_EQ(saved["value"], "配置已保存");
  // Root ignores permission bits, so EPERM here can only come from the immutable flag.
  EXPECT_EQ(append_error(agents), EPERM);
  EXPECT_EQ(append_error(plan), EPERM);
  // One entry comes from the built-in name AGENTS.md, found below the state folder, the other from
  // the listed notes/plan.md.
  EXPECT_EQ(lock_state().size(), 2u);

  // A fresh start counts the listed files as held; the helper's state says
  // they are locked.
  auto status = call("get_managed_file_lock_status");
  ASSERT_EQ(status.value("ok", false), true) << status.dump();
  auto item = [](const fs::path& path) {
    return Json{{"path", fs::canonical(path).string()},
                {"exists", true},
                {"tracked", true},
                {"enforced", true},
                {"mechanism", "privileged-helper"},
                {"detail", "以提权 helper 记录的状态为准"}};
  };
  // The order of items counts: the built-in match comes before the listed path, although "notes"
  // sorts before "workspace".
  EXPECT_EQ(status["value"], (Json{{"enabled", true},
                                   {"uses_privileged_helper", true},
                                   {"tracked_count", 2},
                                   {"enforced_count", 2},
                                   {"items", {item(agents), item(plan)}}}));

  saved = save_with_locks(false);
  ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
  EXPECT_EQ(file_state(agents), agents_before);
  EXPECT_EQ(file_state(plan), plan_before);
  EXPECT_EQ(lock_state(), Json::object());
  status = call("get_managed_file_lock_status");
  EXPECT_EQ(status["value"], (Json{{"enabled", false},
                                   {"uses_privileged_helper", true},
                                   {"tracked_count", 0},
                                   {"enforced_count", 0},
                                   {"items", Json::array()}}));
}

// The lock went on while no file had the name; the file the user made later
// was never locked, so turning the lock off must not widen its mode.
TEST_F(FileLockThroughSave, turning_the_lock_off_leaves_a_file_it_never_locked_as_it_is) {
  // A listed name that matches nothing is no error: the save succeeds with nothing to lock.
  ASSERT_EQ(save_with_locks(true, {"env"}).value("ok", false), true);
  auto saved = call("save_env_value", {{"key", "OPENAI_API_KEY"}, {"value", "sk-test"}});
  ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
  const auto env = home_.state / "env";
  const auto before = file_state(env);
  // The narrow mode is a precondition: had the file started as 0644, the last check could not show
  // a widened mode.
  ASSERT_EQ(before.mode, 0600u);

  saved = save_with_locks(false, {"env"});
  ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
  EXPECT_EQ(file_state(env), before);
}

TEST_F(FileLockThroughSave, names_that_differ_only_in_letter_case_are_different_files) {
  auto upper = home_.write(home_.state / "notes" / "Notes.md", "upper\n");
  auto lower = home_.write(home_.state / "notes" / "notes.md", "lower\n");
  const auto upper_before = file_state(upper);

  ASSERT_EQ(save_with_locks(true, {"notes/Notes.md"}).value("ok", false), true);
  EXPECT_EQ(append_error(upper), EPERM);
  EXPECT_EQ(append_error(lower), 0);

  // Saving a changed list while the lock stays on must do two things: release the file that was
  // dropped and lock the new one. If keys ignored case, both names would look like one file and
  // Notes.md would stay locked.
  auto saved = save_with_locks(true, {"notes/notes.md"});
  ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
  EXPECT_EQ(file_state(upper), upper_before);
  EXPECT_EQ(append_error(lower), EPERM);
  EXPECT_EQ(lock_state().size(), 1u);
  EXPECT_TRUE(lock_state().contains(fs::canonical(lower).string())) << lock_state().dump();
  auto status = call("get_managed_file_lock_status");
  ASSERT_EQ(status["value"]["items"].size(), 1u) << status.dump();
  EXPECT_EQ(status["value"]["items"][0]["path"], fs::canonical(lower).string());
  EXPECT_EQ(status["value"]["items"][0]["enforced"], true);
}

TEST_F(FileLockThroughSave, writers_are_refused_a_protected_file_while_the_lock_is_on) {
  auto agents = home_.write(home_.state / "workspace" / "AGENTS.md", "# agents\n");
  auto other = home_.write(home_.state / "workspace" / "MEMORY.md", "memory\n");
  // Only the settings file says the lock is on; no helper ran, so AGENTS.md is still writable on
  // disk. The refusal therefore comes from the settings and the list, not from the file's flags.
  home_.write(home_.settings_path(), R"({"fileLocks":{"enabled":true}})");
  auto refused = ensure_not_file_locked(agents);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: " +
                                 fs::canonical(agents).string());
  EXPECT_TRUE(ensure_not_file_locked(other));

  // The second check in the same process must see the new text, so the answer may not be kept from
  // the first one.
  home_.write(home_.settings_path(), R"({"fileLocks":{"enabled":false}})");
  EXPECT_TRUE(ensure_not_file_locked(agents));
}

TEST_F(FileLockThroughSave, a_list_that_cannot_be_built_fails_the_status) {
  // This creates a folder called plan.md, which the listed path then names. The status must answer
  // with the error rather than a list that leaves the entry out.
  fs::create_directories(home_.state / "notes" / "plan.md");
  home_.write(home_.settings_path(),
              R"({"fileLocks":{"enabled":true,"protectedPaths":["notes/plan.md"]}})");
  auto status = call("get_managed_file_lock_status");
  EXPECT_EQ(status["error"], "文件锁名单仅支持文件或文件名，不能是目录: " +
                                 fs::canonical(home_.state / "notes" / "plan.md").string());
}

}  // namespace
}  // namespace qm::commands::config
