// Helpers of the TIFF reader tests: a builder of TIFF files in either byte
// order, LZW code packing with a small reference encoder, bit strings, and
// running the tools that write the files.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "readers/bitmap_test_util.h"
#include "support/render.h"

namespace kestrav::test {

// The print paths every TIFF render is checked on.
inline const std::vector<PsPath> kBothPaths = {PsPath::Level2, PsPath::Level1};

// A shell word for a path.
inline std::string Q(const std::string& s) { return ShellQuote(s); }

// Runs a shell command line that must succeed (a tool making a test file).
inline void Shell(const std::string& command) {
  CommandResult r = RunCommand(command);
  ASSERT_EQ(r.status, 0) << command << ": " << r.output;
}

// What libtiff shows of a TIFF: tifftopnm's picture, scaled to 0-255.
inline Raster LibtiffShows(const TempDir& dir, const std::string& tif) {
  const std::string out = dir.File("shown.pnm");
  Shell("tifftopnm " + ShellQuote(tif) + " 2>/dev/null | pamdepth 255 > " + ShellQuote(out));
  Raster r;
  EXPECT_TRUE(ReadNetpbm(out, r)) << tif;
  return r;
}

// What libtiff shows of any TIFF: tifftopnm's picture, through tiff2rgba
// (libtiff's RGBA interface, which converts YCbCr) for the YCbCr files
// tifftopnm does not read.
inline Raster LibtiffShowsConverted(const TempDir& dir, const std::string& tif) {
  if (RunCommand("tiffinfo " + ShellQuote(tif)).output.find("YCbCr") == std::string::npos) return LibtiffShows(dir, tif);
  const std::string rgba = dir.File("rgba.tif");
  Shell("tiff2rgba " + ShellQuote(tif) + " " + ShellQuote(rgba));
  return LibtiffShows(dir, rgba);
}

// Builds a TIFF file: the 8-byte header, the data blobs in the order added,
// the out-of-line values, then the directory with the entries in the order
// added.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool bigEndian = false) : big_(bigEndian) {}

  // Places bytes in the file; returns their offset.
  uint32_t Data(const std::string& bytes) {
    uint32_t offset = static_cast<uint32_t>(8 + body_.size());
    body_ += bytes;
    return offset;
  }
  uint32_t Data(const std::vector<uint8_t>& bytes) { return Data(std::string(bytes.begin(), bytes.end())); }

  TiffBuilder& Short(uint16_t tag, std::vector<uint32_t> values) { return Add(tag, 3, values); }
  TiffBuilder& Long(uint16_t tag, std::vector<uint32_t> values) { return Add(tag, 4, values); }
  // An entry with a count that does not match its values: the value field
  // holds `field` as written (in the file's byte order as a 32-bit value).
  TiffBuilder& Raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
    Entry e{tag, type, count, {}, true, field};
    entries_.push_back(e);
    return *this;
  }

  // A baseline image: width, height, then the usual tags for a single strip
  // of `pixels` (uncompressed unless `compression` says otherwise).
  TiffBuilder& Image(uint32_t width, uint32_t height, std::vector<uint32_t> bitsPerSample, uint16_t photometric,
                     const std::string& pixels, uint16_t compression = 1) {
    uint32_t at = Data(pixels);
    Long(256, {width});
    Long(257, {height});
    Short(258, bitsPerSample);
    Short(259, {compression});
    Short(262, {photometric});
    Long(273, {at});
    Short(277, {static_cast<uint32_t>(bitsPerSample.size())});
    Long(278, {height});
    Long(279, {static_cast<uint32_t>(pixels.size())});
    return *this;
  }

  std::string Build() const {
    std::string file = big_ ? "MM" : "II";
    Put16(file, 42);
    std::string tail;  // out-of-line values
    const uint32_t tailStart = static_cast<uint32_t>(8 + body_.size());
    std::vector<uint32_t> fields;
    for (const Entry& e : entries_) {
      if (e.raw) {
        fields.push_back(e.field);
        continue;
      }
      const size_t size = e.type == 3 ? 2 : 4;
      const bool outOfLine = e.values.size() * size > 4;
      if (outOfLine) {
        fields.push_back(static_cast<uint32_t>(tailStart + tail.size()));
        for (uint32_t v : e.values) size == 2 ? Put16(tail, v) : Put32(tail, v);
        if (tail.size() % 2) tail += '\0';
      } else {
        std::string f;
        for (uint32_t v : e.values) size == 2 ? Put16(f, v) : Put32(f, v);
        f.resize(4, '\0');
        fields.push_back(Field(f));
      }
    }
    const uint32_t ifd = static_cast<uint32_t>(tailStart + tail.size());
    Put32(file, ifd);
    file += body_;
    file += tail;
    Put16(file, static_cast<uint32_t>(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      Put16(file, e.tag);
      Put16(file, e.type);
      Put32(file, e.raw ? e.count : static_cast<uint32_t>(e.values.size()));
      Put32(file, fields[i]);
    }
    Put32(file, 0);
    return file;
  }

 private:
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint32_t> values;
    bool raw;
    uint32_t field;
  };

  TiffBuilder& Add(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
    Entry e{tag, type, static_cast<uint32_t>(values.size()), std::move(values), false, 0};
    entries_.push_back(e);
    return *this;
  }
  void Put16(std::string& s, uint32_t v) const {
    if (big_) {
      s += static_cast<char>((v >> 8) & 0xFF);
      s += static_cast<char>(v & 0xFF);
    } else {
      s += static_cast<char>(v & 0xFF);
      s += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  void Put32(std::string& s, uint32_t v) const {
    if (big_) {
      Put16(s, v >> 16);
      Put16(s, v & 0xFFFF);
    } else {
      Put16(s, v & 0xFFFF);
      Put16(s, v >> 16);
    }
  }
  // Four bytes already in file order, as the 32-bit value Put32 would write.
  uint32_t Field(const std::string& f) const {
    auto b = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(f[i])); };
    return big_ ? (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)) : (b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0));
  }

  bool big_;
  std::string body_;
  std::vector<Entry> entries_;
};

