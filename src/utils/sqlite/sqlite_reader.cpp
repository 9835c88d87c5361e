#include "utils/sqlite/sqlite_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <system_error>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "base/text.h"

namespace qm::sqlite {
namespace {

namespace fs = std::filesystem;

// What went wrong, in the words the chat view shows beside the agent.
std::string error_text(sqlite3* handle, int code, std::chrono::milliseconds busy_total) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return fmt::format("数据库正被其他程序占用，等待 {} 毫秒后仍未能读取", busy_total.count());
    case SQLITE_NOTADB:
      return "文件不是 SQLite 数据库";
    case SQLITE_CORRUPT:
      return "数据库文件已损坏";
    case SQLITE_TOOBIG:
      return "数据库中有超过读取上限的值";
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
      // A read-only connection that cannot make the -shm file of a WAL
      // database says only "unable to open database file" or "attempt to
      // write a readonly database".
      if (const char* name = handle ? sqlite3_db_filename(handle, "main") : nullptr;
          name && *name) {
        std::error_code error;
        if (!fs::exists(fs::path(std::string(name) + "-shm"), error))
          return "数据库的 -shm 文件不存在，且所在文件夹不可写，无法只读打开";
      }
      break;
    default:
      break;
  }
  const char* detail = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
  return fmt::format("{} (SQLite {})", detail ? detail : sqlite3_errstr(code), code);
}

int on_busy(void* budget, int attempt) {
  return static_cast<BusyBudget*>(budget)->wait_a_little(attempt) ? 1 : 0;
}

// What stands at the database's name and beside it, before SQLite opens
// anything there: SQLite would follow a link and make or remove its -shm and
// -wal beside the target, open a FIFO journal and wait on it for good, and
// take an empty file for an empty database.
Status check_files(const fs::path& file) {
  std::error_code error;
  auto status = fs::symlink_status(file, error);
  if (error || !fs::exists(status)) return fail("数据库文件不存在");
  if (fs::is_symlink(status)) return fail("数据库文件是符号链接，不予打开");
  if (!fs::is_regular_file(status)) return fail("数据库文件不是普通文件，不予打开");
  if (fs::file_size(file, error) == 0 || error) return fail("数据库文件是空的，不予打开");
  for (std::string_view suffix : {"-journal", "-wal", "-shm"}) {
    auto beside = fs::path(path_text(file) + std::string(suffix));
    auto found = fs::symlink_status(beside, error);
    if (!error && fs::exists(found) && !fs::is_regular_file(found))
      return fail("数据库旁的 {} 不是普通文件，不予打开", path_text(beside.filename()));
  }
  return ok();
}

}  // namespace

bool BusyBudget::wait_a_little(int attempt) {
  // SQLite's own busy timeout waits these steps, then the last one over again.
  constexpr std::array<int, 12> kStepsMs = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  auto total_us = std::chrono::duration_cast<std::chrono::microseconds>(total_).count();
  auto spent = spent_us_.load();
  if (spent >= total_us) return false;
  auto step = std::chrono::milliseconds(kStepsMs[std::min<std::size_t>(
      static_cast<std::size_t>(std::max(attempt, 0)), kStepsMs.size() - 1)]);
  auto wait = std::min<std::int64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(step).count(), total_us - spent);
  auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::microseconds(wait));
  spent_us_ += std::max<std::int64_t>(wait, std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - started)
                                                .count());
  return true;
}

