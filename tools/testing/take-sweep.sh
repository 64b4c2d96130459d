#!/bin/bash
# Ends takes in the real program every way a take can end and records what
# is left: the message shown, the file(s) written and whether they decode,
# and the capture palette afterwards. Runs Switchdesk under its own Xvfb
# with the simulated card and encoder, driven through xdotool and the
# simulator's control pipe.
#
#   tools/testing/take-sweep.sh [build dir] [out dir] [case ...]
#
# A case is source:end:moment:load, e.g. avi:unplug:mid:busy.
#   source  avi (card, AVI Motion JPEG), dpx (card, DPX 10-Bit RGB),
#           enc (Portavio Stream Encoder, 1080p Medium)
#   end     stop, unplug, disconnect, diskfull, removed, closed
#   moment  before (at once after Record), mid (4 s in), stopping (right after Stop)
#   load    quiet, busy (eight busy loops on cores 2-7 beside it)
# Disk full mounts a 40 MB tmpfs as the record folder (needs root).
# Screenshots: <out>/<case>-end.png (the message) and <case>-after.png (the
# palette once the message is closed). The table goes to <out>/sweep.md.
set -u
build=${1:-build}
out=${2:-$build/screenshots}
shift 2 2>/dev/null || shift $#
cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
    for load in quiet busy; do
        for end in unplug disconnect diskfull removed closed; do cases+=("avi:$end:mid:$load"); done
        cases+=("avi:unplug:before:$load" "avi:disconnect:stopping:$load" "dpx:unplug:mid:$load")
        for end in unplug disconnect removed closed; do cases+=("enc:$end:mid:$load"); done
        cases+=("enc:disconnect:before:$load")
    done
fi

program=$(realpath "$build/switchdesk/switchdesk")
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d /tmp/take-sweep.XXXXXX)
display=:${SWEEP_DISPLAY:-171}
export DISPLAY=$display
Xvfb "$display" -screen 0 1920x1080x24 >/dev/null 2>&1 &
xvfb=$!
busy=()
cleanup() {
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
    kill "$xvfb" 2>/dev/null
    mountpoint -q "$work/fullfs" && umount "$work/fullfs"
    rm -rf "$work"
}
trap cleanup EXIT
sleep 1

# Where the palette's controls are on a 1920x1080 screen with the window
# as it first opens.
capture_media=(1474 849)
lock=(1367 736)
record=(1592 737)

click() { xdotool mousemove "$1" "$2" click 1; }
# Ctrl+Q to the main window (no window manager gives it the focus).
quit() { xdotool search --name "OVIK" windowfocus key ctrl+q; }

probe() { # file -> "frames duration decode"
    local f=$1 frames dur said
    frames=$(ffprobe -v warning -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$f" 2>/dev/null)
    dur=$(ffprobe -v warning -show_entries format=duration -of csv=p=0 "$f" 2>/dev/null)
    said=$(ffmpeg -nostdin -v warning -i "$f" -f null - 2>&1 | grep -v "Guessed Channel Layout" | head -2 | tr '\n' ' ')
    echo "$frames frames, ${dur}s, decode: ${said:-clean}"
}

echo "| case | message | left on disk | palette after |" >"$out/sweep.md"
echo "|---|---|---|---|" >>"$out/sweep.md"

for c in "${cases[@]}"; do
    IFS=: read -r source end moment load <<<"$c"
    name=${c//:/-}
    home=$work/home-$name
    videos=$home/Videos
    mkdir -p "$home/.config/Vantrel Design" "$work/rt-$name" "$videos"
    chmod 700 "$work/rt-$name"
    case $source in
    avi) device="Portavio Capture" format=3 ;;
    dpx) device="Portavio Capture" format=4 ;;
    enc) device="Portavio Stream Encoder" format=3 ;;
    esac
    if [ "$end" = diskfull ]; then
        mkdir -p "$work/fullfs"
        mount -t tmpfs -o size=40m tmpfs "$work/fullfs"
        videos=$work/fullfs
    fi
    cat >"$home/.config/Vantrel Design/Switchdesk.conf" <<EOF
[General]
captureDeviceName=$device
captureFormatIndex=$format
captureFolder=$videos
captureProjectName=Switcher Capture
captureQuality=80
EOF
    if [ "$load" = busy ]; then
        for i in 1 2 3 4 5 6 7 8; do
            taskset -c 2-7 bash -c 'while :; do :; done' &
            busy+=($!)
        done
    fi
    pipe=$work/pipe-$name
    HOME=$home XDG_RUNTIME_DIR=$work/rt-$name PORTAVIO_SIM_CONTROL=$pipe SWITCHDESK_SIM_ENCODER=1 \
        taskset -c 2-7 "$program" >"$work/log-$name" 2>&1 &
    pid=$!
    xdotool search --sync --name "OVIK" >/dev/null
    sleep 3
    click "${capture_media[@]}"
    sleep 1
    click "${lock[@]}"
    sleep 3
    click "${record[@]}"
    case $moment in
    before) sleep 0.1 ;;
    mid) sleep 4 ;;
    stopping)
        sleep 4
        click "${record[@]}"
        ;;
    esac
    case $end in
    stop) click "${record[@]}" ;;
    unplug) [ "$source" = enc ] && echo "unplug encoder" >"$pipe" || echo "unplug card" >"$pipe" ;;
    disconnect) echo "disconnect switcher" >"$pipe" ;;
    diskfull) sleep 20 ;; # the take runs until the disk watch ends it
    removed)
        rm -rf "$videos"
        sleep 1
        click "${record[@]}"
        ;;
    closed) quit ;;
    esac
    sleep 4
    import -window root "$out/$name-end.png"
    xdotool key Return
    sleep 1
    import -window root "$out/$name-after.png"
    kill -0 "$pid" 2>/dev/null && quit
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
    busy=()
    left=""
    if [ -d "$videos" ]; then
        while IFS= read -r f; do
            if [ -d "$f" ]; then
                left+="$(basename "$f")/: $(ls "$f" | wc -l) DPX files; "
            else
                left+="$(basename "$f"): $(probe "$f"); "
            fi
        done < <(find "$videos" -mindepth 1 -maxdepth 1 -name 'Switcher Capture*')
    fi
    echo "| $c | see $name-end.png | ${left:-nothing} | see $name-after.png |" >>"$out/sweep.md"
    [ "$end" = diskfull ] && umount "$work/fullfs"
    rm -rf "$home"
done
cat "$out/sweep.md"
