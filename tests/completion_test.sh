#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion, loaded as bash-completion loads it, completes each
# argument from a scratch folder that holds a list, another file and two
# directories: a file first (or an option), then a directory, then nothing.
#   tests/completion_test.sh SOURCE_DIR
set -uo pipefail
root=$(cd "${1:?source directory}" && pwd)
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "no $framework (package bash-completion)"; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cd "$stage" && mkdir sub data && touch offers.lst sfile || exit 1
# shellcheck disable=SC1090
. "$framework"
# shellcheck disable=SC1091
. "$root/completion/velmarot"

# case name | the command line up to the cursor | the completions, sorted
cases=(
  "a list file|velmarot o|offers.lst"
  "the first argument takes files and directories|velmarot s|sfile sub/"
  "an option|velmarot --v|--version"
  "both options|velmarot --|--help --version"
  "the directory, no file|velmarot offers.lst s|sub/"
  "nothing for the recipient|velmarot offers.lst . S|"
  "nothing for the server|velmarot offers.lst . Sysop F|"
)
passed=0
failed=0
complete -p velmarot >/dev/null 2>&1 || { echo "FAIL: velmarot has no completion"; exit 1; }
for row in "${cases[@]}"; do
  IFS='|' read -r case_name line expected <<<"$row"
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _velmarot velmarot "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  # A directory is marked as readline would show it.
  got=$(for reply in "${COMPREPLY[@]}"; do
    if [ -d "$reply" ]; then echo "$reply/"; else echo "$reply"; fi
  done | LC_ALL=C sort | tr '\n' ' ')
  got=${got% }
  if [ "$got" = "$expected" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL [$case_name]: '$line' completes to '$got', expected '$expected'"
    failed=$((failed + 1))
  fi
done
echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
