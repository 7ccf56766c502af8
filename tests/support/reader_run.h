// Test support: running one reader on bytes in memory, the way the driver
// does, with its output in a temporary file. Tests call the readers through
// here only, so that a change of the readers' calling convention is made in
// reader_run.cpp alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/common.h"
#include "readers/reader.h"

namespace kestrav::test {

// PngAt: the PNG reader's entry point for a PNG inside another file, at
// ReaderOptions' pngOffset and pngLength (not one of the chain).
enum class ReaderId { Bmp, Ico, Gif, Jfif, Pcx, Png, Pnm, Tga, Tiff, PngAt };

struct NamedReader {
  ReaderId id;
  const char* name;
};
// Every reader, in the order the driver tries them.
extern const std::vector<NamedReader> kAllReaders;

struct ReaderRun {
  ResultCode result = 0;
  uint16_t iconCount = 0;   // ICO: the icons in the file
  int16_t tagFailed = 0;    // TIFF: the tag that could not be used
  long inputOffset = 0;     // where the reader left the input
  std::string console;      // what the reader printed
  std::string document;     // what it wrote to the output
};

struct ReaderOptions {
  FilterType filter = Hex;
  uint16_t colourFlags = Gray;
  uint16_t outputFlags = 0;
  uint16_t eps = 1;
  uint32_t pngOffset = 0;  // PngAt only
  uint32_t pngLength = 0;
};

// Runs the reader `id` over `bytes`.
ReaderRun RunReader(ReaderId id, std::string bytes, const ReaderOptions& options = {});

// The first line the reader printed (its description line), without the
// progress lines that follow it.
std::string DescriptionLine(const std::string& console);

// The `count` image bytes of an ASCIIHex document: the data end with ">"
// just before the trailer (or at the end of the file) and take 2 digits per
// byte, a line feed after every 39 bytes and one before ">" when the last line
// is not full. Returns what could be decoded (empty when the layout differs).
std::vector<uint8_t> HexDataOf(const std::string& doc, size_t count);

}  // namespace kestrav::test
