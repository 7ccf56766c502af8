#!/usr/bin/env bash
# Installs the build into a temporary prefix, runs the installed program on the
# bundled sample and renders its document, then makes the Debian package and
# checks what it holds and what it depends on.
#   install_test.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The installed tree.
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
[ -x "$work/prefix/bin/kestrav" ] || fail "no bin/kestrav in the installed tree"
[ -f "$work/prefix/share/man/man1/kestrav.1" ] || fail "no share/man/man1/kestrav.1"
[ -f "$work/prefix/share/doc/kestrav/LICENSE" ] || fail "no share/doc/kestrav/LICENSE"
cmp -s "$source/doc/kestrav.1" "$work/prefix/share/man/man1/kestrav.1" || fail "installed manual page differs"

# The installed program converts the sample; Ghostscript renders the document.
mkdir "$work/run"
(cd "$work/run" && "$work/prefix/bin/kestrav" /c "$source/examples/sample.ppm" > messages) ||
  fail "installed program failed: $(cat "$work/run/messages")"
grep -q '^All done !$' "$work/run/messages" || fail "no 'All done !' from the installed program"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -sOutputFile="$work/run/page.ppm" "$work/run/sample.ps" \
  > "$work/run/gs.log" 2>&1 || fail "Ghostscript failed on the installed program's document"
[ -s "$work/run/page.ppm" ] || fail "Ghostscript rendered no page"
"$work/prefix/bin/kestrav" --version | head -1 | grep -qx 'kestrav 4.10' || fail "--version"
# The manual page renders from the installed tree.
MANWIDTH=80 man -l "$work/prefix/share/man/man1/kestrav.1" 2> "$work/man.err" | grep -q 'EXIT STATUS' ||
  fail "man -l did not render the page"
[ ! -s "$work/man.err" ] || fail "man -l warned: $(cat "$work/man.err")"

# The Debian package.
(cd "$build" && cpack -G DEB -B "$work/package" > "$work/cpack.log" 2>&1) ||
  fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(ls "$work"/package/kestrav_*.deb)
dpkg-deb -c "$deb" > "$work/contents"
grep -q ' \./usr/bin/kestrav$' "$work/contents" || fail "the package has no /usr/bin/kestrav: $(cat "$work/contents")"
grep -q ' \./usr/share/man/man1/kestrav\.1$' "$work/contents" || fail "the package has no manual page"
depends=$(dpkg-deb -f "$deb" Depends)
# The package of the JPEG library the program is linked with.
jpeg=$(ldd "$build/kestrav" | awk '/libjpeg/ { print $3 }')
[ -n "$jpeg" ] || fail "the program is not linked with libjpeg"
jpegpackage=$(dpkg -S "$(readlink -f "$jpeg")" 2>/dev/null | head -1 | cut -d: -f1)
[ -n "$jpegpackage" ] || jpegpackage=$(dpkg -S "$jpeg" | head -1 | cut -d: -f1)
case "$depends" in
  *"$jpegpackage"*) ;;
  *) fail "Depends '$depends' does not name $jpegpackage" ;;
esac
echo "package $(basename "$deb"), Depends: $depends"
