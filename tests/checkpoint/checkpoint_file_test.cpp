/*
 * Takes one sample checkpoint to text and file and back, then through damaged, mismatched and
 * interrupted forms. checkpoint_text and parse_checkpoint work on strings alone, while
 * write_checkpoint and read_checkpoint add the file, with a ".part" file beside it during the
 * write. The text ends in a SHA-256 of all that stands before it, so a test that wants a wrong
 * field judged by itself has to renew that last line first.
 */
#include "checkpoint/checkpoint_file.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "checkpoint/sha256.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

using testing::ScratchDir;
using testing::read_file;
using testing::singles;
using testing::write_file;
using Status = CheckpointReading::Status;

// Serves both as the version written by sample() and as the one the reader is told it runs as. The
// refusal texts and the replaced "version 1.0.0" below spell it out, so they have to change with
// it.
const std::string kVersion = "1.0.0";

// The path holds a space, a percent sign, a line feed and bytes beyond ASCII, each of which could
// break a format made of lines and words. The spans ascend without overlap, and the last ends
// exactly at units, the highest end accepted. The -0.0f in the point shows whether its bits are
// written, as 80000000, and not just its value.
Checkpoint sample() {
  Checkpoint c;
  c.identity = {kVersion, std::string(64, 'a'), "/opt/obj ectives/50%\n\xc3\xa9.so",
                "bowl",   std::string(64, 'b'), "test_objective"};
  c.M = 3;
  c.units = 8193;
  c.done = {{0, 17}, {19, 40}, {8000, 8193}};
  c.tally.found = true;
  c.tally.value = 90.71336364746094f;
  c.tally.point = singles({10, 5, -0.0f});
  c.tally.basis = 2;
  c.tally.index = 9;
  c.tally.vertices = 5;
  c.tally.candidates = 12;
  return c;
}

// The text with its digest line made right again, for a file whose fields
// are wrong but whole.
std::string redigested(std::string text) {
  // The search runs from the end because the digest line is the last one, and the same word could
  // stand earlier.
  const std::size_t last = text.rfind("sha256 ");
  text.resize(last);
  return text + "sha256 " + sha256_hex(text) + "\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Only the first occurrence is changed. If there is none, the check names the missing text, so a
  // case cannot pass by testing an unchanged file.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(CheckpointFile, TextReadsBackAsWritten) {
  Checkpoint none = sample();
  none.done.clear();
  // A checkpoint without spans and without a best vertex must survive the trip as well.
  none.tally = BestVertex{};
  for (const Checkpoint& c : {sample(), none}) {
    const CheckpointReading reading = parse_checkpoint(checkpoint_text(c), kVersion);
    ASSERT_EQ(reading.status, Status::kRead) << reading.reason;
    EXPECT_TRUE(reading.checkpoint == c);
  }
}

TEST(CheckpointFile, FileReadsBackAndLeavesNoPartBehind) {
  const ScratchDir dir;
  const std::string path = dir.path() + "/run.ckpt";
  // A file that is not there has a status of its own, apart from a refused one.
  EXPECT_EQ(read_checkpoint(path, kVersion).status, Status::kMissing);
  Checkpoint c = sample();
  ASSERT_EQ(write_checkpoint(path, c), 0);
  c.done.back().begin = 7999;  // the second write replaces the first
  c.tally.vertices = 6;
  ASSERT_EQ(write_checkpoint(path, c), 0);
  const CheckpointReading reading = read_checkpoint(path, kVersion);
  ASSERT_EQ(reading.status, Status::kRead) << reading.reason;
  EXPECT_TRUE(reading.checkpoint == c);
  EXPECT_EQ(::access((path + ".part").c_str(), F_OK), -1);
}

