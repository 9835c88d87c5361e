#include "platform/process_table.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "platform/detached_process.h"
#include "support/loopback_server.h"
#include "support/reserved_port.h"
#include "support/temp_home.h"

namespace qm::platform {
namespace {

using namespace std::chrono_literals;

const ProcessId kSelf = static_cast<ProcessId>(::getpid());

// Polls `condition` for up to 10 s; the bound only keeps a broken case from hanging.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

TEST(PortListeners, listener_on_ipv4_and_ipv6_loopback_is_listed_once_per_socket) {
  test::LoopbackListener v4;
  ASSERT_TRUE(v4.ok());
  test::LoopbackListener v6(v4.port(), /*ipv6=*/true);
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(listeners_on_port(v4.port()), (std::vector<ProcessId>{kSelf, kSelf}));
}

TEST(PortListeners, connected_sockets_on_the_port_are_not_listeners) {
  test::LoopbackListener listener;
  ASSERT_TRUE(listener.ok());
  listener.serve(std::nullopt, /*hold=*/true);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(eventually([&] { return listener.accepted() == 1; }));
  EXPECT_EQ(listeners_on_port(listener.port()), std::vector<ProcessId>{kSelf});
  ::close(client);
}

TEST(PortListeners, listener_on_longer_port_is_not_matched) {
  // A five-digit port whose first four digits are another port, e.g. 18789 and 1878.
  // Above the ports that tests reserve for their listeners.
  for (std::uint16_t shorter = 3300; shorter < 6500; shorter += 97) {
    test::LoopbackListener longer(static_cast<std::uint16_t>(shorter * 10 + 9));
    if (!longer.ok()) continue;
    auto listed = listeners_on_port(shorter);
    EXPECT_EQ(std::ranges::count(listed, kSelf), 0) << "port " << shorter;
    EXPECT_EQ(listeners_on_port(longer.port()), std::vector<ProcessId>{kSelf});
    return;
  }
  GTEST_SKIP() << "no free five-digit port to test with";
}

TEST(PortListeners, free_port_has_no_listeners) {
  EXPECT_TRUE(listeners_on_port(test::ReservedPort().port()).empty());
}

TEST(ProcessAlive, running_process_is_alive_and_ended_or_unknown_ones_are_not) {
  EXPECT_TRUE(is_process_alive(kSelf));
  EXPECT_FALSE(is_process_alive(0));
  EXPECT_FALSE(is_process_alive(4'000'000'000u));

  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Ended but not yet collected: a zombie does not count as alive, nor is
  // it a process whose identity still proves anything.
  EXPECT_TRUE(eventually([&] { return !is_process_alive(static_cast<ProcessId>(child)); }));
  EXPECT_FALSE(process_identity(static_cast<ProcessId>(child)).has_value());
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(is_process_alive(static_cast<ProcessId>(child)));
}

TEST(ProcessAlive, a_process_whose_main_thread_ended_lives_and_listens_while_another_thread_runs) {
  // As a killed gateway looks while its threads end one after the other: the
  // system shows the main thread as a zombie, and the socket still listens.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  auto port = ntohs(address.sin_port);

  pid_t child = ::fork();
  if (child == 0) {
    pthread_t thread;
    ::pthread_create(
        &thread, nullptr,
        [](void*) -> void* {
          for (;;) ::pause();
        },
        nullptr);
    ::syscall(SYS_exit, 0);  // this thread only, without unwinding the test's frames
  }
  ASSERT_GT(child, 0);
  ::close(listener);
  auto pid = static_cast<ProcessId>(child);
  auto main_thread_ended = [&] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    return text.find(") Z ") != std::string::npos;
  };
  ASSERT_TRUE(eventually(main_thread_ended));
  EXPECT_TRUE(is_process_alive(pid));
  EXPECT_TRUE(process_identity(pid).has_value());
  EXPECT_EQ(listeners_on_port(port), std::vector<ProcessId>{pid});

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(is_process_alive(pid));
  EXPECT_TRUE(listeners_on_port(port).empty());
}

TEST(ProcessCommand, names_the_program_as_started_with_its_arguments_and_setting) {
  test::TempHome temp;
  auto program = temp.root / "sleeper-7";
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  auto real_program = std::filesystem::canonical(program);
  auto pid = launch_detached({.program = program,
                              .args = {"30"},
                              .environment = {{"OPENCLAW_STATE_DIR", "/srv/oc"}, {"EMPTY", ""}},
                              .working_dir = temp.home});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  // The detached start answers the pid before the program has replaced the
  // starter's image, and the new name shows a moment before the arguments;
  // wait until both have.
  auto command = process_command(*pid);
  for (int n = 0;
       n < 500 && command && (command->name != "sleeper-7" || command->arguments.empty()); ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    command = process_command(*pid);
  }
  // Replaced since it started (as an update replaces Node): still the program it runs.
  std::filesystem::remove(program);
  auto replaced = process_command(*pid);
  auto setting = process_setting(*pid);
  ::kill(static_cast<pid_t>(*pid), SIGKILL);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->name, "sleeper-7");
  EXPECT_EQ(command->arguments, (std::vector<std::string>{program.string(), "30"}));
  EXPECT_EQ(command->executable, real_program);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->executable, real_program);
  ASSERT_TRUE(setting.has_value());
  EXPECT_EQ(setting->environment, (EnvBlock{{"OPENCLAW_STATE_DIR", "/srv/oc"}, {"EMPTY", ""}}));
  EXPECT_EQ(setting->working_dir, std::filesystem::canonical(temp.home));
  EXPECT_FALSE(process_command(4'000'000'000u).has_value());
  EXPECT_FALSE(process_setting(4'000'000'000u).has_value());
  // The first process is the system's, not this user's (unless the tests run
  // as the system's user).
  if (::getuid() != 0) {
    EXPECT_FALSE(process_setting(1).has_value());
  }
}

class ProcessTree : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto pid : started_) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }

  // A shell whose child (a sleep) writes its pid to a file; both optionally ignore SIGTERM.
  std::pair<ProcessId, ProcessId> start_tree(bool ignore_term) {
    auto pid_file = temp_.root / "child.pid";
    std::string script = std::string(ignore_term ? "trap '' TERM; " : "") +
                         "sleep 300 & echo $! > '" + pid_file.string() + "'; wait; wait";
    auto root = launch_detached({.program = "/bin/sh", .args = {"-c", script}});
    EXPECT_TRUE(root.has_value());
    if (!root) return {0, 0};
    started_.push_back(*root);
    ProcessId child = 0;
    eventually([&] {
      std::ifstream in(pid_file);
      return static_cast<bool>(in >> child);
    });
    started_.push_back(child);
    return {*root, child};
  }

  test::TempHome temp_;
  std::vector<ProcessId> started_;
};

TEST_F(ProcessTree, graceful_end_reaches_the_children) {
  auto [root, child] = start_tree(/*ignore_term=*/false);
  ASSERT_TRUE(is_process_alive(child));
  end_process_tree(root, /*force=*/false);
  EXPECT_TRUE(eventually([&] { return !is_process_alive(root) && !is_process_alive(child); }));
}

TEST_F(ProcessTree, tree_that_ignores_the_request_ends_only_when_forced) {
  auto [root, child] = start_tree(/*ignore_term=*/true);
  ASSERT_TRUE(is_process_alive(child));
  end_process_tree(root, /*force=*/false);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(is_process_alive(root));
  end_process_tree(root, /*force=*/true);
  EXPECT_TRUE(eventually([&] { return !is_process_alive(root) && !is_process_alive(child); }));
  // A vanished process is passed over quietly.
  end_process_tree(root, /*force=*/true);
}

TEST(ProcessIdentity, tells_a_process_from_another_and_stays_while_it_lives) {
  auto self = process_identity(kSelf);
  ASSERT_TRUE(self.has_value());
  EXPECT_FALSE(self->started.empty());
  EXPECT_FALSE(self->boot.empty());
  EXPECT_EQ(process_identity(kSelf), self);
  auto other = launch_detached({.program = "/bin/sleep", .args = {"30"}});
  ASSERT_TRUE(other.has_value());
  auto identity = process_identity(*other);
  ::kill(static_cast<pid_t>(*other), SIGKILL);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->boot, self->boot);
  EXPECT_NE(identity->started, self->started);
  EXPECT_FALSE(process_identity(4'000'000'000u).has_value());
}

TEST(ListeningPorts, are_those_the_process_holds_itself_not_its_childrens) {
  test::LoopbackListener own;
  ASSERT_TRUE(own.ok());
  test::ReservedPort reserved;
  // A child of this process listens on a port of its own.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(reserved.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      ::listen(socket, 1);
    ::pause();
    ::_exit(0);
  }
  auto child_pid = static_cast<ProcessId>(child);
  std::vector<std::uint16_t> childs;
  bool listed = eventually([&] {
    childs = listening_ports_of(child_pid);
    return std::ranges::find(childs, reserved.port()) != childs.end();
  });
  auto mine = listening_ports_of(kSelf);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(listed);
  // The child also holds the listener it inherited.
  EXPECT_NE(std::ranges::find(childs, own.port()), childs.end());
  EXPECT_NE(std::ranges::find(mine, own.port()), mine.end());
  EXPECT_EQ(std::ranges::find(mine, reserved.port()), mine.end());
  EXPECT_TRUE(listening_ports_of(4'000'000'000u).empty());
}

// What `read` answers of a child of this process that waits to be ended,
// ended afterwards.
template <class Read>
auto read_waiting_child(Read read) {
  pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_GT(child, 0);
  auto answer = read(static_cast<ProcessId>(child));
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return answer;
}

TEST(ProcessParent, is_the_process_that_started_it) {
  EXPECT_EQ(parent_process_id(kSelf), static_cast<ProcessId>(::getppid()));
  EXPECT_EQ(read_waiting_child(parent_process_id), kSelf);
  EXPECT_FALSE(parent_process_id(1).has_value());
  EXPECT_FALSE(parent_process_id(4'000'000'000u).has_value());
}

TEST(ProcessUsage, running_process_reports_memory_and_a_past_start) {
  auto usage = process_usage(kSelf);
  ASSERT_TRUE(usage.has_value());
  ASSERT_TRUE(usage->resident_bytes.has_value());
  EXPECT_GT(*usage->resident_bytes, 1024u * 1024u);
  ASSERT_TRUE(usage->started_at.has_value());
  auto age = std::chrono::system_clock::now() - *usage->started_at;
  EXPECT_GE(age, 0s);
  EXPECT_LT(age, 1h);
  EXPECT_FALSE(process_usage(4'000'000'000u).has_value());
}

// Known to the clock tick: a launch a moment old is not taken for one that
// waited past a limit (the boot time the system gives is cut to the second).
TEST(ProcessUsage, a_process_started_now_reads_as_started_now) {
  auto before = std::chrono::system_clock::now();
  auto usage = read_waiting_child(process_usage);
  auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(usage && usage->started_at);
  // A tick (10 ms) either side.
  EXPECT_GE(*usage->started_at, before - 20ms);
  EXPECT_LE(*usage->started_at, after + 20ms);
}

// A watch counts on the file as it is now: a file put in its place by a
// rename is not watched until watched again.
TEST(WatchedFile, a_watch_is_seen_on_the_file_it_was_set_on_only) {
  test::TempHome temp;
  auto watched = temp.write(temp.root / "openclaw.json", "{}");
  auto other = temp.write(temp.root / "other.json", "{}");
  int notify = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(notify, 0);
  EXPECT_EQ(watches_file(kSelf, watched), false);
  ASSERT_GE(::inotify_add_watch(notify, watched.c_str(), IN_MODIFY), 0);
  EXPECT_EQ(watches_file(kSelf, watched), true);
  EXPECT_EQ(watches_file(kSelf, other), false);
  std::filesystem::rename(other, watched);
  EXPECT_EQ(watches_file(kSelf, watched), false);
  EXPECT_EQ(watches_file(kSelf, temp.root / "missing.json"), std::nullopt);
  EXPECT_EQ(watches_file(4'000'000'000u, watched), std::nullopt);
  ::close(notify);
}

}  // namespace
}  // namespace qm::platform
