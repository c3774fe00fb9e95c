#!/usr/bin/env bash
# Installs what is missing, builds qcf and starts it in its data directory (data/ beside this
# checkout, filled with the sample cards the first time).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
cmake --build "$top/build" --target qcf
data="$top/data"
if [ ! -e "$data/QCF.DAT" ]; then
  mkdir -p "$data"
  cp "$top"/sample/*.DAT "$data"/
fi
cd "$data"
exec "$top/build/qcf"
