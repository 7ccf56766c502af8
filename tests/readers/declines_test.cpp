// Every reader declines a file of another format (or too short to be its
// own): it answers "not mine", leaves the input at offset 0 for the next
// reader and writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/common.h"
#include "support/reader_run.h"
#include "support/render.h"

namespace kestrav {
namespace {

using test::ReaderId;

// One case of the table below: bytes handed to a reader that has to refuse them. The order of the
// fields matters, because the table fills them by position.
struct Foreign {
  // The reader under test, not the format the bytes belong to.
  ReaderId reader;
  // A std::string holds zero bytes too, which several of the signatures contain.
  std::string bytes;
  // Used only in failure messages; it points at a string literal, so nothing has to free it.
  const char* what;
};

// A Targa file from netpbm's ppmtotga whose first byte is 0x0A, the PCX
// signature: ppmtotga stores the input's name as the Targa ID, and a 10-byte
// name makes the ID length 10.
std::string TargaWithTenByteId(const test::TempDir& dir) {
  // The letters a to j are the ten bytes that give 0x0A, so a name of another length changes the
  // first byte of the file. The steps are joined with && so that a failing one stops those after
  // it and shows in the status.
  test::CommandResult r = test::RunCommand("cd " + test::ShellQuote(dir.path()) +
                                           " && ppmmake red 5 3 > abcdefghij.ppm && ppmtotga -rgb abcdefghij.ppm > t.tga");
  EXPECT_EQ(r.status, 0) << r.output;
  std::string tga = test::ReadFile(dir.File("t.tga"));
  // Guards the premise of the case: without this first byte the file would no longer resemble a
  // PCX. substr(0, 1) of an empty string is empty, so a missing output fails here instead of
  // throwing.
  EXPECT_EQ(tga.substr(0, 1), "\x0A");
  return tga;
}

TEST(Readers, DeclineForeignFilesAndLeaveThemAtOffset0) {
  test::TempDir dir;
  const std::string pad(100, '\0');
  // Bytes with a zero among those that matter need the length argument: built from a plain
  // literal, "\0\0\2" would end at its first zero and become a second empty case.
  const std::vector<Foreign> cases = {
      {ReaderId::Bmp, "", "empty"},
      {ReaderId::Bmp, std::string("P4\n1 1\n\x80", 8), "PBM"},
      {ReaderId::Bmp, "GIF8", "GIF signature"},
      {ReaderId::Bmp, "BA and more bytes here", "BA, an OS/2 bitmap array"},
      {ReaderId::Bmp, "A", "one byte"},

      {ReaderId::Gif, "", "empty"},
      {ReaderId::Gif, "GIF88a and more bytes", "unknown GIF version"},
      {ReaderId::Gif, "GIX", "GIX"},
      {ReaderId::Gif, "P5 3 3 255 abcdefghi", "PGM"},
      {ReaderId::Gif, "gif89a......", "lower-case signature"},

      {ReaderId::Ico, "", "empty"},
      {ReaderId::Ico, std::string("\0\0\2", 3), "type 2 (cursor), cut"},
      {ReaderId::Ico, std::string("\0\0\2\0\1\0", 6), "type 2 (cursor)"},
      {ReaderId::Ico, std::string("\1", 1), "one byte"},
      {ReaderId::Ico, std::string("\1\0\1\0\1\0", 6), "reserved word 1"},
      {ReaderId::Ico, "BM", "BMP signature"},
      {ReaderId::Ico, std::string("P5\n1 1\n255\n\0", 12), "PGM"},

      {ReaderId::Jfif, "", "empty"},
      {ReaderId::Jfif, std::string("\xFF\xD9 not a start"), "end-of-image marker first"},
      {ReaderId::Jfif, "P5 1 1 255 x", "PGM"},
      {ReaderId::Jfif, std::string("\xFE", 1), "one byte"},

      {ReaderId::Pcx, TargaWithTenByteId(dir), "Targa with a 10-byte ID"},
      {ReaderId::Pcx, std::string("\x0A\x01\x01\x08", 4) + pad, "version 1"},
      {ReaderId::Pcx, std::string("\x0A\x05\x02\x08", 4) + pad, "encoding 2"},
      {ReaderId::Pcx, std::string("\x0B\x05\x01\x08", 4) + pad, "first byte 0x0B"},
      {ReaderId::Pcx, std::string("\x0A\x07", 2), "version 7, cut"},
      {ReaderId::Pcx, "", "empty"},
      {ReaderId::Pcx, std::string("\x05", 1), "one byte"},

      {ReaderId::Png, "", "empty"},
      {ReaderId::Png, std::string("\x89PNX\r\n\x1a\n and more", 16), "one signature byte wrong"},
      {ReaderId::Png, std::string("\x88PNG", 4), "first byte 0x88"},
      {ReaderId::Png, "P6 1 1 255 abc", "PPM"},

      {ReaderId::Pnm, "", "empty"},
      {ReaderId::Pnm, "BM and more bytes", "BMP signature"},
      {ReaderId::Pnm, "P7 1 1 255\n", "PAM"},
      {ReaderId::Pnm, "Px", "P and a letter"},

      {ReaderId::Tga, "", "empty"},
      {ReaderId::Tga, "P5", "PGM signature"},
      {ReaderId::Tga, "GIF", "GIF signature"},

      {ReaderId::Tiff, "", "empty"},
      {ReaderId::Tiff, "P5", "PGM signature"},
      {ReaderId::Tiff, "BM\x01", "BMP signature"},
      {ReaderId::Tiff, "GIF89a\x01\x00", "GIF signature"},
      {ReaderId::Tiff, std::string("IM\x2A\x00\x08\x00\x00\x00", 8), "mixed byte-order mark"},
  };
  for (const Foreign& c : cases) {
    const char* reader = "";
    // Looks up the printable name for the messages; an id absent from the list leaves it empty,
    // and the checks still run.
    for (const test::NamedReader& r : test::kAllReaders)
      if (r.id == c.reader) reader = r.name;
    test::ReaderRun run = test::RunReader(c.reader, c.bytes);
    // The EXPECT forms don't stop the test, so one run reports each failing case, with its reader
    // and description.
    EXPECT_EQ(run.result, rc::NotMine) << reader << ": " << c.what;
    // Checked apart from the result, since a reader could answer correctly and still leave the
    // input advanced past the signature bytes it read.
    EXPECT_EQ(run.inputOffset, 0) << reader << ": " << c.what << " is rewound";
    EXPECT_EQ(run.document, "") << reader << ": " << c.what << ": nothing written";
  }
}

}  // namespace
}  // namespace kestrav
