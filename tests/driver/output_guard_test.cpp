// The names of one file, as the guard against overwriting the problem sees
// them, and the refusal it words.
#include "driver/output_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/file_descriptor.h"
#include "tests/support/test_support.h"

namespace cutbox {
namespace {

namespace fs = std::filesystem;

// A scratch directory as the working directory, so that relative names mean
// what they mean to a user's shell.
class OutputGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
    fs::create_directories("data/sub");
    testing::write_file("data/p.qpl", "problem");
    testing::write_file("data/q.qpl", "another");
    fs::create_symlink("p.qpl", "data/link.qpl");
    fs::create_symlink("link.qpl", "data/link-to-link.qpl");
    fs::create_hard_link("data/p.qpl", "data/hard.qpl");
    fs::create_directory_symlink("data", "alias");
    fs::create_symlink("made.qpl", "data/dangling.qpl");
  }
  void TearDown() override { fs::current_path(saved_); }

  testing::ScratchDir dir_;
  fs::path saved_;
};

TEST_F(OutputGuard, NamesOfOneFileAreTheSameFile) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"data/p.qpl", "data/p.qpl", true},
      {"data/p.qpl", "./data/../data/p.qpl", true},
      {"data/p.qpl", "data/link-to-link.qpl", true},
      {"data/p.qpl", "data/hard.qpl", true},
      {"data/p.qpl", "alias/p.qpl", true},
      {"data/p.qpl", "data/q.qpl", false},
      {"data/p.qpl", "data/new.qpl", false},
      // Files yet to be created, by where they would be created.
      {"data/new.qpl", "alias/new.qpl", true},
      {"data/new.qpl", "data/sub/../new.qpl", true},
      {"data/new.qpl", "data/sub/new.qpl", false},
      {"data/made.qpl", "data/dangling.qpl", true},
      {"no/such/dir/new.qpl", "no/such/dir/./new.qpl", true},
      // Several writers lose nothing on a character device.
      {"/dev/null", "/dev/null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " and " + c.b);
    EXPECT_EQ(same_file(c.a, c.b), c.same);
    EXPECT_EQ(same_file(c.b, c.a), c.same);
  }
  EXPECT_EQ(same_file(dir_.path() + "/data/p.qpl", "data/p.qpl"), true);
}

TEST_F(OutputGuard, RefusalNamesBothFilesAndTheResultComesFirst) {
  struct Case {
    const char* problem;
    const char* result;
    const char* json;
    std::string refusal;
    const char* objective = "";
  };
  const Case cases[] = {
      {"data/p.qpl", "data/r.qpl", "", ""},
      {"data/p.qpl", "data/r.qpl", "data/r.json", ""},
      {"data/p.qpl", "data/link.qpl", "",
       "cutbox: the result file 'data/link.qpl' is the same file as the problem file 'data/p.qpl'"},
      {"data/p.qpl", "data/p.qpl", "data/p.qpl",
       "cutbox: the result file 'data/p.qpl' is the same file as the problem file 'data/p.qpl'"},
      {"data/p.qpl", "data/r.qpl", "alias/hard.qpl",
       "cutbox: the JSON file 'alias/hard.qpl' is the same file as the problem file 'data/p.qpl'"},
      {"data/p.qpl", "data/r.qpl", "alias/r.qpl",
       "cutbox: the JSON file 'alias/r.qpl' is the same file as the result file 'data/r.qpl'"},
      {"data/p.qpl", "data/r.qpl", "data/r.json", "", "data/q.qpl"},
      {"data/p.qpl", "data/q.qpl", "",
       "cutbox: the result file 'data/q.qpl' is the same file as the objective library "
       "'./data/q.qpl'",
       "./data/q.qpl"},
      {"data/p.qpl", "data/r.qpl", "data/q.qpl",
       "cutbox: the JSON file 'data/q.qpl' is the same file as the objective "
       "library 'data/q.qpl'",
       "data/q.qpl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.result) + " / " + c.json);
    EXPECT_EQ(output_conflict(c.problem, c.result, c.json, c.objective), c.refusal);
  }
}

// A standard stream open on a file is compared with every file of the run by
// what it is open on; a stream on a device or a pipe never collides.
TEST_F(OutputGuard, StreamOpenOnAFileOfTheRunIsRefused) {
  testing::write_file("data/r.qpl", "old result");
  testing::write_file("data/r.json", "old json");
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const FileDescriptor pipe_read(pipe_ends[0]), pipe_write(pipe_ends[1]);
  struct Case {
    const char* what;
    std::string opened;  // the file the stream is open on; "pipe": the pipe
    std::string refusal;
  };
  const Case cases[] = {
      {"appended to the problem file", "data/p.qpl",
       "cutbox: standard output is the same file as the problem file 'data/link.qpl'"},
      {"a hard link of the problem file", "data/hard.qpl",
       "cutbox: standard output is the same file as the problem file 'data/link.qpl'"},
      {"the result file", "alias/r.qpl", "cutbox: standard output is the same file as the result file 'data/r.qpl'"},
      {"the JSON file", "data/r.json", "cutbox: standard output is the same file as the JSON file 'data/r.json'"},
      {"the objective library", "data/q.qpl",
       "cutbox: standard output is the same file as the objective library 'data/q.qpl'"},
      {"a file of its own", "data/transcript.txt", ""},
      {"/dev/null", "/dev/null", ""},
      {"a pipe", "pipe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDescriptor file;
    if (c.opened != "pipe") file.reset(::open(c.opened.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644));
    const int fd = c.opened == "pipe" ? pipe_write.get() : file.get();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(stream_conflict(fd, "standard output", "data/link.qpl", "data/r.qpl", "data/r.json", "data/q.qpl"),
              c.refusal);
  }
  // Nothing named, nothing compared: a JSON on standard output, no objective library.
  const FileDescriptor problem(::open("data/p.qpl", O_RDONLY));
  EXPECT_EQ(stream_conflict(problem.get(), "standard error", "data/q.qpl", "data/r.qpl", "", ""), "");
  EXPECT_EQ(stream_conflict(problem.get(), "standard error", "data/p.qpl", "data/r.qpl", "", ""),
            "cutbox: standard error is the same file as the problem file 'data/p.qpl'");
}

}  // namespace
}  // namespace cutbox
