#include "platform/process_table.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <csignal>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace qm::platform {
namespace {

template <class T>
std::optional<T> parse_number(std::string_view text, int base = 10) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> read_small_file(const std::string& path) {
  auto text = read_whole_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The target of a /proc link (exe, cwd); none when it cannot be read.
std::optional<std::filesystem::path> read_link(const std::string& link) {
  std::string target(PATH_MAX, '\0');
  ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  // The file was replaced or removed since (an update of Node): still the
  // program the process runs.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return std::filesystem::path(target);
}

// Calls `visit` with every numeric entry of a /proc folder.
template <class Visit>
void for_each_pid_entry(const char* folder, Visit visit) {
  DIR* dir = opendir(folder);
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    if (auto pid = parse_number<ProcessId>(entry->d_name)) visit(*pid);
  }
  closedir(dir);
}

// The listening sockets of one /proc/net table, in table order: each one's
// inode and local port.
template <class Visit>
void for_each_listening_socket(const char* table, Visit visit) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // column titles
  constexpr std::string_view kListen = "0A";
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    if (state != kListen) continue;
    auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    auto local_port = parse_number<std::uint32_t>(std::string_view(local).substr(colon + 1), 16);
    auto number = parse_number<unsigned long>(inode);
    if (!local_port || *local_port > 0xffff || !number || *number == 0) continue;
    visit(*number, static_cast<std::uint16_t>(*local_port));
  }
}

// The inodes of the sockets listening on `port`, IPv4 first.
std::vector<unsigned long> listening_inodes(std::uint16_t port) {
  std::vector<unsigned long> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
    for_each_listening_socket(table, [&](unsigned long inode, std::uint16_t local_port) {
      if (local_port == port) inodes.push_back(inode);
    });
  return inodes;
}

// The state letter of /proc/<pid>/stat and the fields after it (the name in
// parentheses may hold blanks and parentheses, so fields count from the last ')').
struct StatLine {
  char state;
  std::vector<std::string> after_state;  // field 4 (ppid) onwards
};

std::optional<StatLine> read_stat(ProcessId pid) {
  auto text = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text->substr(close + 1));
  StatLine stat{};
  if (!(fields >> stat.state)) return std::nullopt;
  std::string field;
  while (fields >> field) stat.after_state.push_back(field);
  return stat;
}

// Whether a process whose main thread has ended (a zombie to /proc) still has
// other threads running: it holds its files and sockets until the last of
// them ends, which takes a while for a large process that was killed.
bool other_threads_running(ProcessId pid) {
  bool found = false;
  for_each_pid_entry(("/proc/" + std::to_string(pid) + "/task").c_str(),
                     [&](ProcessId thread) { found = found || thread != pid; });
  return found;
}

// Calls `visit` with the name and link target of each descriptor in an fd
// folder until it answers true. False when the folder cannot be read.
template <class Visit>
bool for_each_descriptor(const std::string& fd_folder, Visit visit) {
  DIR* dir = opendir(fd_folder.c_str());
  if (!dir) return false;
  char target[64];
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    ssize_t length = readlink((fd_folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    if (visit(std::string_view(entry->d_name),
              std::string_view(target, static_cast<std::size_t>(length))))
      break;
  }
  closedir(dir);
  return true;
}

// The inode of a descriptor's link text "socket:[<inode>]"; none for anything else.
std::optional<unsigned long> socket_inode(std::string_view target) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!target.starts_with(kPrefix) || !target.ends_with(']')) return std::nullopt;
  return parse_number<unsigned long>(
      target.substr(kPrefix.size(), target.size() - kPrefix.size() - 1));
}

