// The elevated helper and its client, run as root on files of a temporary
// folder (the helper then works for root itself).
#include "commands/config/file_lock/privileged_lock.h"

#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/config/file_lock/file_lock.h"
#include "support/protected_files.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

using test::append_error;
using test::file_state;

// ASSERT_TRUE returns from this function only; a caller goes on after a failure.
void set_flags(const fs::path& path, int flags) {
  ASSERT_TRUE(test::set_file_flags(path, flags)) << path;
}

using test::read_text;

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct Run {
  // The program's exit code, or -1 if it did not exit normally, for example when a signal ended
  // it.
  int exit_code;
  std::string error_output;
};

// Runs the built program through the shell and reads its error output back from a file. Arguments
// are put in single quotes, so they must not contain one themselves.
Run run_manager(const std::vector<std::string>& args, const fs::path& error_file) {
  std::string command = std::string(QUENLOW_BINARY_DIR) + "/quenlow-manager";
  for (const auto& arg : args) command += " '" + arg + "'";
  command += " 2>'" + error_file.string() + "'";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(error_file)};
}

// Holds a state folder with the files to lock and a private exchange folder for request and
// response. A test writes a request, runs the helper, then compares its result, the response, the
// remembered state and the file on disk.
class LockHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners and the immutable flag needs root";
    fs::create_directories(state_dir());
    fs::create_directory(exchange_dir());
    // Mode 0700 is a precondition of every successful run: the helper refuses a request from a
    // folder others can enter.
    fs::permissions(exchange_dir(), fs::perms::owner_all);
    // The variable and the request's state_dir name the same folder, so the test and the helper
    // look at one state file.
    env_.set("OPENCLAW_STATE_DIR", state_dir().string());
  }

  fs::path state_dir() const { return temp_ / "state"; }
  fs::path exchange_dir() const { return temp_ / "exchange"; }
  fs::path request_path() const { return exchange_dir() / "request.json"; }
  fs::path response_path() const { return exchange_dir() / "response.json"; }
  fs::path state_path() const { return privileged_lock_state_path(); }

  // A file as the user left it: another owner, mode 0640, the no-dump flag.
  fs::path user_file(std::string_view name) {
    auto path = state_dir() / "workspace" / name;
    write_file(path, "# notes\n");
    // Owner, group and mode all differ from the locked ones (0, 0 and 0444), so each must be
    // restored for a comparison to pass.
    EXPECT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    EXPECT_EQ(::chmod(path.c_str(), 0640), 0);
    // An extra flag shows that unlocking brings back the earlier flags rather than just clearing
    // the immutable one.
    set_flags(path, FS_NODUMP_FL);
    return path;
  }

  void write_request(std::string_view operation, const std::vector<fs::path>& paths) {
    Json request{{"operation", operation},
                 {"response_path", response_path().string()},
                 {"request_username", "root"},
                 {"state_dir", state_dir().string()}};
    // Set apart so that an empty list is sent as an array; a value never filled would be null.
    request["paths"] = Json::array();
    for (const auto& path : paths) request["paths"].push_back(path.string());
    std::error_code error;
    // The first call has no earlier request to remove, hence the ignored error.
    fs::remove(request_path(), error);
    write_file(request_path(), to_pretty_json_text(request));
    fs::permissions(request_path(), fs::perms::owner_read | fs::perms::owner_write);
  }

  // Runs the helper inside the test process, so a test can compare the returned status with the
  // response file.
  Status helper(std::string_view operation, const std::vector<fs::path>& paths) {
    write_request(operation, paths);
    return run_privileged_lock_helper(request_path().string());
  }

  Json response() const { return Json::parse(read_text(response_path())); }
  Json state_entries() const { return Json::parse(read_text(state_path())).at("entries"); }

  test::TempFolder temp_;
  test::ScopedEnv env_;
};

