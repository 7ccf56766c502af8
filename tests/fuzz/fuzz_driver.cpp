// Fuzz harness of the whole program: a command line built from the input run
// over a small real folder, which is checked afterwards. Input:
//   byte 0: bits 0-2 the number of option arguments, bit 3 the input named
//           twice (a stray argument)
//   byte 1: the input argument (low 3 bits, kInputs)
//   byte 2: the output argument (low 3 bits, kOutputs; 0 leaves it out)
//   then one byte per option argument (low 5 bits, kOptions), then the
//   picture, written to the folder's in.img.
// The folder (made once in /dev/shm or /tmp, the current directory of the
// run, removed at exit) holds in.img,
// old.ps, keep.txt and an empty directory pictures/. Documents larger than
// the file size limit (kFileLimit), on standard output too, end through the
// refused-write path. After
// each run: the file it reads and keep.txt are untouched; a run that failed left
// no file added or changed (only /o may have removed the file it was to
// replace); a run that succeeded added or changed at most one file.
#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "fuzz/harness.h"

namespace {

namespace fs = std::filesystem;

// Above the largest document header (about 12 KB), so that rows are written
// before the limit stops them.
constexpr rlim_t kFileLimit = 64u << 10;

const char* const kOptions[32] = {
    "/zFAX", "/zLZW", "/zRLE", "/zA85", "/zHEX", "/sPS", "/sEPS", "/L2", "/g",  "/c",   "/i",
    "/AD",   "/A4E",  "/A4U",  "/R",    "/b",    "/cr",  "/t",    "/wo", "/o",  "/n=1", "/n=3",
    "/n=7",  "/n=9",  "/h",    "?",     "/x",    "-",    "",      "/o",  "/zlzw", "/b"};
// Index 0 is the picture; the others are names that cannot be read as one.
const char* const kInputs[8] = {"in.img", "missing.gif", "pictures", "./in.img",
                                "in.img", "pictures/../in.img", "-", "old.ps"};
const char* const kOutputs[8] = {nullptr,   "out.ps", "old.ps", "in.img",
                                 "pictures", "pictures/new.eps", "-", "*.*"};

// The folder as every run starts with it: in.img (the picture), old.ps,
// keep.txt and the directory pictures/.
constexpr char kOldDocument[] = "%!PS an older document\n";
constexpr char kKept[] = "kept";
struct Original {
  const char* name;
  bool directory;
  const void* bytes;
  size_t size;
};
constexpr size_t kOriginals = 4;

// An entry found in the folder after a run, by its path in the folder.
struct Entry {
  bool directory = false;
  off_t size = 0;
};
using Listing = std::map<std::string, Entry>;

void List(const std::string& dir, Listing& out) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string name = dir.empty() ? std::string(e->d_name) : dir + "/" + e->d_name;
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) continue;
    out[name] = Entry{S_ISDIR(st.st_mode), st.st_size};
    if (S_ISDIR(st.st_mode)) List(name, out);
  }
  closedir(d);
}

// Whether the file holds exactly `size` bytes equal to `bytes` (read whole:
// byte by byte through a stream the checks cost more than the conversion).
bool Holds(const char* name, const void* bytes, size_t size) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string content(size + 1, '\0');
  size_t done = 0;
  for (;;) {
    const ssize_t n = read(fd, content.data() + done, content.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
    if (done == content.size()) break;
  }
  close(fd);
  return done == size && std::memcmp(content.data(), bytes, size) == 0;
}

void WriteAll(const char* name, const void* data, size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) __builtin_trap();
  const char* p = static_cast<const char*>(data);
  while (size != 0) {
    const ssize_t n = write(fd, p, size);
    if (n <= 0) __builtin_trap();
    p += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

// What the last run left that the next must undo: the entries it added and
// the originals it changed or removed. Everything, before the first run.
struct Leftovers {
  bool first = true;
  std::vector<std::string> added;
  bool touched[kOriginals] = {};
};
Leftovers leftovers;

// Brings the folder back to the originals, with this run's picture.
void Reset(const Original (&originals)[kOriginals]) {
  std::error_code ec;
  if (leftovers.first) {
    for (const auto& e : fs::directory_iterator(".", ec)) fs::remove_all(e.path(), ec);
    for (bool& t : leftovers.touched) t = true;
    leftovers.first = false;
  }
  for (const std::string& name : leftovers.added) fs::remove_all(name, ec);
  leftovers.added.clear();
  for (size_t i = 0; i < kOriginals; ++i) {
    const Original& o = originals[i];
    // The picture is written for every run; the others only once undone.
    if (!leftovers.touched[i] && i != 0) continue;
    if (leftovers.touched[i]) fs::remove_all(o.name, ec);
    if (o.directory) {
      if (mkdir(o.name, 0777) != 0) __builtin_trap();
    } else {
      WriteAll(o.name, o.bytes, o.size);
    }
    leftovers.touched[i] = false;
  }
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // In memory where the system has a tmpfs for it: the runs are mostly file work.
  static char name[] = "/dev/shm/kestrav-fuzz-driver-XXXXXX";
  if (access("/dev/shm", W_OK) != 0) std::strcpy(name, "/tmp/kestrav-fuzz-driver-XXXXXX");  // shorter: it fits
  if (mkdtemp(name) == nullptr || chdir(name) != 0) __builtin_trap();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(name, ec);
  });
  // "-" as input reads nothing. Standard output is an anonymous file, emptied
  // before each run: a document written there meets the file size limit as
  // one in the folder does (on /dev/null a large picture went on to its end).
  int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  close(null);
  int out = memfd_create("fuzz-driver-stdout", MFD_CLOEXEC);
  if (out < 0 || dup2(out, STDOUT_FILENO) < 0) __builtin_trap();
  close(out);
  kestrav::fuzz::LowerJpegMemoryLimit();
  // Beyond the limit a write fails with EFBIG instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
}

