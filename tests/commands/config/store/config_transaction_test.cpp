// The transaction's modes: what the edit is given, how the document is written, and what an
// unreadable file does to the change.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <mutex>

#include "base/events.h"
#include "commands/config/store/config_hooks.h"
#include "commands/config/store/config_transaction.h"
#include "commands/config/store/config_write_lock.h"
#include "support/bounded_wait.h"
#include "support/log_capture.h"
#include "support/recorded_refreshes.h"
#include "support/temp_home.h"

namespace qm::commands::config {
namespace {

namespace fs = std::filesystem;

class ConfigTransaction : public ::testing::Test {
 protected:
  // The hooks are emptied before and after each test, so none installed elsewhere runs inside
  // these transactions and none set here reaches a later test.
  void SetUp() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }
  void TearDown() override {
    install_config_hooks([](ConfigHooks& hooks) { hooks = {}; });
  }
  // Finds the copies by the start of their name only, in the folder of openclaw.json. That folder
  // has to exist, since the iterator throws otherwise, and the order of the answer is whatever the
  // file system gives.
  std::vector<fs::path> copies_aside() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temp.state))
      if (entry.path().filename().string().starts_with("openclaw.json.unreadable-"))
        found.push_back(entry.path());
    return found;
  }
  test::TempHome temp;
};

TEST_F(ConfigTransaction, load_and_write_modes_decide_what_the_edit_sees_and_what_is_written) {
  struct Case {
    ConfigLoad load;
    ConfigWrite write;
    const char* seen;      // the document the edit is given
    const char* written;   // openclaw.json afterwards
    const char* settings;  // manager-settings.json afterwards
  };
  // Every case starts from {"x":1} in the file and {"a":1} in the settings. The effective load
  // shows the edit the settings under meta.manager, and the full write takes them out of the file
  // again; a file-only load never shows them, so its edit sees just {"x":1}.
  const Case cases[] = {
      {ConfigLoad::kEffective, ConfigWrite::kFull, R"({"x":1,"meta":{"manager":{"a":1}}})",
       R"({"x":2})", R"({"a":1})"},
      // The plain write keeps `meta.manager` in the file and cleans nothing.
      {ConfigLoad::kEffective, ConfigWrite::kPlain, R"({"x":1,"meta":{"manager":{"a":1}}})",
       R"({"x":2,"meta":{"manager":{"a":1}}})", R"({"a":1})"},
      {ConfigLoad::kFileOnly, ConfigWrite::kPlain, R"({"x":1})", R"({"x":2})", R"({"a":1})"},
      // A full save of a file-only document keeps the stored settings.
      {ConfigLoad::kFileOnly, ConfigWrite::kFull, R"({"x":1})", R"({"x":2})", R"({"a":1})"},
  };
  for (const auto& c : cases) {
    // Both files are written anew for each case, because the case before left x at 2 and may have
    // left meta.manager in the file.
    temp.write(temp.config_path(), R"({"x":1})");
    temp.write(temp.settings_path(), R"({"a":1})");
    Json seen;
    bool locked = false;
    auto changed = run_config_transaction(
        {.label = "测试", .refresh_gateway = false, .load = c.load, .write = c.write},
        [&](ConfigEdit& edit) {
          // The copy has to be taken before x is set: the document is edited in place, so a later
          // copy would show x as 2.
          seen = edit.document();
          // Asked from inside the edit, as the answer concerns the calling thread at this moment;
          // after the transaction returns it would say nothing about the edit.
          locked = config_write_lock_held_here();
          edit.document()["x"] = 2;
          return ok();
        });
    ASSERT_TRUE(changed.has_value()) << changed.error() << " " << c.seen;
    EXPECT_TRUE(locked);
    EXPECT_EQ(seen, Json::parse(c.seen));
    EXPECT_EQ(test::read_json(temp.config_path()), Json::parse(c.written)) << c.seen;
    EXPECT_EQ(test::read_json(temp.settings_path()), Json::parse(c.settings)) << c.seen;
  }
}

