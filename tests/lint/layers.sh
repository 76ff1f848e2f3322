#!/usr/bin/env bash
# Fails when a folder of src/ includes from a layer above it, so the layers of
# docs/architecture.md stay true. Each line: a folder and the folders it may include from.
#   tests/lint/layers.sh SOURCE_DIR
set -uo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root/src" || exit 2

ALLOWED=(
  "text:"
  "platform:text"
  "files:text platform"
  "run:text platform"
  "image:text platform files"
  "settings:text platform files image"
  "compress:text platform files image run"
  "uploader:text platform files image run settings"
)

found=0
for rule in "${ALLOWED[@]}"; do
  folder=${rule%%:*}
  allowed=" $folder ${rule#*:} "
  while IFS= read -r hit; do
    used=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$hit")
    if [[ "$allowed" != *" $used "* ]]; then
      echo "$hit"
      found=1
    fi
  done < <(grep -rnE '#include "[a-z_]+/' "$folder")
done

# Inside uploader/ its parts are layered the same way: the transfers know nothing of the
# service's requests, and a plan nothing of the runs that send it.
UPLOADER_ALLOWED=(
  "transfer:"
  "service:transfer"
  "prepare:"
  "plan:transfer service prepare"
  "run:transfer service prepare plan"
  "receipts:transfer service prepare plan run"
)
for rule in "${UPLOADER_ALLOWED[@]}"; do
  part=${rule%%:*}
  allowed=" $part ${rule#*:} "
  if [ ! -d "uploader/$part" ]; then
    echo "uploader/$part: a part of the uploader that is missing"
    found=1
    continue
  fi
  while IFS= read -r hit; do
    used=$(sed -E 's/.*#include "uploader\/([a-z_]+)\/.*/\1/' <<<"$hit")
    if [[ "$allowed" != *" $used "* ]]; then
      echo "$hit"
      found=1
    fi
  done < <(grep -rnE '#include "uploader/[a-z_]+/' "uploader/$part")
done
# Every file of uploader/ belongs to one of its parts, and every part is in the order above.
while IFS= read -r entry; do
  name=${entry#uploader/}
  if [ -f "$entry" ]; then
    echo "$entry: outside the parts of uploader/"
    found=1
  elif [[ " ${UPLOADER_ALLOWED[*]%%:*} " != *" $name "* ]]; then
    echo "$entry: a part of uploader/ missing from the layer lint's order"
    found=1
  fi
done < <(find uploader -mindepth 1 -maxdepth 1)

# The command line is a front end of the engine alone.
if grep -rnE '#include "app/' ../cli; then found=1; fi

if [ $found -ne 0 ]; then
  echo "A lower layer includes a higher one (layers in docs/architecture.md)."
  exit 1
fi
echo "layer lint: clean"
