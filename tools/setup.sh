#!/usr/bin/env bash
# One entry point for the two set-up commands of the README:
#   tools/setup.sh run    install packages, build, start Switchdesk
#   tools/setup.sh test   install packages, build, run every test
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
mode="${1:-test}"
build="${SD_BUILD_DIR:-$here/build}"

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev libqt5svg5-dev
  libboost-all-dev zlib1g-dev libpng-dev libexempi-dev librtmidi-dev
  libsndfile1-dev libsoxr-dev sndfile-programs sox
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libturbojpeg0-dev libjpeg62-turbo-dev qt5-image-formats-plugins
  libgtest-dev libgmock-dev googletest libbenchmark-dev libyuv-dev
  fonts-open-sans python3-fonttools
  xvfb xauth libgl1-mesa-dri libglu1-mesa-dev libxrandr-dev ffmpeg libimage-exiftool-perl mediainfo
  imagemagick  # a second writer of DPX and Cineon files for the readers' tests
  lld  # links the build in a fraction of ld's time
  gdb  # the test watchdog prints the threads of a hung test binary with it
  qtbase5-private-dev  # the notice gate (and the ThreadSanitizer build) read queued calls through QtCore's private header
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() {
  local jobs
  jobs="$(nproc)"
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
  if [ ! -f "$build/build.ninja" ]; then
    # Line tables only (-g1): a hung test's stacks still name functions, files
    # and lines, at far less compile and link time than full debug info.
    local flags="-O2 -g1 -DNDEBUG" ld="-fuse-ld=lld"
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$ld" -DCMAKE_SHARED_LINKER_FLAGS="$ld" -DCMAKE_MODULE_LINKER_FLAGS="$ld" "$@"
  fi
  cmake --build "$build" --parallel "$jobs"
}

case "$mode" in
  run)
    install_packages
    configure_and_build
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display found: Switchdesk needs one. Run it under a virtual display with:"
      echo "  xvfb-run -a $build/switchdesk/switchdesk"
      echo "or offscreen (no window shown): QT_QPA_PLATFORM=offscreen $build/switchdesk/switchdesk"
      exit 0
    fi
    exec "$build/switchdesk/switchdesk"
    ;;
  test)
    install_packages
    configure_and_build
    cd "$build"
    # Each test binary carries its own time-out (cmake/SdHelpers.cmake), and
    # its watchdog prints every thread's stack well before it.
    ctest --output-on-failure --parallel "$(nproc)"
    ;;
  *)
    echo "usage: tools/setup.sh run|test" >&2
    exit 2
    ;;
esac