TEST_F(LockHelper, lock_keeps_the_user_out_and_unlock_restores_the_file_exactly) {
  auto file = user_file("AGENTS.md");
  const auto before = file_state(file);

  ASSERT_TRUE(helper("lock", {file})) << read_text(response_path());
  EXPECT_EQ(append_error(file), EPERM);
  auto locked = file_state(file);
  // A locked file belongs to root and is readable by everyone but writable by nobody; the
  // immutable flag then stops even root.
  EXPECT_EQ(locked.uid, 0u);
  EXPECT_EQ(locked.gid, 0u);
  EXPECT_EQ(locked.mode, 0444u);
  EXPECT_TRUE(locked.flags & FS_IMMUTABLE_FL);
  EXPECT_EQ(response(), Json::parse(R"({"success":true,"error":null})"));
  // The no-dump flag is remembered beside whatever flags the file system keeps.
  struct stat identity {};
  ASSERT_EQ(::stat(file.c_str(), &identity), 0);
  // With the no-dump flag alone the text would contain "flags=0x40". The device and inode are read
  // after locking and must equal the remembered ones, so locking has to change the file in place
  // and not replace it.
  const auto descriptor = fmt::format("uid=1234;gid=5678;mode=0640;flags={:#x};dev={};ino={}",
                                      before.flags, identity.st_dev, identity.st_ino);
  // Makes sure the file system kept the flag; without it the comparison of flags would prove
  // little.
  ASSERT_TRUE(before.flags & FS_NODUMP_FL);
  EXPECT_EQ(state_entries(),
            (Json{{lock_key(file), {{"platform", "linux"}, {"descriptor", descriptor}}}}));
  // Parsing hides the layout, so the raw text is checked: no newline at the end, and "platform"
  // before "descriptor", the reverse of alphabetical order.
  auto state_text = read_text(state_path());
  EXPECT_NE(state_text.back(), '\n');
  EXPECT_LT(state_text.find("platform"), state_text.find("descriptor"));

  // Locking again keeps the protection remembered first.
  ASSERT_TRUE(helper("lock", {file}));
  // By now the file is root's, 0444 and immutable. Remembering that instead would make the unlock
  // below restore a locked file.
  EXPECT_EQ(state_entries().at(lock_key(file)).at("descriptor"), descriptor);

  ASSERT_TRUE(helper("unlock", {file})) << read_text(response_path());
  EXPECT_EQ(file_state(file), before);
  EXPECT_EQ(append_error(file), 0);
  EXPECT_EQ(state_entries(), Json::object());
}

TEST_F(LockHelper, a_missing_file_fails_the_run_but_the_state_keeps_the_files_locked_before_it) {
  auto file = user_file("SOUL.md");
  auto missing = state_dir() / "workspace" / "missing.md";
  // The order matters: the good file is handled first, so it is already locked when the missing
  // one fails the run.
  write_request("lock", {file, missing});

  // Runs the real program, since the exit code and the error output are part of what is checked.
  auto run = run_manager({"--qnl-privileged-file-lock-helper", request_path().string()},
                         temp_ / "stderr.txt");
  const auto expected = "锁定文件不存在: " + missing.string();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.error_output, expected + "\n");
  EXPECT_EQ(response(), (Json{{"error", expected}, {"success", false}}));
  // The entry has to survive the failure; without it a later unlock would not know the file's
  // earlier owner, mode and flags.
  EXPECT_TRUE(state_entries().contains(lock_key(file)));
  EXPECT_EQ(append_error(file), EPERM);
}

TEST_F(LockHelper, a_state_that_cannot_be_written_is_reported_with_the_failed_file) {
  auto file = user_file("AGENTS.md");
  auto missing = state_dir() / "missing.md";
  // Nothing can be created, renamed or removed directly in an immutable folder, so the state file
  // cannot be written. Files in the workspace folder below can still be changed, which is why
  // user_file runs first.
  set_flags(state_dir(), FS_IMMUTABLE_FL);
  const auto cannot_write = "写入高权限文件锁状态失败 (" + state_path().string() +
                            "): Operation not permitted (os error 1)";

  auto outcome = helper("lock", {file});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), cannot_write);
  // A missing file is no error when unlocking, so only the failed state write is reported.
  outcome = helper("unlock", {file, missing});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), cannot_write);
  outcome = helper("lock", {file, missing});
  ASSERT_FALSE(outcome);
  // Both failures are reported, the one of the file first, joined by "; ".
  EXPECT_EQ(outcome.error(), "锁定文件不存在: " + missing.string() + "; " + cannot_write);
}

