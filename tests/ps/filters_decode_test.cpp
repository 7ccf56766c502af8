// The data filters end to end through the row output path, decoded by
// Ghostscript: on the Level-2 path by its own filters (ASCII85Decode,
// RunLengthDecode, LZWDecode, CCITTFaxDecode, an independent decoder of every
// encoder), and on the Level-1 path by the PostScript decoders of the
// document (_Start and _Run). Each document prints the decoded bytes as hex
// and then "END", which shows that the rest of the document after the data
// was read as program text again.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/bytes.h"
#include "io/row_output.h"
#include "encode/lzw.h"
#include "ps/datasource.h"
#include "ps/filter_sources.h"
#include "support/render.h"

namespace kestrav {
namespace {

using test::Bytes;
using test::TempDir;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

enum class Path { Level2, Level1 };

struct Stream {
  FilterType filter;
  bool binary;
  ImageKind kind = ImageKind::Gray;
};

// The probe program: decodes `total` bytes and prints them as hex lines.
// The Level-2 filters are read to their end of data, so that a stream that
// decodes to more bytes than it was given shows.
const char* kLevel2Reader =
    "/buf 4096 string def\n"
    "/Decode{_ReadData {in_data buf readstring pop dup length 0 eq{pop exit}if\n"
    "Emit}loop}bind def\n";
const char* kLevel1Reader =
    "/left Total def\n"
    "/Decode{_Start {left 0 le{exit}if /index_dest 0 def _Run adr_dest 0 index_dest\n"
    "getinterval dup length left gt{0 left getinterval}if dup length 0 eq{pop exit}if\n"
    "dup length left exch sub /left exch def Emit}loop}bind def\n";

std::string WriteProbe(const std::string& path, const Stream& s, Path p, const Bytes& data,
                       uint16_t rowBytes, bool drain) {
  std::unique_ptr<FILE, FileCloser> out(std::fopen(path.c_str(), s.binary ? "wb" : "w"));
  if (!out) return "cannot open " + path;
  FILE* f = out.get();
  uint16_t height = static_cast<uint16_t>(rowBytes ? data.size() / rowBytes : 0);
  std::fprintf(f, "%%!PS\n/Hd %u def /Total %zu def\n", height, data.size());
  std::fputs("/hexout (%stdout) (w) file def\n"
             "/Emit{hexout exch writehexstring hexout (\\n) writestring}bind def\n",
             f);
  switch (s.filter) {
    case A85: WriteA85DataSource(f, false); break;
    case Rle: WriteRleDataSource(f, s.binary, false, s.kind); break;
    case Lzw: WriteLzwDataSource(f, s.binary, false); break;
    case Fax: WriteFaxDataSource(f, s.binary, false, rowBytes); break;
    case Hex: return "not a filter of this test";
  }
  std::fputs(p == Path::Level2 ? kLevel2Reader : kLevel1Reader, f);
  // As the image procedures do it in binary LZW documents: read the stream
  // through its end code after the image has its data.
  // (Inside a procedure: the data must begin right after the calling line.)
  std::fputs(drain ? "/Probe{Decode {z17 257 eq{exit}if /index_dest 0 def LZW_Run}loop}bind def\n"
                   : "/Probe{Decode}bind def\n",
             f);
  std::fputs("Probe\n", f);
  RunCounters counters;
  RowOutput ro(f, s.filter, s.binary, counters);
  if (SetupBuffers(ro, 0, rowBytes, 0) != 0) return "SetupBuffers failed";
  for (size_t i = 0; i + rowBytes <= data.size() && rowBytes; i += rowBytes)
    SendRow(ro, data.data() + i, rowBytes);
  FinishRows(ro);
  ReleaseBuffers(ro);
  std::fputs(s.binary ? "         \n\n" : "\n\n", f);
  std::fputs("hexout (END\\n) writestring hexout flushfile\n", f);
  return "";
}

Bytes ParseHexLines(const std::string& text, std::string& rest) {
  Bytes out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    if (line == "END") {
      rest = text.substr(nl == text.size() ? nl : nl + 1);
      return out;
    }
    if (line.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      rest = text.substr(pos);
      return out;
    }
    Bytes b = test::FromHex(line);
    out.insert(out.end(), b.begin(), b.end());
    pos = nl + 1;
  }
  rest = "(no END)";
  return out;
}

// Encodes `data` in rows of `rowBytes`, decodes it with Ghostscript on path
// `p` and returns an empty string when the bytes come back whole.
std::string RoundTrip(const Stream& s, Path p, const Bytes& data, uint16_t rowBytes) {
  TempDir dir;
  std::string ps = dir.File("probe.ps");
  bool drain = s.filter == Lzw && s.binary && p == Path::Level1;
  std::string err = WriteProbe(ps, s, p, data, rowBytes, drain);
  if (!err.empty()) return err;
  test::CommandResult r =
      test::RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -dNODISPLAY " + test::ShellQuote(ps));
  std::string rest;
  Bytes back = ParseHexLines(r.output, rest);
  std::string what = std::string(p == Path::Level2 ? "Level2" : "Level1") + (s.binary ? " binary" : "");
  if (back != data) {
    size_t i = 0;
    while (i < back.size() && i < data.size() && back[i] == data[i]) ++i;
    return what + ": decoded " + std::to_string(back.size()) + " of " + std::to_string(data.size()) +
           " bytes, first difference at " + std::to_string(i) + "; gs said: " + rest.substr(0, 400);
  }
  if (r.status != 0 || !rest.empty()) return what + ": after the data: " + rest.substr(0, 400);
  return "";
}

struct Sample {
  const char* name;
  Bytes data;
  uint16_t rowBytes;
};

void CheckAll(FilterType filter, const std::vector<Sample>& samples, bool binaryToo,
              ImageKind kind = ImageKind::Gray) {
  for (const Sample& sample : samples)
    for (bool binary : {false, true}) {
      if (binary && !binaryToo) continue;
      for (Path p : {Path::Level2, Path::Level1}) {
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(RoundTrip({filter, binary, kind}, p, sample.data, sample.rowBytes), "");
      }
    }
}

Bytes Stripes(size_t n) {
  // Runs of varying lengths with literals between them.
  Bytes out;
  for (size_t i = 0; out.size() < n; ++i) {
    size_t run = (i * 37) % 200 + 1;
    out.insert(out.end(), std::min(run, n - out.size()), static_cast<uint8_t>(i * 29));
    Bytes lit = test::Noise(std::min<size_t>((i * 13) % 150, n - out.size()), static_cast<uint32_t>(i));
    out.insert(out.end(), lit.begin(), lit.end());
  }
  return out;
}

TEST(FilterDecode, Ascii85LengthsOfEveryRemainder) {
  std::vector<Sample> samples;
  for (size_t len : {1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 66u, 67u, 128u, 129u, 130u, 131u, 1000u})
    samples.push_back({"noise", test::Noise(len, static_cast<uint32_t>(len)), static_cast<uint16_t>(len)});
  samples.push_back({"ones", Bytes(131, 0xFF), 131});
  samples.push_back({"zeros", Bytes(67, 0), 67});
  samples.push_back({"rows of 3", test::Noise(300, 3), 3});
  CheckAll(A85, samples, false);
}

TEST(FilterDecode, RunLengthRecordsAcrossLinesAndBlocks) {
  std::vector<Sample> samples = {
      {"noise rows", test::Noise(3000, 1), 300},
      {"stripes", Stripes(4000), 1000},
      {"long runs", test::Concat(Bytes(1000, 7), Bytes(1000, 9)), 500},
      {"one-byte rows", test::Noise(64, 2), 1},
      {"two-byte rows", test::Noise(130, 3), 2},
      {"literal of 128 then a run", test::Concat(test::Noise(128, 4), Bytes(130, 1)), 258},
  };
  CheckAll(Rle, samples, true);
  CheckAll(Rle, samples, true, ImageKind::Rgb);
}

TEST(FilterDecode, LzwPastTheFullTableAndAtEveryWidth) {
  std::vector<Sample> samples = {
      {"noise past 4094 codes", test::Noise(20000, 1), 1000},
      {"1001-byte noise row", test::Noise(1001, 2), 1001},
      {"runs", Stripes(30000), 3000},
      {"zeros", Bytes(50000, 0), 5000},
      {"one byte", Bytes(1, 0x41), 1},
      {"one-byte rows", test::Noise(600, 5), 1},
      // No row at all: the stream is a clear code and the end code, and the
      // drain after the image must stop at that end code.
      {"height 0", {}, 5},
  };
  CheckAll(Lzw, samples, true);
}

TEST(FilterDecode, LzwStreamsEndingAtAWidthChange) {
  // Lengths that end the stream with the next code at 511, 1023, 2047 (the
  // end code one bit wider), just before the table fills and just after the
  // clear code.
  std::vector<Sample> samples;
  for (size_t len : {254u, 255u, 256u, 766u, 767u, 1790u, 1791u, 3836u, 3837u, 3838u, 3839u})
    samples.push_back({"noise at a width change", test::Noise(len, 77), static_cast<uint16_t>(len)});
  CheckAll(Lzw, samples, true);
}

TEST(FilterDecode, LzwBinaryStreamsOfRandomRows) {
  // One random 1001-byte row, many times: the decoder stops as soon as the
  // image has its data, which in a binary document left the end of the
  // stream unread and parsed as program text.
  for (uint32_t seed = 100; seed < 116; ++seed) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(RoundTrip({Lzw, true}, Path::Level1, test::Noise(1001, seed), 1001), "");
  }
}

