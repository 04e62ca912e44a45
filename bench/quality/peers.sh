# The peers of the keying-quality table, sourced by sweep_peers.sh and score_all.sh:
# ffmpeg's chromakey, colorkey and hsvkey, each followed by despill, laid over the
# background in RGB and encoded as the library encodes.
#
# A peer setting is one line of words: KIND SCREEN COLOUR SIMILARITY BLEND MIX EXPAND
#   KIND     chromakey | colorkey | hsvkey
#   SCREEN   green | blue (despill's type)
#   COLOUR   how the key colour comes from the plate, as a person with an eyedropper
#            would take it: eye*F (the mean of the plate's four corners in RGB, times F),
#            match (chromakey: the colour whose chroma, by chromakey's own conversion,
#            is the corners' chroma as stored), hsv*F (hsvkey: the corners' hue and
#            saturation as hsvkey measures them, their value times F)
#   SIMILARITY, BLEND   the keyer's; MIX, EXPAND   despill's

# The library writer's settings at its normal quality.
x264=(-c:v libx264 -preset veryfast -crf 18 -g 30 -bf 3 -pix_fmt yuv420p
  -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv)

# eyedropper PLATE: "R G B Y U V", the mean of four 24 x 24 corner patches of the first
# frame, 8 px in from the edges: R G B decoded (BT.709), Y U V as stored.
eyedropper() {
  local plate=$1 sums="0 0 0 0 0 0" w h x y
  read -r w h < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$plate" | tr , ' ')
  for x in 8 $((w - 32)); do
    for y in 8 $((h - 32)); do
      local rgb yuv
      rgb=$(ffmpeg -nostdin -loglevel error -i "$plate" -frames:v 1 -vf "crop=24:24:$x:$y,scale=1:1:flags=area,format=rgb24" \
        -f rawvideo - | od -An -tu1)
      yuv=$(ffmpeg -nostdin -loglevel error -i "$plate" -frames:v 1 -vf "crop=24:24:$x:$y,scale=1:1:flags=area" \
        -pix_fmt yuv444p -f rawvideo - | od -An -tu1)
      sums=$(awk -v s="$sums" -v a="$rgb $yuv" 'BEGIN { n = split(s, p, " "); split(a, q, " ");
        for (i = 1; i <= 6; ++i) printf "%s%d", (i > 1 ? " " : ""), p[i] + q[i] }')
    done
  done
  awk -v s="$sums" 'BEGIN { split(s, p, " "); for (i = 1; i <= 6; ++i) printf "%s%.2f", (i > 1 ? " " : ""), p[i] / 4; print "" }'
}

# peer_key KIND COLOUR "R G B Y U V": the keyer's colour option(s).
peer_key() {
  awk -v kind="$1" -v rule="$2" -v e="$3" 'BEGIN {
    split(e, c, " "); r = c[1]; g = c[2]; b = c[3]; y = c[4]; du = c[5] - 128; dv = c[6] - 128
    split(rule, q, "*"); f = (q[2] == "" ? 1 : q[2])
    if (q[1] == "eye") {
      r *= f; g *= f; b *= f
      printf "color=0x%02x%02x%02x", (r > 255 ? 255 : r), (g > 255 ? 255 : g), (b > 255 ? 255 : b)
    } else if (q[1] == "match") {
      # The inverse of the full-range BT.601 chroma that chromakey takes, at a luma that keeps R, G, B in range.
      dr = 1.402 * dv; dg = -0.344136 * du - 0.714136 * dv; db = 1.772 * du
      lo = dr; if (dg < lo) lo = dg; if (db < lo) lo = db
      hi = dr; if (dg > hi) hi = dg; if (db > hi) hi = db
      l = y; if (l > 255 - hi) l = 255 - hi; if (l < -lo) l = -lo
      printf "color=0x%02x%02x%02x", l + dr + 0.5, l + dg + 0.5, l + db + 0.5
    } else if (q[1] == "hsv") {
      pi = atan2(0, -1)
      hue = (atan2(du, dv) + pi) * 180 / pi          # hsvkey: atan2(u, v) + pi
      opt = 526 - hue; while (opt >= 360) opt -= 360; while (opt <= 0) opt += 360
      sat = sqrt((du * du + dv * dv) / (128 * 128 * 2))
      val = f * y / 255; if (val > 1) val = 1
      printf "hue=%.2f:sat=%.4f:val=%.4f", opt, sat, val
    } else exit 1
  }'
}

# peer_graph SETTING EYEDROPPER: the filter graph from the plate [0:v] and the background
# [1:v] to the composite [v].
peer_graph() {
  local kind screen colour sim blend mix expand key toRgb
  read -r kind screen colour sim blend mix expand <<<"$1"
  key=$(peer_key "$kind" "$colour" "$2")
  toRgb="scale=in_color_matrix=bt709:in_range=tv,format=gbrap"
  local keyed
  case "$kind" in
    chromakey) keyed="format=yuva444p,chromakey=$key:similarity=$sim:blend=$blend,$toRgb" ;;
    hsvkey) keyed="format=yuva444p,hsvkey=$key:similarity=$sim:blend=$blend,$toRgb" ;;
    colorkey) keyed="$toRgb,colorkey=$key:similarity=$sim:blend=$blend" ;;
    *) return 1 ;;
  esac
  echo "[0:v]$keyed,despill=type=$screen:mix=$mix:expand=$expand[k];[1:v]format=gbrp[b];[b][k]overlay=format=gbrp:shortest=1,scale=out_color_matrix=bt709:out_range=tv[v]"
}

# peer_composite SETTING PLATE_DIR moving|still FRAMES OUT
peer_composite() {
  local setting=$1 dir=$2 bg=$3 frames=$4 out=$5 eye graph
  eye=$(cat "$dir/eyedropper.txt" 2>/dev/null || true)
  if [ -z "$eye" ]; then
    eye=$(eyedropper "$dir/plate.mov")
    echo "$eye" > "$dir/eyedropper.txt"
  fi
  graph=$(peer_graph "$setting" "$eye") || return 1
  local bgInput=(-i "$dir/bg_moving.mkv")
  [ "$bg" = still ] && bgInput=(-loop 1 -framerate 25 -i "$dir/bg_still.png")
  ffmpeg -nostdin -y -loglevel error -i "$dir/plate.mov" "${bgInput[@]}" -filter_complex "$graph" -map "[v]" \
    -frames:v "$frames" "${x264[@]}" "$out"
}
