/*
 * Checks the log commands for paging, raw pages, search, merging and clearing, on log files
 * written into a temporary home. The first tests call the commands as they are offered, with a log
 * id and optional limits. The later ones pass the state and runtime folders explicitly to the
 * functions underneath, so that links and FIFOs can be planted there. A missing log is an ordinary
 * empty answer, while an unknown id or a refused file is an error.
 */
#include "commands/logs/log_commands.h"

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "commands/logs/log_clear.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace qm::commands::logs {
namespace {

using Lines = std::vector<std::string>;

// Each test gets its own TempHome, so logs written by one test can't show up in another's listing
// or merge.
class LogCommands : public ::testing::Test {
 protected:
  std::filesystem::path gateway_log() const { return home_.state / "logs" / "gateway.log"; }
  test::TempHome home_;
};

TEST_F(LogCommands, page_of_an_unknown_or_missing_file) {
  // Ids are matched with their case, so "Gateway" is unknown although "gateway" exists. The
  // missing file below is no error, and the offset asked for still comes back unchanged.
  auto unknown = get_log_file_page("Gateway", std::nullopt, std::nullopt);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "未知日志文件: Gateway");

  auto missing = get_log_file_page("gateway", 42, std::nullopt);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->file.exists);
  EXPECT_EQ(missing->before_offset, 42u);
  EXPECT_TRUE(missing->lines.empty());
  EXPECT_FALSE(missing->has_more);
  EXPECT_EQ(missing->bytes_read, 0u);
}

TEST_F(LogCommands, pages_go_backwards_and_echo_the_offset_they_were_asked_for) {
  // Four lines of two bytes each, eight in all. The newest two start at byte 4, which becomes
  // next_before_offset; reading back from 4 gives "a" and "b" and reaches byte 0, so nothing more
  // is left.
  home_.write(gateway_log(), "a\nb\nc\nd\n");
  auto newest = get_log_file_page("gateway", std::nullopt, 2);
  ASSERT_TRUE(newest.has_value());
  EXPECT_EQ(newest->lines, (Lines{"c", "d"}));
  EXPECT_EQ(newest->before_offset, std::nullopt);
  EXPECT_EQ(newest->next_before_offset, 4u);
  EXPECT_TRUE(newest->has_more);
  EXPECT_EQ(newest->file.size_bytes, 8u);

  auto older = get_log_file_page("gateway", newest->next_before_offset, 2);
  ASSERT_TRUE(older.has_value());
  EXPECT_EQ(older->lines, (Lines{"a", "b"}));
  EXPECT_EQ(older->before_offset, 4u);
  EXPECT_FALSE(older->has_more);
  // The comparison starts at before_offset to skip the file part, whose values depend on the
  // temporary folder. The rest pins the order of the keys and that an absent offset is written as
  // null, not left out.
  EXPECT_EQ(answer_text(*older).substr(answer_text(*older).find("\"before_offset\"")),
            R"("before_offset":4,"next_before_offset":null,"has_more":false,"truncated":false,)"
            R"("bytes_read":4,"lines":["a","b"]})");

  // Asking for zero lines reads nothing and reports no more pages, although the file has content.
  auto none = get_log_file_page("gateway", std::nullopt, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->lines.empty());
  EXPECT_FALSE(none->has_more);
  EXPECT_EQ(none->bytes_read, 0u);
}

TEST_F(LogCommands,
       raw_files_give_one_page_per_source_empty_where_a_file_is_missing_or_unreadable) {
  home_.write(gateway_log(), "one\ntwo\n");
  // A folder under a log's name exists but can't be read as a log. That is why index 4 below
  // reports exists as true with no lines, while 0, 2 and 3 are simply missing; index 1 is the
  // gateway log.
  std::filesystem::create_directories(home_.state / "stdout.log");
  auto pages = get_raw_log_files(std::nullopt);
  ASSERT_TRUE(pages.has_value());
  auto listed = list_log_files();
  ASSERT_EQ(pages->size(), listed->size());
  ASSERT_GE(pages->size(), 5u);
  EXPECT_EQ((*pages)[1].lines, (Lines{"one", "two"}));
  for (std::size_t i : {0u, 2u, 3u, 4u}) {
    EXPECT_TRUE((*pages)[i].lines.empty());
    EXPECT_EQ((*pages)[i].file.exists, i == 4) << (*pages)[i].file.id;
    EXPECT_EQ((*pages)[i].before_offset, std::nullopt);
  }
}

