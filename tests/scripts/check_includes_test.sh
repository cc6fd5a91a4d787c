#!/usr/bin/env bash
# Runs scripts/check_includes.sh on fixture trees outside git: a clean tree
# passes, and a tree with one wrong include added fails with a message that
# names it. The storage order comes from the repository's own README, so the
# fixture's folders must keep btree below tables.
# Usage: check_includes_test.sh <repository root>
set -euo pipefail
repo="$(cd "${1:?repository root}" && pwd)"
check="$repo/scripts/check_includes.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

# put <tree> <file> <line>...: writes the lines as the file's content.
put() {
  local tree="$1" file="$2"
  shift 2
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$@" >"$tree/$file"
}

clean_tree() {
  local t="$1"
  mkdir -p "$t/engine/storage"
  cp "$repo/engine/storage/README.md" "$t/engine/storage/README.md"
  put "$t" platform/os/File.h '#pragma once' '#include <cstdint>'
  put "$t" platform/rtf/Rtf.h '#pragma once' '#include <QTextDocument>' '#include "platform/os/File.h"'
  put "$t" engine/foundation/Value.h '#pragma once' '#include "platform/os/File.h"'
  put "$t" engine/storage/btree/Tree.h '#pragma once' '#include "engine/foundation/Value.h"'
  put "$t" engine/storage/tables/Table.h '#pragma once' '#include "engine/storage/btree/Tree.h"'
  put "$t" tests/engine/storage/btree/TreeTestUtil.h '#pragma once' '#include "engine/storage/btree/Tree.h"'
  put "$t" tests/engine/storage/tables/TableTest.cpp '#include "engine/storage/tables/Table.h"' \
    '#include "tests/engine/storage/btree/TreeTestUtil.h"'
  put "$t" app/data/Books.h '#pragma once' '#include <QString>' '#include "engine/storage/tables/Table.h"'
  put "$t" app/reports/Statement.h '#pragma once' '#include <QPainter>' '#include "app/data/Books.h"' \
    '#include "platform/rtf/Rtf.h"'
  put "$t" app/ui/MainWindow.cpp '#include <QWidget>' '#include <QtPrintSupport/QPrinter>' \
    '#include "app/reports/Statement.h"'
  put "$t" tests/app/data/BooksTest.cpp '#include <QSignalSpy>' '#include "app/data/Books.h"'
}

clean_tree "$work/clean"
if out="$("$check" "$work/clean" 2>&1)"; then
  echo "ok: a clean tree passes"
else
  echo "FAILED: a clean tree is refused:"
  echo "$out"
  failed=1
fi

# Each case: a name, the file added to a clean tree, its include line and a
# text the refusal must contain.
cases=(
  "storage sub-layer upward|engine/storage/btree/Bad.cpp|#include \"engine/storage/tables/Table.h\"|engine/storage/btree includes \"engine/storage/tables/Table.h\" of the higher storage layer engine/storage/tables"
  "storage test header upward|tests/engine/storage/btree/BadTest.cpp|#include \"tests/engine/storage/tables/TableTestUtil.h\"|engine/storage/btree includes \"tests/engine/storage/tables/TableTestUtil.h\" of the higher storage layer engine/storage/tables"
  "storage folder the README does not name|engine/storage/misc/Bad.h|#include \"engine/foundation/Value.h\"|engine/storage/misc/ is not in the folder table of engine/storage/README.md"
  "app/data includes app/ui|app/data/Bad.cpp|#include \"app/ui/MainWindow.h\"|app/data includes \"app/ui/MainWindow.h\" of the higher app layer app/ui"
  "app/data includes app/reports|app/data/Bad.cpp|#include \"app/reports/Statement.h\"|app/data includes \"app/reports/Statement.h\" of the higher app layer app/reports"
  "app/reports includes app/ui|app/reports/Bad.cpp|#include \"app/ui/MainWindow.h\"|app/reports includes \"app/ui/MainWindow.h\" of the higher app layer app/ui"
  "widget header in app/data|app/data/Bad.cpp|#include <QComboBox>|Qt Widgets header <QComboBox> in app/data"
  "widget module form in app/data|app/data/Bad.h|#include <QtWidgets/QWidget>|Qt Widgets header <QtWidgets/QWidget> in app/data"
  "lower-case widget header in a test of app/data|tests/app/data/BadTest.cpp|#include <qmessagebox.h>|Qt Widgets header <qmessagebox.h> in app/data"
  "printing header in app/data|app/data/Bad.cpp|#include <QPrinter>|Qt Widgets header <QPrinter> in app/data"
  "widget header in platform/rtf|platform/rtf/Bad.cpp|#include <QTextEdit>|Qt Widgets header <QTextEdit> in platform/rtf"
  "storage includes app|engine/storage/tables/Bad.cpp|#include \"app/data/Books.h\"|engine/storage includes \"app/data/Books.h\" of the higher layer app"
  "engine reaches platform/rtf|engine/foundation/Bad.cpp|#include \"platform/rtf/Rtf.h\"|a Qt-free layer reaches the Qt-based \"platform/rtf/Rtf.h\""
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name file include expected <<<"$entry"
  tree="$work/case"
  rm -rf "$tree"
  clean_tree "$tree"
  put "$tree" "$file" "$include"
  if out="$("$check" "$tree" 2>&1)"; then
    echo "FAILED: $name: passed"
    failed=1
  elif [[ "$out" != *"$file:1: $expected"* ]]; then
    echo "FAILED: $name: refused without the expected message"
    echo "  expected: $file:1: $expected"
    echo "$out" | sed 's/^/  got: /'
    failed=1
  else
    echo "ok: $name is refused"
  fi
done
exit "$failed"