// Notes in `owner` which process holds each of the `wanted` socket inodes
// among the descriptors of one fd folder.
void note_socket_owners(const std::string& fd_folder, ProcessId pid,
                        const std::set<unsigned long>& wanted,
                        std::map<unsigned long, ProcessId>& owner) {
  for_each_descriptor(fd_folder, [&](std::string_view, std::string_view text) {
    auto inode = socket_inode(text);
    if (!inode || !wanted.contains(*inode)) return false;
    auto [slot, inserted] = owner.try_emplace(*inode, pid);
    if (!inserted) slot->second = std::min(slot->second, pid);
    return false;
  });
}

// The process and its descendants, parents before their children, from the
// parent links of every process read once.
std::vector<ProcessId> process_tree(ProcessId pid) {
  std::multimap<ProcessId, ProcessId> children;
  for_each_pid_entry("/proc", [&](ProcessId candidate) {
    auto stat = read_stat(candidate);
    if (!stat || stat->after_state.empty()) return;
    if (auto parent = parse_number<ProcessId>(stat->after_state[0]))
      children.emplace(*parent, candidate);
  });
  std::vector<ProcessId> tree{pid};
  std::set<ProcessId> seen{pid};
  for (std::size_t next = 0; next < tree.size(); ++next) {
    auto [first, last] = children.equal_range(tree[next]);
    for (auto it = first; it != last; ++it)
      if (seen.insert(it->second).second) tree.push_back(it->second);
  }
  return tree;
}

// Field 22 of /proc/<pid>/stat, the start in clock ticks after boot; field 4
// is after_state[0].
constexpr std::size_t kStartTicks = 22 - 4;

}  // namespace

ProcessId current_process_id() {
  return static_cast<ProcessId>(::getpid());
}

std::uint32_t current_user_id() {
  return static_cast<std::uint32_t>(::getuid());
}

std::optional<ProcessId> parent_process_id(ProcessId pid) {
  if (pid == 0) return std::nullopt;
  auto stat = read_stat(pid);
  if (!stat || stat->after_state.empty()) return std::nullopt;
  // Field 4; the first process has 0.
  auto parent = parse_number<ProcessId>(stat->after_state[0]);
  if (!parent || *parent == 0) return std::nullopt;
  return parent;
}

std::vector<ProcessId> listeners_on_port(std::uint16_t port) {
  auto inodes = listening_inodes(port);
  if (inodes.empty()) return {};

  // A socket may be shared by several processes (inherited across fork); the
  // lowest id, usually the parent that opened it, stands for it.
  std::set<unsigned long> wanted(inodes.begin(), inodes.end());
  std::map<unsigned long, ProcessId> owner;
  for_each_pid_entry("/proc", [&](ProcessId pid) {
    note_socket_owners("/proc/" + std::to_string(pid) + "/fd", pid, wanted, owner);
  });
  // A process whose main thread has ended shows no descriptors of its own;
  // its other threads show them. Looked for only when a socket is unowned.
  if (owner.size() < wanted.size()) {
    for_each_pid_entry("/proc", [&](ProcessId pid) {
      auto stat = read_stat(pid);
      if (!stat || stat->state != 'Z') return;
      auto tasks = "/proc/" + std::to_string(pid) + "/task";
      for_each_pid_entry(tasks.c_str(), [&](ProcessId thread) {
        if (thread != pid)
          note_socket_owners(tasks + "/" + std::to_string(thread) + "/fd", pid, wanted, owner);
      });
    });
  }

  std::vector<ProcessId> pids;
  for (auto inode : inodes) {
    if (auto found = owner.find(inode); found != owner.end()) pids.push_back(found->second);
  }
  return pids;
}

bool is_process_alive(ProcessId pid) {
  if (pid == 0) return false;
  auto stat = read_stat(pid);
  if (!stat) return false;
  if (stat->state != 'Z' && stat->state != 'X') return true;
  return other_threads_running(pid);
}