Result<ReadOnlyDatabase> ReadOnlyDatabase::open(const fs::path& file,
                                                std::shared_ptr<BusyBudget> busy) {
  QM_TRY_STATUS(check_files(file));
  sqlite3* handle = nullptr;
  // Read-only and never created, never through a link; no URI parsing, so the
  // path is taken as it is. The -shm file of a WAL database is still opened
  // (created when it is missing and the folder can be written): `immutable`
  // would skip it and read pages the gateway is rewriting.
  int code =
      sqlite3_open_v2(path_text(file).c_str(), &handle,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (code != SQLITE_OK) {
    auto text = error_text(handle, code, busy->total());
    sqlite3_close(handle);
    return fail(std::move(text));
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_handler(handle, on_busy, busy.get());
  ReadOnlyDatabase database(handle, file, std::move(busy));
  // Until a reader says how long its values may be, the schema's names are all
  // it reads.
  database.limit_values(std::size_t{1} << 20);
  // The first read is where a file that is no database, or a missing -shm in
  // a folder we cannot write, shows.
  {
    auto first = QM_TRY(database.prepare("SELECT 1 FROM sqlite_master LIMIT 1"));
    QM_TRY(first.step());
  }
  return database;
}

ReadOnlyDatabase::ReadOnlyDatabase(ReadOnlyDatabase&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      file_(std::move(other.file_)),
      busy_(std::move(other.busy_)) {}

ReadOnlyDatabase& ReadOnlyDatabase::operator=(ReadOnlyDatabase&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    file_ = std::move(other.file_);
    busy_ = std::move(other.busy_);
  }
  return *this;
}

ReadOnlyDatabase::~ReadOnlyDatabase() {
  sqlite3_close_v2(handle_);
}

Result<Statement> ReadOnlyDatabase::prepare(std::string_view sql) const {
  sqlite3_stmt* statement = nullptr;
  int code =
      sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(statement);
    return fail(error_text(handle_, code, busy_->total()));
  }
  return Statement(statement, busy_->total());
}

Result<bool> ReadOnlyDatabase::counts_any(std::string_view sql, std::string_view name) const {
  auto query = QM_TRY(prepare(sql));
  QM_TRY_STATUS(query.bind(1, name));
  if (!QM_TRY(query.step())) return false;
  return query.integer(0).value_or(0) > 0;
}

Result<bool> ReadOnlyDatabase::has_table(std::string_view name) const {
  return counts_any("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", name);
}

Result<bool> ReadOnlyDatabase::has_generated_columns(std::string_view table) const {
  // 2 and 3: a virtual and a stored generated column.
  return counts_any("SELECT count(*) FROM pragma_table_xinfo(?1) WHERE hidden IN (2, 3)", table);
}

void ReadOnlyDatabase::limit_values(std::size_t bytes) const {
  sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH,
                static_cast<int>(std::clamp<std::size_t>(bytes, 1, INT_MAX)));
}

Statement::Statement(Statement&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      busy_total_(other.busy_total_),
      too_big_(other.too_big_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    busy_total_ = other.busy_total_;
    too_big_ = other.too_big_;
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(handle_);
}

Status Statement::bind(int index, std::string_view text) {
  int code =
      sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code != SQLITE_OK) return fail(error_text(sqlite3_db_handle(handle_), code, busy_total_));
  return ok();
}

Status Statement::bind(int index, std::int64_t number) {
  int code = sqlite3_bind_int64(handle_, index, number);
  if (code != SQLITE_OK) return fail(error_text(sqlite3_db_handle(handle_), code, busy_total_));
  return ok();
}

Result<bool> Statement::step() {
  int code = sqlite3_step(handle_);
  too_big_ = (code & 0xFF) == SQLITE_TOOBIG;
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return fail(error_text(sqlite3_db_handle(handle_), code, busy_total_));
}

std::optional<std::string_view> Statement::text(int column) const {
  if (sqlite3_column_type(handle_, column) == SQLITE_NULL) return std::nullopt;
  const auto* bytes = sqlite3_column_text(handle_, column);
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(handle_, column));
  if (!bytes) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

std::optional<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(handle_, column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(handle_, column);
}

std::string_view Statement::blob(int column) const {
  const auto* bytes = sqlite3_column_blob(handle_, column);
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(handle_, column));
  if (!bytes) return {};
  return std::string_view(static_cast<const char*>(bytes), size);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(handle_, column) == SQLITE_NULL;
}

}  // namespace qm::sqlite