TEST_F(LogCommands, search_trims_and_lowers_the_keyword_but_echoes_it_as_sent) {
  home_.write(gateway_log(), "[a] Error one\n[b] fine\n[c] error two\n");
  auto found = search_log_file("gateway", " ERROR ", std::nullopt);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->keyword, " ERROR ");
  EXPECT_EQ(found->entries, (Lines{"[a] Error one", "[c] error two"}));
  EXPECT_EQ(found->total_matches, 2u);
  EXPECT_FALSE(found->truncated);
  // Two entries match and the limit is 1, so one is dropped and truncated is set.
  EXPECT_TRUE(search_log_file("gateway", "error", 1)->truncated);

  // A keyword that is empty after trimming matches nothing; as a plain substring it would match
  // every entry.
  for (const auto* blank : {"", "   "}) {
    auto nothing = search_log_file("gateway", blank, std::nullopt);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(nothing->entries.empty());
    EXPECT_EQ(nothing->total_matches, 0u);
    EXPECT_FALSE(nothing->truncated);
  }
  EXPECT_EQ(search_log_file("stdout", "x", std::nullopt)->file.exists, false);
  // Unlike the keyword, the id isn't trimmed: one trailing blank makes it unknown.
  EXPECT_EQ(search_log_file("gateway ", "x", std::nullopt).error(), "未找到日志文件: gateway ");
}

// The folder every installation of the user shares is no test's: the
// commands read the test's own, as they read OpenClaw's.
TEST_F(LogCommands, the_runtime_log_is_read_from_the_tests_own_folder) {
  // Five sources are listed without a runtime log; the dated file adds a sixth at the end.
  ASSERT_EQ(list_log_files()->size(), 5u);
  auto runtime_log = home_.write(home_.runtime_logs / "openclaw-2026-12-24.log", "runtime\n");
  auto files = list_log_files();
  ASSERT_EQ(files->size(), 6u);
  EXPECT_EQ(files->back().path, runtime_log.string());
  EXPECT_EQ(get_logs(std::nullopt), Lines{"runtime"});
}

TEST_F(LogCommands, merged_lines_sort_by_text_once_each_keeping_the_last) {
  auto runtime = home_.root / "runtime";
  home_.write(home_.state / "logs" / "manager.log", "[2025-06-01 08:00:01] b\nsame\n");
  home_.write(gateway_log(),
              "2025-06-01T08:00:00.000Z a\n\x1b[90m2025-06-01T07:00:00Z\x1b[39m coloured\n");
  home_.write(home_.state / "stdout.log", "same\n");
  // Colour codes are removed before sorting, otherwise the 07:00 line would sort by its escape
  // byte. In byte order "2" comes before "[" and "[" before "s", which gives the sequence below.
  // "same" stands in two files and appears once. A limit of 2 cuts from the front of the sorted
  // list.
  auto sources = log_sources(home_.state.string(), runtime);
  EXPECT_EQ(merged_latest_lines(sources, 100),
            (Lines{"2025-06-01T07:00:00Z coloured", "2025-06-01T08:00:00.000Z a",
                   "[2025-06-01 08:00:01] b", "same"}));
  EXPECT_EQ(merged_latest_lines(sources, 2), (Lines{"[2025-06-01 08:00:01] b", "same"}));
}

