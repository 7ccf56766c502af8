#include "driver/streams.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/handoff.h"
#include "driver/messages.h"
#include "io/console.h"

namespace kestrav {

namespace {

// Closes a descriptor unless released.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
  int fd;
};

// An unnamed file in $TMPDIR (or /tmp) open for reading and writing: created
// without a name where the file system can, otherwise named and unlinked at
// once, so that nothing is left behind whatever ends the run.
int OpenUnnamedTemporary() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = std::string(dir) + "/kestrav-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies all of `from` to `to` in blocks of a fixed size.
bool CopyAll(int from, int to) {
  std::vector<char> block(64 * 1024);
  for (;;) {
    ssize_t n = ::read(from, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, block.data(), static_cast<size_t>(n))) return false;
  }
}

// The document's bytes are gathered in batches and written whole: on the
// converting threads while the document is small, then, once
// kWriteBehindStart bytes have gone, by a thread of its own, so that writing
// the file overlaps making the rest of it. The first failed write ends the
// writing; the next write the stream makes (or its close) reports it.
constexpr size_t kWriteBatchBytes = 256 * 1024;
constexpr uint64_t kWriteBehindStart = 256u << 10;

struct DocumentSink {
  int fd;
  std::string name;
  uint64_t taken = 0;        // bytes given to the stream
  bool writeBehind = true;   // blocks past the first kWriteBehindStart bytes go to a thread
  int writeError = 0;        // errno of the failed write (0: none, or none seen)
  Handoff batches;           // last: ends (writing what it holds) before the rest goes
};

[[noreturn]] void StopOnClosedPipe(const DocumentSink& sink) {
  FILE* to = MessageStream();
  std::fprintf(to, kCantWriteFormat, PrintableName(sink.name.c_str()).c_str(), kHelpHint);
  std::fflush(to);
  // Nothing more can reach the reader; the temporary input copy has no name
  // and goes with the process.
  std::_Exit(1);
}

// Writes one batch to the file. A pipe whose reader has gone is marked for
// the stream's side to stop the program; any other failure only ends the
// writing.
bool WriteBatch(void* cookie, const uint8_t* data, size_t size) {
  DocumentSink& sink = *static_cast<DocumentSink*>(cookie);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(sink.fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    sink.writeError = n < 0 ? errno : ENOSPC;
    return false;
  }
  return true;
}

// After a failed write: a closed pipe stops the program here, on the
// stream's side.
void CheckFailedWrite(const DocumentSink& sink) {
  if (HandoffFailed(sink.batches) && sink.writeError == EPIPE) StopOnClosedPipe(sink);
}

ssize_t WriteDocument(void* cookie, const char* data, size_t size) {
  DocumentSink& sink = *static_cast<DocumentSink*>(cookie);
  CheckFailedWrite(sink);
  // Nothing taken sets the stream's error flag.
  if (HandoffFailed(sink.batches)) return 0;
  HandoffWrite(sink.batches, reinterpret_cast<const uint8_t*>(data), size);
  sink.taken += size;
  if (sink.writeBehind && sink.taken >= kWriteBehindStart) StartHandoffThread(sink.batches);
  CheckFailedWrite(sink);
  return static_cast<ssize_t>(size);
}

int CloseDocument(void* cookie) {
  DocumentSink* sink = static_cast<DocumentSink*>(cookie);
  CloseHandoff(sink->batches);
  CheckFailedWrite(*sink);
  int result = ::close(sink->fd);
  if (HandoffFailed(sink->batches)) result = -1;
  delete sink;
  return result;
}

}  // namespace

bool IsStandardStreamName(const char* name) { return std::strcmp(name, "-") == 0; }

bool IsStandardOutputFile(const char* path) {
  struct stat out, named;
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path, &named) == 0 &&
         out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

void ChooseMessageStream(bool documentOnStandardOutput) {
  FILE* to = documentOnStandardOutput ? stderr : stdout;
  SetMessageStream(to);
  SetProgressShown(::isatty(fileno(to)) == 1);
}

FILE* OpenStandardInput() {
  Descriptor in(::dup(STDIN_FILENO));
  if (in.fd < 0) return nullptr;
  if (::lseek(in.fd, 0, SEEK_CUR) < 0) {
    // A pipe or a terminal: the readers seek, so they read a copy.
    Descriptor copy(OpenUnnamedTemporary());
    if (copy.fd < 0 || !CopyAll(in.fd, copy.fd) || ::lseek(copy.fd, 0, SEEK_SET) != 0)
      return nullptr;
    ::close(in.release());
    in.fd = copy.release();
  }
  FILE* file = ::fdopen(in.fd, "rb");
  if (file != nullptr) in.release();
  return file;
}

FILE* OpenDocumentStream(int fd, const char* name, bool writeBehind) {
  Descriptor owned(fd);
  if (fd < 0) return nullptr;
  cookie_io_functions_t functions{};
  functions.write = WriteDocument;
  functions.close = CloseDocument;
  std::unique_ptr<DocumentSink> sink(new (std::nothrow) DocumentSink);
  if (!sink) return nullptr;
  sink->fd = fd;
  sink->name = name;
  sink->writeBehind = writeBehind;
  if (!OpenHandoff(sink->batches, kWriteBatchBytes, WriteBatch, sink.get())) return nullptr;
  FILE* file = ::fopencookie(sink.get(), "w", functions);
  if (file == nullptr) return nullptr;
  // The batches are the stream's buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
  sink.release();
  owned.release();
  return file;
}

bool ConsoleIsUtf8() {
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }
  // Every other part of the program (character classes in the readers above
  // all) keeps the behaviour of the "C" locale.
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

}  // namespace kestrav
