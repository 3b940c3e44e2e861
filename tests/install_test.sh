#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make install and make uninstall into a temporary DESTDIR, the prefix named
# each way the Makefile takes it, the release build in the scratch folder
# too: the installed program reaches its "no terminal" end, man renders the
# installed page, whose example names the list installed under that prefix,
# the docs (the README for the installed program) and the completion are
# there and the packaging's files are not, and uninstall leaves no file.
#   tests/install_test.sh SOURCE_DIR
set -uo pipefail
root=${1:?source directory}
# A make started by ctest under make must not look for the outer jobserver.
unset MAKEFLAGS MFLAGS MAKELEVEL GNUMAKEFLAGS
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
passed=0
failed=0

fail() {
  echo "FAIL [$case_name]: $*"
  problems=$((problems + 1))
}

# case name | make arguments | the prefix they mean
cases=(
  "PREFIX|PREFIX=/usr|/usr"
  "GNU prefix|prefix=/opt/velmarot|/opt/velmarot"
  "default||/usr/local"
)

for row in "${cases[@]}"; do
  IFS='|' read -r case_name argument prefix <<<"$row"
  dest="$stage/${case_name// /_}"
  problems=0
  if ! make -s -C "$root" install RELEASE_BUILD="$stage/release" DESTDIR="$dest" $argument \
    >"$stage/log" 2>&1; then
    cat "$stage/log"
    fail "make install failed"
    failed=$((failed + 1))
    continue
  fi
  program="$dest$prefix/bin/velmarot"
  page="$dest$prefix/share/man/man1/velmarot.1.gz"
  [ -x "$program" ] || fail "no program at $program"
  [ -f "$page" ] || fail "no manual page at $page"

  # Without a terminal: the report and 152, before the list would be opened.
  report=$(setsid -w "$program" "$stage/no-such.lst" </dev/null 2>&1)
  code=$?
  [ "$code" -eq 152 ] || fail "exit code $code, expected 152"
  [ "$report" = $'Runtime error 152 at 0005:0001.\r' ] || fail "report: $(printf %q "$report")"

  # man's sandbox refuses what a preloaded library such as libfaketime asks
  # for (a build under faketime); the page is our own, not untrusted.
  rendered=$(MAN_DISABLE_SECCOMP=1 MANWIDTH=80 man --warnings -l "$page" 2>"$stage/man.err")
  grep -q 'velmarot \[list \[dir \[recipient \[server\]\]\]\]' <<<"$rendered" ||
    fail "man -l shows no synopsis"
  [ ! -s "$stage/man.err" ] || fail "man -l warns: $(cat "$stage/man.err")"
  docdir="$prefix/share/doc/velmarot"
  grep -q "^ *cp $docdir/examples/offers.lst \.$" <<<"$rendered" ||
    fail "the page's example does not name $docdir/examples/offers.lst"
  for doc in README.md NEWS examples/offers.lst examples/liste.txt; do
    [ -f "$dest$docdir/$doc" ] || fail "no $docdir/$doc"
  done
  readme="$dest$docdir/README.md"
  grep -q "^cp $docdir/examples/offers.lst \.$" "$readme" 2>/dev/null ||
    fail "the installed README does not name $docdir/examples/offers.lst"
  ! grep -qE 'build/release|make run|@[A-Z_]+@' "$readme" 2>/dev/null ||
    fail "the installed README speaks of the source tree or has unfilled names"
  completion="$dest$prefix/share/bash-completion/completions/velmarot"
  [ -f "$completion" ] || fail "no completion at $completion"
  for packaging in copyright changelog.gz; do
    [ ! -e "$dest$docdir/$packaging" ] || fail "$docdir/$packaging is the packaging's to install"
  done

  make -s -C "$root" uninstall DESTDIR="$dest" $argument >"$stage/log" 2>&1 ||
    fail "make uninstall failed: $(cat "$stage/log")"
  left=$(find "$dest" ! -type d)
  [ -z "$left" ] || fail "left behind: $left"
  if [ "$problems" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
