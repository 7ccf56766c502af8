/*
 * Takes a reader from its ReaderArgs to a finished document: the arguments supply the document
 * parameters and the row output, and the headerWritten flag set by WriteHeader lets Close add a
 * trailer.
 */
#include "readers/reader.h"

namespace kestrav {

ReaderResult DeclineFile(const ReaderArgs& args) {
  std::rewind(args.in);
  return rc::NotMine;
}

PsImageParams DocumentParams(const ReaderArgs& args) {
  PsImageParams p;
  p.filter = args.filter;
  p.outputFlags = args.outputFlags;
  p.out = args.out;
  p.title = args.title;
  p.eps = args.eps;
  return p;
}

RowOutput ReaderRowOutput(const ReaderArgs& args) {
  // The counters pointer is dereferenced here, so it must be set even though ReaderArgs defaults
  // it to null.
  return RowOutput(args.out, args.filter, IsBinary(args.outputFlags), *args.counters, args.rowWorkerStart);
}

void ReaderDocument::WriteHeader(const PsImageParams& params) {
  WriteDocumentHeader(params);
  headerWritten = true;
}

ReaderResult ReaderDocument::Close(ReaderResult result) {
  // After a refused write the run fails anyway: nothing more is written.
  if (headerWritten && result.result >= 0 && std::ferror(args.out) == 0)
    WriteDocumentTrailer(args.out, IsBinary(args.outputFlags), args.eps != 0);
  return result;
}

}  // namespace kestrav