std::optional<ProcessCommand> process_command(ProcessId pid) {
  if (pid == 0) return std::nullopt;
  auto folder = "/proc/" + std::to_string(pid);
  auto name = read_small_file(folder + "/comm");
  if (!name) return std::nullopt;
  ProcessCommand command;
  command.name = name->substr(0, name->find('\n'));
  // A kernel thread has no command line; a retitled process pads its own with NULs.
  if (auto line = read_small_file(folder + "/cmdline")) {
    std::size_t start = 0;
    while (start < line->size()) {
      auto stop = std::min(line->find('\0', start), line->size());
      if (stop > start) command.arguments.push_back(line->substr(start, stop - start));
      start = stop + 1;
    }
  }
  command.executable = read_link(folder + "/exe").value_or(std::filesystem::path());
  return command;
}

std::optional<ProcessSetting> process_setting(ProcessId pid) {
  if (pid == 0) return std::nullopt;
  auto folder = "/proc/" + std::to_string(pid);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::getuid()) return std::nullopt;
  auto environment = read_small_file(folder + "/environ");
  auto working_dir = read_link(folder + "/cwd");
  if (!environment || !working_dir) return std::nullopt;
  ProcessSetting setting{.environment = {}, .working_dir = std::move(*working_dir)};
  std::size_t start = 0;
  while (start < environment->size()) {
    auto stop = std::min(environment->find('\0', start), environment->size());
    auto entry = std::string_view(*environment).substr(start, stop - start);
    if (auto equals = entry.find('='); equals != std::string_view::npos && equals > 0)
      setting.environment.emplace_back(std::string(entry.substr(0, equals)),
                                       std::string(entry.substr(equals + 1)));
    start = stop + 1;
  }
  return setting;
}

std::optional<ProcessIdentity> process_identity(ProcessId pid) {
  if (pid == 0) return std::nullopt;
  auto stat = read_stat(pid);
  // The boot id tells this boot from the next, where the clock ticks start again.
  auto boot = read_small_file("/proc/sys/kernel/random/boot_id");
  if (!stat || stat->after_state.size() <= kStartTicks || !boot) return std::nullopt;
  // An ended process that its parent has not collected yet keeps its entry,
  // start time included, for a while: it is no process to prove any more.
  if ((stat->state == 'Z' || stat->state == 'X') && !other_threads_running(pid))
    return std::nullopt;
  return ProcessIdentity{.started = stat->after_state[kStartTicks],
                         .boot = boot->substr(0, boot->find('\n'))};
}

std::vector<std::uint16_t> listening_ports_of(ProcessId pid) {
  if (pid == 0) return {};
  std::map<unsigned long, std::uint16_t> port_of;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
    for_each_listening_socket(
        table, [&](unsigned long inode, std::uint16_t port) { port_of.emplace(inode, port); });
  if (port_of.empty()) return {};
  std::set<std::uint16_t> ports;
  for_each_descriptor("/proc/" + std::to_string(pid) + "/fd",
                      [&](std::string_view, std::string_view text) {
                        if (auto inode = socket_inode(text))
                          if (auto found = port_of.find(*inode); found != port_of.end())
                            ports.insert(found->second);
                        return false;
                      });
  return {ports.begin(), ports.end()};
}

std::vector<ProcessId> session_process_groups(ProcessId session) {
  std::vector<ProcessId> groups;
  for_each_pid_entry("/proc", [&](ProcessId pid) {
    auto stat = read_stat(pid);
    // Fields 5 and 6: the process group and the session.
    if (!stat || stat->after_state.size() < 3) return;
    auto in_session = parse_number<ProcessId>(stat->after_state[2]);
    auto group = parse_number<ProcessId>(stat->after_state[1]);
    if (!in_session || *in_session != session || !group) return;
    if (std::ranges::find(groups, *group) == groups.end()) groups.push_back(*group);
  });
  return groups;
}

void end_process_tree(ProcessId pid, bool force) {
  if (pid == 0) return;
  auto tree = process_tree(pid);
  // Children first, so that none is left behind by a parent that restarts it.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it)
    ::kill(static_cast<pid_t>(*it), force ? SIGKILL : SIGTERM);
}

