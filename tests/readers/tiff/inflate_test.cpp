/*
 * Tests the inflate decoder, which turns a strip's zlib stream into rows of a fixed number of
 * bytes. Streams come from zlib itself, whole, cut short or altered, and from TIFF files written
 * by tiffcp and ImageMagick, for which libtiff's decoding is the reference. StartInflateImage sets
 * the row size once and StartInflateStrip begins each strip; DecodeStrip then calls InflateRow
 * piece by piece and collects rows, the unfinished last row and the final status. Ending normally,
 * being cut short and being damaged are told apart throughout.
 */
#include "readers/tiff/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "readers/tiff/tiff_test_util.h"
#include "support/render.h"
#include "support/tiff_strips.h"

namespace kestrav {
namespace {

// A zlib stream of `data` as zlib's own deflate writes it.
std::string Compress(const std::string& data, int level = 6) {
  // `size` goes in as the room in the buffer, the upper bound for this length, and comes out as
  // the bytes really written; the string is cut to that.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      data.size(), level),
            Z_OK);
  out.resize(size);
  return out;
}

// Bytes of few values, which deflate compresses, but not to nothing.
std::string Compressible(size_t n, unsigned seed) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. The values 0 to
  // 6 need less than 3 bits each, which leaves deflate something to save.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % 7);
  return s;
}

struct InflateRun {
  std::vector<std::string> rows;
  std::string partial;  // bytes of an incomplete last row
  // Stays InflateRunning when DecodeStrip gives up before a final status.
  TiffInflateStatus status = InflateRunning;
};

// Decodes one strip handed over in pieces of `chunk` bytes, the last one
// marked as the end of the strip, until the decoder stops.
void DecodeStrip(TiffInflateState& s, const std::string& data, size_t chunk, InflateRun& run) {
  // Starting a strip can fail, as it does after a refused row size; the strip is then not decoded.
  ASSERT_EQ(StartInflateStrip(s), InflateRunning);
  for (size_t at = 0;; at += chunk) {
    // Held at the end of the data so that the subtraction below cannot wrap. An empty strip gives
    // one piece of 0 bytes, marked as the last.
    const size_t begin = std::min(at, data.size());
    const uint32_t n = static_cast<uint32_t>(std::min(chunk, data.size() - begin));
    const bool last = begin + n >= data.size();
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data()) + begin;
    uint32_t position = 0;
    TiffInflateStatus status = InflateRunning;
    while (InflateRow(s, bytes, n, position, last, status)) {
      // Copied at once, since s.row is filled again for the next row.
      run.rows.emplace_back(reinterpret_cast<const char*>(s.row.data()), s.rowBytes);
      ASSERT_LE(run.rows.size(), 100000u);
    }
    EXPECT_LE(position, n);
    if (status != InflateRunning) {
      run.status = status;
      // rowFill is the number of bytes in the row that was begun; it is 0 when the data ended
      // exactly with a row.
      run.partial.assign(reinterpret_cast<const char*>(s.row.data()), s.rowFill);
      return;
    }
    // Unread input would be lost here, because the next piece starts `chunk` bytes further on
    // whatever the position is.
    EXPECT_EQ(position, n) << "stopped for input with input left";
    if (last) {
      ADD_FAILURE() << "still running at the end of the strip";
      return;
    }
  }
}

InflateRun Decode(const std::string& data, uint32_t rowBytes, size_t chunk = 1 << 20) {
  InflateRun run;
  TiffInflateState s;
  EXPECT_EQ(StartInflateImage(s, rowBytes), InflateRunning);
  DecodeStrip(s, data, chunk, run);
  return run;
}

std::vector<std::string> RowsOf(const std::string& data, uint32_t rowBytes) {
  std::vector<std::string> rows;
  // Leaves out a remainder shorter than a row: 100 bytes in rows of 30 give 3 rows, and the last
  // 10 bytes are not among them.
  for (size_t at = 0; at + rowBytes <= data.size(); at += rowBytes) rows.push_back(data.substr(at, rowBytes));
  return rows;
}

