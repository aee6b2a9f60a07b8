#!/usr/bin/env bash
# Fails when a file of the library includes one of a higher layer (the README's
# layer table): lower layers must not know the ones built on them.
set -uo pipefail
lib="${1:?usage: layers.sh <lib folder>}"

rank() {
  case "$1" in
    Core) echo 0 ;;
    Themes | Platform | Background) echo 1 ;;
    Net | Store) echo 2 ;;
    Service) echo 3 ;;
    Entities | EntityManagers) echo 4 ;;
    Localization) echo 5 ;;
    Session) echo 6 ;;
    Views) echo 7 ;;
    ViewControllers) echo 8 ;;
    Embedding | main) echo 9 ;;
    *) echo unknown ;;
  esac
}

status=0
cd "$lib" || exit 2
while IFS= read -r file; do
  folder="${file%%/*}"
  [ "$folder" = "$file" ] && folder=main
  own=$(rank "$folder")
  if [ "$own" = unknown ]; then
    echo "$file: folder $folder has no layer"
    status=1
    continue
  fi
  while IFS= read -r included; do
    target="${included%%/*}"
    [ "$target" = "$included" ] && target="${included%.h}"
    [ -d "$target" ] || [ "$target" = main ] || continue  # a system or generated header
    used=$(rank "$target")
    if [ "$used" = unknown ] || [ "$used" -gt "$own" ]; then
      echo "$file includes $included: $folder may not use $target"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.def' \) | sed 's|^\./||' | sort)
exit $status
