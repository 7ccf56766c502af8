#!/usr/bin/env bash
# The manual page: groff reads it without a warning, and every option of the
# help text has its entry.
#   manual_test.sh SOURCE-DIR PROGRAM
set -euo pipefail
page=$1/doc/kestrav.1
program=$2
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns: $warnings" >&2; exit 1; }
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
missing=0
set -f  # "/?" is an option, not a pattern
# The options as the help text lists them (the first word of each column).
for option in $("$program" --help | grep -o '^/[A-Za-z0-9=?x]*\|  /[A-Za-z0-9=?,x]*' | tr -d ' ' | tr ',' ' ') \
    --help --version; do
  option=${option%%=*}
  case $option in -*|/*) ;; *) option=/$option ;; esac  # the "?" of "/h,?"
  if ! grep -q -- "^ *${option}" <<< "$text" && ! grep -q -- ", ${option}" <<< "$text"; then
    echo "no entry for $option" >&2
    missing=1
  fi
done
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "FILE FORMATS" "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  grep -q "^${section}" <<< "$text" || { echo "no section $section" >&2; missing=1; }
done
exit $missing