TEST(InflateDecoder, RowsWhateverThePieces) {
  // 30 rows of 41 bytes. Level 0 stores the data uncompressed while 1 and 9 compress it, so
  // different block types are read.
  const std::string data = Compressible(30 * 41, 1);
  for (int level : {0, 1, 9})
    for (size_t chunk : {size_t(1), size_t(2), size_t(13), size_t(1) << 20}) {
      InflateRun r = Decode(Compress(data, level), 41, chunk);
      EXPECT_EQ(r.rows, RowsOf(data, 41)) << "level " << level << ", pieces of " << chunk;
      EXPECT_EQ(r.status, InflateEndOfData);
      EXPECT_TRUE(r.partial.empty());
    }
}

TEST(InflateDecoder, RowsLongerThanTheInputPieces) {
  // One row of 100000 bytes from a stream of a few hundred.
  const std::string data(200000, '\x5A');
  // Deflate expands about 1032 to 1 at most, so a piece of 64 bytes yields some 66000 bytes. A row
  // of 100000 thus has to be kept across calls while it fills up.
  InflateRun r = Decode(Compress(data), 100000, 64);
  EXPECT_EQ(r.rows, RowsOf(data, 100000));
  EXPECT_EQ(r.status, InflateEndOfData);
}

TEST(InflateDecoder, StreamEndingInsideARow) {
  // A last strip with fewer bytes than its rows claim: the whole rows, then
  // the end of the data with the bytes of the incomplete row kept.
  const std::string data = Compressible(100, 2);
  InflateRun r = Decode(Compress(data), 30);
  EXPECT_EQ(r.rows, RowsOf(data, 30));
  EXPECT_EQ(r.status, InflateEndOfData);
  // Three rows of 30 make 90, so the last 10 bytes are the partial row. The stream itself is
  // complete, which is why the status is the normal end and not InflateCutShort.
  EXPECT_EQ(r.partial, data.substr(90));
}

TEST(InflateDecoder, TheStripAfterTheStreamIsNotRead) {
  const std::string data = Compressible(60, 3);
  const std::string strip = Compress(data) + "trailing bytes of the strip";
  TiffInflateState s;
  ASSERT_EQ(StartInflateImage(s, 30), InflateRunning);
  // The strip is handed over whole, and the position carries on from call to call so that it shows
  // how far the decoder has read.
  uint32_t position = 0;
  TiffInflateStatus status = InflateRunning;
  const auto* bytes = reinterpret_cast<const uint8_t*>(strip.data());
  const uint32_t fill = static_cast<uint32_t>(strip.size());
  EXPECT_TRUE(InflateRow(s, bytes, fill, position, true, status));
  EXPECT_TRUE(InflateRow(s, bytes, fill, position, true, status));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.row.data()), 30), data.substr(30));
  // The stream's end comes with the second row or on the next call.
  if (status == InflateRunning) {
    EXPECT_FALSE(InflateRow(s, bytes, fill, position, true, status));
  }
  EXPECT_EQ(status, InflateEndOfData);
  // Less than the strip's size, so trailing bytes were left alone; the call after it must neither
  // move the position nor change the status.
  const uint32_t stoppedAt = position;
  EXPECT_LT(stoppedAt, fill);
  EXPECT_FALSE(InflateRow(s, bytes, fill, position, true, status));
  EXPECT_EQ(status, InflateEndOfData);
  EXPECT_EQ(position, stoppedAt);
}

