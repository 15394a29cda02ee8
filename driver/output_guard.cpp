/*
 * Decides whether two names lead to one file, and words a refusal when an output would overwrite
 * something else the run uses. Each name is reduced to an identity: device and inode if stat finds
 * it, otherwise the path at which it would be created. output_conflict compares names pairwise
 * through same_file, while stream_conflict compares an already open descriptor with each name.
 * Nothing here opens or creates a file, so the answers hold only for the moment of the call.
 */
#include "driver/output_guard.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "base/notes.h"
#include "driver/problem_file.h"

namespace cutbox {
namespace {

// Links followed at most, as the system itself gives up (ELOOP).
constexpr int kMostLinks = 40;

// Returns an empty string when realpath fails, which creation_path takes as a directory that
// cannot be resolved. realpath allocates the result itself when given a null buffer, hence the
// release through free.
std::string real_directory(const std::string& directory) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(directory.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// Where open(O_CREAT) would create the file of a name that does not exist.
std::string creation_path(std::string path) {
  for (int hop = 0; hop < kMostLinks; ++hop) {
    const std::size_t slash = path.find_last_of('/');
    // "out.txt" gives ".", "/out.txt" gives "/", and "a/b/out.txt" gives "a/b".
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string real = real_directory(directory);
    // A directory that is not there: the open fails before anything is written.
    if (real.empty()) return std::filesystem::absolute(path).lexically_normal().string();
    // The root already ends in a slash, so it is dropped here to give "/name" and not "//name",
    // which would compare unequal.
    const std::string full = (real == "/" ? "" : real) + "/" + name;
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and fail on a missing target.
    if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return full;
    // A link to nothing: the file is created where it points.
    char target[PATH_MAX];
    const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
    // readlink cuts a long target silently, so a full buffer may hold only part of it. The link's
    // own path is used then.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return full;
    // readlink writes no terminating NUL; the length must come from n.
    const std::string to(target, static_cast<std::size_t>(n));
    // A relative target counts from the link's directory: /data/out pointing to ../x becomes
    // /data/../x, and the next round resolves that to /x.
    path = to.front() == '/' ? to : real + "/" + to;
  }
  return path;
}

struct FileIdentity {
  bool exists = false;
  bool character_device = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // for a file that does not exist
};

FileIdentity identity_of(const std::string& name) {
  FileIdentity id;
  struct stat st {};
  // Any failure of stat, not only a missing file, leads to the comparison by path.
  if (::stat(name.c_str(), &st) == 0) {
    id.exists = true;
    id.character_device = S_ISCHR(st.st_mode);
    id.device = st.st_dev;
    id.inode = st.st_ino;
  } else {
    id.path = creation_path(name);
  }
  return id;
}

// The problem file as a name to compare: standard input through the name
// that the system gives it, which leads to the file or pipe it is.
std::string problem_file_name(const std::string& problem_path) {
  return problem_path == kStandardInputName ? std::string("/dev/stdin") : problem_path;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  const FileIdentity x = identity_of(a);
  const FileIdentity y = identity_of(b);
  if (x.exists != y.exists) return false;
  if (!x.exists) return x.path == y.path;
  // Testing x alone is enough: with equal device and inode, y is the same character device.
  return !x.character_device && x.device == y.device && x.inode == y.inode;
}

std::string output_conflict(const std::string& problem_path, const std::string& result_path,
                            const std::string& json_path, const std::string& objective_path) {
  const std::string problem = problem_file_name(problem_path);
  const auto conflict = [](const char* output, const std::string& output_path, const char* other,
                           const std::string& other_path) {
    return note_line(note_text(Note::kSameFile, {output, output_path, other, other_path}));
  };
  const bool objective = !objective_path.empty();
  // The comparison uses the translated name, but the message shows the problem path as the caller
  // gave it.
  if (same_file(result_path, problem)) return conflict("result", result_path, "problem file", problem_path);
  if (objective && same_file(result_path, objective_path))
    return conflict("result", result_path, "objective library", objective_path);
  if (json_path.empty()) return {};
  if (same_file(json_path, problem)) return conflict("JSON", json_path, "problem file", problem_path);
  if (objective && same_file(json_path, objective_path))
    return conflict("JSON", json_path, "objective library", objective_path);
  if (same_file(json_path, result_path)) return conflict("JSON", json_path, "result file", result_path);
  return {};
}

std::string stream_conflict(int fd, const char* stream, const std::string& problem_path, const std::string& result_path,
                            const std::string& json_path, const std::string& objective_path) {
  struct stat open_file {};
  // Only a regular file keeps what is written to it in place of its contents.
  if (::fstat(fd, &open_file) != 0 || !S_ISREG(open_file.st_mode)) return {};
  const std::string problem = problem_file_name(problem_path);
  const std::pair<const char*, const std::string*> files[] = {
      {"problem file", &problem},
      {"result file", &result_path},
      {"JSON file", &json_path},
      {"objective library", &objective_path},
  };
  for (const auto& [what, path] : files) {
    struct stat named {};
    // A name that stat cannot find is passed over, as it has no inode to compare with the open
    // stream.
    if (path->empty() || ::stat(path->c_str(), &named) != 0) continue;
    if (named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino)
      return note_line(note_text(Note::kStreamSameFile, {stream, what, *path}));
  }
  return {};
}

StreamRefusal standard_stream_refusal(const std::string& problem_path, const std::string& result_path,
                                      const std::string& json_path, const std::string& objective_path) {
  const std::string out =
      stream_conflict(STDOUT_FILENO, "standard output", problem_path, result_path, json_path, objective_path);
  const std::string err =
      stream_conflict(STDERR_FILENO, "standard error", problem_path, result_path, json_path, objective_path);
  if (err.empty()) return {out, STDERR_FILENO};
  // With both streams in conflict, the text is the one about standard output and fd is -1.
  return {out.empty() ? err : out, out.empty() ? STDOUT_FILENO : -1};
}

}  // namespace cutbox
