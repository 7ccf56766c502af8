// The row worker changes no document: every reader converts pictures written
// by the programs users have with the encoding on the reader's thread alone
// (kNoRowWorker), with the worker taking over after the first row (0) and
// after an odd number of bytes in the middle of a row (100003), and the
// documents, result codes, console text (progress lines included) and run
// counters must be the same byte for byte. Pictures cut short end in filler
// on the worker; a refused write seen by the worker ends the reading early.
// The pictures are made by tests/data/row_worker/make_pictures.sh.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>

#include "driver/streams.h"
#include "io/console.h"
#include "readers/reader.h"
#include "support/files.h"
#include "support/limited_file.h"
#include "support/render.h"

namespace kestrav {
namespace {

constexpr uint64_t kOddStart = 100003;
constexpr uint64_t kWorkerStarts[] = {0, kOddStart};

// The picture `name` as its recipe in make_pictures.sh makes it.
std::string Picture(const std::string& name) {
  test::TempDir dir;
  const std::string script = std::string(KESTRAV_TEST_DATA) + "/row_worker/make_pictures.sh";
  test::CommandResult r =
      test::RunCommand(test::ShellQuote(script) + " " + test::ShellQuote(dir.path()) + " " + name + " 2>&1");
  EXPECT_EQ(r.status, 0) << name << ": " << r.output;
  return r.status == 0 ? test::ReadFile(dir.File(name)) : std::string();
}

// One way of writing the document.
struct Mode {
  FilterType filter;
  bool binary;
  bool colour;
};

std::string ModeName(const Mode& m) {
  static const char* const names[] = {"Hex", "RLE", "LZW", "Fax", "A85"};
  return std::string(names[m.filter]) + (m.binary ? " binary" : " ASCII") + (m.colour ? " /c" : " gray");
}

// Every filter, ASCII and binary where the filter has both.
constexpr Mode kFilters[] = {{Hex, false, false}, {A85, false, false}, {Rle, false, false}, {Rle, true, false},
                             {Lzw, false, false}, {Lzw, true, false},  {Fax, false, false}, {Fax, true, false}};

// What a conversion left: everything a caller or a user sees of it.
struct Outcome {
  ResultCode result = 0;
  uint16_t iconCount = 0;
  int16_t tagFailed = 0;
  long inputOffset = 0;
  std::string console;
  std::string document;
  RunCounters counters;
};

// The creation date is the clock's: two conversions a second apart differ
// there and nowhere else.
std::string WithoutClock(std::string document) {
  const std::string mark = "%%CreationDate: ";
  size_t at = document.find(mark);
  if (at == std::string::npos) return document;
  at += mark.size();
  size_t end = document.find('\n', at);
  if (end == std::string::npos) end = document.size();
  document.replace(at, end - at, "(clock)");
  return document;
}

// Where the document goes: a temporary file, or the program's own document
// stream (which writes behind on a thread of its own) into one.
enum class Sink { File, DocumentStream };

ReaderArgs ArgsFor(const Mode& m, FILE* in, FILE* out, RunCounters& counters, uint64_t workerStart) {
  ReaderArgs args;
  args.in = in;
  args.out = out;
  args.title = "worker.eps";
  args.filter = m.filter;
  args.colourFlags = m.colour ? Colour : Gray;
  args.outputFlags = m.binary ? kBinaryFlag : 0;
  args.eps = 1;
  args.counters = &counters;
  args.rowWorkerStart = workerStart;
  return args;
}

// What `body` prints, with the progress line shown, so that the progress a
// reader prints is compared too.
template <typename Body>
std::string Console(Body body) {
  SetProgressShown(true);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  std::string console = testing::internal::GetCapturedStdout();
  SetProgressShown(false);
  return console;
}

Outcome Convert(ReaderFunction read, std::string& bytes, const Mode& m, uint64_t workerStart,
                Sink sink = Sink::File) {
  Outcome o;
  test::UniqueFile in = test::MemoryFile(bytes);
  test::UniqueFile file = test::TemporaryFile();
  FILE* out = file.get();
  if (sink == Sink::DocumentStream) {
    // The stream owns (and closes) a descriptor of its own on the file.
    out = OpenDocumentStream(::dup(fileno(file.get())), "worker.eps");
    if (out == nullptr) {
      ADD_FAILURE() << "no document stream";
      return o;
    }
  }
  ReaderArgs args = ArgsFor(m, in.get(), out, o.counters, workerStart);
  o.console = Console([&] {
    ReaderResult r = read(args);
    o.result = r.result;
    o.iconCount = r.iconCount;
    o.tagFailed = r.tagFailed;
  });
  o.inputOffset = std::ftell(in.get());
  if (sink == Sink::DocumentStream) {
    EXPECT_EQ(std::fclose(out), 0) << ModeName(m);
  }
  o.document = WithoutClock(test::Contents(file.get()));
  return o;
}

// Compares everything but the document first, so that a difference there
// shows itself plainly, then the documents (without printing them whole).
void ExpectSame(const Outcome& reference, const Outcome& o, const std::string& what) {
  EXPECT_EQ(o.result, reference.result) << what;
  EXPECT_EQ(o.iconCount, reference.iconCount) << what;
  EXPECT_EQ(o.tagFailed, reference.tagFailed) << what;
  EXPECT_EQ(o.inputOffset, reference.inputOffset) << what;
  EXPECT_EQ(o.console, reference.console) << what;
  EXPECT_EQ(o.counters.imageBytes, reference.counters.imageBytes) << what;
  EXPECT_EQ(o.counters.psBytes, reference.counters.psBytes) << what;
  if (o.document != reference.document) {
    size_t at = 0;
    while (at < o.document.size() && at < reference.document.size() && o.document[at] == reference.document[at]) ++at;
    ADD_FAILURE() << what << ": the documents differ from byte " << at << " (" << o.document.size() << " against "
                  << reference.document.size() << " bytes)";
  }
}

// One picture of the table.
struct Case {
  const char* file;
  ReaderFunction read;
  bool colour;      // converted in colour as well as in gray
  double keep;      // the part of the file kept (1: all of it; less: cut short)
  ResultCode result;  // of every conversion of the whole or cut file
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file << " keeping " << c.keep; }

// Big pictures send a few MB of image data (many 128 KB batches), tiny ones
// a few bytes; the cut ones end in the filler that stands in for the rest,
// but for the progressive JPEG, cut in a later scan: it has every row, coarser.
const Case kCases[] = {
    {"big.pbm", ReadPnm, false, 1, 0},
    {"big.pgm", ReadPnm, false, 1, 0},
    {"big.ppm", ReadPnm, true, 1, 0},
    {"big.ppm", ReadPnm, true, 0.6, rc::WarnEof},
    {"big.bmp", ReadBmp, true, 1, 0},
    {"big.bmp", ReadBmp, true, 0.6, rc::WarnEof},
    {"big-rle8.bmp", ReadBmp, true, 1, 0},
    {"big-rle8.bmp", ReadBmp, true, 0.6, rc::WarnEof},
    {"big.pcx", ReadPcx, true, 1, 0},
    {"big-pal.pcx", ReadPcx, true, 1, 0},
    {"big.pcx", ReadPcx, true, 0.6, rc::WarnEof},
    {"big.tga", ReadTga, true, 1, 0},
    {"big-rle.tga", ReadTga, true, 1, 0},
    {"big-rle.tga", ReadTga, true, 0.6, rc::WarnEof},
    {"big.gif", ReadGif, true, 1, 0},
    {"big.gif", ReadGif, true, 0.6, rc::WarnEof},
    {"big-interlaced.gif", ReadGif, true, 1, 0},
    {"big-placed.gif", ReadGif, true, 1, 0},
    {"big-placed.gif", ReadGif, true, 0.6, rc::WarnEof},
    {"big-giflib.gif", ReadGif, true, 1, 0},
    {"big-giflib.gif", ReadGif, true, 0.6, rc::WarnEof},
    {"big-interlaced.gif", ReadGif, true, 0.6, rc::WarnEof},
    {"big.jpg", ReadJfif, true, 1, 0},
    {"big.jpg", ReadJfif, true, 0.6, rc::WarnMalformed},
    {"big-gray.jpg", ReadJfif, false, 1, 0},
    {"big-progressive.jpg", ReadJfif, true, 1, 0},
    {"big-progressive.jpg", ReadJfif, true, 0.6, rc::WarnMalformed},
    {"big.png", ReadPng, true, 1, 0},
    {"big.png", ReadPng, true, 0.6, rc::WarnEof},
    {"big-interlaced.png", ReadPng, true, 1, 0},
    {"big-interlaced.png", ReadPng, true, 0.6, rc::WarnEof},
    {"big-pal.png", ReadPng, true, 1, 0},
    {"big-gray.png", ReadPng, false, 1, 0},
    {"big.tif", ReadTiff, true, 1, 0},
    {"big-lzw.tif", ReadTiff, true, 1, 0},
    {"big-lzw-front.tif", ReadTiff, true, 0.6, rc::WarnEof},
    {"big-zip.tif", ReadTiff, true, 1, 0},
    {"big-packbits.tif", ReadTiff, true, 1, 0},
    {"big-jpeg.tif", ReadTiff, true, 1, 0},
    {"big-g4.tif", ReadTiff, false, 1, 0},
    {"big-g4-front.tif", ReadTiff, false, 0.6, rc::WarnEof},
    {"big-tiled-lzw.tif", ReadTiff, true, 1, 0},
    {"big-tiled-zip.tif", ReadTiff, true, 1, 0},
    {"big-tiled-jpeg.tif", ReadTiff, true, 1, 0},
    {"big-tiled-packbits.tif", ReadTiff, true, 1, 0},
    {"big-tiled-g4.tif", ReadTiff, false, 1, 0},
    {"big-planes-packbits.tif", ReadTiff, true, 1, 0},
    {"big-planes-zip.tif", ReadTiff, true, 1, 0},
    {"big-planes-lzw.tif", ReadTiff, true, 1, 0},
    {"big.ico", ReadIco, true, 1, 0},
    {"big-png.ico", ReadIco, true, 1, 0},
    {"tiny.pbm", ReadPnm, false, 1, 0},
    {"tiny.pgm", ReadPnm, false, 1, 0},
    {"tiny.ppm", ReadPnm, true, 1, 0},
    {"tiny.bmp", ReadBmp, true, 1, 0},
    // ImageMagick codes each row's padding as pixels past the row's end.
    {"tiny-rle8.bmp", ReadBmp, true, 1, rc::WarnMalformed},
    {"tiny.pcx", ReadPcx, true, 1, 0},
    {"tiny-pal.pcx", ReadPcx, true, 1, 0},
    {"tiny.tga", ReadTga, true, 1, 0},
    {"tiny-rle.tga", ReadTga, true, 1, 0},
    {"tiny.gif", ReadGif, true, 1, 0},
    {"tiny-interlaced.gif", ReadGif, true, 1, 0},
    {"tiny-placed.gif", ReadGif, true, 1, 0},
    {"tiny-giflib.gif", ReadGif, true, 1, 0},
    {"tiny.jpg", ReadJfif, true, 1, 0},
    {"tiny-progressive.jpg", ReadJfif, true, 1, 0},
    {"tiny.png", ReadPng, true, 1, 0},
    {"tiny-interlaced.png", ReadPng, true, 1, 0},
    {"tiny-pal.png", ReadPng, true, 1, 0},
    {"tiny.tif", ReadTiff, true, 1, 0},
    {"tiny-lzw.tif", ReadTiff, true, 1, 0},
    {"tiny-tiled-zip.tif", ReadTiff, true, 1, 0},
    {"tiny-planes-packbits.tif", ReadTiff, true, 1, 0},
    {"tiny-g4.tif", ReadTiff, false, 1, 0},
    {"tiny.ico", ReadIco, true, 1, 0},
};

class RowWorkerDocuments : public testing::TestWithParam<Case> {};

TEST_P(RowWorkerDocuments, SameWithTheWorkerStartingAnywhere) {
  const Case& c = GetParam();
  std::string bytes = Picture(c.file);
  ASSERT_FALSE(bytes.empty()) << c.file;
  bytes.resize(static_cast<size_t>(c.keep * static_cast<double>(bytes.size())));
  // Icons hold 256 x 256 pixels at most.
  const bool big = std::string(c.file).rfind("big", 0) == 0 && c.read != ReadIco;
  for (bool colour : {false, true}) {
    if (colour && !c.colour) continue;
    for (Mode m : kFilters) {
      m.colour = colour;
      const std::string what = std::string(c.file) + " " + ModeName(m);
      const Outcome reference = Convert(c.read, bytes, m, kNoRowWorker);
      EXPECT_EQ(reference.result, c.result) << what << "\n" << reference.console;
      // The big pictures give the worker many batches, whole or cut short.
      if (big) {
        EXPECT_GT(reference.counters.imageBytes, 4 * kRowBatchBytes) << what;
      }
      for (uint64_t start : kWorkerStarts)
        ExpectSame(reference, Convert(c.read, bytes, m, start), what + ", worker from byte " + std::to_string(start));
      // The program's document stream takes its blocks on a thread of its
      // own as well (past its first megabyte).
      if ((m.filter == Lzw && m.binary) || m.filter == Hex) {
        ExpectSame(reference, Convert(c.read, bytes, m, 0, Sink::DocumentStream),
                   what + ", worker from byte 0, document stream");
      }
    }
  }
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.file; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  if (info.param.keep < 1) name += "_cut";
  return name;
}

INSTANTIATE_TEST_SUITE_P(Pictures, RowWorkerDocuments, testing::ValuesIn(kCases), CaseName);

// A refused write. The output takes the first 300000 bytes of the document
// and refuses the rest, which the row worker (started after the first row
// or in the middle of one) meets a few batches after the reader sent the
// piece: the reader must still end, the output must have been given the same
// bytes and refused as many writes as when the reader itself met the
// refusal, and the reading must have ended long before the end of the file.
// Streaming readers only: an interlaced picture is read whole before its
// first row. The reader's own result may differ only as a warning may: a
// picture read to its end after the refusal needs no filler, where the
// reader stopped at once finishes with filler and its EOF warning (either
// way the run reports the refused write and keeps no document).
struct RefusedCase {
  const char* file;
  ReaderFunction read;
  bool colour;  // converted in colour as well as in gray
};

const RefusedCase kRefusedCases[] = {
    {"huge.ppm", ReadPnm, true},      {"huge.pgm", ReadPnm, false},     {"huge.pbm", ReadPnm, false},
    {"huge.bmp", ReadBmp, true},      {"huge-rle8.bmp", ReadBmp, true}, {"huge.pcx", ReadPcx, true},
    {"huge-pal.pcx", ReadPcx, true},  {"huge-rle.tga", ReadTga, true},  {"huge.gif", ReadGif, true},
    {"huge-placed.gif", ReadGif, true}, {"huge.jpg", ReadJfif, true},   {"huge-gray.jpg", ReadJfif, false},
    {"huge.png", ReadPng, true},      {"huge-pal.png", ReadPng, true},  {"huge-lzw.tif", ReadTiff, true},
    {"huge-g4.tif", ReadTiff, false},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.file; }

struct Refused {
  ResultCode result = 0;
  long inputOffset = 0;
  test::LimitedSink sink;
};

Refused ConvertRefused(ReaderFunction read, std::string& bytes, const Mode& m, uint64_t workerStart) {
  Refused r;
  r.sink.budget = 300000;
  test::UniqueFile in = test::MemoryFile(bytes);
  FILE* out = test::OpenLimitedFile(r.sink);
  if (out == nullptr) {
    ADD_FAILURE() << "no output";
    return r;
  }
  RunCounters counters;
  ReaderArgs args = ArgsFor(m, in.get(), out, counters, workerStart);
  Console([&] { r.result = read(args).result; });
  r.inputOffset = std::ftell(in.get());
  std::fclose(out);
  return r;
}

class RowWorkerRefusedWrite : public testing::TestWithParam<RefusedCase> {};

TEST_P(RowWorkerRefusedWrite, EndsTheReadingSoonAfter) {
  const RefusedCase& c = GetParam();
  std::string bytes = Picture(c.file);
  ASSERT_FALSE(bytes.empty()) << c.file;
  const long size = static_cast<long>(bytes.size());
  for (Mode m : {Mode{Hex, false, false}, Mode{Lzw, true, false}, Mode{Hex, false, true}, Mode{Lzw, true, true}}) {
    if (m.colour && !c.colour) continue;
    const std::string what = std::string(c.file) + " " + ModeName(m);
    const Refused alone = ConvertRefused(c.read, bytes, m, kNoRowWorker);
    ASSERT_GT(alone.sink.refused, 0u) << what;
    EXPECT_GE(alone.result, 0) << what;
    for (uint64_t start : kWorkerStarts) {
      const std::string with = what + ", worker from byte " + std::to_string(start);
      const Refused r = ConvertRefused(c.read, bytes, m, start);
      EXPECT_EQ(r.result >= 0, alone.result >= 0) << with << ": " << r.result << " against " << alone.result;
      EXPECT_EQ(r.sink.taken, alone.sink.taken) << with;
      EXPECT_EQ(r.sink.refused, alone.sink.refused) << with;
      EXPECT_GE(r.inputOffset, alone.inputOffset) << with;
      EXPECT_LT(r.inputOffset, size * 6 / 10) << with << ": read up to " << r.inputOffset << " of " << size;
    }
  }
}

std::string RefusedName(const testing::TestParamInfo<RefusedCase>& info) {
  std::string name;
  for (const char* p = info.param.file; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Pictures, RowWorkerRefusedWrite, testing::ValuesIn(kRefusedCases), RefusedName);

}  // namespace
}  // namespace kestrav
