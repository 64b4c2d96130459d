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
#   source  the card in one of its recording formats: avi (AVI Motion
#             JPEG), avi8 (AVI 8-bit YUV), avi10 (AVI 10-bit YUV), avirgb
#             (AVI 10-bit RGB), dpx (DPX 10-Bit RGB), dpxyuv (DPX 10-Bit RGB
#             from YUV Source);
#           enc (Portavio Stream Encoder, 1080p Medium; SWEEP_ENC_FORMAT picks
#             another preset by its index in the format list), enc0 to enc6
#             (the encoder with the preset of that index)
#   end     stop, unplug, disconnect, removed (the record folder is deleted),
#           stallstop (the device falls behind for SWEEP_STALL_MS, 700 by
#             default, and Stop is clicked 400 ms into it: what it captured
#             before the click comes after it),
#           closed (Ctrl+Q, then Exit in the guard),
#           signal (SIGTERM to the program, which ends as after Exit),
#           refused (enc only: the encoder refuses to start when the lock
#             turns capture on; Record is clicked all the same),
#           loseformat (the device's input signal goes: the encoder no
#             longer knows its input's mode and the take ends; the card
#             hands over pictures without a source, gets its signal back
#             2 s later, and Stop is clicked 1 s after that; the encoder's
#             signal comes back once the messages are closed, shown in
#             <case>-lost.png before and <case>-after.png after it),
#           modechange (the switcher's video standard changes to 1080p25
#             at its own panel, and the card's input signal with it),
#           disklow (the folder is a tmpfs a few seconds larger than the
#             program needs to start; the take runs until the program ends it),
#           diskfull (as disklow, but another writer fills the disk to the
#             last byte at the moment),
#           diskhang (the folder is an ext4 file system on a loop device,
#             frozen with fsfreeze at the moment, Stop clicked a second
#             later; once the program has given the stop up, Record is
#             clicked, then the file system is thawed; needs root)
#           diskhangclose (as diskhang, but the window is closed a second
#             after the freeze; notes when the program is gone, the disk
#             still frozen, then thaws it)
#           diskerror (the folder is an ext4 file system on a loop device,
#             mounted to turn read-only on an error; at the moment it is told
#             of one, as a disk gone bad makes it, so that every write fails
#             (EROFS), and Stop is clicked a second later; needs root)
#   moment  before (at once after Record), mid (4 s in), stopping (the end
#           comes right after Stop is clicked)
#   load    quiet, busy (SWEEP_BUSY busy loops, eight by default, on the
#           program's cores beside it)
# SWEEP_MESSAGE_WAIT: seconds the first message is waited for after the end
# (8 by default); a message that comes later is taken for none.
# SWEEP_SETTLE: seconds more given the program after its window shows,
# before the sweep waits for the palette to settle (0 by default).
# SWEEP_COUNT=1 has the card report its counters to the log just before
# Record and just before an unplug.
# SWEEP_FILL_ASIDE=1 fills the disk of a diskfull case beside the wait for
# the message, and notes both times.
# SWEEP_STRACE=1 traces the program's file writes (pwrite, pwritev,
# ftruncate, fallocate, with times and file names); the trace is kept as
# <out>/<case>.strace. SWEEP_STRACE_CALLS names the calls traced instead
# (e.g. adding statfs shows when the program looked at the free space, each
# thread by its id).
# The case "all" is every source, end and moment, quiet and busy (refused
# on the encoder only). The program and the busy loops run on the cores
# SWEEP_CORES names (2-7 by default), so that a busy sweep can be kept off
# cores that others use.
# The disk ends mount a tmpfs (needs root); the card's sizes follow the
# formats' rates at the simulated switcher's 1080i50 (SWEEP_AVI_RATE and
# SWEEP_DPX_RATE: bytes a second the Motion JPEG and DPX sources really
# write; the uncompressed AVIs' rates are their pictures' bytes, or
# SWEEP_RATE for any card source).
# Screenshots: <out>/<case>-end<N>.png (each message), <case>-guard.png,
# <case>-before.png (the capture palette before Record) and <case>-after.png
# (the capture palette once the messages are closed). The
# table goes to <out>/sweep.md; times in it are seconds after the Record
# click.
set -u
build=${1:-build}
out=${2:-$build/screenshots}
shift 2 2>/dev/null || shift $#
cases=("$@")
cores=${SWEEP_CORES:-2-7}
if [ "${cases[*]:-}" = all ]; then
    cases=()
    for load in quiet busy; do
        for source in avi avi8 avi10 avirgb dpx dpxyuv enc; do
            for end in stop stallstop unplug disconnect removed closed signal refused disklow diskfull loseformat modechange; do
                [ "$end" = refused ] && [[ $source != enc* ]] && continue
                for moment in before mid stopping; do cases+=("$source:$end:$moment:$load"); done
            done
        done
    done