TEST_F(LockHelper, unlock_without_a_remembered_state_gives_the_file_back_to_the_user) {
  auto file = state_dir() / "TOOLS.md";
  write_file(file, "x");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // Locked by hand, so the state holds no entry for it and the helper has nothing to restore from.
  set_flags(file, FS_IMMUTABLE_FL);
  auto env = state_dir() / "env";
  write_file(env, "KEY=secret\n");
  ASSERT_EQ(::chmod(env.c_str(), 0444), 0);
  set_flags(env, FS_IMMUTABLE_FL);
  auto gone = state_dir() / "gone.md";
  // The only entry belongs to a file that does not exist. The key comes from lock_key because the
  // helper looks it up in that form.
  write_file(state_path(),
             R"({"entries":{")" + lock_key(gone) +
                 R"(":{"platform":"linux","descriptor":"uid=0;gid=0;mode=0644;flags=0x0"}}})");

  ASSERT_TRUE(helper("unlock", {file, env, gone})) << read_text(response_path());
  auto released = file_state(file);
  // The request names root as its user and the test runs as root, so the fallback owner is uid 0.
  EXPECT_EQ(released.uid, ::getuid());
  EXPECT_EQ(released.mode, 0644u);
  EXPECT_FALSE(released.flags & FS_IMMUTABLE_FL);
  // A file of secrets comes back readable by the user alone.
  EXPECT_EQ(file_state(env).mode, 0600u);
  EXPECT_FALSE(file_state(env).flags & FS_IMMUTABLE_FL);
  // A file that is gone loses its entry.
  EXPECT_EQ(state_entries(), Json::object());
}

TEST_F(LockHelper, a_bad_state_file_fails_the_run_before_any_file_is_touched) {
  auto file = user_file("USER.md");
  const auto before = file_state(file);
  // In turn: text after the object, an entry of another platform, an entry without its descriptor,
  // and an object without entries.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"entries\":{}} x", "parse error"},
      {R"({"entries":{"/a":{"platform":"windows","sddl":"O:BA"}}})", "unknown variant `windows`"},
      {R"({"entries":{"/a":{"platform":"linux"}}})", "missing field `descriptor`"},
      {R"({"other":1})", "missing field `entries`"},
  };
  for (const auto& [text, cause] : cases) {
    write_file(state_path(), text);
    auto outcome = helper("lock", {file});
    ASSERT_FALSE(outcome) << text;
    // The start of the message is fixed, while the cause is only searched for, because the parser
    // may add details around it.
    EXPECT_TRUE(
        outcome.error().starts_with("解析高权限文件锁状态失败 (" + state_path().string() + "): "))
        << outcome.error();
    EXPECT_NE(outcome.error().find(cause), std::string::npos) << outcome.error();
    EXPECT_EQ(response().at("error"), outcome.error());
    // The state must be read before the first change to a file: locking without it could lose what
    // was remembered earlier.
    EXPECT_EQ(file_state(file), before);
  }
  // Trailing blanks after the object are fine.
  write_file(state_path(), "{\"entries\":{}}\n  ");
  EXPECT_TRUE(load_privileged_lock_state(state_path()));
}

