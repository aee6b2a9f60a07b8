#!/usr/bin/env bash
# Fails when a file of the library includes one its folder may not use: the
# README's layer table, row for row. Lower layers must not know the ones built
# on them, and folders of one row do not use each other unless the table says so.
set -uo pipefail
lib="${1:?usage: layers.sh <lib folder>}"

below_service="Service Net Store Themes Platform Background Core"
below_localization="Localization Entities EntityManagers $below_service"
# What each folder may use besides itself.
allowed() {
  case "$1" in
    main | Embedding) echo "main Embedding ViewControllers Views Session $below_localization" ;;
    ViewControllers) echo "Views Session $below_localization" ;;
    Views | Session) echo "$below_localization" ;;
    Localization) echo "Entities Core" ;;
    Entities | EntityManagers) echo "Entities EntityManagers $below_service" ;;
    Service) echo "Net Store Themes Platform Core" ;;
    Net | Store | Themes | Platform | Background) echo "Core" ;;
    Core) echo "" ;;
    *) echo unknown ;;
  esac
}

status=0
cd "$lib" || exit 2
while IFS= read -r file; do
  folder="${file%%/*}"
  [ "$folder" = "$file" ] && folder=main
  may=$(allowed "$folder")
  if [ "$may" = unknown ]; then
    echo "$file: folder $folder has no layer"
    status=1
    continue
  fi
  while IFS= read -r included; do
    target="${included%%/*}"
    [ "$target" = "$included" ] && target="${included%.h}"
    [ -d "$target" ] || [ "$target" = main ] || continue  # a system or generated header
    [ "$target" = "$folder" ] && continue
    case " $may " in
      *" $target "*) ;;
      *)
        echo "$file includes $included: $folder may not use $target"
        status=1
        ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.def' \) | sed 's|^\./||' | sort)
exit $status
