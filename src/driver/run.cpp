#include "driver/run.h"

#include <ctime>

#include "driver/command_line.h"
#include "driver/messages.h"
#include "io/console.h"

namespace kestrav {

namespace {

using ChainEntry = ResultCode (*)(const ReaderArgs&, uint16_t&, int16_t&);

// The readers in the order they are offered the file. Each claims a file by
// its signature only, so the order decides nothing but speed, except that
// PNM's two-byte signature is tried after the longer ones.
constexpr ChainEntry kReaderChain[] = {
    [](const ReaderArgs& a, uint16_t&, int16_t&) { return ReadPcx(a); },
    [](const ReaderArgs& a, uint16_t&, int16_t&) { return ReadGif(a); },
    [](const ReaderArgs& a, uint16_t&, int16_t&) { return ReadBmp(a); },
    [](const ReaderArgs& a, uint16_t& icons, int16_t&) { return ReadIco(a, icons); },
    [](const ReaderArgs& a, uint16_t&, int16_t&) { return ReadJfif(a); },
    [](const ReaderArgs& a, uint16_t&, int16_t&) { return ReadPng(a); },
    [](const ReaderArgs& a, uint16_t&, int16_t&) { return ReadPnm(a); },
    [](const ReaderArgs& a, uint16_t&, int16_t& tag) { return ReadTiff(a, tag); },
    [](const ReaderArgs& a, uint16_t&, int16_t&) { return ReadTga(a); },
};

uint32_t Seconds() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace

ResultCode RunReaderChain(const ReaderArgs& args, uint16_t& iconCount, int16_t& tagFailed) {
  ResultCode result = rc::NotMine;
  for (ChainEntry reader : kReaderChain) {
    // A declining reader rewinds the file itself; starting each one at
    // offset 0 with a clear error state keeps one that forgot from
    // misleading the next.
    std::rewind(args.in);
    result = reader(args, iconCount, tagFailed);
    if (result != rc::NotMine) break;
  }
  return result;
}

bool ConversionFailed(const RunOutcome& outcome) {
  // A code outside the table is reported as an error, so its document is not
  // kept either.
  return outcome.result < 0 || outcome.tagFailed != 0 || !IsKnownResult(outcome.result);
}

int ReportOutcome(FILE* to, const ConversionOptions& options, const RunOutcome& outcome) {
  const ResultCode result = outcome.result;
  if (result == rc::NotMine) {
    std::fprintf(to, kNoReaderFormat, PrintableName(options.inputPath).c_str(), kHelpHint);
    return result;
  }
  if (result == rc::SeveralIcons) {
    std::fprintf(to, kIconCountFormat, static_cast<unsigned>(outcome.iconCount), kHelpHint);
    return result;
  }
  if (ConversionFailed(outcome)) {
    std::fputs("\a", to);
    if (outcome.tagFailed != 0) {
      std::fprintf(to, kTagFailureFormat, static_cast<unsigned>(static_cast<uint16_t>(result)),
                   kHelpHint);
    } else {
      const char* text = ResultText(result);
      std::fprintf(to, kErrorFormat, text != nullptr ? text : kUnknownResultText, kHelpHint);
    }
    return result;
  }

  // The document is complete as far as the reader goes; it is only good if
  // it also reached the file.
  if (outcome.writeFailed) {
    std::fprintf(to, kCantWriteFormat, PrintableName(options.outputPath).c_str(), kHelpHint);
    return 1;
  }

  if (result > 0 && !options.warningsOff) std::fprintf(to, kWarningFormat, ResultText(result));
  // With no image data counted the ratio stays 0.
  float ratio = 0.0f;
  const RunCounters& counters = outcome.counters;
  if (counters.imageBytes != 0) {
    ratio = static_cast<float>(static_cast<double>(counters.psBytes) / counters.imageBytes);
    if (ratio > 2.0f && !options.warningsOff) std::fputs(kNotEffectiveWarning, to);
  }
  if (options.timing) {
    uint32_t seconds = outcome.endTime - outcome.startTime + 1;
    std::fprintf(to, kTimingFormat, static_cast<unsigned long>(seconds));
  }
  if (options.showRatio) {
    std::fprintf(to, kRatioFormat, static_cast<unsigned long>(counters.imageBytes),
                 static_cast<unsigned long>(counters.psBytes), static_cast<double>(ratio));
  }
  std::fputs(kAllDone, to);
  return 0;
}

int RunKestrav(int argc, char** argv) {
  RunOutcome outcome;
  outcome.counters = RunCounters{};
  outcome.tagFailed = 0;

  ConversionOptions options;
  ConversionFiles files;
  int status = 1;
  if (!SetupConversion(argc, argv, options, files, status)) return status;

  if (options.timing) outcome.startTime = Seconds();
  ReaderArgs args;
  args.in = files.in.get();
  args.out = files.out.get();
  args.title = DocumentTitle(options);
  args.filter = options.filter;
  args.colourFlags = options.colourFlags;
  args.outputFlags = options.outputFlags;
  args.eps = options.eps;
  args.counters = &outcome.counters;
  outcome.result = RunReaderChain(args, outcome.iconCount, outcome.tagFailed);
  if (options.timing) outcome.endTime = Seconds();

  files.in.reset();
  FILE* out = files.out.release();
  bool streamError = std::ferror(out) != 0;
  bool closeError = std::fclose(out) != 0;
  outcome.writeFailed = streamError || closeError;
  files.outBuffer.Release();

  // No partial document is left behind; what is not a regular file (a
  // device, a FIFO, standard output) was never ours to delete.
  bool failed = ConversionFailed(outcome) || outcome.writeFailed;
  if (failed && files.outputDeletable) std::remove(options.outputPath);

  return ReportOutcome(MessageStream(), options, outcome);
}

int ExitStatusOf(int result) {
  int status = result & 0xFF;
  if (status == 0 && result != 0) status = 1;
  return status;
}

}  // namespace kestrav