// A 1-bit palette TIFF: `rows` stored in one strip, the ColorMap of
// `entries` (16-bit values, the high byte kept).
inline std::string OneBitPaletteTiff(uint32_t width, uint32_t height, const std::string& rows,
                                     const std::vector<std::array<uint8_t, 3>>& entries) {
  std::vector<uint32_t> map;
  for (int c = 0; c < 3; ++c)
    for (const auto& e : entries) map.push_back(uint32_t(e[c]) * 257);
  TiffBuilder b;
  b.Image(width, height, {1}, 3, rows);
  b.Short(320, map);
  return b.Build();
}

// The two-colour palettes the 1-bit palette tests print: bilevel either way
// round, two grays, colours.
struct TwoColourCase {
  const char* what;
  std::vector<std::array<uint8_t, 3>> entries;
};
inline const std::vector<TwoColourCase>& TwoColourCases() {
  static const std::vector<TwoColourCase> cases = {
      {"black, white", {{0, 0, 0}, {255, 255, 255}}},
      {"white, black", {{255, 255, 255}, {0, 0, 0}}},
      {"two grays", {{64, 64, 64}, {200, 200, 200}}},
      {"red, blue", {{255, 0, 0}, {0, 0, 255}}},
      {"white, dark green", {{255, 255, 255}, {0, 90, 0}}},
  };
  return cases;
}

// LZW codes of the given widths packed most significant bit first.
struct LzwCode {
  uint16_t code;
  uint16_t width;
};
inline std::string PackCodes(const std::vector<LzwCode>& codes) {
  std::string bits;
  for (const LzwCode& c : codes)
    for (int b = c.width - 1; b >= 0; --b) bits += ((c.code >> b) & 1) ? '1' : '0';
  return Bits(bits);
}

// A plain TIFF LZW encoder (Clear first, early change, Clear again when the
// table is full, EOI at the end) for streams a test needs in bulk.
inline std::string ReferenceLzw(const std::vector<uint8_t>& data) {
  std::vector<LzwCode> codes;
  std::map<std::pair<int, int>, int> table;
  int next = 258, width = 9;
  codes.push_back({256, 9});
  int prefix = -1;
  for (uint8_t byte : data) {
    if (prefix < 0) {
      prefix = byte;
      continue;
    }
    auto it = table.find({prefix, byte});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    codes.push_back({static_cast<uint16_t>(prefix), static_cast<uint16_t>(width)});
    table[{prefix, byte}] = next++;
    if (next == 512 || next == 1024 || next == 2048) ++width;
    if (next == 4094) {
      codes.push_back({256, static_cast<uint16_t>(width)});
      table.clear();
      next = 258;
      width = 9;
    }
    prefix = byte;
  }
  if (prefix >= 0) {
    codes.push_back({static_cast<uint16_t>(prefix), static_cast<uint16_t>(width)});
    ++next;
    if (next == 512 || next == 1024 || next == 2048) ++width;
  }
  codes.push_back({257, static_cast<uint16_t>(width)});
  return PackCodes(codes);
}

// What PIL shows of a picture with alpha laid over white paper
// (Image.alpha_composite), as an RGB raster.
inline Raster PilOverWhite(const TempDir& dir, const std::string& tif) {
  const std::string out = dir.File("over-white.ppm");
  CommandResult c = RunCommand(
      "/usr/bin/python3 -c " +
      ShellQuote("import sys\nfrom PIL import Image\n"
                 "im = Image.open(sys.argv[1]).convert('RGBA')\n"
                 "Image.alpha_composite(Image.new('RGBA', im.size, 'white'), im).convert('RGB').save(sys.argv[2])\n") +
      " " + ShellQuote(tif) + " " + ShellQuote(out));
  EXPECT_EQ(c.status, 0) << c.output;
  Raster r;
  EXPECT_TRUE(ReadNetpbm(out, r)) << tif;
  return r;
}

// ConvertAndCompare allowing each sample to differ by `tolerance` (the
// compositing of another program may round the other way).
inline std::string ConvertAndCompareNear(const std::string& input, const std::vector<std::string>& options,
                                         const Raster& expected, const std::vector<PsPath>& paths, int tolerance) {
  TempDir dir;
  EpsConversion converted = ConvertToEps(dir, input, options);
  if (converted.run.status != 0) return "kestrav exited with " + std::to_string(converted.run.status) + ": " + converted.run.output;
  const std::string doc = ReadFile(converted.eps);
  for (PsPath which : paths) {
    std::string variant = doc;
    if (!SelectPsPath(variant, which)) return std::string("no switch for path ") + PsPathName(which);
    const std::string path = converted.eps + "." + PsPathName(which) + ".eps";
    WriteFile(path, variant);
    Raster actual;
    std::string log;
    if (!RenderEps(path, expected.width, expected.height, expected.channels, actual, &log)) return log;
    if (actual.pixels.size() != expected.pixels.size()) return "size differs";
    for (size_t i = 0; i < actual.pixels.size(); ++i)
      if (std::abs(int(actual.pixels[i]) - int(expected.pixels[i])) > tolerance)
        return std::string("path ") + PsPathName(which) + ": sample " + std::to_string(i) + " is " +
               std::to_string(actual.pixels[i]) + ", expected " + std::to_string(expected.pixels[i]);
  }
  return "";
}

}  // namespace kestrav::test
