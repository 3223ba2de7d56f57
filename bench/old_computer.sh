#!/usr/bin/env bash
# The outputs as an ordinary user on an old computer: bench_output_load (one
# stream + the recording, MKV and WebM) and bench_service (the real window),
# run without CAP_SYS_NICE on 2 cores:
#   - idle, beside `stress-ng --cpu 2` at nice 10, and beside it at the same
#     priority, for both recording formats;
#   - on the "old computer" profile: the same 2 cores held to 40 % each by a
#     cgroup CPU quota (80,000 µs every 100,000 µs), for both formats;
# each with the gst-launch floor (the same encodes of a test source) under
# the same conditions, and the glass-to-glass time (tick to the loopback
# server, `--glass`) idle, beside the same-priority competitors and on the
# old-computer profile.
#
#   bench/old_computer.sh [build=build] [seconds=60]
#   CORES=2,3 to choose the cores (default: the two least busy over 1 s).
#
# Run as root (to make the cgroup); every benchmark itself runs with
# CAP_SYS_NICE out of its bounding set (setpriv), as a desktop user would,
# under a private session (scripts/test-session.sh). Needs stress-ng
# (scripts/deps.sh load), nginx with its rtmp module and gst-launch-1.0
# (scripts/deps.sh test).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
load="$build/bench/bench_output_load"
service="$build/bench/bench_service"
for b in "$load" "$service"; do [ -x "$b" ] || { echo "no $b: build with -DSORVANTA_BENCH=ON" >&2; exit 1; }; done
command -v stress-ng >/dev/null || { echo "stress-ng missing: scripts/deps.sh load" >&2; exit 1; }

# The two cores with the most idle time over one second (/proc/stat).
least_busy() {
  local a b
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  b=$(grep '^cpu[0-9]' /proc/stat)
  paste <(echo "$a") <(echo "$b") | awk '{ n = NF / 2; print $(n + 5) - $5, substr($1, 4) }' |
    sort -rn | head -2 | awk '{ print $2 }' | sort -n | paste -sd,
}
cores=${CORES:-$(least_busy)}
echo "cores $cores"

# Without CAP_SYS_NICE: a root shell drops it from the bounding set, so the
# outputs get only what RealtimeKit or RLIMIT_NICE grant an ordinary user.
plain=()
if [ "$(id -u)" = 0 ]; then plain=(setpriv --bounding-set -sys_nice --inh-caps -sys_nice); fi
echo "ordinary user: $("${plain[@]}" grep CapEff /proc/self/status) (sys_nice is bit 23), RLIMIT_NICE $(ulimit -e)"

# The old-computer profile: a cgroup with 80 % of one core's time per
# 100 ms period, i.e. 2 cores at 40 %. cgroup v2 (cpu.max) or v1
# (cpu.cfs_quota_us); empty when neither can be made here.
group=""
make_group() {
  local root=/sys/fs/cgroup name=sorvanta-old-computer-$$
  if [ -f "$root/cgroup.controllers" ]; then
    echo "+cpu +cpuset" >"$root/cgroup.subtree_control" 2>/dev/null || true
    mkdir "$root/$name" && echo "80000 100000" >"$root/$name/cpu.max" &&
      { echo "$cores" >"$root/$name/cpuset.cpus" 2>/dev/null || true; } && group="$root/$name"
  elif [ -d "$root/cpu" ]; then
    mkdir "$root/cpu/$name" && echo 100000 >"$root/cpu/$name/cpu.cfs_period_us" &&
      echo 80000 >"$root/cpu/$name/cpu.cfs_quota_us" && group="$root/cpu/$name"
  fi
}
make_group 2>/dev/null || true
echo "old-computer cgroup: ${group:-none (cannot make one here)}"

# Runs "$@" on the cores, without CAP_SYS_NICE, inside the cgroup when
# OLD=1 (the command moves itself in before it starts). The last command
# of a subshell: it becomes the command, so its pid is the command's.
run() {
  local enter=()
  if [ "${OLD:-0}" = 1 ] && [ -n "$group" ]; then
    enter=(sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$group")
  fi
  exec "${enter[@]}" taskset -c "$cores" "${plain[@]}" "$@"
}

if [ -n "$group" ]; then
  echo "a command run in it: $(OLD=1; (run cat /proc/self/cgroup) | grep -E '(^0::|cpu[,:])' | head -1)," \
    "quota $(cat "$group/cpu.max" 2>/dev/null || echo "$(cat "$group/cpu.cfs_quota_us") per $(cat "$group/cpu.cfs_period_us") µs")"
fi

competitor=""
compete() {  # none | nice10 | same
  case $1 in
    nice10) (run nice -n 10 stress-ng --cpu 2 --timeout $((seconds * 4 + 120)) >/dev/null 2>&1) & ;;
    same) (run stress-ng --cpu 2 --timeout $((seconds * 4 + 120)) >/dev/null 2>&1) & ;;
    *) return ;;
  esac
  competitor=$!
  sleep 1
}
stop_competitor() {
  if [ -n "$competitor" ]; then kill -- "$competitor" 2>/dev/null || true; wait "$competitor" 2>/dev/null || true; fi
  competitor=""
}

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  stop_competitor
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi
  if [ -n "$group" ]; then rmdir "$group" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The floor's server, outside the cores measured.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/rec"
