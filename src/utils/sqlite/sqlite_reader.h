#pragma once
// A SQLite database read by another program's rules: opened read-only, never
// created, with a busy timeout, so that the program writing it at the same
// time (in WAL mode) is never blocked by a write of ours and never waits on us
// beyond one short read transaction. Errors are worded for the user.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qm::sqlite {

class Statement;

class ReadOnlyDatabase {
 public:
  // The database at `file`, read-only; a busy database is waited for up to
  // `busy_timeout` at each read. Fails when the file is missing, is no
  // SQLite database, or cannot be read (a WAL database in a folder we cannot
  // write whose -shm file is missing, for one).
  static Result<ReadOnlyDatabase> open(const std::filesystem::path& file,
                                       std::chrono::milliseconds busy_timeout);

  ReadOnlyDatabase(ReadOnlyDatabase&& other) noexcept;
  ReadOnlyDatabase& operator=(ReadOnlyDatabase&& other) noexcept;
  ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
  ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;
  ~ReadOnlyDatabase();

  Result<Statement> prepare(std::string_view sql) const;

  // Whether the schema holds a table of this name (reads the schema, so a
  // corrupt or locked file fails here first).
  Result<bool> has_table(std::string_view name) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  ReadOnlyDatabase(sqlite3* handle, std::filesystem::path file,
                   std::chrono::milliseconds busy_timeout)
      : handle_(handle), file_(std::move(file)), busy_timeout_(busy_timeout) {}

  sqlite3* handle_ = nullptr;
  std::filesystem::path file_;
  std::chrono::milliseconds busy_timeout_{};
};

// One prepared query; its rows are read with step() and the column readers,
// whose texts stay valid until the next step().
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Status bind(int index, std::string_view text);
  Status bind(int index, std::int64_t number);

  // True with a row to read, false at the end.
  Result<bool> step();

  std::optional<std::string_view> text(int column) const;
  std::optional<std::int64_t> integer(int column) const;
  // The bytes of a BLOB column (empty for NULL).
  std::string_view blob(int column) const;
  bool is_null(int column) const;

 private:
  friend class ReadOnlyDatabase;
  Statement(sqlite3_stmt* handle, std::chrono::milliseconds busy_timeout)
      : handle_(handle), busy_timeout_(busy_timeout) {}

  sqlite3_stmt* handle_ = nullptr;
  std::chrono::milliseconds busy_timeout_{};
};

}  // namespace qm::sqlite
