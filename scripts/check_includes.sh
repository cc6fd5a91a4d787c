#!/usr/bin/env bash
# Fails when an include points the wrong way. Layers, lowest first:
#   platform < engine/foundation < engine/storage < engine/components
#            < engine/sql < app
# A file may include its own layer and the layers below it, never one above;
# a lower layer that needs something of a higher one owns an interface that
# the higher one implements. Two layers are split into sub-layers that keep
# the same rule among themselves:
# - engine/storage: one sub-folder per layer, in the order of the folder
#   table in engine/storage/README.md (lowest first); a file directly in
#   engine/storage/ counts below every sub-folder, and a sub-folder the table
#   does not name is refused.
# - app: app/data < app/reports < app/ui. app/data holds no window: no
#   header of Qt Widgets or Qt PrintSupport (scripts/qt_widget_headers.txt).
#   Nor has platform/rtf, which the reports use without windows.
# Tests sit at the layer of the code they test (tests/engine/storage/btree/...
# is btree); between sub-layers, so do the test headers they include. The
# engine never depends on Qt: no Qt header in engine/, platform/os or
# platform/db, and none of them includes the Qt-based platform/gui,
# platform/report or platform/rtf. Code outside tests/ never includes a test
# header.
#
# Usage: check_includes.sh [folder]  checks the tree at folder (default: this
# repository); a folder that is not the top of a git checkout is listed with
# find.
set -euo pipefail
scripts="$(cd "$(dirname "$0")" && pwd)"
cd "${1:-$scripts/..}"

list_sources() {
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp'
  else
    find . -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) | sed 's|^\./||' | sort
  fi
}

storage_order="$(sed -n 's/^| `\([A-Za-z0-9_]*\)\/` |.*/\1/p' engine/storage/README.md 2>/dev/null | tr '\n' ' ')"
if [ -z "$storage_order" ]; then
  echo "include check: engine/storage/README.md names no storage folders (one table row per folder, lowest first)" >&2
  exit 1
fi

list_sources |
  grep -E '^(tests/)?(platform|engine|app)/' |
  tr '\n' '\0' |
  xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' |
  awk -F: -v storage_order="$storage_order" -v widgets_file="$scripts/qt_widget_headers.txt" '
    function layer(path) {
      if (path ~ /^platform\//) return 0
      if (path ~ /^engine\/foundation\//) return 1
      if (path ~ /^engine\/storage\//) return 2
      if (path ~ /^engine\/components\//) return 3
      if (path ~ /^engine\/sql\//) return 4
      if (path ~ /^app\//) return 5
      return -1
    }
    # The sub-folder of a layer split into sub-layers ("" directly in it).
    function folder(path, base,   rest) {
      rest = substr(path, length(base) + 1)
      if (rest !~ /\//) return ""
      return substr(rest, 1, index(rest, "/") - 1)
    }
    function sub_layer(path, base,   f) {
      f = folder(path, base)
      return f == "" ? substr(base, 1, length(base) - 1) : base f
    }
    function storage_rank(path,   f) {
      f = folder(path, "engine/storage/")
      if (f == "") return 0
      return (f in storage) ? storage[f] : -1
    }
    function app_rank(path,   f) {
      f = folder(path, "app/")
      return (f in app) ? app[f] : -1
    }
    function refuse(message) {
      print where message
      bad = 1
    }
    # Told once, where the folder is first met.
    function unknown_folder(f) {
      if (f in unknown) return
      unknown[f] = 1
      refuse("engine/storage/" f "/ is not in the folder table of engine/storage/README.md")
    }
    BEGIN {
      split("platform engine/foundation engine/storage engine/components engine/sql app", names, " ")
      n = split(storage_order, storage_names, " ")
      for (i = 1; i <= n; i++) storage[storage_names[i]] = i
      split("data reports ui", app_names, " ")
      for (i = 1; i <= 3; i++) app[app_names[i]] = i
      while ((getline entry < widgets_file) > 0) {
        if (entry ~ /^#/ || entry == "") continue
        widget[entry] = 1
        widget[tolower(entry) ".h"] = 1
      }
      bad = 0
      if (!("QWidget" in widget)) {
        print "include check: cannot read the widget headers from " widgets_file
        bad = 2
        exit
      }
    }
    {
      file = $1
      line = $2
      text = $0
      sub(/^[^:]*:[^:]*:/, "", text)
      if (!match(text, /[<"][^>"]+[>"]/)) next
      target = substr(text, RSTART + 1, RLENGTH - 2)
      angle = substr(text, RSTART, 1) == "<"
      src = file
      sub(/^tests\//, "", src)
      where = file ":" line ": "
      qt_free = src ~ /^(engine\/|platform\/os\/|platform\/db\/)/
      from = layer(src)
      if (from == 2 && storage_rank(src) < 0) {
        unknown_folder(folder(src, "engine/storage/"))
        next
      }
      if (angle) {
        if (target ~ /^Q[A-Za-z]/ && qt_free) {
          refuse("Qt header <" target "> below the user interface")
        } else if (src ~ /^app\/data\// && (target ~ /^Qt(Widgets|PrintSupport)/ || target in widget)) {
          refuse("Qt Widgets header <" target "> in app/data, which reaches windows only through interfaces")
        } else if (src ~ /^platform\/rtf\// && (target ~ /^Qt(Widgets|PrintSupport)/ || target in widget)) {
          refuse("Qt Widgets header <" target "> in platform/rtf, which the reports use without windows")
        }
        next
      }
      if (target ~ /^tests\// && file !~ /^tests\//) {
        refuse("code includes a test header \"" target "\"")
        next
      }
      if (qt_free && target ~ /^platform\/(gui|report|rtf)\//) {
        refuse("a Qt-free layer reaches the Qt-based \"" target "\"")
        next
      }
      to = layer(target)
      if (from >= 0 && to > from) {
        refuse(names[from + 1] " includes \"" target "\" of the higher layer " names[to + 1])
        next
      }
      # Within a layer a test header counts at the sub-layer of its folder.
      to_path = target
      sub(/^tests\//, "", to_path)
      if (from < 0 || layer(to_path) != from) next
      if (from == 2) {
        from_rank = storage_rank(src)
        to_rank = storage_rank(to_path)
        if (to_rank < 0) {
          unknown_folder(folder(to_path, "engine/storage/"))
        } else if (to_rank > from_rank) {
          refuse(sub_layer(src, "engine/storage/") " includes \"" target "\" of the higher storage layer " sub_layer(to_path, "engine/storage/"))
        }
      } else if (from == 5) {
        from_rank = app_rank(src)
        to_rank = app_rank(to_path)
        if (from_rank >= 0 && to_rank > from_rank) {
          refuse(sub_layer(src, "app/") " includes \"" target "\" of the higher app layer " sub_layer(to_path, "app/"))
        }
      }
    }
    END { exit bad }
  ' || {
  echo "include check: some includes point the wrong way (see above)" >&2
  exit 1
}
echo "include check: every include points down"
