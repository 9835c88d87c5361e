/*
 * Starts work in the background and checks what comes back: the work's own answer or error, or an
 * exception turned into an error. Progress lines go from the work to an optional sink, and wait,
 * wait_for, finished and outcome show the end of the job. A JobSlot admits one running job at a
 * time and keeps the last one reachable. Tests that need a job to stay running use Gate, which
 * blocks the work until open() is called.
 */
#include "base/job.h"

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

using std::chrono::milliseconds;

// A job that runs until the test lets it go.
class Gate {
 public:
  // The returned work points back to this Gate, so the Gate has to live until the job has ended.
  // The answer is copied into the work.
  JobWork work(std::string answer = "done") {
    return [this, answer](const JobProgress&) -> Result<std::string> {
      opened_.wait();
      return answer;
    };
  }
  // Works once per Gate: a second set_value on the same promise throws std::future_error.
  void open() { release_.set_value(); }

 private:
  std::promise<void> release_;
  // Has to be declared after release_, since members are initialised in declaration order and this
  // one is made from it. Being shared, it can be waited on by more than one work.
  std::shared_future<void> opened_ = release_.get_future().share();
};

TEST(Job, finished_job_answers_what_its_work_returned_or_threw) {
  struct Case {
    const char* name;
    JobWork work;
    Result<std::string> outcome;
  } cases[] = {
      {"answer", [](const JobProgress&) -> Result<std::string> { return std::string("安装完成"); },
       std::string("安装完成")},
      {"error", [](const JobProgress&) -> Result<std::string> { return fail("下载失败"); },
       fail("下载失败")},
      {"throw", [](const JobProgress&) -> Result<std::string> { throw std::runtime_error("boom"); },
       fail("后台任务异常结束: boom")},
  };
  for (auto& c : cases) {
    auto job = start_job(c.work);
    ASSERT_TRUE(job.has_value()) << c.name;
    // outcome() waits for the work to end, which is why finished() is expected to be true right
    // after it.
    EXPECT_EQ(job->outcome(), c.outcome) << c.name;
    EXPECT_TRUE(job->finished()) << c.name;
  }
}

TEST(Job, progress_lines_reach_the_sink_in_order_and_are_dropped_without_one) {
  std::vector<std::string> lines;
  auto work = [](const JobProgress& progress) -> Result<std::string> {
    progress("[安装] 下载中");
    progress("[安装] 解压中");
    return std::string();
  };
  auto job = start_job(work, [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(job.has_value());
  // The wait has to come before lines is read, because the job fills the vector through the sink
  // and nothing locks it.
  job->wait();
  EXPECT_EQ(lines, (std::vector<std::string>{"[安装] 下载中", "[安装] 解压中"}));
  auto silent = start_job(work);
  ASSERT_TRUE(silent.has_value());
  EXPECT_EQ(silent->outcome(), std::string());
}

TEST(Job, wait_for_answers_false_while_the_job_runs_and_true_once_it_ended) {
  Gate gate;
  auto job = start_job(gate.work());
  ASSERT_TRUE(job.has_value());
  EXPECT_FALSE(job->wait_for(milliseconds(20)));
  EXPECT_FALSE(job->finished());
  gate.open();
  EXPECT_TRUE(job->wait_for(std::chrono::minutes(1)));
  EXPECT_TRUE(job->finished());
}

TEST(JobSlot, second_start_is_refused_while_the_first_runs_and_last_names_it) {
  JobSlot slot;
  EXPECT_FALSE(slot.last().has_value());
  Gate first;
  auto running = slot.try_start(first.work("first"));
  ASSERT_TRUE(running.has_value());
  // There are two layers: the outer one holds an error if starting failed, the inner one is empty
  // if the slot was busy. A refusal is therefore a value without a job, not an error.
  ASSERT_TRUE(running->has_value());

  bool second_ran = false;
  auto refused = slot.try_start([&](const JobProgress&) -> Result<std::string> {
    second_ran = true;
    return std::string("second");
  });
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->has_value());
  ASSERT_TRUE(slot.last().has_value());
  EXPECT_FALSE(slot.last()->finished());

  first.open();
  EXPECT_EQ(slot.last()->outcome(), std::string("first"));
  // A refused work is expected to be dropped, not queued until the slot is free.
  EXPECT_FALSE(second_ran);

  // Once the job ended, the slot takes the next one, and last() names it
  // after it ended too.
  auto next =
      slot.try_start([](const JobProgress&) -> Result<std::string> { return std::string("next"); });
  ASSERT_TRUE(next.has_value() && next->has_value());
  (*next)->wait();
  EXPECT_EQ(slot.last()->outcome(), std::string("next"));
}

}  // namespace
}  // namespace qm
