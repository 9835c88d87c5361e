// Linux: the first process holds an exclusive lock on "<name>.lock" in the
// user's runtime folder for its whole life and listens on the Unix socket
// "<name>.sock" beside it. A later start fails to take the lock, connects,
// sends its arguments and working folder as one JSON line and waits for "ok".
// Both ends check the other's user with SO_PEERCRED.

#include "platform/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/json.h"

namespace qm::platform {
namespace fs = std::filesystem;
namespace {

// Caps how much read_line collects, so a peer that never sends a line break cannot make the buffer
// grow without end.
constexpr size_t kMaxMessage = 64 * 1024;
// Bounds one wait for data, not the whole message: the time starts afresh after each piece that
// arrives.
constexpr int kIoTimeoutMs = 2000;

Result<fs::path> runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && fs::path(runtime).is_absolute()) return fs::path(runtime);
  // Without a runtime folder: a private folder of our own in /tmp, which must
  // be ours and closed to others before we trust it.
  fs::path folder = fs::path("/tmp") / ("quenlow-manager-" + std::to_string(::getuid()));
  // A folder left by an earlier run is fine at this point, because the check below decides whether
  // it is used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("创建运行目录失败: {}", std::strerror(errno));
  // lstat does not follow a link, so a link planted under this name fails S_ISDIR. The mask 077
  // finds rights for group or others: 0700 gives 0 and passes, while 0755 leaves 055 and is
  // refused.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0)
    return fail("运行目录 {} 不安全", folder.string());
  return folder;
}

// The kernel supplies these credentials, so the peer cannot claim another user in what it sends.
bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::getuid();
}

// Reads up to a line break, at most kMaxMessage bytes, each wait bounded.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char buffer[4096];
  while (line.size() < kMaxMessage) {
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, kIoTimeoutMs) != 1) return std::nullopt;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before its line break; the part received so far is dropped, not
    // returned as a line.
    if (n <= 0) return std::nullopt;
    line.append(buffer, static_cast<size_t>(n));
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

bool send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE could end the
    // process.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may take only part of the text, so the loop goes on with the rest.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path also has to hold the closing zero byte. With Linux's 108 bytes, a path of 107 fits
  // and one of 108 is refused rather than cut to a different name.
  if (path.string().size() >= sizeof address.sun_path)
    return fail("单实例通道路径过长: {}", path.string());
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Owns the lock, the listening socket and the thread that serves later starts. Clients are handled
// one at a time on that thread; the others wait in the listen queue.
class ListeningChannel : public InstanceChannel {
 public:
  ListeningChannel(int lock_fd, int listen_fd, fs::path socket_path,
                   std::function<void(SecondStart)> on_second_start)
      : lock_fd_(lock_fd),
        listen_fd_(listen_fd),
        socket_path_(std::move(socket_path)),
        on_second_start_(std::move(on_second_start)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // Started last, since serve() uses the wake pipe and all the fields set before it.
    thread_ = std::thread([this] { serve(); });
  }

  // The order matters: the thread is woken and joined before the descriptors it polls are closed,
  // and the socket file is removed while the lock is still held. With the lock released first, a
  // new first process could bind its own socket and then lose it to our unlink.
  ~ListeningChannel() override {
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    thread_.join();
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    if (wake_[0] >= 0) ::close(wake_[0]), ::close(wake_[1]);
    ::close(lock_fd_);
  }

