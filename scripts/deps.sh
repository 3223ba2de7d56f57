#!/usr/bin/env bash
# Installs the Debian packages that are missing for "run" (build and start
# the studio), "test" (build and run the test suite) or "load" (the test
# suite on a machine kept busy, scripts/test-under-load.sh). Needs root or sudo;
# says what is missing when neither works.
set -euo pipefail
what=${1:-run}

# dpkg-dev and file: the Debian package (README, packaging.deb) finds the
# libraries the program links with dpkg-shlibdeps, and CPack finds the
# programs to give it with file.
build_pkgs="build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libsecret-1-dev zlib1g-dev libmicrohttpd-dev libqrencode-dev libsrt-gnutls-dev dpkg-dev file"
run_pkgs="gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-x gnome-keyring fonts-dejavu-core
  qt6-translations-l10n fonts-noto-color-emoji libmicrohttpd12 libqrencode4 libsrt1.5-gnutls"
test_pkgs="x11-utils xvfb xauth dbus dbus-x11 libsecret-tools gstreamer1.0-tools nginx libnginx-mod-rtmp
  espeak-ng sox openssl libqt6network6 clang-format desktop-file-utils appstream ffmpeg chromium
  lintian xdg-utils libfile-mimeinfo-perl shared-mime-info man-db"
load_pkgs="stress-ng"

pkgs="$build_pkgs $run_pkgs"
[ "$what" = test ] && pkgs="$pkgs $test_pkgs"
[ "$what" = load ] && pkgs="$pkgs $test_pkgs $load_pkgs"

missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null || { command -v sudo >/dev/null 2>&1 && [ -t 0 ]; }; then
  as_root="sudo"
else
  echo "Missing Debian packages:$missing" >&2
  echo "Install them as root (apt-get install$missing) or run this again with sudo rights." >&2
  exit 1
fi
echo "Installing:$missing"
$as_root apt-get update -q
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
