#include "utils/sqlite/sqlite_reader.h"

#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "base/text.h"

namespace qm::sqlite {
namespace {

namespace fs = std::filesystem;

// What went wrong, in the words the chat view shows beside the agent.
std::string error_text(sqlite3* handle, int code, std::chrono::milliseconds busy_timeout) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return fmt::format("数据库正被其他程序占用，等待 {} 毫秒后仍未能读取", busy_timeout.count());
    case SQLITE_NOTADB:
      return "文件不是 SQLite 数据库";
    case SQLITE_CORRUPT:
      return "数据库文件已损坏";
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

}  // namespace

Result<ReadOnlyDatabase> ReadOnlyDatabase::open(const fs::path& file,
                                                std::chrono::milliseconds busy_timeout) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return fail("数据库文件不存在");
  sqlite3* handle = nullptr;
  // Read-only and never created; no URI parsing, so the path is taken as it
  // is. The -shm file of a WAL database is still opened (created when it is
  // missing and the folder can be written): `immutable` would skip it and
  // read pages the gateway is rewriting.
  int code = sqlite3_open_v2(path_text(file).c_str(), &handle,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    auto text = error_text(handle, code, busy_timeout);
    sqlite3_close(handle);
    return fail(std::move(text));
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, static_cast<int>(busy_timeout.count()));
  ReadOnlyDatabase database(handle, file, busy_timeout);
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
      busy_timeout_(other.busy_timeout_) {}

ReadOnlyDatabase& ReadOnlyDatabase::operator=(ReadOnlyDatabase&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    file_ = std::move(other.file_);
    busy_timeout_ = other.busy_timeout_;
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
    return fail(error_text(handle_, code, busy_timeout_));
  }
  return Statement(statement, busy_timeout_);
}

Result<bool> ReadOnlyDatabase::has_table(std::string_view name) const {
  auto query =
      QM_TRY(prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  QM_TRY_STATUS(query.bind(1, name));
  if (!QM_TRY(query.step())) return false;
  return query.integer(0).value_or(0) > 0;
}

Statement::Statement(Statement&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), busy_timeout_(other.busy_timeout_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    busy_timeout_ = other.busy_timeout_;
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(handle_);
}

Status Statement::bind(int index, std::string_view text) {
  int code =
      sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code != SQLITE_OK) return fail(error_text(sqlite3_db_handle(handle_), code, busy_timeout_));
  return ok();
}

Status Statement::bind(int index, std::int64_t number) {
  int code = sqlite3_bind_int64(handle_, index, number);
  if (code != SQLITE_OK) return fail(error_text(sqlite3_db_handle(handle_), code, busy_timeout_));
  return ok();
}

Result<bool> Statement::step() {
  int code = sqlite3_step(handle_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return fail(error_text(sqlite3_db_handle(handle_), code, busy_timeout_));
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