TEST(InflateDecoder, StreamsCutShort) {
  // Recipe: zlib's compress2 (level 6) of 400 bytes of noise, cut after n bytes.
  const std::string data = Compressible(400, 4);
  const std::string stream = Compress(data);
  // Keeps the cut points below distinct and in rising order. The last four bytes of a zlib stream
  // are its Adler-32 value, so even the cut at size - 4, where the compressed data is complete,
  // must count as cut short.
  ASSERT_GT(stream.size(), 20u);
  for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(10), stream.size() / 2, stream.size() - 4,
                   stream.size() - 1})
    for (size_t chunk : {size_t(1), size_t(1) << 20}) {
      InflateRun r = Decode(stream.substr(0, n), 40, chunk);
      EXPECT_EQ(r.status, InflateCutShort) << "cut after " << n << " bytes, pieces of " << chunk;
      // What came before the cut is kept, and is right.
      const std::string got = [&] {
        std::string all;
        for (const auto& row : r.rows) all += row;
        return all + r.partial;
      }();
      // Compares with a prefix of the same length, because how many bytes come out depends on the
      // cut; after 0 or 1 bytes there are none.
      EXPECT_EQ(got, data.substr(0, got.size())) << "cut after " << n;
      // 400 bytes in rows of 40 make 10 rows at most.
      EXPECT_LE(r.rows.size(), 10u);
    }
}

TEST(InflateDecoder, DamagedStreams) {
  const std::string data = Compressible(400, 5);
  const std::string good = Compress(data);
  std::string badCheck = good;
  // The Adler-32 value ends the stream, so changing one bit of the last byte leaves the header and
  // the compressed data intact.
  badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
  std::string badHeader = good;
  badHeader[0] = '\x79';  // compression method 9
  struct Case {
    const char* name;
    std::string stream;
  };
  // A zlib header is valid when its two bytes, read as a big-endian number, divide by 31: 0x789C
  // does and 0x789D does not. 0xBB also has bit 5 set, which announces a dictionary and its 4-byte
  // id. In the reserved-type case, 0x07 has its three low bits set: last block, type 3. Lengths
  // are given because some of the strings contain zero bytes.
  const std::vector<Case> cases = {
      {"a header whose check bits fail", std::string("\x78\x9D", 2) + good.substr(2)},
      {"an unknown compression method", badHeader},
      {"a preset dictionary asked for", std::string("\x78\xBB\x00\x00\x00\x01", 6) + good.substr(2)},
      {"a deflate stream without the zlib header", good.substr(2)},
      {"a block of the reserved type 3", std::string("\x78\x9C\x07\x00", 4)},
      {"a wrong Adler-32 check value", badCheck},
  };
  for (const Case& c : cases)
    for (size_t chunk : {size_t(1), size_t(1) << 20}) {
      InflateRun r = Decode(c.stream, 40, chunk);
      // The rows are not compared: with a wrong check value, damage is found only after the data
      // has been put out.
      EXPECT_EQ(r.status, InflateDamaged) << c.name << ", pieces of " << chunk;
    }
}

TEST(InflateDecoder, DamageStaysUntilTheNextStrip) {
  TiffInflateState s;
  ASSERT_EQ(StartInflateImage(s, 10), InflateRunning);
  InflateRun first;
  // The low four bits of the first byte, 'n' or 0x6E, are 14 and not the 8 of deflate, so the
  // header already fails.
  DecodeStrip(s, "not zlib data", 1 << 20, first);
  EXPECT_EQ(first.status, InflateDamaged);
  const std::string good = Compress("0123456789");
  uint32_t position = 0;
  TiffInflateStatus status = InflateRunning;
  // These are the first bytes of a good stream, and more input is promised. Only the damage
  // remembered in the state can stop the call, which still uses up the 3 bytes.
  EXPECT_FALSE(InflateRow(s, reinterpret_cast<const uint8_t*>(good.data()), 3, position, false, status));
  EXPECT_EQ(status, InflateDamaged);
  EXPECT_EQ(position, 3u);
  InflateRun second;
  DecodeStrip(s, good, 1 << 20, second);
  EXPECT_EQ(second.rows, std::vector<std::string>{"0123456789"});
  EXPECT_EQ(second.status, InflateEndOfData);
}

