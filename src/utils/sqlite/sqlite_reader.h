#pragma once
// A SQLite database read by another program's rules: opened read-only, never
// created, with a budget for waiting on locks, so that the program writing it
// at the same time (in WAL mode) is never blocked by a write of ours and never
// waits on us beyond one short read transaction. Errors are worded for the user.
//
// The database and the files SQLite opens beside it may have been put there by
// anyone: a link, an empty file or a journal that is no regular file (a FIFO
// would hold the open for good) is refused before SQLite sees it, and no text
// or blob longer than the reader allows is ever made.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qm::sqlite {

class Statement;

// How long the reads of one command may wait, in all, for databases other
// programs hold locked: every database the command opens draws on it, so
// forty locked databases cost the command one wait rather than forty.
class BusyBudget {
 public:
  explicit BusyBudget(std::chrono::milliseconds total) : total_(total) {}

  std::chrono::milliseconds total() const { return total_; }

  // Waits a little of what is left before another try (the `attempt`th);
  // false, without waiting, once nothing is left.
  bool wait_a_little(int attempt);

 private:
  std::chrono::milliseconds total_;
  std::atomic<std::int64_t> spent_us_{0};
};

class ReadOnlyDatabase {
 public:
  // The database at `file`, read-only; a busy database is waited for as long
  // as `busy` (never null) has left. Fails when the file is missing, a link, empty or not
  // a regular file, when a -journal, -wal or -shm beside it is there and not
  // a regular file, when it is no SQLite database, or when it cannot be read
  // (a WAL database in a folder we cannot write whose -shm file is missing,
  // for one).
  static Result<ReadOnlyDatabase> open(const std::filesystem::path& file,
                                       std::shared_ptr<BusyBudget> busy);

  ReadOnlyDatabase(ReadOnlyDatabase&& other) noexcept;
  ReadOnlyDatabase& operator=(ReadOnlyDatabase&& other) noexcept;
  ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
  ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;
  ~ReadOnlyDatabase();

  Result<Statement> prepare(std::string_view sql) const;

  // Whether the schema holds a table of this name (reads the schema, so a
  // corrupt or locked file fails here first).
  Result<bool> has_table(std::string_view name) const;

  // Whether a column of the table is computed as it is read (a generated
  // column), which no bound on the values stored holds.
  Result<bool> has_generated_columns(std::string_view table) const;

  // The longest text or blob the reads that follow may make: a longer value
  // fails its statement's step (Statement::too_big) before it is read.
  void limit_values(std::size_t bytes) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  ReadOnlyDatabase(sqlite3* handle, std::filesystem::path file, std::shared_ptr<BusyBudget> busy)
      : handle_(handle), file_(std::move(file)), busy_(std::move(busy)) {}

  // Whether `sql`, a count(*) with `name` as ?1, counts any.
  Result<bool> counts_any(std::string_view sql, std::string_view name) const;

  sqlite3* handle_ = nullptr;
  std::filesystem::path file_;
  // Held here for SQLite's busy handler, which is given its address.
  std::shared_ptr<BusyBudget> busy_;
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
  // Whether the last step failed on a value longer than the database's limit.
  bool too_big() const { return too_big_; }

  std::optional<std::string_view> text(int column) const;
  std::optional<std::int64_t> integer(int column) const;
  // The bytes of a BLOB column (empty for NULL).
  std::string_view blob(int column) const;
  bool is_null(int column) const;

 private:
  friend class ReadOnlyDatabase;
  Statement(sqlite3_stmt* handle, std::chrono::milliseconds busy_total)
      : handle_(handle), busy_total_(busy_total) {}

  sqlite3_stmt* handle_ = nullptr;
  std::chrono::milliseconds busy_total_{};
  bool too_big_ = false;
};

}  // namespace qm::sqlite