TEST(CheckpointFile, RefusesWhatIsNotItsOwnWholeFile) {
  const std::string good = checkpoint_text(sample());
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  };
  std::string flipped = good;
  // "index " is 6 characters long, so this hits the 9. The 8 put there is just as valid a figure,
  // and only the digest can tell.
  flipped[good.find("index 9") + 6] = '8';
  // The row of another format keeps its old digest and still gets the format's reason, so the
  // format is judged before the digest. The redigested rows pass the digest and reach the checks
  // of the fields: "span 10 40" begins before the end of "span 0 17", and basis 4 exceeds M = 3.
  const Case cases[] = {
      {"a problem file", "M =            3\r\n", "is not a checkpoint of cutbox"},
      {"an empty file", "", "is cut short or damaged"},
      {"another format", replaced(good, "checkpoint 1\n", "checkpoint 2\n"),
       "is of format 2; this cutbox reads format 1"},
      {"another version", redigested(replaced(good, "version 1.0.0", "version 0.9")),
       "was written by cutbox 0.9; this is cutbox 1.0.0"},
      {"a changed byte", flipped, "is cut short or damaged"},
      {"bytes after the digest", good + "\n", "is cut short or damaged"},
      {"spans out of order", redigested(replaced(good, "span 19 40", "span 10 40")), "is damaged"},
      {"a span past the units", redigested(replaced(good, "span 8000 8193", "span 8000 8194")), "is damaged"},
      {"a short point", redigested(replaced(good, " 80000000\n", "\n")), "is damaged"},
      {"a basis past M", redigested(replaced(good, "basis 2", "basis 4")), "is damaged"},
      {"a field missing", redigested(replaced(good, "vertices 5\n", "")), "is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CheckpointReading reading = parse_checkpoint(c.text, kVersion);
    EXPECT_EQ(reading.status, Status::kRefused);
    EXPECT_EQ(reading.reason, c.reason);
  }
}

TEST(CheckpointFile, RefusesTheFileCutAtEveryByte) {
  const std::string good = checkpoint_text(sample());
  // The longest cut lacks just the final line feed. A cut inside the first line must read as a
  // damaged checkpoint, not as a foreign file.
  for (std::size_t size = 0; size < good.size(); ++size) {
    const CheckpointReading reading = parse_checkpoint(good.substr(0, size), kVersion);
    ASSERT_EQ(reading.status, Status::kRefused) << size;
    EXPECT_EQ(reading.reason, "is cut short or damaged") << size;
  }
}

TEST(CheckpointFile, IdentityMustMatchTheRun) {
  const CheckpointIdentity run = sample().identity;
  struct Case {
    const char* what;
    // The pointer to member lets one loop spoil a different field of the identity in each case.
    std::string CheckpointIdentity::*field;
    const char* reason;
  };
  const Case cases[] = {
      {"version", &CheckpointIdentity::version, "was written by cutbox 1.0.0x; this is cutbox 1.0.0"},
      {"problem", &CheckpointIdentity::problem, "is of another problem"},
      {"plugin path", &CheckpointIdentity::objective_path, "is of another objective"},
      {"plugin name", &CheckpointIdentity::objective_name, "is of another objective"},
      {"plugin file", &CheckpointIdentity::objective_digest, "is of another objective"},
      {"built-in objective", &CheckpointIdentity::built_in_objective, "is of another objective"},
  };
  EXPECT_EQ(identity_refusal(run, run), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckpointIdentity other = run;
    other.*c.field += "x";
    // The checkpoint's identity comes first and the run's second; swapped, the version text would
    // name them the wrong way round.
    EXPECT_EQ(identity_refusal(other, run), c.reason);
  }
}

