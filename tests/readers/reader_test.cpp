// The reader frame's helpers: the decline that leaves the file for the next
// reader, and the trailer rule of ReaderDocument.
#include "readers/reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace kestrav {
namespace {

// unique_ptr calls this only for a non-null pointer, and closing a tmpfile() stream also deletes
// its file.
struct Closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, Closer>;

// Reads the whole file back through the stream that wrote it. The flush and rewind must come
// first: C requires one of them between writing and reading on the same stream.
std::string Contents(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

TEST(DeclineFile, RewindsAndClearsTheEndOfFile) {
  File in(std::tmpfile());
  std::fputs("abc", in.get());
  std::rewind(in.get());
  char buf[8];
  // Asking for 8 bytes where 3 are stored makes fread meet the end and set the flag that
  // DeclineFile must then clear.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, in.get()), 3u);
  ASSERT_TRUE(std::feof(in.get()));
  ReaderArgs args;
  args.in = in.get();
  EXPECT_EQ(DeclineFile(args).result, rc::NotMine);
  EXPECT_EQ(std::ftell(in.get()), 0);
  EXPECT_FALSE(std::feof(in.get()));
}

TEST(ReaderDocument, TrailerOnlyAfterAHeaderAndForAKeptDocument) {
  struct Case {
    bool header;
    ResultCode result;
    bool trailer;
  } cases[] = {
      {false, rc::Ok, false},        {false, rc::Truncated, false}, {true, rc::Ok, true},
      {true, rc::WarnEof, true},     {true, rc::WarnRgbInversion, true},
      {true, rc::Truncated, false},  {true, rc::NoMemory, false},
  };
  for (const Case& c : cases) {
    File out(std::tmpfile());
    RunCounters counters;
    ReaderArgs args;
    args.out = out.get();
    args.title = "t.ps";
    args.counters = &counters;
    ReaderDocument doc(args);
    if (c.header) {
      PsImageParams p = DocumentParams(args);
      p.width = 2;
      p.height = 1;
      doc.WriteHeader(p);
    }
    EXPECT_EQ(doc.Close(c.result).result, c.result);
    std::string text = Contents(out.get());
    // The trailer depends on both the header and the result, while the text is empty only when no
    // header was written. After Truncated or NoMemory the header therefore stays in the file
    // without a trailer.
    EXPECT_EQ(text.find("%%Trailer") != std::string::npos, c.trailer) << c.header << " " << c.result;
    EXPECT_EQ(text.empty(), !c.header) << c.header << " " << c.result;
  }
}

TEST(ReaderResult, CarriesItsCodeAndExtras) {
  // ReaderResult converts from and to a plain ResultCode. The extras not set stay 0, and a
  // default-built result means the file was declined.
  ReaderResult r = rc::SeveralIcons;
  r.iconCount = 3;
  ResultCode code = r;
  EXPECT_EQ(code, rc::SeveralIcons);
  EXPECT_EQ(r.iconCount, 3);
  EXPECT_EQ(r.tagFailed, 0);
  EXPECT_EQ(ReaderResult().result, rc::NotMine);
}

}  // namespace
}  // namespace kestrav