// The text lacks its closing brace, so it cannot be parsed. The same edit runs under both
// policies, which leaves the handling of the unreadable file as the difference that matters.
TEST_F(ConfigTransaction, an_unreadable_file_fails_the_change_or_is_copied_aside_first) {
  const std::string broken = "{\"x\": 1";
  temp.write(temp.config_path(), broken);
  // Stores the document it was given under a key of its own, so the saved file shows what the edit
  // started from. An empty document is saved as {"seen":{}}.
  auto edit = [](ConfigEdit& edit) {
    edit.document()["seen"] = edit.document();
    return ok();
  };
  // With no policy named, the parse error ends the change: the broken text stays in place byte for
  // byte and no copy appears.
  auto failed = run_config_transaction({.label = "测试", .refresh_gateway = false}, edit);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("解析配置文件失败: ")) << failed.error();
  EXPECT_EQ(test::read_text(temp.config_path()), broken);
  EXPECT_TRUE(copies_aside().empty());

  std::vector<fs::path> told;
  // Here the unreadable file is first copied under another name and the edit then starts from an
  // empty document. The callback receives the path of the copy, which is how a caller can tell the
  // user where the old text went.
  ConfigChange aside{.label = "测试",
                     .refresh_gateway = false,
                     .load = ConfigLoad::kFileOnly,
                     .write = ConfigWrite::kPlain,
                     .unreadable = UnreadableConfig::kCopyAside,
                     .copied_aside = [&](const fs::path& copy) { told.push_back(copy); }};
  ASSERT_TRUE(run_config_transaction(aside, edit).has_value());
  EXPECT_EQ(test::read_json(temp.config_path()), Json::parse(R"({"seen":{}})"));
  auto copies = copies_aside();
  ASSERT_EQ(copies.size(), 1u);
  // The copy must hold the exact broken text, as openclaw.json itself has been replaced by now.
  EXPECT_EQ(test::read_text(copies[0]), broken);
  // Comparing the whole lists also shows that the callback ran once, with the path of the one copy
  // found on disk.
  EXPECT_EQ(told, copies);
}

// The file uses what JSON5 allows beyond JSON: comments, bare keys, single quotes, trailing commas
// and a hexadecimal number. The values survive the save, the comments do not, and the log has to
// say so.
TEST_F(ConfigTransaction, a_json5_file_is_read_and_its_save_says_that_the_comments_are_lost) {
  temp.write(temp.config_path(),
             "{\n  // the bot of the team\n  channels: {telegram: {botToken: '123:abc',},},\n"
             "  gateway: {port: 0x4A5F, /* hex */},\n}\n");
  int value = 1;
  // The value is captured by reference so that one lambda serves both saves. It has to differ the
  // second time, because an edit that changes nothing is not written and would log another line.
  auto edit = [&](ConfigEdit& edit) {
    edit.document()["x"] = value;
    return ok();
  };
  testing::LogCapture log(log::kConfig);
  ASSERT_TRUE(run_config_transaction({.label = "测试", .refresh_gateway = false}, edit));
  auto saved = test::read_json(temp.config_path());
  EXPECT_EQ(saved["channels"]["telegram"]["botToken"], "123:abc");
  // 0x4A5F is 19039; JSON has no hexadecimal form, so the number survives the save but its
  // spelling does not.
  EXPECT_EQ(saved["gateway"]["port"], 0x4A5F);
  EXPECT_EQ(saved["x"], 1);
  EXPECT_EQ(
      log.count("warning\t[配置] ✓ 测试 已保存，openclaw.json 已按标准 JSON 写入，原有注释已丢失"),
      1)
      << log.text();

  // The file written is plain JSON: the next save has no comments to lose.
  value = 2;
  ASSERT_TRUE(run_config_transaction({.label = "再次", .refresh_gateway = false}, edit));
  EXPECT_EQ(log.count("info\t[配置] ✓ 再次 已保存\n"), 1) << log.text();
  // The capture spans both saves, so a count of one means that the first save's warning is still
  // the only line that mentions comments.
  EXPECT_EQ(log.count("注释"), 1) << log.text();
}

TEST_F(ConfigTransaction, a_failed_after_save_step_is_logged_as_such_and_not_as_a_failed_save) {
  auto edit = [](ConfigEdit& edit) {
    edit.document()["x"] = 1;
    // The step runs once the file is written, so its failure cannot take the save back: the caller
    // gets the step's error while x is already 1 on disk.
    edit.after_save([] { return fail("步骤出错"); });
    return ok();
  };
  testing::LogCapture log(log::kConfig);
  auto changed = run_config_transaction({.label = "测试",
                                         .refresh_gateway = false,
                                         .load = ConfigLoad::kFileOnly,
                                         .write = ConfigWrite::kPlain},
                                        edit);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "步骤出错");
  EXPECT_EQ(test::read_json(temp.config_path())["x"], 1);
  // The whole log is compared, which fixes the order too: the save is reported as done before the
  // step's failure is, and no line calls the save itself failed.
  EXPECT_EQ(log.text(),
            "info\t[配置] ✓ 测试 已保存\n"
            "error\t[配置] ✗ 测试 已保存，保存后的步骤失败: 步骤出错\n");
}