// The file size limit holds while the program runs only: the fuzzer's log
// and the inputs it keeps are files of this process too (a log past the limit
// lost the run counts at the end of each job, a picture past it was cut).
void LimitFileSize(bool on) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) __builtin_trap();
  limit.rlim_cur = on ? kFileLimit : limit.rlim_max;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) __builtin_trap();
}

}  // namespace

// A sanitizer report from inside the run is written whole.
extern "C" void __asan_on_error() { LimitFileSize(false); }
extern "C" void __ubsan_on_report() { LimitFileSize(false); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  SetUpOnce();
  const size_t count = data[0] & 7;
  if (size < 3 + count) return 0;
  std::vector<std::string> args = {"kestrav"};
  bool overwrite = false, dash = false;
  for (size_t i = 0; i < count; ++i) {
    args.push_back(kOptions[data[3 + i] & 31]);
    if (args.back() == "/o") overwrite = true;
    if (args.back() == "-") dash = true;
  }
  args.push_back(kInputs[data[1] & 7]);
  if (data[0] & 8) args.push_back(kInputs[data[1] & 7]);
  if (const char* out = kOutputs[data[2] & 7]) args.push_back(out);

  const Original originals[kOriginals] = {
      {"in.img", false, data + 3 + count, size - 3 - count},
      {"old.ps", false, kOldDocument, sizeof kOldDocument - 1},
      {"keep.txt", false, kKept, sizeof kKept - 1},
      {"pictures", true, nullptr, 0},
  };
  Reset(originals);
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) __builtin_trap();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  LimitFileSize(true);
  const int status = kestrav::ExitStatusOf(kestrav::RunKestrav(static_cast<int>(args.size()), argv.data()));
  LimitFileSize(false);

  Listing after;
  List("", after);
  int added = static_cast<int>(after.size()), changed = 0, removed = 0;
  bool kept[kOriginals] = {};
  for (size_t i = 0; i < kOriginals; ++i) {
    const Original& o = originals[i];
    const auto it = after.find(o.name);
    if (it == after.end()) {
      ++removed;
    } else {
      --added;
      kept[i] = it->second.directory == o.directory &&
                (o.directory || (it->second.size == static_cast<off_t>(o.size) && Holds(o.name, o.bytes, o.size)));
      if (!kept[i]) ++changed;
      after.erase(it);
    }
    leftovers.touched[i] = !kept[i];
  }
  for (const auto& [name, entry] : after) leftovers.added.push_back(name);
  const auto same = [&](const char* name) {
    for (size_t i = 0; i < kOriginals; ++i)
      if (std::strcmp(originals[i].name, name) == 0) return kept[i];
    return false;
  };
  // What the run reads is never written; the picture may be replaced (/o)
  // only when it is not the input.
  // A "-" among the options followed by one name makes that name the output
  // (standard input is the picture): /o may then replace it.
  const bool nameIsOutput = dash && !(data[0] & 8) && kOutputs[data[2] & 7] == nullptr;
  const bool readsPicture = (data[1] & 7) != 1 && (data[1] & 7) != 2 && (data[1] & 7) != 6 &&
                            (data[1] & 7) != 7 && !nameIsOutput;
  if (!same("keep.txt") || !same("pictures")) __builtin_trap();
  if (readsPicture && !same("in.img")) __builtin_trap();
  if ((data[1] & 7) == 7 && !nameIsOutput && !same("old.ps")) __builtin_trap();
  if (status != 0 && (added != 0 || changed != 0 || removed > (overwrite ? 1 : 0))) __builtin_trap();
  if (status == 0 && (added + changed > 1 || removed > (overwrite ? 1 : 0))) __builtin_trap();
  return 0;
}