// Noise whose last byte makes the encoder fill its table, so that the stream
// ends with a clear code, one literal and the end code.
Bytes NoiseEndingWithAClear(uint32_t seed) {
  Bytes noise = test::Noise(4200, seed);
  for (size_t len = 3800; len < noise.size(); ++len) {
    LzwState s;
    LzwEncode(s, nullptr, nullptr, 0, EncodeStart);
    Bytes dest(LzwMaxOutput(static_cast<uint32_t>(len)));
    LzwEncode(s, noise.data(), dest.data(), static_cast<uint32_t>(len), EncodeData);
    if (s.nextCode == 258) return Bytes(noise.begin(), noise.begin() + len);
  }
  return {};
}

TEST(FilterDecode, LzwBinaryStreamsWhoseEndCodeIsLeftUnread) {
  // The decoder returns as soon as adr_dest (1000 bytes) is full, or after the
  // literal that follows a clear code; the image then has its data and the
  // end code is still in the file, unread when it begins a new 9-byte block.
  for (uint32_t seed = 200; seed < 220; ++seed) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(RoundTrip({Lzw, true}, Path::Level1, test::Noise(1000, seed), 1000), "");
    EXPECT_EQ(RoundTrip({Lzw, true}, Path::Level1, test::Noise(2000, seed), 1000), "");
    Bytes clear = NoiseEndingWithAClear(seed);
    ASSERT_FALSE(clear.empty());
    EXPECT_EQ(RoundTrip({Lzw, true}, Path::Level1, clear, static_cast<uint16_t>(clear.size())), "");
  }
}