// Both texts are well-formed JSON5, one with NaN, which JSON has no number for, and one with
// arrays nested 300 deep. Unlike a broken file, they fail the change even under the copy-aside
// policy, since starting from an empty document would drop settings that the user wrote correctly.
TEST_F(ConfigTransaction, json5_that_json_cannot_hold_fails_the_change_and_is_never_set_aside) {
  for (const std::string& text :
       std::vector<std::string>{"{gateway: {port: 18999}, agents: {defaults: {temperature: NaN}}}",
                                std::string(300, '[') + std::string(300, ']')}) {
    temp.write(temp.config_path(), text);
    bool edited = false;
    auto changed = run_config_transaction({.label = "测试",
                                           .refresh_gateway = false,
                                           .load = ConfigLoad::kFileOnly,
                                           .write = ConfigWrite::kPlain,
                                           .unreadable = UnreadableConfig::kCopyAside},
                                          [&](ConfigEdit&) {
                                            edited = true;
                                            return ok();
                                          });
    ASSERT_FALSE(changed.has_value()) << text;
    EXPECT_TRUE(changed.error().starts_with("解析配置文件失败: ")) << changed.error();
    // The edit is not called at all, so it cannot act on a document that stands for nothing in the
    // file.
    EXPECT_FALSE(edited);
    EXPECT_EQ(test::read_text(temp.config_path()), text);
    EXPECT_TRUE(copies_aside().empty());
  }
}

TEST_F(ConfigTransaction, a_file_that_cannot_be_copied_aside_is_not_replaced) {
  // A folder in the file's place can be neither read nor copied.
  fs::create_directories(temp.config_path() / "inside");
  bool edited = false;
  auto changed = run_config_transaction({.label = "测试",
                                         .refresh_gateway = false,
                                         .load = ConfigLoad::kFileOnly,
                                         .write = ConfigWrite::kPlain,
                                         .unreadable = UnreadableConfig::kCopyAside},
                                        [&](ConfigEdit&) {
                                          edited = true;
                                          return ok();
                                        });
  ASSERT_FALSE(changed.has_value());
  // The message is that of the failed copy and names the path. It comes instead of the read's own
  // error, because under this policy the copy is the step that has to succeed before anything is
  // replaced.
  EXPECT_TRUE(changed.error().starts_with("备份无法读取的配置文件失败 (" +
                                          temp.config_path().string() + "): "))
      << changed.error();
  EXPECT_FALSE(edited);
  // The inner folder is still there, so the folder was not cleared away to make room for a new
  // file.
  EXPECT_TRUE(fs::is_directory(temp.config_path() / "inside"));
}

// The edits set the port to the 19001 it already has. Writing anyway would cost the user the
// comments and the layout of the file, so its text is compared as a whole at the end.
TEST_F(ConfigTransaction, an_edit_that_changes_nothing_writes_nothing_and_refreshes_nothing) {
  // As a user keeps the file: comments, keys in an order of their own.
  const std::string text =
      "{\n  // mine\n  gateway: {port: 19001, mode: 'local'},\n  agents: {defaults: {}},\n}\n";
  temp.write(temp.config_path(), text);
  temp.write(temp.settings_path(), R"({"preventSleep":{"enabled":false}})");
  test::RecordedRefreshes refreshes;
  testing::LogCapture log(log::kConfig);
  bool after_save_ran = false;
  // Two loads by two writes make four transactions, which is the count of unchanged lines expected
  // in the log below.
  for (auto load : {ConfigLoad::kEffective, ConfigLoad::kFileOnly}) {
    for (auto write : {ConfigWrite::kFull, ConfigWrite::kPlain}) {
      auto changed = run_config_transaction({.label = "测试", .load = load, .write = write},
                                            [&](ConfigEdit& edit) {
                                              // Set to what it already is.
                                              edit.document()["gateway"]["port"] = 19001;
                                              // The step is run even though no file is written, so
                                              // work hung on a save must not assume that
                                              // openclaw.json has changed.
                                              edit.after_save([&] {
                                                after_save_ran = true;
                                                return ok();
                                              });
                                              return ok();
                                            });
      ASSERT_TRUE(changed.has_value()) << changed.error();
    }
  }
  EXPECT_EQ(test::read_text(temp.config_path()), text);
  EXPECT_TRUE(refreshes.labels.empty());
  EXPECT_TRUE(after_save_ran);
  EXPECT_EQ(log.count("info\t[配置] 测试 未改变，无需写入\n"), 4) << log.text();

  // A credential that moved into the env file still has to reach the gateway.
  ASSERT_TRUE(run_config_transaction({.label = "渠道"}, [&](ConfigEdit& edit) {
    // The document is left alone here too, but the step writes the env file, and that alone brings
    // the refresh. The four transactions above had steps that touched no file and brought none.
    edit.after_save([&] {
      temp.write(temp.state / "env", "TELEGRAM_BOT_TOKEN=1\n");
      return ok();
    });
    return ok();
  }));
  EXPECT_EQ(test::read_text(temp.config_path()), text);
  EXPECT_EQ(refreshes.labels, std::vector<std::string>{"渠道"});
}

