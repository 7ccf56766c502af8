/*
 * Runs one reader in-process over bytes in memory and gathers its result, printed text, final
 * input position and written document in a ReaderRun. RunReader builds the streams and arguments,
 * Call picks the entry point through Reader, and the same record takes both the returned fields
 * and the captured output. DescriptionLine and HexDataOf then take apart the console text and the
 * document of such a run.
 */
#include "support/reader_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "readers/png.h"
#include "support/files.h"

namespace kestrav::test {

const std::vector<NamedReader> kAllReaders = {
    {ReaderId::Pcx, "PCX"}, {ReaderId::Gif, "GIF"},   {ReaderId::Bmp, "BMP"}, {ReaderId::Ico, "ICO"},
    {ReaderId::Jfif, "JFIF"}, {ReaderId::Png, "PNG"}, {ReaderId::Pnm, "PNM"}, {ReaderId::Tiff, "TIFF"},
    {ReaderId::Tga, "TGA"},
};

namespace {

ReaderFunction Reader(ReaderId id) {
  switch (id) {
    case ReaderId::Bmp: return ReadBmp;
    case ReaderId::Ico: return ReadIco;
    case ReaderId::Gif: return ReadGif;
    case ReaderId::Jfif: return ReadJfif;
    case ReaderId::Pcx: return ReadPcx;
    case ReaderId::Png: return ReadPng;
    case ReaderId::Pnm: return ReadPnm;
    case ReaderId::Tga: return ReadTga;
    case ReaderId::Tiff: return ReadTiff;
    case ReaderId::PngAt: break;  // takes a place in the file: Call
  }
  return nullptr;
}

// PngAt has to be singled out here: Reader gives nullptr for it, and calling through that pointer
// would crash.
ResultCode Call(ReaderId id, const ReaderArgs& args, const ReaderOptions& o, ReaderRun& run) {
  const ReaderResult result =
      id == ReaderId::PngAt ? ReadPngAt(args, o.pngOffset, o.pngLength) : Reader(id)(args);
  run.iconCount = result.iconCount;
  run.tagFailed = result.tagFailed;
  return result.result;
}

}  // namespace

ReaderRun RunReader(ReaderId id, std::string bytes, const ReaderOptions& o) {
  ReaderRun run;
  UniqueFile in = MemoryFile(bytes);
  UniqueFile out = TemporaryFile();
  RunCounters counters;
  ReaderArgs args;
  args.in = in.get();
  args.out = out.get();
  args.title = "test.eps";
  args.filter = o.filter;
  args.colourFlags = o.colourFlags;
  args.outputFlags = o.outputFlags;
  args.eps = o.eps;
  args.counters = &counters;
  // Text buffered before the run has to leave first, or it would be written after the redirection
  // and count as the reader's output.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  run.result = Call(id, args, o, run);
  std::fflush(stdout);
  run.console = testing::internal::GetCapturedStdout();
  run.inputOffset = std::ftell(in.get());
  run.document = Contents(out.get());
  return run;
}


std::string DescriptionLine(const std::string& console) {
  size_t end = console.find('\n');
  return end == std::string::npos ? console : console.substr(0, end + 1);
}

std::vector<uint8_t> HexDataOf(const std::string& doc, size_t count) {
  size_t end = doc.find("\n\n%vmstatus");
  if (end == std::string::npos) end = doc.size();
  // Digits, a line feed per full line of 39 bytes, one more for a partly filled last line, and the
  // closing ">". For 40 bytes that is 80 + 1 + 1 + 1 = 83; for 39 it is 78 + 1 + 0 + 1 = 80.
  size_t length = 2 * count + count / 39 + (count % 39 ? 1 : 0) + 1;
  if (end < length || doc[end - 1] != '>') return {};
  std::string text = doc.substr(end - length, length - 1);
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char ch : text) {
    if (ch == '\n') continue;
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return {};
    digits += ch;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  if (bytes.size() != count) return {};
  return bytes;
}

}  // namespace kestrav::test
