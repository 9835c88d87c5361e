/*
 * Runs terminal sessions from creation to removal. create_terminal_session opens a terminal,
 * starts a login shell on it, registers the session and then starts two jobs: a reader that drains
 * the terminal and an event job that forwards its text to the page. Either the end of the output
 * or a close takes the session out of the table, while its object lives on as long as a job or
 * caller holds it. Starting and ending a shell are done without the table lock.
 */
#include "commands/terminal/terminal_sessions.h"

#include <chrono>
#include <map>
#include <utility>

#include "base/job.h"
#include "utils/shell/env_file.h"
#include "utils/shell/gateway_token.h"
#include "utils/shell/locations.h"
#include "utils/shell/openclaw_command.h"

namespace qm::commands::terminal {
namespace {

struct SessionTable {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<TerminalSession>> sessions;
};

// Never destroyed: readers still running when the process ends may use it.
SessionTable& table() {
  static auto* sessions = new SessionTable;
  return *sessions;
}

// The terminal closes a moment before the shell that closed it can be
// collected; this long the reader waits for its exit code.
constexpr std::chrono::milliseconds kExitCodeWait{1000};

void read_terminal_output(const std::string& session_id,
                          const std::shared_ptr<TerminalSession>& session,
                          const std::shared_ptr<OutputChannel>& channel) {
  // Answers true once an exit code is there, and also when try_wait fails, so an error is not
  // taken for a running shell.
  auto shell_ended = [&] {
    std::lock_guard lock(session->child_mutex);
    auto code = session->child.try_wait();
    return !code || code->has_value();
  };
  char block[4096];
  for (;;) {
    auto count = session->terminal->read(block, sizeof block, shell_ended);
    if (count == 0) break;
    auto text = decode_terminal_block(std::string_view(block, count));
    {
      // Buffered before it is sent, so text the page gets as an event has already reached the
      // buffer. The lock is let go before send, which can block while the page is slow and would
      // hold up terminal_get_snapshot.
      std::lock_guard lock(session->output_mutex);
      session->output.append(text);
    }
    channel->send({.text = std::move(text)});
  }
  std::optional<std::uint32_t> exit_code;
  {
    // Can be held for the whole of kExitCodeWait, so a close arriving now waits for it.
    std::lock_guard lock(session->child_mutex);
    if (auto code = session->child.exit_code_within(kExitCodeWait))
      exit_code = static_cast<std::uint32_t>(*code);
  }
  // Comes before the exit message, so the id is free again when the page hears of the exit.
  // Passing the session itself spares a newer one, for instance after a close and a fresh create
  // under the same id.
  remove_terminal_session(session_id, session.get());
  channel->send({.exit = true, .exit_code = exit_code});
  channel->close();
}

// Starts the event job and the reader job; the error is the system's reason.
// Both end on their own with the session's output: the reader once the
// terminal closes, the event job once the reader's exit message is sent.
Status start_session_jobs(const std::string& session_id, std::shared_ptr<TerminalSession> session) {
  auto channel = std::make_shared<OutputChannel>();
  session->channel = channel;
  auto events = start_job([channel, session_id](const JobProgress&) -> Result<std::string> {
    run_output_events(*channel, session_id);
    return std::string();
  });
  if (!events) return fail(events.error());
  // The job's own reference keeps the session alive after its table entry is gone, until the
  // reader has finished.
  auto reader = start_job([channel, session_id, session = std::move(session)](
                              const JobProgress&) -> Result<std::string> {
    read_terminal_output(session_id, session, channel);
    return std::string();
  });
  if (!reader) {
    // Ends the event job, which would otherwise go on waiting for messages that no reader will
    // send.
    channel->close();
    return fail(reader.error());
  }
  return ok();
}

std::filesystem::path terminal_working_dir() {
  if (auto home = platform::home_dir()) return *home;
  return shell::openclaw_state_dir();
}

std::string login_shell() {
  auto shell = platform::env_var("SHELL");
  return shell && !shell->empty() ? *shell : std::string("/bin/sh");
}

}  // namespace

Result<std::shared_ptr<TerminalSession>> find_terminal_session(const std::string& session_id) {
  auto& sessions = table();
  std::lock_guard lock(sessions.mutex);
  auto found = sessions.sessions.find(session_id);
  if (found == sessions.sessions.end()) return fail("找不到终端会话: {}", session_id);
  return found->second;
}

void remove_terminal_session(const std::string& session_id, const TerminalSession* own) {
  std::shared_ptr<TerminalSession> removed;  // let go outside the lock
  auto& sessions = table();
  std::lock_guard lock(sessions.mutex);
  auto found = sessions.sessions.find(session_id);
  if (found == sessions.sessions.end()) return;
  if (own && found->second.get() != own) return;
  removed = std::move(found->second);
  sessions.sessions.erase(found);
}

void end_terminal_session(const std::string& session_id,
                          const std::shared_ptr<TerminalSession>& session) {
  {
    std::lock_guard lock(session->child_mutex);
    session->child.end(kHangUpGrace);
  }
  remove_terminal_session(session_id, session.get());
}

void end_all_terminal_sessions() {
  std::map<std::string, std::shared_ptr<TerminalSession>> sessions;
  {
    auto& all = table();
    std::lock_guard lock(all.mutex);
    // A copy, because end_terminal_session takes the table lock itself and erases entries: calling
    // it with the lock held would deadlock.
    sessions = all.sessions;
  }
  for (const auto& [id, session] : sessions) end_terminal_session(id, session);
}

Status write_terminal_input(const std::string& session_id, std::string_view bytes) {
  auto session = QM_TRY(find_terminal_session(session_id));
  // Keeps two writes to one session from mixing their bytes.
  std::lock_guard lock(session->writer_mutex);
  if (auto written = session->terminal->write_all(bytes); !written)
    return fail("写入终端失败: {}", written.error());
  return ok();
}

platform::EnvBlock terminal_environment() {
  // `openclaw` typed here must see the user's real home.
  auto env = shell::environment_for_openclaw();
  platform::set_in_env_block(env, "TERM", "xterm-256color");
  platform::set_in_env_block(env, "COLORTERM", "truecolor");
  platform::set_in_env_block(env, "PATH", shell::extended_path());
  platform::set_in_env_block(env, "OPENCLAW_CONFIG_PATH", shell::openclaw_config_path().string());
  platform::set_in_env_block(env, "OPENCLAW_STATE_DIR", shell::openclaw_state_dir().string());
  if (auto token = shell::gateway_token())
    platform::set_in_env_block(env, "OPENCLAW_GATEWAY_TOKEN", *token);
  // Comes last so that a TERM entry in the env file, say, replaces the xterm-256color set above.
  for (const auto& [name, value] : shell::load_env_file())
    platform::set_in_env_block(env, name, value);
  return env;
}

Result<std::string> create_terminal_session(const std::string& session_id,
                                            platform::TerminalSize size) {
  {
    auto& sessions = table();
    std::lock_guard lock(sessions.mutex);
    // Answered before any terminal or shell is started. The lock is then released for that slower
    // work, which is why the id is checked again below.
    if (sessions.sessions.contains(session_id)) return session_id;
  }
  auto terminal = platform::PseudoTerminal::open(size);
  if (!terminal) return fail("创建终端 PTY 失败: {}", terminal.error());
  platform::TerminalCommand command{
      .program = login_shell(),
      .environment = terminal_environment(),
      .working_dir = terminal_working_dir(),
  };
  auto child = (*terminal)->start(command);
  if (!child) return fail("启动终端 Shell 失败: {}", child.error());
  auto session = std::make_shared<TerminalSession>(std::move(*terminal), std::move(*child));
  {
    auto& sessions = table();
    std::lock_guard lock(sessions.mutex);
    // A create that overlapped with this one registered first: its session
    // stays, and this one's shell is ended when `session` goes.
    if (sessions.sessions.contains(session_id)) return session_id;
    // Registered before the jobs start: a shell that exits at once has its reader remove the
    // entry, and adding it afterwards would leave a dead session under the id.
    sessions.sessions.emplace(session_id, session);
  }
  if (auto started = start_session_jobs(session_id, session); !started) {
    // No reader is running to do this, so the entry is taken out here; the shell is ended when the
    // last reference goes.
    remove_terminal_session(session_id, session.get());
    return fail("启动终端读取线程失败: {}", started.error());
  }
  return session_id;
}

}  // namespace qm::commands::terminal