std::optional<ProcessUsage> process_usage(ProcessId pid) {
  if (pid == 0) return std::nullopt;
  auto stat = read_stat(pid);
  if (!stat) return std::nullopt;
  ProcessUsage usage;

  if (auto status = read_small_file("/proc/" + std::to_string(pid) + "/status")) {
    std::istringstream lines(*status);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.starts_with("VmRSS:")) continue;
      std::istringstream fields(line.substr(6));
      std::uint64_t kib = 0;
      std::string unit;
      if (fields >> kib >> unit && unit == "kB") usage.resident_bytes = kib * 1024;
      break;
    }
  }

  // The start is counted in clock ticks since the boot, on the clock that
  // CLOCK_BOOTTIME reads: its age is the time since the boot less that. (The
  // boot time that /proc/stat gives is cut to the second: a process started
  // a moment ago would read up to a second older.)
  long ticks_per_second = sysconf(_SC_CLK_TCK);
  timespec since_boot{};
  if (stat->after_state.size() > kStartTicks && ticks_per_second > 0 &&
      ::clock_gettime(CLOCK_BOOTTIME, &since_boot) == 0) {
    if (auto ticks = parse_number<std::uint64_t>(stat->after_state[kStartTicks])) {
      auto now = std::chrono::system_clock::now();
      auto booted_for =
          std::chrono::seconds(since_boot.tv_sec) + std::chrono::nanoseconds(since_boot.tv_nsec);
      auto started_after_boot =
          std::chrono::milliseconds(*ticks * 1000 / static_cast<std::uint64_t>(ticks_per_second));
      usage.started_at = now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                   booted_for - started_after_boot);
    }
  }
  return usage;
}

std::optional<std::vector<std::filesystem::path>> open_files_of(ProcessId pid) {
  if (pid == 0) return std::nullopt;
  auto fd_folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fd_folder.c_str());
  if (!dir) return std::nullopt;
  std::set<std::filesystem::path> files;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    // Only a file has a path for its link text: "socket:[…]", "pipe:[…]" and
    // "anon_inode:…" do not start at the root.
    auto target = read_link(fd_folder + "/" + entry->d_name);
    if (target && target->is_absolute()) files.insert(std::move(*target));
  }
  closedir(dir);
  return std::vector<std::filesystem::path>(files.begin(), files.end());
}

std::optional<bool> watches_file(ProcessId pid, const std::filesystem::path& file) {
  struct stat info {};
  if (pid == 0 || ::stat(file.c_str(), &info) != 0) return std::nullopt;
  // fdinfo names the device as the kernel does: the major number above 20
  // bits of minor.
  auto device = (static_cast<std::uint64_t>(major(info.st_dev)) << 20) | minor(info.st_dev);
  auto process = "/proc/" + std::to_string(pid);
  bool watched = false;
  bool readable =
      for_each_descriptor(process + "/fd", [&](std::string_view name, std::string_view target) {
        if (target != "anon_inode:inotify") return false;
        // One line per watch: "inotify wd:1 ino:a8212f sdev:fe00000 mask:fc6 …".
        auto details = read_small_file(process + "/fdinfo/" + std::string(name));
        if (!details) return false;
        std::istringstream lines(*details);
        for (std::string line; !watched && std::getline(lines, line);) {
          if (!line.starts_with("inotify ")) continue;
          std::optional<std::uint64_t> inode, dev;
          std::istringstream fields(line);
          for (std::string field; fields >> field;) {
            if (field.starts_with("ino:")) inode = parse_number<std::uint64_t>(field.substr(4), 16);
            if (field.starts_with("sdev:")) dev = parse_number<std::uint64_t>(field.substr(5), 16);
          }
          watched = inode == info.st_ino && dev == device;
        }
        return watched;
      });
  if (!readable) return std::nullopt;
  return watched;
}

}  // namespace qm::platform