// Every save reads the env file beside openclaw.json: a FIFO or an endless
// file there neither holds the save nor fills the memory.
TEST_F(ConfigTransaction, an_env_file_that_is_a_fifo_or_endless_costs_the_save_nothing) {
  temp.write(temp.config_path(), R"({"x":1})");
  auto env = temp.state / "env";
  // Each call needs a value the file does not have yet, 2 and then 3 after the initial 1;
  // otherwise the save would be skipped as unchanged and would prove little.
  auto set_x = [](int x) {
    return run_config_transaction({.label = "测试", .refresh_gateway = false},
                                  [x](ConfigEdit& edit) {
                                    edit.document()["x"] = x;
                                    return ok();
                                  });
  };
  // Opening a FIFO for reading normally blocks until some process opens it for writing, and none
  // does here.
  ASSERT_EQ(::mkfifo(env.c_str(), 0600), 0);
  EXPECT_TRUE(test::without_waiting_on({env}, [&] { return set_x(2); }));
  fs::remove(env);
  // The FIFO has to be removed first, as a link cannot be made over an existing name. Reading
  // /dev/zero never reaches an end, so a read without a bound would grow until memory ran out.
  fs::create_symlink("/dev/zero", env);
  EXPECT_TRUE(test::without_waiting_on({}, [&] { return set_x(3); }));
  EXPECT_EQ(test::read_json(temp.config_path()), Json({{"x", 3}}));
}

// The events sent to the page, in their order.
class RecordedEvents : public EventSink {
 public:
  bool is_visible() const override { return true; }
  void emit(std::string_view event, std::string payload_json) override {
    // Events may be emitted on another thread than the one that reads them, so both methods take
    // the mutex.
    std::lock_guard lock(mutex_);
    sent_.push_back(std::string(event) + " " + payload_json);
  }
  // Answers a copy made under the lock, so the caller can compare it while further events are
  // being added.
  std::vector<std::string> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  // Mutable because sent() is const and still has to lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
};

TEST_F(ConfigTransaction,
       a_save_that_writes_the_file_tells_the_page_and_one_that_changes_nothing_does_not) {
  temp.write(temp.config_path(), "{\n  // mine\n  gateway: {port: 19001},\n}\n");
  auto page = std::make_shared<RecordedEvents>();
  set_event_sink(page);
  auto set_port = [](int port) {
    return run_config_transaction({.label = "端口"}, [port](ConfigEdit& edit) {
      edit.document()["gateway"]["port"] = port;
      return ok();
    });
  };
  // The file already has port 19001, so this transaction writes nothing; the next one changes it
  // to 19002 and is the source of the single event expected.
  ASSERT_TRUE(set_port(19001));
  ASSERT_TRUE(set_port(19002));
  // The sink is set for the whole process and is taken away again so that later tests do not send
  // to it. The events stay readable through the pointer kept here.
  set_event_sink(nullptr);
  EXPECT_EQ(page->sent(), std::vector<std::string>{
                              R"(config:saved {"label":"端口","refused":null,"unjudged":null})"});
}

TEST_F(ConfigTransaction, a_save_keeps_the_keys_where_the_file_had_them_and_adds_new_ones_after) {
  temp.write(
      temp.config_path(),
      "{\n  // mine\n  gateway: {port: 19001, mode: 'local', auth: {token: 't'}},\n"
      "  models: {providers: {zeta: {baseUrl: 'z', api: 'openai'}, alpha: {baseUrl: 'a'}}},\n"
      "  agents: {list: [{id: 'main', name: 'M', default: true}]},\n}\n");
  ASSERT_TRUE(
      run_config_transaction({.label = "测试", .refresh_gateway = false}, [](ConfigEdit& edit) {
        // bind is new and so ends up after auth, although it is set before port; port only changes
        // its value and keeps its first place. zeta stands before alpha in the file, so a writer
        // that sorted the keys would be caught.
        edit.document()["gateway"]["bind"] = "lan";
        edit.document()["gateway"]["port"] = 19002;
        edit.document()["agents"]["list"][0]["emoji"] = "x";
        return ok();
      }));
  // The raw text is compared because parsing would hide the indentation of two spaces and the
  // missing newline at the end.
  EXPECT_EQ(test::read_text(temp.config_path()), R"({
  "gateway": {
    "port": 19002,
    "mode": "local",
    "auth": {
      "token": "t"
    },
    "bind": "lan"
  },
  "models": {
    "providers": {
      "zeta": {
        "baseUrl": "z",
        "api": "openai"
      },
      "alpha": {
        "baseUrl": "a"
      }
    }
  },
  "agents": {
    "list": [
      {
        "id": "main",
        "name": "M",
        "default": true,
        "emoji": "x"
      }
    ]
  }
})");
}

}  // namespace
}  // namespace qm::commands::config