TEST_F(LockHelper, refuses_a_request_it_cannot_trust_and_touches_nothing) {
  auto file = user_file("IDENTITY.md");
  const auto before = file_state(file);
  write_request("lock", {file});

  struct Case {
    std::string name;
    // Run just before the helper; returns the request path to hand to it.
    std::function<fs::path()> prepare;
    std::string cause;
  };
  const Case cases[] = {
      {"owned by another user",
       [&] {
         // The request stays with user 1234 for the later cases. The link case still reports the
         // link, which shows that the link itself is checked and not first the file behind it.
         EXPECT_EQ(::chown(request_path().c_str(), 1234, 1234), 0);
         return request_path();
       },
       "请求文件不是发起用户拥有的普通文件"},
      {"a link to a good request",
       [&] {
         auto link = exchange_dir() / "link.json";
         fs::create_symlink(request_path(), link);
         return link;
       },
       "请求文件不能是符号链接"},
      {"in a folder others can enter",
       [&] {
         auto open_folder = temp_ / "open";
         fs::create_directory(open_folder);
         // The copy is a new file owned by root, so the ownership rule holds and only the folder
         // is left to refuse.
         fs::copy_file(request_path(), open_folder / "request.json");
         return open_folder / "request.json";
       },
       "请求文件不在发起用户的私有目录中"},
      {"missing", [&] { return exchange_dir() / "none.json"; },
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto path = c.prepare();
    auto outcome = run_privileged_lock_helper(path.string());
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error(), "读取 helper 请求失败 (" + path.string() + "): " + c.cause)
        << c.name;
    // A refused request may not even choose where an answer goes, so no response is written. The
    // cases share these folders, and a file left by one would show up in the next.
    EXPECT_FALSE(fs::exists(response_path())) << c.name;
    EXPECT_FALSE(fs::exists(state_path())) << c.name;
    EXPECT_EQ(file_state(file), before) << c.name;
  }
}

TEST_F(LockHelper, the_response_must_go_beside_the_request) {
  auto file = user_file("HEARTBEAT.md");
  const auto before = file_state(file);
  // Built by hand because write_request always puts the response in the exchange folder; here it
  // would land one level above.
  Json request{{"operation", "lock"},
               {"paths", {file.string()}},
               {"response_path", (temp_ / "response.json").string()},
               {"request_username", "root"},
               {"state_dir", state_dir().string()}};
  write_file(request_path(), request.dump());
  auto outcome = run_privileged_lock_helper(request_path().string());
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("写入 helper 响应失败: ")) << outcome.error();
  EXPECT_FALSE(fs::exists(temp_ / "response.json"));
  // The paths are fine and the file could be locked, so this shows that the response place is
  // settled before any file is changed.
  EXPECT_EQ(file_state(file), before);
}

TEST_F(LockHelper, helper_mode_without_a_request_file_exits_with_one) {
  auto run = run_manager({"--qnl-privileged-file-lock-helper"}, temp_ / "stderr.txt");
  EXPECT_EQ(run.exit_code, 1);
  // The empty parentheses are the request path, which is empty when no argument follows the
  // option.
  EXPECT_TRUE(run.error_output.starts_with("读取 helper 请求失败 (): ")) << run.error_output;
}

// ---- the client ------------------------------------------------------------------

class LockClient : public LockHelper {
 protected:
  void SetUp() override {
    LockHelper::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here.
    if (IsSkipped()) return;
    // The exchange folder goes into the test's temporary folder.
    env_.set("TMPDIR", temp_.path().string());
    env_.unset("XDG_RUNTIME_DIR");
  }
  // The launcher is shared by the whole process; one left in place would reach later tests and
  // could refer to variables that are gone.
  void TearDown() override { set_lock_helper_launcher(default_lock_helper_launcher()); }

  // One folder per user id; for root it is called quenlow-manager-0.
  fs::path client_exchange_dir() const {
    return temp_ / ("quenlow-manager-" + std::to_string(::getuid()));
  }
  // A folder never made and one cleaned up both count: what matters is that no request or response
  // stays behind.
  bool exchange_is_empty() const {
    return !fs::exists(client_exchange_dir()) || fs::is_empty(client_exchange_dir());
  }
  // Only the executable is replaced, as the running program is the test and not the manager;
  // starting it works as by default.
  static LockHelperLauncher real_helper() {
    return {.executable =
                [] { return Result<fs::path>(fs::path(QUENLOW_BINARY_DIR) / "quenlow-manager"); },
            .run = default_lock_helper_launcher().run};
  }
};