 private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{.fd = listen_fd_, .events = POLLIN, .revents = 0},
                       {.fd = wake_[0], .events = POLLIN, .revents = 0}};
      if (::poll(fds, wake_[0] >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before accept, so shutdown wins over clients that are still queued.
      if (fds[1].revents) return;
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    // Each early return closes the connection without "ok", which the other side reports as no
    // answer.
    if (!peer_is_same_user(client)) return;
    auto line = read_line(client);
    if (!line) return;
    auto parsed = parse_json(*line);
    if (!parsed || !parsed->is_object()) return;
    const Json& message = *parsed;
    SecondStart start;
    // Missing or wrongly typed fields are skipped and do not reject the message: args of ["a", 3,
    // "b"] arrive as "a" and "b".
    if (auto args = message.find("args"); args != message.end() && args->is_array())
      for (const auto& arg : *args)
        if (arg.is_string()) start.args.push_back(arg.get<std::string>());
    if (auto cwd = message.find("cwd"); cwd != message.end() && cwd->is_string())
      start.working_folder = cwd->get<std::string>();
    // Answered before the callback runs, so the second process can finish however long the
    // callback takes.
    send_all(client, "ok\n");
    on_second_start_(std::move(start));
  }

  // Keeping this descriptor open is what keeps the lock; it is closed last.
  int lock_fd_;
  int listen_fd_;
  fs::path socket_path_;
  // Runs on the serving thread, so it must do its own locking. It must not destroy this channel,
  // because the destructor joins that same thread.
  std::function<void(SecondStart)> on_second_start_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// Returns ok only after the first process has answered "ok". Failing to connect is retried until
// the deadline, but once connected there is a single attempt, so the arguments are not delivered
// twice.
Status hand_over(const fs::path& socket_path, const SecondStart& this_start) {
  auto address = QM_TRY(socket_address(socket_path));
  // The first process may hold the lock but not listen yet; give it a moment.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("创建单实例通道失败: {}", std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // Checked before anything is sent, so the arguments and folder do not reach another user's
      // process.
      if (!peer_is_same_user(fd)) {
        ::close(fd);
        return fail("单实例通道属于其他用户");
      }
      Json message = {{"args", this_start.args}, {"cwd", this_start.working_folder}};
      // The line break completes the message; without it read_line on the other end would wait
      // until its timeout and send no answer.
      bool sent = send_all(fd, to_json_text(message) + "\n");
      auto reply = sent ? read_line(fd) : std::nullopt;
      ::close(fd);
      if (reply && *reply == "ok") return ok();
      return fail("正在运行的实例没有应答");
    }
    // Saved because close may overwrite errno.
    int error = errno;
    ::close(fd);
    // ENOENT means no socket file yet, and ECONNREFUSED a file nobody listens on; both can occur
    // while the first process starts. Other errors will not pass by waiting and end the loop at
    // once.
    if ((error != ENOENT && error != ECONNREFUSED) || std::chrono::steady_clock::now() > deadline)
      return fail("连接正在运行的实例失败: {}", std::strerror(error));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

Result<std::variant<ClaimedChannel, HandedOver>> claim_single_instance(
    const std::string& name, const SecondStart& this_start,
    std::function<void(SecondStart)> on_second_start) {
  fs::path folder = QM_TRY(runtime_folder());
  fs::path lock_path = folder / (name + ".lock");
  fs::path socket_path = folder / (name + ".sock");

  // O_CLOEXEC matters for the lock: a flock lasts as long as any copy of the descriptor, so a
  // child that inherited it could keep the lock after we exit. The lock file itself is left in
  // place.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail("打开单实例锁失败: {}", std::strerror(errno));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(lock_fd);
    // Only EWOULDBLOCK says that another process holds the lock; other errors say nothing about a
    // running instance.
    if (error != EWOULDBLOCK) return fail("获取单实例锁失败: {}", std::strerror(error));
    QM_TRY_STATUS(hand_over(socket_path, this_start));
    return HandedOver{};
  }

  // We hold the lock, so a socket file left here belongs to a process that is gone.
  ::unlink(socket_path.c_str());
  // Not passed straight up on failure, because lock_fd is a plain int and has to be closed first.
  auto address = socket_address(socket_path);
  if (!address) {
    ::close(lock_fd);
    return fail(address.error());
  }
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool bound = listen_fd >= 0 &&
               ::bind(listen_fd, reinterpret_cast<sockaddr*>(&*address), sizeof *address) == 0;
  if (!bound || ::listen(listen_fd, 8) != 0) {
    int error = errno;
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return fail("监听单实例通道失败: {}", std::strerror(error));
  }
  // From here the channel owns both descriptors and closes them in its destructor.
  return ClaimedChannel(std::make_unique<ListeningChannel>(lock_fd, listen_fd, socket_path,
                                                           std::move(on_second_start)));
}

}  // namespace qm::platform
