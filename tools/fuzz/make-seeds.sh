#!/bin/sh
# A corpus folder per harness, from our own writers (fuzz_seed_writer), from
# ffmpeg and sox, and a few hand-written lists and packages.
#   tools/fuzz/make-seeds.sh <build folder> <corpus folder>
set -u
build=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in avi mov wav aif mxf qt_atoms dpx edl timecode firmware still clip_audio profile error_profile; do mkdir -p "$out/$kind"; done

"$build/tools/fuzz/fuzz_seed_writer" "$work" || echo "some of our writers' seeds are missing" >&2

ff() { ffmpeg -v warning -nostdin -y "$@" || echo "ffmpeg: a seed was not made" >&2; }
src="-f lavfi -i testsrc=size=64x32:rate=25"
snd="-f lavfi -i sine=sample_rate=48000:duration=0.08"
ff $src -frames:v 3 -c:v rawvideo -pix_fmt uyvy422 "$work/ff_uyvy.avi"
ff $src $snd -frames:v 3 -c:v mjpeg -c:a pcm_s16le -shortest "$work/ff_mjpeg.avi"
ff $src -frames:v 3 -c:v prores -profile:v 0 -pix_fmt yuv422p10le "$work/ff_prores.mov"
ffmpeg -v warning -nostdin -y $src $snd -frames:v 3 -c:v libx264 -c:a aac -movflags +faststart "$work/ff_h264.mp4" 2>/dev/null ||
  ffmpeg -v warning -nostdin -y $src $snd -frames:v 3 -c:v mpeg4 -c:a aac "$work/ff_mpeg4.mp4"
ff $src -frames:v 3 -c:v v210 -timecode 01:00:00:00 "$work/ff_v210.mov"
ff $snd -c:a pcm_s24le "$work/ff_24.wav"
ff $snd -ac 2 -c:a pcm_s16be "$work/ff_16.aif"
ff -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 2 -s 1280x720 -c:v dnxhd -b:v 90M -pix_fmt yuv422p \
  -timecode 01:00:00:00 -f mxf_opatom "$work/ff_dnx.mxf"
ff $snd -ac 1 -c:a pcm_s24le -f mxf_opatom "$work/ff_pcm.mxf"
ff $src -frames:v 1 -update 1 -pix_fmt rgb48le "$work/ff_frame.dpx"
ff $src -frames:v 1 -update 1 "$work/ff_pic.png"
ff $src -frames:v 1 -update 1 "$work/ff_pic.jpg"
ff $src -frames:v 1 -update 1 "$work/ff_pic.bmp"
ff $src -frames:v 1 -update 1 "$work/ff_pic.gif"
ff $src -frames:v 1 -update 1 -pix_fmt bgra "$work/ff_pic.tga"
ff $src -frames:v 1 -update 1 -pix_fmt rgba64le "$work/ff_pic.tif"
ff $src -frames:v 1 -update 1 -pix_fmt ya8 "$work/ff_grey.tif"
ff $src -frames:v 1 -update 1 -pix_fmt monow "$work/ff_pic.xbm"
sox -n -r 44100 -c 2 -b 16 "$work/sox_16.wav" synth 0.05 sine 440
sox -n -r 48000 -c 1 -b 24 "$work/sox_24.aif" synth 0.05 sine 440
sox -n -r 8000 -c 1 -b 16 "$work/sox_8k.au" synth 0.05 sine 440
ff $snd -ac 2 -c:a pcm_f32le "$work/ff_float.caf"
ff $snd -ac 2 -c:a libmp3lame "$work/ff_mp3.mp3"

# Byte prefixes: the DPX harness's first byte picks DPX (even) or Cineon
# (odd), the still harness's picks the suffix (tga, png, jpg, bmp, gif, tif, xbm), the clip
# audio harness's its own (wav, aif, au, caf, mp3).
prefixed() { printf "$1" > "$3"; cat "$2" >> "$3"; }
n=0
find "$work" -type f | while read -r f; do
  n=$((n + 1))
  case "$f" in
  *.avi) cp "$f" "$out/avi/$n.avi" ;;
  *.mov | *.mp4) cp "$f" "$out/mov/$n.mov"; cp "$f" "$out/qt_atoms/$n" ;;
  *.wav) cp "$f" "$out/wav/$n.wav"; prefixed '\000' "$f" "$out/clip_audio/$n" ;;
  *.aif) cp "$f" "$out/aif/$n.aif"; prefixed '\001' "$f" "$out/clip_audio/$n" ;;
  *.au) prefixed '\002' "$f" "$out/clip_audio/$n" ;;
  *.caf) prefixed '\003' "$f" "$out/clip_audio/$n" ;;
  *.mp3) prefixed '\004' "$f" "$out/clip_audio/$n" ;;
  *.mxf) cp "$f" "$out/mxf/$n.mxf" ;;
  *.dpx) prefixed '\000' "$f" "$out/dpx/$n" ;;
  *.cin) prefixed '\001' "$f" "$out/dpx/$n" ;;
  *.tga) prefixed '\000' "$f" "$out/still/$n" ;;
  *.png) prefixed '\001' "$f" "$out/still/$n" ;;
  *.jpg) prefixed '\002' "$f" "$out/still/$n" ;;
  *.bmp) prefixed '\003' "$f" "$out/still/$n" ;;
  *.gif) prefixed '\004' "$f" "$out/still/$n" ;;
  *.tif) prefixed '\005' "$f" "$out/still/$n" ;;
  *.xbm) prefixed '\006' "$f" "$out/still/$n" ;;
  esac
done

printf '\000TITLE: seed\nFCM: NON-DROP FRAME\n001  AX       AA/V  C        01:00:00:00 01:00:10:00 00:00:00:00 00:00:10:00\n* FROM CLIP NAME: shot1.mov\nAUD 3 4\n' > "$out/edl/plain"
printf '\011TITLE: seed\nFCM: DROP FRAME\n002  BX       V     W001 010 00:59:59;28 01:00:00;02 00:00:10;00 00:00:10;04\nCOMMENT: FROM CLIP NAME:   take.avi  \n' > "$out/edl/drop"
printf '\00301:00:00:00' > "$out/timecode/ndf"
printf '\01400:59:59;29' > "$out/timecode/df"
# A package of one stored and one compressed record for device 0x1EDB0001.
"$build/tools/fuzz/fuzz_seed_writer" --firmware "$out/firmware/demo"
# Profiles our writer saves from every model of the simulated switcher, in a
# random state and with recorded macros; the first byte picks the model.
SD_FUZZ_PROFILE_SEEDS="$out/profile" QT_QPA_PLATFORM=offscreen "$build/tools/fuzz/fuzz_profile" ||
  echo "the profile seeds are missing" >&2
SD_FUZZ_ERROR_PROFILE_SEEDS="$out/error_profile" "$build/tools/fuzz/fuzz_error_profile" ||
  echo "the error profile seed is missing" >&2