TEST(InflateDecoder, SetUp) {
  TiffInflateState s;
  EXPECT_EQ(StartInflateImage(s, 0), InflateDamaged);
  // Damage within a stream is cleared by starting the next strip, but a refused row size is not:
  // it lasts until the image is set up again.
  EXPECT_EQ(StartInflateStrip(s), InflateDamaged);
  uint32_t position = 0;
  TiffInflateStatus status = InflateRunning;
  const uint8_t byte = 0x78;
  EXPECT_FALSE(InflateRow(s, &byte, 1, position, true, status));
  EXPECT_EQ(status, InflateDamaged);
}

// ---- Files written by libtiff's tiffcp and ImageMagick ----

using test::Shell;

using test::Q;

test::TiffStrips Strips(const std::string& tif) {
  test::TiffStrips t;
  std::string why;
  EXPECT_TRUE(test::ReadTiffStrips(test::ReadFile(tif), t, &why)) << tif << ": " << why;
  return t;
}

// Tag 284 is PlanarConfiguration; with 2 each of the samples per pixel (tag 277) is stored in
// strips of its own. Otherwise the samples are interleaved and count as one plane.
uint32_t Planes(const test::TiffStrips& t) { return t.Tag(284, 1) == 2 ? t.Tag(277, 1) : 1; }

uint32_t RowBytes(const test::TiffStrips& t) {
  // A row of separate planes holds one sample per pixel. At 100 pixels of 3 samples with 16 bits
  // (tag 258), a row takes 600 bytes interleaved and 200 as a plane.
  const uint32_t samples = Planes(t) > 1 ? 1 : t.Tag(277, 1);
  return (t.Width() * samples * t.Tag(258, 1) + 7) / 8;
}

// Horizontal differencing as a writer does it, on rows of samples of
// `bits` (8 or 16) bits in the file's byte order.
std::string Differenced(const std::string& rows, uint32_t rowBytes, uint32_t samples, uint32_t bits, bool big) {
  // The differences go into a copy while `get` keeps reading the original rows. Done in place, a
  // sample would be subtracted from a neighbour that is already a difference.
  std::string out = rows;
  const uint32_t size = bits / 8;
  auto get = [&](size_t at) -> unsigned {
    // The cast to uint8_t comes first because char may be signed, and a byte such as 0xFF would
    // otherwise turn into a huge unsigned value.
    const auto b = [&](size_t k) { return static_cast<unsigned>(static_cast<uint8_t>(rows[at + k])); };
    return size == 1 ? b(0) : big ? (b(0) << 8 | b(1)) : (b(1) << 8 | b(0));
  };
  auto put = [&](size_t at, unsigned v) {
    if (size == 1) {
      out[at] = static_cast<char>(v);
    } else {
      out[at + (big ? 0 : 1)] = static_cast<char>(v >> 8);
      out[at + (big ? 1 : 0)] = static_cast<char>(v);
    }
  };
  // Differences wrap within the sample's size: 3 after 5 gives 254 in 8 bits and 65534 in 16.
  const unsigned mask = size == 1 ? 0xFF : 0xFFFF;
  // The first pixel of each row has no left neighbour and stays as it is. With 3 samples of 16
  // bits the inner loop starts at byte 6 and subtracts the same sample of the pixel before, 6
  // bytes back.
  for (size_t row = 0; row + rowBytes <= rows.size(); row += rowBytes)
    for (size_t at = row + size_t(samples) * size; at < row + rowBytes; at += size)
      put(at, (get(at) - get(at - size_t(samples) * size)) & mask);
  return out;
}