TEST(CheckpointFile, ProblemDigestFollowsEveryValueButNothingElse) {
  const SingleVector lo = singles({0, 0, -5}), hi = singles({10, 10, 5}), k = singles({1, 2, -1});
  const std::string base = problem_digest(3, lo, hi, k, 10, 0.01f, 0.001f, 0.05f);
  EXPECT_EQ(problem_digest(3, lo, hi, k, 10, 0.01f, 0.001f, 0.05f), base);
  // Values past M are not part of the problem.
  SingleVector longer = k;
  // Elements count from 1, so with M = 3 the fourth is the first one outside the problem.
  longer(4) = 7;
  EXPECT_EQ(problem_digest(3, lo, hi, longer, 10, 0.01f, 0.001f, 0.05f), base);
  SingleVector changed = hi;
  // The next single above 5 is the smallest change there is; a digest made from shortened decimals
  // would miss it.
  changed(3) = std::nextafter(5.0f, 6.0f);
  EXPECT_NE(problem_digest(3, lo, changed, k, 10, 0.01f, 0.001f, 0.05f), base);
  EXPECT_NE(problem_digest(3, lo, hi, k, 10, 0.01f, 0.001f, 0.0500001f), base);
  EXPECT_NE(problem_digest(2, lo, hi, k, 10, 0.01f, 0.001f, 0.05f), base);
}

TEST(CheckpointFile, FailedWriteLeavesThePreviousCheckpoint) {
  const ScratchDir dir;
  const std::string path = dir.path() + "/run.ckpt";
  ASSERT_EQ(write_checkpoint(path, sample()), 0);
  const std::string before = read_file(path);
  // A link where the part goes is not followed, and what it points at stays.
  write_file(dir.path() + "/elsewhere", "keep");
  ASSERT_EQ(::symlink((dir.path() + "/elsewhere").c_str(), (path + ".part").c_str()), 0);
  Checkpoint next = sample();
  next.tally.vertices = 99;
  // The failure comes back as an errno value, here the one open gives when told not to follow a
  // link.
  EXPECT_EQ(write_checkpoint(path, next), ELOOP);
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(read_file(dir.path() + "/elsewhere"), "keep");
}

TEST(CheckpointFile, AKillAtAnyMomentLeavesAWholeCheckpoint) {
  const ScratchDir dir;
  const std::string path = dir.path() + "/run.ckpt";
  // Two checkpoints written in turn, one of a hundred thousand spans, so that
  // a kill often lands inside a write.
  Checkpoint small = sample();
  Checkpoint large = sample();
  large.units = 1000000;
  large.done.clear();
  // The one-unit gaps keep the 100000 spans apart, so they cannot be joined into fewer.
  for (std::uint64_t u = 0; u < 200000; u += 2) large.done.push_back({u, u + 1});
  // Written before the first child starts, so that a kill ahead of any write still finds a whole
  // file.
  ASSERT_EQ(write_checkpoint(path, small), 0);
  std::mt19937 random(21);
  std::uniform_int_distribution<int> micros(0, 30000);
  for (int kill = 0; kill < 12; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot run on into the rest of the test.
      for (int n = 0;; ++n) write_checkpoint(path, n % 2 == 0 ? large : small);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(micros(random)));
    ::kill(child, SIGKILL);
    // Waiting for the child's end makes sure that nothing writes while the file is read, and that
    // only one child runs at a time.
    int status = 0;
    ::waitpid(child, &status, 0);
    const CheckpointReading reading = read_checkpoint(path, kVersion);
    ASSERT_EQ(reading.status, Status::kRead) << reading.reason;
    EXPECT_TRUE(reading.checkpoint == small || reading.checkpoint == large);
  }
}

TEST(CheckpointFile, PartOfAKilledRunIsWrittenOver) {
  const ScratchDir dir;
  const std::string path = dir.path() + "/run.ckpt";
  // A leftover part must not block later runs: the write has to succeed over it.
  write_file(path + ".part", "half a checkpoi");
  ASSERT_EQ(write_checkpoint(path, sample()), 0);
  EXPECT_EQ(read_checkpoint(path, kVersion).status, Status::kRead);
}

TEST(CheckpointFile, PluginDigestIsOfTheFileBytes) {
  const ScratchDir dir;
  write_file(dir.path() + "/lib.so", "abc");
  std::string error;
  // This is the well-known SHA-256 of the three bytes "abc".
  EXPECT_EQ(file_digest(dir.path() + "/lib.so", error),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Failure is an empty digest, with the system's message left in error.
  EXPECT_EQ(file_digest(dir.path() + "/none.so", error), "");
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace cutbox
