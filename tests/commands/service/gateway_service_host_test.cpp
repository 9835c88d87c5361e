// The service host mode of the real executable (quenlow-manager
// --quenlow-service), with a test socket in place of systemd's and a script
// in place of Node.
#include "commands/service/gateway_service_host.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/unique_fd.h"
#include "support/temp_home.h"

namespace qm::commands::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first `--openclaw-home` wins, so `/a` is returned and the later `/b` is ignored.
// `--openclaw-state` stands last with nothing after it and reads as absent, just like a switch
// that was not given. Matching is case-sensitive.
TEST(ServiceArgValue, takes_the_value_after_the_first_matching_switch) {
  const std::vector<std::string> args{
      "qm", "--quenlow-service", "--openclaw-home", "/a", "--openclaw-home",
      "/b", "--openclaw-state"};
  EXPECT_EQ(service_arg_value(args, "--openclaw-home"), "/a");
  EXPECT_EQ(service_arg_value(args, "--openclaw-state"), std::nullopt);
  EXPECT_EQ(service_arg_value(args, "--openclaw-config"), std::nullopt);
  EXPECT_EQ(service_arg_value(args, "--OPENCLAW-HOME"), std::nullopt);
}

// A datagram socket where the host sends what systemd would hear.
class NotifySocket {
 public:
  explicit NotifySocket(const fs::path& path) : path_(path) {
    // The kernel queues datagrams from the moment the socket is bound, so a test may read them
    // later and still see them in the order they were sent.
    fd_ = platform::UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Bounds each recv, so a silent host fails the comparison instead of hanging the test.
    timeval wait{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  // The next message, empty when none came within 20 s.
  std::string next() {
    char buffer[512];
    // One recv takes exactly one datagram. Two assignments sent together come back as a single
    // string with a newline between them.
    auto got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

 private:
  fs::path path_;
  platform::UniqueFd fd_;
};

class ServiceHost : public ::testing::Test {
 protected:
  void SetUp() override {
    oc_home_ = temp_.root / "oc";
    records_ = temp_.root / "records";
    fs::create_directories(records_);
    // Only the path matters: the shell script standing in for Node records this argument and never
    // runs the file.
    temp_.write(oc_home_ / "openclaw.mjs", "// entry\n");
    // Node's stand-in: notes how it was started, then runs until asked to end.
    auto node = temp_.write(
        oc_home_ / ".runtime" / "node" / "bin" / "node",
        "#!/bin/sh\n"
        "printf '%s\\n' \"$@\" > \"$RECORDS/args\"\n"
        "pwd > \"$RECORDS/cwd\"\n"
        "env > \"$RECORDS/env\"\n"
        ": > \"$RECORDS/started\"\n"
        "if [ -n \"$FAKE_NODE_EXIT\" ]; then echo boom >&2; exit \"$FAKE_NODE_EXIT\"; fi\n"
        "trap 'echo ended > \"$RECORDS/ended\"; exit 0' TERM\n"
        "while :; do sleep 0.05; done\n");
    // The script can be launched as `node` only with its execute bit set.
    fs::permissions(node, fs::perms::owner_all);
    // The host gets this process's environment through execv, and the script gets RECORDS through
    // the host. Variables must therefore be set before start_host().
    temp_.env.set("RECORDS", records_.string());
    // Clears what the test runner may have inherited. A NOTIFY_SOCKET left over from a run under
    // systemd would turn the started-by-hand case into a notify service.
    temp_.env.unset("FAKE_NODE_EXIT");
    temp_.env.unset("NOTIFY_SOCKET");
    // This token is the lower-priority one: the notify test adds an env file with another value
    // and expects that to win.
    temp_.write(
        temp_.config_path(),
        Json{{"gateway", {{"auth", {{"mode", "token"}, {"token", "from-config"}}}}}}.dump());
  }

  // Starts the host with the locations given as switches.
  pid_t start_host() {
    std::vector<std::string> args{std::string(QUENLOW_BINARY_DIR) + "/quenlow-manager",
                                  "--quenlow-service",
                                  "--openclaw-home",
                                  oc_home_.string(),
                                  "--openclaw-state",
                                  (temp_.root / "state").string(),
                                  "--openclaw-config",
                                  (temp_.root / "cfg.json").string()};
    // If execv fails, the child leaves through _exit, which skips the exit handlers copied from
    // the test process, and wait_for_exit() then reports 127.
    pid_t pid = ::fork();
    if (pid == 0) {
      // The pointers borrow the strings in `args`, which must stay unchanged until execv. The
      // array has to end with a null pointer.
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // The host's exit code, -1 when it did not end within 20 s.
  static int wait_for_exit(pid_t pid) {
    // 400 looks 50 ms apart make the 20 s. After that the host is killed and reaped, so no process
    // outlives the test.
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      // WNOHANG yields 0 while the host still runs. An end by signal becomes -2, which keeps it
      // apart from real exit codes and from the time-out's -1.
      if (::waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }

  // Whether the gateway's stand-in got as far as noting its start (within 20 s).
  bool child_started() const {
    // The script creates `started` after args, cwd and env, so once it exists those three can be
    // read whole.
    for (int i = 0; i < 400 && !fs::exists(records_ / "started"); ++i)
      std::this_thread::sleep_for(50ms);
    return fs::exists(records_ / "started");
  }

  // Read from temp_.state, whereas the gateway's own logs are looked for under the folder passed
  // as `--openclaw-state`.
  std::string manager_log() const { return test::read_text(temp_.state / "logs" / "manager.log"); }
  std::string record(const char* name) const { return test::read_text(records_ / name); }

  test::TempHome temp_;
  fs::path oc_home_;
  fs::path records_;
};

TEST_F(ServiceHost, started_by_hand_it_logs_the_dispatcher_failure_and_exits_0) {
  auto pid = start_host();
  EXPECT_EQ(wait_for_exit(pid), 0);
  EXPECT_NE(manager_log().find("[服务] 无法连接 systemd 服务管理器: "), std::string::npos)
      << manager_log();
  // `args` is the first file the script writes, so its absence shows that Node was never launched.
  EXPECT_FALSE(fs::exists(records_ / "args"));
}

TEST_F(ServiceHost, as_a_notify_service_it_runs_the_gateway_until_stopped) {
  // Bound before the host starts, so that its first message finds a receiver.
  NotifySocket systemd(temp_.root / "notify");
  temp_.env.set("NOTIFY_SOCKET", (temp_.root / "notify").string());
  // The check below expects the bare value, so both the `export` prefix and the quotes have to be
  // stripped.
  temp_.write(temp_.state / "env", "export OPENCLAW_GATEWAY_TOKEN=\"from-env-file\"\n");
  temp_.env.set("OPENCLAW_HOME", oc_home_.string());  // left by an older manager
  auto pid = start_host();

  // The value is in microseconds: 60 s, asked for before readiness is announced.
  EXPECT_EQ(systemd.next(), "EXTEND_TIMEOUT_USEC=60000000");
  EXPECT_EQ(systemd.next(), "READY=1");
  ASSERT_TRUE(child_started());
  // The script prints one argument per line. SetUp's configuration names no port, and the gateway
  // is given 18789.
  EXPECT_EQ(record("args"),
            (oc_home_ / "openclaw.mjs").string() + "\n--no-color\ngateway\n--port\n18789\n");
  EXPECT_EQ(record("cwd"), oc_home_.string() + "\n");
  auto env = record("env");
  EXPECT_NE(env.find("\nPATH=" + (oc_home_ / ".runtime" / "node" / "bin").string() + ":"),
            std::string::npos);
  // OpenClaw reads OPENCLAW_HOME as the user's home; the install goes by the manager's name.
  EXPECT_NE(("\n" + env).find("\nQUENLOW_OPENCLAW_HOME=" + oc_home_.string() + "\n"),
            std::string::npos);
  // The added newline ties the match to the start of a line. Without it, `OPENCLAW_HOME=` would
  // also be found inside `QUENLOW_OPENCLAW_HOME=`.
  EXPECT_EQ(("\n" + env).find("\nOPENCLAW_HOME="), std::string::npos) << env;
  EXPECT_NE(env.find("OPENCLAW_STATE_DIR=" + (temp_.root / "state").string() + "\n"),
            std::string::npos);
  EXPECT_NE(env.find("OPENCLAW_CONFIG_PATH=" + (temp_.root / "cfg.json").string() + "\n"),
            std::string::npos);
  // The env file wins over the configured token; systemd's channel stays the host's.
  EXPECT_NE(env.find("OPENCLAW_GATEWAY_TOKEN=from-env-file\n"), std::string::npos);
  EXPECT_EQ(env.find("NOTIFY_SOCKET="), std::string::npos);

  ::kill(pid, SIGTERM);
  // Both assignments arrive in one datagram, and the extension is 15 s.
  EXPECT_EQ(systemd.next(), "STOPPING=1\nEXTEND_TIMEOUT_USEC=15000000");
  EXPECT_EQ(wait_for_exit(pid), 0);
  // Written by the script's TERM trap, so the gateway was asked to end and not simply killed.
  EXPECT_EQ(record("ended"), "ended\n");
  auto log = manager_log();
  EXPECT_NE(log.find("[服务] 启动 Gateway: node=" +
                     (oc_home_ / ".runtime" / "node" / "bin" / "node").string() + " entry="),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[服务] systemd 服务已启动，Gateway PID "), std::string::npos);
  // The gateway's logs go to the state folder it was given.
  EXPECT_TRUE(fs::exists(temp_.root / "state" / "logs" / "gateway.log"));
}

TEST_F(ServiceHost, a_gateway_that_ends_by_itself_ends_the_service) {
  NotifySocket systemd(temp_.root / "notify");
  temp_.env.set("NOTIFY_SOCKET", (temp_.root / "notify").string());
  // Any non-empty value makes the script print `boom` to stderr and exit with that code before it
  // reaches its loop.
  temp_.env.set("FAKE_NODE_EXIT", "1");
  auto pid = start_host();
  // The gateway's code 1 goes to the log only; the host itself still ends with 0.
  EXPECT_EQ(wait_for_exit(pid), 0);
  EXPECT_NE(manager_log().find("[服务] Gateway 进程提前退出，状态 exit code: 1"), std::string::npos)
      << manager_log();
  EXPECT_EQ(test::read_text(temp_.root / "state" / "logs" / "gateway.err.log"), "boom\n");
}

TEST_F(ServiceHost, a_missing_runtime_fails_the_service_without_a_child) {
  NotifySocket systemd(temp_.root / "notify");
  temp_.env.set("NOTIFY_SOCKET", (temp_.root / "notify").string());
  auto node = oc_home_ / ".runtime" / "node" / "bin" / "node";
  // Takes away only the runtime and leaves the entry script, so the error has to name the Node
  // path.
  fs::remove(node);
  auto pid = start_host();
  // Unlike a gateway that ends early, a start that cannot happen gives a failing exit code.
  EXPECT_EQ(wait_for_exit(pid), 1);
  EXPECT_NE(
      manager_log().find("[服务] systemd 服务运行失败: 服务缺少 Node Runtime: " + node.string()),
      std::string::npos)
      << manager_log();
  EXPECT_FALSE(fs::exists(records_ / "args"));
}

}  // namespace
}  // namespace qm::commands::service
