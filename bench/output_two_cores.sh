#!/usr/bin/env bash
# The outputs on two cores at 1080p30: the recording and one stream
# (bench_output_load) idle, beside a competing `stress-ng --cpu 2` pinned to
# the same cores at nice 10 and at the same priority, then the gst-launch
# floor (the same encode of a test source: H.264 + AAC in FLV to the loopback
# server and VP8 + Vorbis in WebM) on the same cores, with the studio's
# output CPU as a ratio of it, and the recording with 0 to 4 destinations.
#
#   bench/output_two_cores.sh [build=build] [seconds=60]   (CORES=0,1 to choose the cores)
#
# Needs stress-ng (scripts/deps.sh load), nginx with its rtmp module and
# gst-launch-1.0 (scripts/deps.sh test).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
seconds=${2:-60}
cores=${CORES:-0,1}
bench="$build/bench/bench_output_load"
[ -x "$bench" ] || { echo "no $bench: build with -DSORVANTA_BENCH=ON" >&2; exit 1; }
command -v stress-ng >/dev/null || { echo "stress-ng missing: scripts/deps.sh load" >&2; exit 1; }

studio() {  # label, then what runs beside it
  local label=$1; shift
  echo "== $label"
  local competitor=""
  if [ $# -gt 0 ]; then
    "$@" >/dev/null 2>&1 &
    competitor=$!
    sleep 1
  fi
  taskset -c "$cores" "$bench" "$seconds" --bgrx --destinations 1 | tee "$work/$label.txt"
  if [ -n "$competitor" ]; then kill "$competitor" 2>/dev/null || true; wait "$competitor" 2>/dev/null || true; fi
}

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

studio idle
studio nice10 taskset -c "$cores" nice -n 10 stress-ng --cpu 2 --timeout $((seconds + 30))
studio same-priority taskset -c "$cores" stress-ng --cpu 2 --timeout $((seconds + 30))

# The floor: a loopback server of our own, then one gst-launch doing both encodes.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/rec"
sed -e "s|@PREFIX@|$work/nginx|g" -e "s|@PORT@|$port|g" "$here/../tests/output/nginx-rtmp.conf.in" >"$work/nginx/nginx.conf"
chmod 755 "$work" "$work/nginx"; chmod 777 "$work/nginx/rec"
taskset -c "$cores" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g "daemon off;" &
nginx_pid=$!
sleep 1
frames=$((seconds * 30))
echo "== gst-launch floor"
/usr/bin/time -f "%U %S %e" -o "$work/floor.time" taskset -c "$cores" gst-launch-1.0 -q \
  videotestsrc is-live=true num-buffers=$frames pattern=smpte horizontal-speed=8 \
    ! video/x-raw,format=BGRx,width=1920,height=1080,framerate=30/1 ! videoconvert ! video/x-raw,format=I420 \
    ! tee name=v \
  audiotestsrc is-live=true num-buffers=$((seconds * 48000 / 1024)) ! audio/x-raw,format=F32LE,rate=48000,channels=2 \
    ! tee name=a \
  v. ! queue ! openh264enc bitrate=6000000 rate-control=bitrate gop-size=60 complexity=low multi-thread=2 \
    ! h264parse ! video/x-h264,stream-format=avc,alignment=au ! queue ! flvmux name=f streamable=true \
    ! rtmp2sink location="rtmp://127.0.0.1:$port/rec/floor" sync=false \
  a. ! queue ! audioconvert ! voaacenc bitrate=160000 ! aacparse ! queue ! f. \
  v. ! queue ! vp8enc deadline=1 cpu-used=16 target-bitrate=6000000 threads=1 ! queue ! webmmux name=w \
    ! filesink location="$work/floor.webm" sync=false \
  a. ! queue ! audioconvert ! vorbisenc ! queue ! w. >/dev/null
read -r user sys wall <"$work/floor.time"
floor=$(echo "($user + $sys) / $seconds" | bc -l)
printf "floor cpu            %.3f s per s of video (%.1f s wall for %d s)\n" "$floor" "$wall" "$seconds"
studio_cpu=$(sed -n 's/^cpu *\([0-9.]*\) s per s.*/\1/p' "$work/idle.txt")
printf "studio / floor       %.2f (idle run)\n" "$(echo "$studio_cpu / $floor" | bc -l)"

echo "== recording + 0 ... 4 destinations"
taskset -c "$cores" "$bench" "$seconds" --bgrx --sweep
