#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs what landed there: every
# installed program answers --version and --help, condrv draws a screen and a
# PNG picture, the manual pages are there with their exit statuses. Then builds
# the Debian package and runs condrv from its unpacked contents.
# Usage: installed_programs.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "installed_programs: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" > "$tmp/install.log" || { cat "$tmp/install.log"; fail "install failed"; }

[ -x "$prefix/bin/condrv" ] || fail "condrv not installed"
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  timeout 20 "$program" --version > "$tmp/version" || fail "$name --version failed"
  grep -Eq "^$name [0-9]+\.[0-9]+\.[0-9]+$" "$tmp/version" || fail "$name --version printed: $(cat "$tmp/version")"
  timeout 20 "$program" --help > /dev/null || fail "$name --help failed"
  page=$prefix/share/man/man1/$name.1.gz
  [ -f "$page" ] || fail "no manual page for $name"
  zcat "$page" | grep -q '^\.SH "EXIT STATUS"' || fail "manual page of $name has no EXIT STATUS section"
done

# Text ends at the end-of-file byte, as DOS TYPE shows it.
printf 'installed\r\nkit\x1a\r\nSAUCE00' | timeout 20 "$prefix/bin/condrv" > "$tmp/screen.txt"
[ "$(head -2 "$tmp/screen.txt")" = $'installed\nkit' ] || fail "unexpected screen: $(head -3 "$tmp/screen.txt")"
grep -q SAUCE "$tmp/screen.txt" && fail "bytes after the end-of-file byte were drawn"

timeout 20 "$prefix/bin/condrv" --sample --format png -o "$tmp/sample.png"
[ "$(head -c 8 "$tmp/sample.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "sample.png is not a PNG file"

# The terminal description serterm gives the commands it runs on its lines.
terminfo=$prefix/share/serkit/terminfo
[ -f "$terminfo/s/serterm" ] || fail "terminal description serterm not installed"
[ "$(TERMINFO=$terminfo tput -T serterm cup 4 9 | od -An -c | tr -d ' \n')" = '033[5;10H' ] ||
  fail "installed terminal description gives the wrong cursor placement"

if command -v dpkg-deb > /dev/null; then
  (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; fail "cpack failed"; }
  deb=$(ls "$tmp"/pkg/*.deb)
  dpkg-deb -x "$deb" "$tmp/root"
  dpkg-deb -f "$deb" Depends | grep -q libpng || fail "package does not depend on libpng"
  [ -f "$tmp/root/usr/share/man/man1/condrv.1.gz" ] || fail "package has no manual page for condrv"
  timeout 20 "$tmp/root/usr/bin/condrv" --version | grep -q '^condrv ' || fail "packaged condrv does not run"
fi
echo "installed_programs: ok"
