#include "driver/run.h"

#include <ctime>

#include "driver/command_line.h"
#include "driver/messages.h"
#include "encode/filters.h"
#include "io/console.h"

namespace kestrav {

namespace {

// The readers in the order they are offered the file. Each claims a file by
// its signature only, so the order decides nothing but speed, except that
// PNM's two-byte signature is tried after the longer ones.
constexpr ReaderFunction kReaderChain[] = {ReadPcx, ReadGif,  ReadBmp, ReadIco, ReadJfif,
                                           ReadPng, ReadPnm, ReadTiff, ReadTga};

uint32_t Seconds() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace

ReaderResult RunReaderChain(const ReaderArgs& args) {
  // A declining reader leaves the file rewound (DeclineFile) for the next one.
  ReaderResult outcome;
  for (ReaderFunction reader : kReaderChain) {
    outcome = reader(args);
    if (outcome.result != rc::NotMine) break;
  }
  return outcome;
}

bool ConversionFailed(const RunOutcome& outcome) {
  // A code outside the table is reported as an error, so its document is not
  // kept either.
  const ReaderResult& r = outcome.reader;
  return r.result < 0 || r.tagFailed != 0 || !IsKnownResult(r.result);
}

int ReportOutcome(FILE* to, const ConversionOptions& options, const RunOutcome& outcome) {
  const ResultCode result = outcome.reader.result;
  if (result == rc::NotMine) {
    std::fprintf(to, kNoReaderFormat, PrintableName(options.inputPath).c_str(), kHelpHint);
    return result;
  }
  if (result == rc::SeveralIcons) {
    std::fprintf(to, kIconCountFormat, static_cast<unsigned>(outcome.reader.iconCount), kHelpHint);
    return result;
  }
  if (ConversionFailed(outcome)) {
    std::fputs("\a", to);
    if (outcome.reader.tagFailed != 0) {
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
  if (!FilterOf(options.filter).threads) args.rowWorkerStart = kNoRowWorker;
  outcome.reader = RunReaderChain(args);
  if (options.timing) outcome.endTime = Seconds();

  files.in.reset();
  FILE* out = files.out.release();
  bool streamError = std::ferror(out) != 0;
  bool closeError = std::fclose(out) != 0;
  outcome.writeFailed = streamError || closeError;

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