TEST(FilterDecode, LzwStreamsEndingWithAClearOnEveryPath) {
  // ASCII documents need no drain: the line reader has always read the line
  // that holds the end code.
  for (uint32_t seed = 300; seed < 304; ++seed) {
    SCOPED_TRACE(seed);
    Bytes clear = NoiseEndingWithAClear(seed);
    ASSERT_FALSE(clear.empty());
    for (bool binary : {false, true})
      for (Path p : {Path::Level2, Path::Level1})
        EXPECT_EQ(RoundTrip({Lzw, binary}, p, clear, static_cast<uint16_t>(clear.size())), "");
  }
}

TEST(FilterDecode, FaxRowsOfFaxWidthAndOddWidths) {
  Bytes page;
  for (int y = 0; y < 40; ++y) {
    Bytes row(216, 0xFF);
    for (int x = 0; x < 216; ++x)
      if ((x / 9 + y / 5) % 3 == 0) row[x] = static_cast<uint8_t>(0xF0 >> (y % 4));
    page.insert(page.end(), row.begin(), row.end());
  }
  std::vector<Sample> samples = {
      {"1728-pixel rows", page, 216},
      {"noise, 7-byte rows", test::Noise(7 * 30, 1), 7},
      {"noise, 1-byte rows", test::Noise(50, 2), 1},
      {"white page", Bytes(400 * 10, 0xFF), 400},
      {"black page", Bytes(400 * 10, 0x00), 400},
      {"alternating pixels", Bytes(13 * 20, 0x55), 13},
  };
  CheckAll(Fax, samples, true);
}

}  // namespace
}  // namespace kestrav
