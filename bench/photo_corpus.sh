# Sourced by benchmarks: make_photo_corpus DIR makes (once) and lists in the array photos a
# corpus like photographers' files: baseline and progressive JPEGs, 4:2:0, 4:2:2 and 4:4:4
# chroma, qualities 85 to 100, 12, 24 and 45 MP, detailed scenes and smooth ones (sky, studio
# backdrop), one stored sideways. Needs ROOT; MAKE_PHOTO may point at the photo maker.
MAKE_PHOTO=${MAKE_PHOTO:-$ROOT/../shared/tools/make-photo}

# name width height content chroma quality progressive orientation
PHOTO_CORPUS="
a 4000 3000 photo 420 85 0 1
b 4000 3000 photo 444 95 1 1
c 4000 3000 smooth 422 92 0 1
d 6000 4000 photo 422 90 1 6
e 6000 4000 photo 420 100 0 1
f 6000 4000 smooth 444 98 1 1
g 8256 5504 photo 444 92 0 1
h 8256 5504 smooth 420 88 1 1
"

# 24 MP frames held upright (portraits), as cameras store them: sideways, with an orientation.
PORTRAIT_CORPUS="
p 6000 4000 photo 420 95 0 6
q 6000 4000 photo 422 92 1 8
r 6000 4000 smooth 444 98 0 6
"

make_photo_corpus() {
  make_corpus "$1" 40 "$PHOTO_CORPUS"
}

# make_portrait_corpus DIR makes (once) and lists in the array photos the portraits above.
make_portrait_corpus() {
  make_corpus "$1" 60 "$PORTRAIT_CORPUS"
}

make_corpus() {
  local dir=$1 seed=$2 list=$3 name width height content chroma quality progressive orientation photo base
  mkdir -p "$dir"
  photos=()
  while read -r name width height content chroma quality progressive orientation; do
    [ -n "$name" ] || continue
    seed=$((seed + 1))
    photo=$dir/$name-$((width * height / 1000000))mp-$content-$chroma-q$quality-$([ "$progressive" = 1 ] && echo progressive || echo baseline)-o$orientation.jpg
    if [ ! -s "$photo" ]; then
      base=$dir/.base-$name.jpg
      if [ "$content" = photo ]; then
        "$MAKE_PHOTO" "$base" "$width" "$height" "$seed" 98 >/dev/null
      else
        "$MAKE_PHOTO" "$base" $((width / 40)) $((height / 40)) "$seed" 98 >/dev/null
      fi
      /usr/bin/python3 "$ROOT/bench/resave_photo.py" "$base" "$photo" "$width" "$height" \
        "$content" "$chroma" "$quality" "$progressive" "$orientation"
      rm -f "$base"
    fi
    photos+=("$photo")
  done <<<"$list"
}