sed -e "s|@PREFIX@|$work/nginx|g" -e "s|@PORT@|$port|g" "$here/../tests/output/nginx-rtmp.conf.in" >"$work/nginx/nginx.conf"
chmod 755 "$work" "$work/nginx"; chmod 777 "$work/nginx/rec"
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g "daemon off;" &
nginx_pid=$!
sleep 1

# The floor: one gst-launch of a live test source doing the stream's
# H.264 + AAC to the server and the recording (the same H.264 into
# Matroska, or VP8 + Vorbis into WebM). Prints its CPU per second of video.
floor() {  # mkv | webm
  local frames=$((seconds * 30)) recording
  if [ "$1" = mkv ]; then
    recording="h. ! queue ! matroskamux name=m ! filesink location=$work/floor.mkv sync=false a. ! queue ! m."
  else
    recording="v. ! queue ! vp8enc deadline=1 cpu-used=16 target-bitrate=6000000 threads=1 ! queue ! webmmux name=w \
      ! filesink location=$work/floor.webm sync=false a. ! queue ! audioconvert ! vorbisenc ! queue ! w."
  fi
  # shellcheck disable=SC2086
  (run /usr/bin/time -f "%U %S %e" -o "$work/floor.time" gst-launch-1.0 -q \
    videotestsrc is-live=true num-buffers=$frames pattern=smpte horizontal-speed=8 \
    ! video/x-raw,format=BGRx,width=1920,height=1080,framerate=30/1 ! videoconvert ! video/x-raw,format=I420 \
    ! tee name=v \
    audiotestsrc is-live=true num-buffers=$((seconds * 48000 / 1024)) ! audio/x-raw,format=F32LE,rate=48000,channels=2 \
    ! tee name=a \
    v. ! queue ! openh264enc bitrate=6000000 rate-control=bitrate gop-size=60 complexity=low multi-thread=2 \
    ! h264parse ! video/x-h264,stream-format=avc,alignment=au ! tee name=h \
    h. ! queue ! flvmux name=f streamable=true ! rtmp2sink location="rtmp://127.0.0.1:$port/rec/floor" sync=false \
    a. ! queue ! audioconvert ! voaacenc bitrate=160000 ! aacparse ! tee name=aac aac. ! queue ! f. \
    $recording >/dev/null 2>&1) || true
  local user sys wall
  read -r user sys wall <"$work/floor.time"
  printf "gst-launch floor (%s)  %.3f s CPU per s of video (%.1f s wall for %d s)\n" "$1" \
    "$(echo "($user + $sys) / $seconds" | bc -l)" "$wall" "$seconds"
}

case_run() {  # label, competitor, then the bench's arguments
  local label=$1 who=$2
  shift 2
  echo "== $label"
  compete "$who"
  (run "$load" "$seconds" --bgrx --destinations 1 "$@" 2>&1) || true
  stop_competitor
}

for format in mkv webm; do
  flag=""; [ $format = mkv ] && flag=--mkv
  case_run "$format, ordinary user, idle" none $flag
  case_run "$format, ordinary user, beside stress-ng --cpu 2 at nice 10" nice10 $flag
  case_run "$format, ordinary user, beside stress-ng --cpu 2 at the same priority" same $flag
  echo "== $format floor beside stress-ng --cpu 2 at the same priority"
  compete same; floor $format; stop_competitor
done
case_run "mkv, ordinary user, idle, glass to glass" none --mkv --glass
case_run "mkv, ordinary user, beside stress-ng --cpu 2 at the same priority, glass to glass" same --mkv --glass

if [ -n "$group" ]; then
  export OLD=1
  for format in mkv webm; do
    flag=""; [ $format = mkv ] && flag=--mkv
    case_run "$format, old-computer profile (2 cores at 40 %)" none $flag
    echo "== $format floor, old-computer profile"
    floor $format
  done
  case_run "mkv, old-computer profile, glass to glass" none --mkv --glass
  echo "== the real window (bench_service, WebM), old-computer profile"
  (run "$here/../scripts/test-session.sh" "$service" "$seconds" 2>/dev/null) | grep -v '^dbus-daemon\|^t=' || true
  unset OLD
fi
echo "== the real window (bench_service, WebM), beside stress-ng --cpu 2 at the same priority"
compete same
(run "$here/../scripts/test-session.sh" "$service" "$seconds" 2>/dev/null) | grep -v '^dbus-daemon\|^t=' || true
stop_competitor