// Names in a shared folder may be someone else's FIFO or link: every log
// command answers at once and nothing behind a link is read or emptied. The
// state folder's logs are held to the same rule.
TEST_F(LogCommands, a_fifo_or_a_link_as_a_log_is_refused_at_once_and_its_target_kept) {
  namespace fs = std::filesystem;
  const std::string secret = "2025-06-01T08:00:00Z secret of another user\n";
  auto state = home_.state.string();
  auto outside = home_.write(home_.root / "victim" / "private.log", secret);
  auto runtime = home_.root / "runtime";
  auto runtime_log = runtime / "openclaw-2025-06-01.log";
  fs::create_directories(runtime);
  fs::create_directories(home_.state / "logs");

  // One trap: the source id to look up, the path to occupy, and the action that puts a FIFO or a
  // link there.
  struct Planted {
    const char* id;
    fs::path path;
    std::function<void(const fs::path&)> make;
  };
  // The ASSERT returns from this lambda only. Opening such a FIFO for reading without O_NONBLOCK
  // would wait for a writer, so a careless open would hang the test.
  auto fifo = [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  auto link_to = [](fs::path target) {
    return [target](const fs::path& at) { fs::create_symlink(target, at); };
  };
  const Planted cases[] = {
      {"gateway_runtime", runtime_log, fifo},
      {"gateway_runtime", runtime_log, link_to(outside)},
      {"gateway_runtime", runtime_log, link_to("/dev/zero")},
      {"gateway", gateway_log(), fifo},
      {"gateway", gateway_log(), link_to(outside)},
  };
  for (const auto& planted : cases) {
    SCOPED_TRACE(planted.path.string() + " " + std::to_string(&planted - cases));
    // Both places are emptied first, so each round has exactly one trap and the error must name
    // that path.
    fs::remove(runtime_log);
    fs::remove(gateway_log());
    planted.make(planted.path);
    // Merging has no error to give for the refused file here; what matters is that no line of the
    // target gets in. Search and clear, which follow, must report it.
    for (const auto& line : merged_latest_lines(log_sources(state, runtime), 100))
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    auto source = find_log_source(state, planted.id, runtime);
    ASSERT_TRUE(source.has_value());
    auto found = search_log_source(*source, "secret", std::nullopt);
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(found.error().starts_with("打开日志文件失败: ")) << found.error();
    auto cleared = clear_all_logs(state, runtime);
    ASSERT_FALSE(cleared.has_value());
    EXPECT_TRUE(cleared.error().starts_with("清空日志失败 (" + planted.path.string() + "): "))
        << cleared.error();
    EXPECT_EQ(test::read_text(outside), secret);
  }
}

// A refused log (someone's link or FIFO) must not leave the other logs full:
// every log that can be emptied is, and the refused ones are named in the
// answer and the log.
TEST_F(LogCommands, clearing_goes_on_past_a_refused_log_and_names_each_one) {
  namespace fs = std::filesystem;
  auto state = home_.state.string();
  auto outside = home_.write(home_.root / "victim" / "private.log", "kept\n");
  auto runtime = home_.root / "runtime";
  auto runtime_log = home_.write(runtime / "openclaw-2025-06-01.log", "runtime\n");
  auto err_log = home_.write(home_.state / "logs" / "gateway.err.log", "err\n");
  auto stderr_log = home_.write(home_.state / "stderr.log", "stderr\n");
  auto manager_log = home_.write(home_.state / "logs" / "manager.log", "manager\n");
  fs::create_symlink(outside, gateway_log());
  auto stdout_fifo = home_.state / "stdout.log";
  ASSERT_EQ(::mkfifo(stdout_fifo.c_str(), 0600), 0);

  testing::LogCapture log(log::kService);
  auto cleared = clear_all_logs(state, runtime);
  ASSERT_FALSE(cleared.has_value());
  // The refusals are joined with "; " in the order of the sources, the gateway log before stdout.
  // On Linux 40 is ELOOP, given for a link opened with O_NOFOLLOW, and 6 is ENXIO, given when a
  // FIFO without a reader is opened for writing without waiting.
  EXPECT_EQ(cleared.error(), "清空日志失败 (" + gateway_log().string() +
                                 "): Too many levels of symbolic links (os error 40); " +
                                 "清空日志失败 (" + stdout_fifo.string() +
                                 "): No such device or address (os error 6)");
  for (const auto& emptied : {runtime_log, err_log, stderr_log})
    EXPECT_EQ(fs::file_size(emptied), 0u) << emptied;
  // The manager log was emptied too (the notes of the refusals come after).
  EXPECT_EQ(test::read_text(manager_log).find("manager\n"), std::string::npos);
  EXPECT_EQ(test::read_text(outside), "kept\n");
  // One mention per refused path: the refusal is logged, and not repeated.
  EXPECT_EQ(log.count(gateway_log().string()), 1) << log.text();
  EXPECT_EQ(log.count(stdout_fifo.string()), 1) << log.text();
}

}  // namespace
}  // namespace qm::commands::logs