TEST_F(LockClient, locks_and_releases_through_the_helper_mode) {
  auto file = user_file("BOOTSTRAP.md");
  const auto before = file_state(file);
  set_lock_helper_launcher(real_helper());

  ASSERT_TRUE(request_privileged_lock(PrivilegedLockOperation::kLock, {file.string()}));
  EXPECT_EQ(append_error(file), EPERM);
  EXPECT_TRUE(load_privileged_lock_state(state_path())->entries.contains(lock_key(file)));
  EXPECT_TRUE(exchange_is_empty());
  auto folder = fs::status(client_exchange_dir()).permissions();
  // The folder itself outlives the run, with the owner-only mode the helper asks for.
  EXPECT_EQ(folder, fs::perms::owner_all);

  ASSERT_TRUE(request_privileged_lock(PrivilegedLockOperation::kUnlock, {file.string()}));
  EXPECT_EQ(file_state(file), before);
  EXPECT_TRUE(load_privileged_lock_state(state_path())->entries.empty());
  EXPECT_TRUE(exchange_is_empty());
}

TEST_F(LockClient, an_empty_list_starts_no_helper) {
  // Both callbacks set this flag, so it shows a mere lookup of the executable as well as a start.
  bool started = false;
  set_lock_helper_launcher({.executable =
                                [&] {
                                  started = true;
                                  return Result<fs::path>(fs::path("/x"));
                                },
                            .run =
                                [&](const fs::path&, const std::vector<std::string>&) {
                                  started = true;
                                  return ok();
                                }});
  EXPECT_TRUE(request_privileged_lock(PrivilegedLockOperation::kLock, {}));
  EXPECT_FALSE(started);
  EXPECT_FALSE(fs::exists(client_exchange_dir()));
}

TEST_F(LockClient, failures_of_the_elevation_reach_the_caller_in_order) {
  auto file = user_file("AGENTS.md");
  const auto before = file_state(file);
  // A stand-in for a refused prompt: exits 126 without a word.
  auto refused = temp_ / "refuse.sh";
  write_file(refused, "#!/bin/sh\nexit 126\n");
  fs::permissions(refused, fs::perms::owner_all);

  // A helper that writes `text` as its response and exits with 0 or 1.
  auto answer = [](std::string text, bool exit_one = true) {
    return [text, exit_one](const fs::path&, const std::vector<std::string>& args) -> Status {
      // The first argument is the option for helper mode, the second the request path, from which
      // the fake learns where the client expects its answer.
      auto request = Json::parse(read_text(args.at(1)));
      write_file(request.at("response_path").get<std::string>(), text);
      if (exit_one) return fail("helper ended with 1");
      return ok();
    };
  };
  struct Case {
    std::string name;
    LockHelperLauncher launcher;
    std::string error;
  };
  // A readable response decides before the exit status: with "error" its text is used, without it
  // a general message, even though the fake also failed with "helper ended with 1". Without a
  // usable response the failed start is what the caller sees, as with exit code 126.
  const Case cases[] = {
      {"refused prompt",
       {.executable = [&] { return Result<fs::path>(refused); },
        .run = default_lock_helper_launcher().run},
       "Command failed with exit code: 126"},
      {"no executable",
       {.executable = [] { return Result<fs::path>(fail("gone")); }, .run = answer("{}")},
       "获取当前程序路径失败: gone"},
      {"response without error",
       {.executable = real_helper().executable, .run = answer(R"({"success":false})")},
       "高权限 helper 执行失败"},
      {"response with error",
       {.executable = real_helper().executable, .run = answer(R"({"success":false,"error":"x"})")},
       "x"},
      // A response that cannot be read counts only when the helper ended well.
      {"unreadable response",
       {.executable = real_helper().executable, .run = answer("{", false)},
       "解析 helper 响应失败: "},
      {"unreadable response, failed helper",
       {.executable = real_helper().executable, .run = answer("{")},
       "helper ended with 1"},
  };
  for (const auto& c : cases) {
    set_lock_helper_launcher(c.launcher);
    auto outcome = request_privileged_lock(PrivilegedLockOperation::kLock, {file.string()});
    ASSERT_FALSE(outcome) << c.name;
    // Only the start is compared, because parser details follow the message about an unreadable
    // response.
    EXPECT_TRUE(outcome.error().starts_with(c.error)) << c.name << ": " << outcome.error();
    // Request and response must be cleaned up after each kind of failure, not just after a
    // success.
    EXPECT_TRUE(exchange_is_empty()) << c.name;
    EXPECT_EQ(file_state(file), before) << c.name;
  }
}

}  // namespace
}  // namespace qm::commands::config