elif [ ${#cases[@]} -eq 0 ]; then
    for load in quiet busy; do
        for end in unplug disconnect removed closed signal disklow diskfull; do cases+=("avi:$end:mid:$load"); done
        for end in unplug removed diskfull disconnect; do cases+=("avi:$end:stopping:$load"); done
        cases+=("avi:unplug:before:$load")
        for end in unplug removed disklow diskfull closed; do cases+=("dpx:$end:mid:$load"); done
        for end in unplug removed diskfull; do cases+=("dpx:$end:stopping:$load"); done
        for end in unplug disconnect removed closed signal disklow diskfull; do cases+=("enc:$end:mid:$load"); done
        for end in unplug removed diskfull; do cases+=("enc:$end:stopping:$load"); done
        cases+=("enc:disconnect:before:$load")
    done
fi

program=$(realpath "$build/switchdesk/switchdesk")
tools=$(dirname "$(realpath "$0")")
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d /tmp/take-sweep.XXXXXX)
# Run under xvfb-run -a -s '-screen 0 1920x1080x24' with SWEEP_DISPLAY unset,
# the sweep takes the display it is given.
xvfb=
if [ -n "${SWEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    display=:${SWEEP_DISPLAY:-171}
    export DISPLAY=$display
    Xvfb "$display" -screen 0 1920x1080x24 >/dev/null 2>&1 &
    xvfb=$!
fi
busy=()
pid=
cleanup() {
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    mountpoint -q "$work/fullfs" && umount -l "$work/fullfs"
    if mountpoint -q "$work/hangfs"; then
        fsfreeze -u "$work/hangfs" 2>/dev/null
        umount -l "$work/hangfs"
    fi
    drop_error_disk
    rm -rf "$work"
}
# The failing disk of the diskerror end.
errloop=
drop_error_disk() {
    mountpoint -q "$work/errfs" && umount -l "$work/errfs"
    [ -n "$errloop" ] && losetup -d "$errloop" 2>/dev/null
    errloop=
    rm -f "$work/err.img"
}
trap cleanup EXIT
sleep 1

# Where the palette's controls are on a 1920x1080 screen with the window
# as it first opens.
capture_media=(1474 849)
lock=(1367 736)
record=(1592 737)
palette_area=360x200+1300+700

click() { xdotool mousemove "$1" "$2" click 1; }
# Ctrl+Q to the main window (no window manager gives it the focus).
# After a disconnect the window's title is "Not Connected".
quit() { xdotool search --all --pid "$pid" --name "OVIK|Not Connected" windowfocus key ctrl+q; }

# The whole screen as a PNG, cropped to W x H + X + Y when given.
# A window's picture as an image file ffmpeg reads: xwd's, or ImageMagick's
# where xwd is not installed.
grab() { # root|window-id file
    if command -v xwd >/dev/null; then
        if [ "$1" = root ]; then xwd -root -silent >"$2"; else xwd -silent -id "$1" >"$2"; fi
    else
        import -window "$1" "png:$2"
    fi
}
shot() { # file [crop]
    local raw=$work/shot.img
    grab root "$raw" || return
    if [ -n "${2:-}" ]; then
        local g=$2 w h x y
        w=${g%%x*} g=${g#*x} h=${g%%+*} g=${g#*+} x=${g%%+*} y=${g#*+}
        ffmpeg -nostdin -v error -y -i "$raw" -vf "crop=$w:$h:$x:$y" "$1"
    else
        ffmpeg -nostdin -v error -y -i "$raw" "$1"
    fi
}

# The program's pop-ups on screen, one a line: window x y width height. A
# pop-up is a top-level window of its own, 525 wide; without a window
# manager no key reaches it, so its buttons are clicked.
popups() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        local X= Y= WIDTH= HEIGHT= WINDOW= SCREEN=
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
        [ "${WIDTH:-0}" = 525 ] && echo "$w $X $Y $WIDTH $HEIGHT"
    done
}
# Waits up to $1 seconds for a pop-up; true when one is up.
wait_popup() {
    local i
    for i in $(seq $(($1 * 5))); do
        [ -n "$(popups)" ] && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.2
    done
    return 1
}
# Clicks the default button of the first pop-up: the first button is the
# rightmost, its right edge 30 pixels in from the right and its bottom 30
# above the pop-up's.
press_default() {
    local w x y width height
    read -r w x y width height < <(popups | head -1) || return 1
    click $((x + width - 30 - 15)) $((y + height - 30 - 12))
    sleep 0.5
}
# A pop-up as it is on screen: a window with an alpha channel, which a
# grab of the root window shows black.
shot_popup() { # file window
    grab "$2" "$work/popup.img" && ffmpeg -nostdin -v error -y -i "$work/popup.img" "$1"
}

# Waits up to $1 seconds for the palette to look the same twice a second
# apart, and not black (a window not yet drawn).
palette_settles() {
    local i last= now
    for i in $(seq "$1"); do
        shot "$work/settle.png" "$palette_area"
        now=$(md5sum <"$work/settle.png")
        if [ "$now" = "$last" ] && [ "$(stat -c %s "$work/settle.png")" -gt 1000 ]; then return 0; fi
        last=$now
        sleep 1
    done
    return 1
}
# Waits up to $2 seconds for the palette to differ from the shot $1.
palette_changes() {
    local i was
    was=$(md5sum <"$1")
    for i in $(seq $(($2 * 2))); do
        shot "$work/change.png" "$palette_area"
        [ "$(md5sum <"$work/change.png")" != "$was" ] && return 0
        sleep 0.5
    done
    return 1
}

# Another writer takes every byte left on the record folder's disk.
fill() { dd if=/dev/zero of="$videos/filler" bs=1M status=none 2>/dev/null; }

# Seconds from the Record click to a moment (the end column's time is taken
# when the script has done its part, after any sleeps it needs, which is not
# when the take ended).
since_record() { # [epoch seconds, now when not given]
    awk "BEGIN { printf \"%.1f\", ${1:-$(date +%s.%N)} - $started }"
}
written() { since_record "$(stat -c %.9Y "$1")"; } # file
# Stop clicked, when noted: the take's pictures are those up to it.
press_stop() {
    click "${record[@]}"
    note+="${note:+, }Stop clicked $(since_record)s"
}
probe() { # file -> "frames duration decode"
    local f=$1 frames dur said
    # Probed deep enough for two uncompressed pictures (a 10-bit RGB one is
    # 8 MB): a shallow probe warns of a rate it cannot estimate.
    frames=$(ffprobe -v warning -probesize 100M -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$f" 2>/dev/null)
    dur=$(ffprobe -v warning -probesize 100M -show_entries format=duration -of csv=p=0 "$f" 2>/dev/null)
    said=$(ffmpeg -nostdin -v warning -probesize 100M -i "$f" -f null - 2>&1 | grep -v "Guessed Channel Layout" | head -2 | tr '\n' ' ')
    # When ffmpeg complains of an AVI, its pictures are checked one by one
    # against the file's index, to tell a damaged picture from a reader's
    # complaint.
    [ -n "$said" ] && [[ $f == *.avi ]] && said+="; pictures: $("$tools/avi-pictures.py" "$f" 2>&1)"
    # A second reader's count: a file it reads otherwise than ffprobe shows here.
    local info
    info=$(mediainfo --Output='Video;%FrameCount% frames %Format%' "$f" 2>&1 | head -1)
    echo "$frames frames, ${dur}s, $(stat -c %s "$f") bytes, sound $(sound "$f"), mediainfo: ${info:-no video}, decode: ${said:-clean}"
}
# The sound's length in seconds, to hold against the pictures': each picture
# has its own share of it. An AVI's sound has no duration of its own: its
# sample count over the rate.
sound() { # file
    ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,nb_frames,duration -of default=nw=1 "$1" \
        2>/dev/null | awk -F= '
        { v[$1] = $2 }
        END {
            if (!("sample_rate" in v)) print "none"
            else if (v["duration"] != "N/A") print v["duration"] "s"
            else printf "%.6fs\n", v["nb_frames"] / v["sample_rate"]
        }'
}
probe_dpx() { # folder -> "N files, bytes, decode"
    local d=$1 n said
    n=$(find "$d" -maxdepth 1 -type f | wc -l)
    said=$(ffmpeg -nostdin -v warning -f image2 -pattern_type glob -i "$d/*.dpx" -f null - 2>&1 | head -2 | tr '\n' ' ')
    local newest
    # A picture file is written once: the newest tells when the take's
    # writing ended.
    newest=$(find "$d" -maxdepth 1 -type f -name '*.dpx' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
    [ -n "$newest" ] && newest=", last picture written $(written "$newest")s after Record"
    # The sound beside the pictures: as long as they are at 25 a second.
    local wav pictures
    wav=$(find "$d" -maxdepth 1 -type f -name '*.wav' | head -1)
    pictures=$(find "$d" -maxdepth 1 -type f -name '*.dpx' | wc -l)
    wav=${wav:+, sound $(sound "$wav") for $(awk "BEGIN { print $pictures / 25 }")s of pictures}
    echo "$n files, $(du -sb "$d" | cut -f1) bytes$newest${wav:-, no sound}, decode: ${said:-clean}"
}

# Bytes the program wants free before a take starts: 100 MiB kept back and
# 30 seconds at the rate it counts for the format (a compressed picture
# counts as two bytes a pixel, whole frames; one twentieth of that for Motion
# JPEG).
# An interlaced picture counts half its bytes. An uncompressed card
# format's need from its picture row's bytes:
card_need() { echo $((104857600 + $1 * 1080 / 2 * 25 * 30)); } # row bytes
# Bytes a second an uncompressed card format really writes: whole
# pictures, 25 a second, and the sound (48 kHz, 16-bit stereo).
card_rate() { echo $((${SWEEP_RATE:-$(($1 * 1080 * 25 + 192000))})); } # row bytes
avi_need=$((104857600 + 1920 * 1080 * 2 * 25 / 20 * 30))
dpx_need=$(card_need $((1920 * 4)))
# The encoder's presets at 80 % of their bit-rate ranges (a 1080p50 input:
# 2000 to 20000 kbps for the two Native ones, 2000 to 5000, 10000, 8000 and
# 20000 for the 720p and 1080p ones, 1000 to 1500 for Mobile 360p), in the
# order of the format list.
enc_kbps=(16400 16400 4400 8400 1400 6800 16400)
enc_need() { echo $((104857600 + ${SWEEP_ENC_KBPS:-${enc_kbps[$1]}} * 1000 / 8 * 30)); } # preset

echo "| case | messages | left on disk | palette after |" >"$out/sweep.md"
echo "|---|---|---|---|" >>"$out/sweep.md"

for c in "${cases[@]}"; do
    IFS=: read -r source end moment load <<<"$c"
    # The encoder, whatever its preset.
    [[ $source == enc* ]] && kind=encoder || kind=card
    note_ready=
    name=${c//:/-}
    home=$work/home-$name
    videos=$home/Videos
    mkdir -p "$home/.config/Vantrel Design" "$work/rt-$name" "$videos"
    chmod 700 "$work/rt-$name"
    case $source in
    avi) device="Portavio Capture" format=3 need=$avi_need rate=${SWEEP_RATE:-${SWEEP_AVI_RATE:-2000000}} ;;
    dpx) device="Portavio Capture" format=4 need=$dpx_need rate=${SWEEP_RATE:-${SWEEP_DPX_RATE:-210000000}} ;;
    dpxyuv) device="Portavio Capture" format=5 need=$dpx_need rate=${SWEEP_RATE:-${SWEEP_DPX_RATE:-210000000}} ;;
    # '2vuy' rows are two bytes a pixel, 'v210' rows 128 bytes for each 48
    # pixels, 'r210' rows four bytes a pixel.
    avi8) device="Portavio Capture" format=0 need=$(card_need 3840) rate=$(card_rate 3840) ;;
    avi10) device="Portavio Capture" format=1 need=$(card_need 5120) rate=$(card_rate 5120) ;;
    avirgb) device="Portavio Capture" format=2 need=$(card_need 7680) rate=$(card_rate 7680) ;;
    enc | enc[0-6])
        format=${source#enc}
        format=${format:-${SWEEP_ENC_FORMAT:-3}}
        device="Portavio Stream Encoder" need=$(enc_need "$format") rate=${SWEEP_ENC_RATE:-300000}
        ;;
    esac
    if [ "$end" = disklow ] || [ "$end" = diskfull ]; then
        # Room to start and for about eight seconds more: the disk watch
        # looks every ten seconds.
        mkdir -p "$work/fullfs"
        mount -t tmpfs -o size=$((need + 8 * rate)) tmpfs "$work/fullfs"
        videos=$work/fullfs
    fi
    if [[ $end == diskhang* ]]; then
        mkdir -p "$work/hangfs"
        truncate -s 4G "$work/hang.img"
        mkfs.ext4 -q -F "$work/hang.img"
        mount -o loop "$work/hang.img" "$work/hangfs"
        videos=$work/hangfs
    fi
    if [ "$end" = diskerror ]; then
        mkdir -p "$work/errfs"
        truncate -s 4G "$work/err.img"
        errloop=$(losetup -f --show "$work/err.img")
        mkfs.ext4 -q -F "$errloop"
        mount -o errors=remount-ro "$errloop" "$work/errfs"
        videos=$work/errfs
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
        for i in $(seq "${SWEEP_BUSY:-8}"); do
            taskset -c "$cores" bash -c 'while :; do :; done' &
            busy+=($!)
        done
    fi
    pipe=$work/pipe-$name
    HOME=$home XDG_RUNTIME_DIR=$work/rt-$name PORTAVIO_SIM_CONTROL=$pipe SWITCHDESK_SIM_ENCODER=1 \
        taskset -c "$cores" "$program" >"$work/log-$name" 2>&1 &
    pid=$!
    tracer=
    if [ -n "${SWEEP_STRACE:-}" ]; then
        strace -f -tt -y -qq -e trace=${SWEEP_STRACE_CALLS:-pwrite64,pwritev,pwritev2,ftruncate,fallocate,openat,close} \
            -o "$work/strace-$name" -p "$pid" 2>/dev/null &
        tracer=$!
    fi
    xdotool search --sync --name "OVIK" >/dev/null
    # On a busy machine the window and the palette take their time: each
    # step waits for the palette to show it (fixed pauses left the lock
    # open at Record, and a take that never began looked like one lost).
    # SWEEP_SETTLE adds a pause before the first click.
    sleep "${SWEEP_SETTLE:-0}"
    palette_settles 60
    click "${capture_media[@]}"
    palette_settles 20
    # The encoder's next start is refused: the lock's start meets it.
    [ "$end" = refused ] && echo "refuse encoder start" >"$pipe"
    shot "$work/unlocked.png" "$palette_area"
    click "${lock[@]}"
    palette_changes "$work/unlocked.png" 30 || note_ready="palette unchanged after the lock; "
    palette_settles 30
    # The palette with capture on, before the take, to hold the one after against.
    shot "$out/$name-before.png" "$palette_area"
    # The card's counters just before Record and (below) just before an
    # unplug: the pictures it delivered in between bound what the take holds.
    [ -n "${SWEEP_COUNT:-}" ] && [ "$kind" = card ] && echo "report card" >"$pipe"
    click "${record[@]}"
    started=$(date +%s.%N)
    note=
    case $moment in
    before) sleep 0.1 ;;
    mid) sleep 4 ;;
    stopping)
        sleep 4
        press_stop
        ;;
    esac
    case $end in
    stop) [ "$moment" = stopping ] || press_stop ;;
    stallstop)
        echo "stall $kind ${SWEEP_STALL_MS:-700}" >"$pipe"
        sleep 0.4
        [ "$moment" = stopping ] || press_stop
        ;;
    unplug)
        [ -n "${SWEEP_COUNT:-}" ] && [ "$kind" = card ] && echo "report card" >"$pipe"
        echo "unplug $kind" >"$pipe"
        ;;
    loseformat)
        echo "lose format $kind" >"$pipe"
        if [ "$kind" = card ]; then
            sleep 2
            echo "regain format card" >"$pipe"
            sleep 1
            [ "$moment" = stopping ] || press_stop
        fi
        ;;
    disconnect) echo "disconnect switcher" >"$pipe" ;;
    modechange)
        echo "switcher video mode 10p5" >"$pipe"
        [ "$kind" = card ] && echo "card signal Hp25" >"$pipe"
        ;;
    diskhang)
        # The disk stops answering: every write to it waits until it is
        # thawed. The stop is given up after the program's writer wait.
        fsfreeze -f "$videos"
        note+="${note:+, }disk frozen $(since_record)s"
        sleep 1
        [ "$moment" = stopping ] || press_stop
        # The window still answers while the stop waits.
        sleep 2
        shot "$out/$name-waiting.png" "$palette_area"
        wait_popup 120 && note+=", message up $(since_record)s"
        ;;
    diskhangclose)
        # The window closes while the disk hangs: the program goes within
        # the writers' wait, not when the disk answers.
        fsfreeze -f "$videos"
        note+="${note:+, }disk frozen $(since_record)s"
        sleep 1
        note+=", Ctrl+Q $(since_record)s"
        quit
        if wait_popup 5; then
            sleep 0.5
            shot_popup "$out/$name-guard.png" "$(popups | head -1 | cut -d' ' -f1)"
            press_default
            note+=", Exit pressed $(since_record)s"
        fi
        # A thread the kernel holds in a write to the frozen disk keeps the
        # process until the thaw; the window going is the program's exit.
        for i in $(seq 1000); do
            kill -0 "$pid" 2>/dev/null || break
            xdotool search --name "OVIK" >/dev/null 2>&1 || break
            sleep 0.2
        done
        if xdotool search --name "OVIK" >/dev/null 2>&1; then
            shot "$out/$name-closing.png" "$palette_area"
            note+=", program still there $(since_record)s"
        else
            note+=", window gone $(since_record)s with the disk frozen"
        fi
        fsfreeze -u "$videos"
        note+=", disk thawed $(since_record)s"
        ;;
    diskerror)
        # The disk fails: the file system turns read-only, and every write is refused.
        echo 1 >"/sys/fs/ext4/$(basename "$errloop")/trigger_fs_error"
        note+="${note:+, }disk failed $(since_record)s"
        sleep 1
        [ "$moment" = stopping ] || press_stop
        wait_popup 60 && note+=", message up $(since_record)s"
        ;;
    signal) kill -TERM "$pid" ;;
    refused) ;;
    disklow)
        # The take runs until the disk watch or the writer ends it, which
        # the program says; one already stopped has ended by the user's Stop.
        [ "$moment" = stopping ] || wait_popup 60
        ;;
    diskfull)
        if [ -n "${SWEEP_FILL_ASIDE:-}" ]; then
            # The filler runs beside the wait, so that the time the message
            # came is not the time the filler took (slow on a busy machine).
            (fill; since_record >"$work/filled") &
            filler=$!
            [ "$moment" = stopping ] || { wait_popup 60 && note="message up $(since_record)s, "; }
            wait "$filler"
            note+="disk filled $(cat "$work/filled")s"
        else
            fill
            note="disk filled $(since_record)s"
            [ "$moment" = stopping ] || wait_popup 30
        fi
        ;;
    removed)
        # Moved away first: a deletion alone races a writer that keeps
        # adding picture files, and leaves the folder behind.
        mv "$videos" "$videos.removed" && rm -rf "$videos.removed"
        if [ "$moment" != stopping ]; then
            sleep 1
            press_stop
        fi
        ;;
    closed)
        note+="${note:+, }Ctrl+Q $(since_record)s"
        quit
        # A take still running asks first: Exit goes on.
        if wait_popup 5; then
            note+=", guard seen $(since_record)s"
            sleep 0.5
            shot_popup "$out/$name-guard.png" "$(popups | head -1 | cut -d' ' -f1)"
            press_default
            note+=", Exit pressed $(since_record)s"
        fi
        ;;
    esac
    ended=$(date +%s.%N)
    # Wall-clock times of the Record click and of the end, to line a trace up with.
    echo "$c: Record $(date -d @"$started" +%T.%6N), end done $(date -d @"$ended" +%T.%6N)" >>"$out/times.txt"
    messages=()
    n=0
    wait=${SWEEP_MESSAGE_WAIT:-8}
    while wait_popup $wait; do
        wait=3
        n=$((n + 1))
        sleep 0.5
        shot_popup "$out/$name-end$n.png" "$(popups | head -1 | cut -d' ' -f1)"
        messages+=("$name-end$n.png")
        press_default
        [ $n -ge 4 ] && break
    done
    if kill -0 "$pid" 2>/dev/null && [ "$end" = diskhang ]; then
        # A take asked for while the writers hold the last one is refused.
        click "${record[@]}"
        if wait_popup 10; then
            n=$((n + 1))
            sleep 0.5
            shot_popup "$out/$name-end$n.png" "$(popups | head -1 | cut -d' ' -f1)"
            messages+=("$name-end$n.png")
            press_default
        fi
        fsfreeze -u "$videos"
        note+=", disk thawed $(since_record)s"
        while wait_popup 30; do
            n=$((n + 1))
            sleep 0.5
            shot_popup "$out/$name-end$n.png" "$(popups | head -1 | cut -d' ' -f1)"
            messages+=("$name-end$n.png")
            press_default
            [ $n -ge 6 ] && break
        done
    fi
    if kill -0 "$pid" 2>/dev/null && [ "$end" = loseformat ] && [ $kind = encoder ]; then
        sleep 1
        shot "$out/$name-lost.png" "$palette_area"
        echo "regain format encoder" >"$pipe"
        sleep 2
    fi
    if kill -0 "$pid" 2>/dev/null; then
        # The card's frame counters go to the log.
        [ $kind = encoder ] || echo "report card" >"$pipe"
        sleep 1
        shot "$out/$name-after.png" "$palette_area"
        quit
        wait_popup 2 && press_default
    fi
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    [ "$end" = closed ] && note+=", program gone $(since_record)s"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    [ -n "$tracer" ] && wait "$tracer" 2>/dev/null
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
    busy=()
    rm -f "$videos/filler"
    left=""
    if [ -d "$videos" ]; then
        while IFS= read -r f; do
            if [ -d "$f" ]; then
                left+="$(basename "$f")/: $(probe_dpx "$f"); "
            else
                said=$(probe "$f")
                left+="$(basename "$f"): $said; "
                # A file that does not decode cleanly is kept for a look.
                if [[ $said != *"decode: clean" ]]; then
                    cp "$f" "$out/$name-$(basename "$f")"
                fi
            fi
        done < <(find "$videos" -mindepth 1 -maxdepth 1 -name 'Switcher Capture*')
    fi
    [ -f "$work/strace-$name" ] && cp "$work/strace-$name" "$out/$name.strace"
    took=$(since_record "$ended")
    echo "| $c | ${messages[*]:-none} | ${note_ready}${left:-nothing} (end ${took}s after Record${note:+; $note}) | $name-after.png |" >>"$out/sweep.md"
    mountpoint -q "$work/fullfs" && umount "$work/fullfs"
    if mountpoint -q "$work/hangfs"; then
        fsfreeze -u "$videos" 2>/dev/null
        umount "$work/hangfs"
        rm -f "$work/hang.img"
    fi
    drop_error_disk
    cp "$work/log-$name" "$out/$name.log"
    rm -rf "$home"
done
cat "$out/sweep.md"
