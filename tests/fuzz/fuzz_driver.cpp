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

struct Entry {
  bool directory = false;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

// The file's bytes, read whole (a run's check reads every file of the folder
// twice: byte by byte through a stream it cost more than the conversion).
std::string ReadAll(const fs::path& p) {
  std::string bytes;
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
  }
  close(fd);
  return bytes;
}

void WriteAll(const std::string& name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

Snapshot Take() {
  Snapshot s;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(".", ec)) {
    Entry entry;
    entry.directory = e.is_directory();
    if (!entry.directory) entry.bytes = ReadAll(e.path());
    s[e.path().lexically_normal().string()] = entry;
  }
  return s;
}

// The folder as every run starts with it.
void Reset(const uint8_t* picture, size_t size) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(".", ec)) fs::remove_all(e.path(), ec);
  WriteAll("in.img", picture, size);
  const std::string old = "%!PS an older document\n";
  WriteAll("old.ps", reinterpret_cast<const uint8_t*>(old.data()), old.size());
  WriteAll("keep.txt", reinterpret_cast<const uint8_t*>("kept"), 4);
  fs::create_directory("pictures");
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

  Reset(data + 3 + count, size - 3 - count);
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) __builtin_trap();
  const Snapshot before = Take();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  LimitFileSize(true);
  const int status = kestrav::ExitStatusOf(kestrav::RunKestrav(static_cast<int>(args.size()), argv.data()));
  LimitFileSize(false);
  const Snapshot after = Take();

  int added = 0, changed = 0, removed = 0;
  for (const auto& [name, entry] : after) {
    auto it = before.find(name);
    if (it == before.end()) ++added;
    else if (!(it->second == entry)) ++changed;
  }
  for (const auto& [name, entry] : before)
    if (!after.count(name)) ++removed;
  const auto same = [&](const char* name) {
    return after.count(name) && after.at(name) == before.at(name);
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