// Checks the inflated strips of `tif` against libtiff's decoding (`tiffcp
// -c none`), differenced again when the file has Predictor 2.
void Check(const test::TempDir& dir, const std::string& tif, const std::string& what) {
  const test::TiffStrips t = Strips(tif);
  // Both values of the Compression tag stand for deflate. The check makes sure that the tool wrote
  // what the test is meant to read.
  ASSERT_TRUE(t.Tag(259) == 8 || t.Tag(259) == 32946) << what;
  const std::string none = dir.File("none.tif");
  Shell("tiffcp -c none " + Q(tif) + " " + Q(none));
  const test::TiffStrips plain = Strips(none);
  const uint32_t rowBytes = RowBytes(t);
  // With separate planes, the strips of one plane follow those of the other. For 12 strips in 3
  // planes this is 4, so strip 5 is the second of its plane, and 5 % 4 = 1 gives its number of
  // rows.
  const uint32_t perPlane = static_cast<uint32_t>(t.strips.size() / Planes(t));
  std::string expected;
  // The uncompressed copy may be cut into strips of other heights; joining them makes the
  // comparison independent of that.
  for (const std::string& s : plain.strips) expected += s;
  // The decoder returns the rows as stored, with the predictor still applied, so the reference is
  // brought into that form. A file starting with 'M' is big-endian, which matters for 16-bit
  // samples.
  if (t.Tag(317, 1) == 2)
    expected = Differenced(expected, rowBytes, Planes(t) > 1 ? 1 : t.Tag(277, 1), t.Tag(258, 1),
                           test::ReadFile(tif)[0] == 'M');
  for (size_t chunk : {size_t(1) << 20, size_t(7)}) {
    TiffInflateState s;
    // One set-up serves all strips of the file; DecodeStrip restarts the decoder for each.
    ASSERT_EQ(StartInflateImage(s, rowBytes), InflateRunning);
    std::string got;
    for (size_t i = 0; i < t.strips.size(); ++i) {
      InflateRun r;
      DecodeStrip(s, t.strips[i], chunk, r);
      EXPECT_EQ(r.rows.size(), t.RowsOfStrip(i % perPlane)) << what << ", strip " << i;
      EXPECT_EQ(r.status, InflateEndOfData) << what << ", strip " << i;
      for (const auto& row : r.rows) got += row;
    }
    EXPECT_TRUE(got == expected) << what << ", pieces of " << chunk;
  }
}

TEST(InflateFiles, TiffcpAndConvert) {
  test::TempDir dir;
  const std::string sample = Q(std::string(KESTRAV_EXAMPLES) + "/sample.ppm");
  const std::string rgb = dir.File("c0.tif"), gray = dir.File("g0.tif");
  Shell("convert " + sample + " -compress None " + Q(rgb));
  Shell("convert " + sample + " -colorspace Gray -compress None " + Q(gray));
  // zip:2 asks for Predictor 2, -p separate for a plane per sample, -B for big-endian output, and
  // -r for the rows per strip, down to a single one.
  const std::vector<std::string> tiffcp = {"-c zip", "-c zip:2", "-c zip:p9", "-c zip -r 5",
                                           "-c zip:2 -p separate", "-c zip:2 -B -r 3", "-c zip -s -r 1"};
  for (const std::string* source : {&rgb, &gray})
    for (const std::string& o : tiffcp) {
      const std::string out = dir.File("cp.tif");
      Shell("tiffcp " + o + " " + Q(*source) + " " + Q(out));
      Check(dir, out, "tiffcp " + o + " of " + *source);
    }
  // The 16-bit files exercise the two-byte path of Differenced when they carry a predictor, and
  // -endian MSB does so with the high byte first.
  const std::vector<std::string> convert = {"-compress Zip", "-depth 16 -compress Zip",
                                            "-depth 16 -endian MSB -compress Zip",
                                            "-colorspace Gray -depth 16 -compress Zip",
                                            "-define tiff:predictor=1 -compress Zip"};
  for (const std::string& o : convert) {
    const std::string out = dir.File("im.tif");
    Shell("convert " + sample + " " + o + " " + Q(out));
    Check(dir, out, "convert " + o);
  }
}

}  // namespace
}  // namespace kestrav
