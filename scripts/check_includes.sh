#!/usr/bin/env bash
# Fails when an include points the wrong way. Layers, lowest first:
#   platform < engine/foundation < engine/storage < engine/components
#            < engine/sql < app
# A file may include its own layer and the layers below it, never one above;
# a lower layer that needs something of a higher one owns an interface that
# the higher one implements. Tests sit at the layer of the code they test
# (tests/engine/storage/... is storage). The engine never depends on Qt: no
# Qt header in engine/, platform/os or platform/db, and no engine file
# includes the Qt-based platform/gui or platform/report. Code outside tests/
# never includes a test header.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' |
  grep -E '^(tests/)?(platform|engine|app)/' |
  tr '\n' '\0' |
  xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' |
  awk -F: '
    function layer(path) {
      if (path ~ /^platform\//) return 0
      if (path ~ /^engine\/foundation\//) return 1
      if (path ~ /^engine\/storage\//) return 2
      if (path ~ /^engine\/components\//) return 3
      if (path ~ /^engine\/sql\//) return 4
      if (path ~ /^app\//) return 5
      return -1
    }
    BEGIN {
      split("platform engine/foundation engine/storage engine/components engine/sql app", names, " ")
      bad = 0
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
      if (angle) {
        if (target ~ /^Q[A-Za-z]/ && src ~ /^(engine\/|platform\/os\/|platform\/db\/)/) {
          print where "Qt header <" target "> below the user interface"
          bad = 1
        }
        next
      }
      if (target ~ /^tests\// && file !~ /^tests\//) {
        print where "code includes a test header \"" target "\""
        bad = 1
        next
      }
      if (src ~ /^engine\// && target ~ /^platform\/(gui|report)\//) {
        print where "the engine reaches the Qt-based \"" target "\""
        bad = 1
        next
      }
      from = layer(src)
      to = layer(target)
      if (from >= 0 && to > from) {
        print where names[from + 1] " includes \"" target "\" of the higher layer " names[to + 1]
        bad = 1
      }
    }
    END { exit bad }
  ' || {
  echo "include check: some files include a layer above their own (see above)" >&2
  exit 1
}
echo "include check: every include points down"
