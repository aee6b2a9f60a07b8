#!/usr/bin/env bash
# Fails when a C or C++ source differs from what clang-format makes of it with
# the root .clang-format; lists the files and how to mend them.
set -uo pipefail
root="${1:?usage: format.sh <source root>}"
cd "$root" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/setup installs it)"; exit 1; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.cc' '*.h' '*.c')
else
  mapfile -t files < <(find . -path ./build\* -prune -o -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.c' \) -print | sed 's|^\./||' | sort)
fi
differ=()
for f in "${files[@]}"; do
  clang-format --style=file "$f" | cmp -s - "$f" || differ+=("$f")
done
if [ ${#differ[@]} -gt 0 ]; then
  printf '%s\n' "${differ[@]}"
  echo "${#differ[@]} of ${#files[@]} files are not formatted: clang-format -i FILE... (version: $(clang-format --version))"
  exit 1
fi
echo "${#files[@]} files formatted"
