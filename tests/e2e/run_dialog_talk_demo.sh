#!/usr/bin/env bash
# The demo's conversation with the figure, end to end: a copy of the demo,
# with the graph dialog system switched on (its "dialog_system_info.prop",
# written here by the property tool), boots into DialogTalkDemo.lua, which
# runs the talk twice. The nodes reached, the answers offered and picked and
# the lines spoken must be exactly these, in this order: the first run picks
# the kind answer, jumps back to the question and then picks the rude one,
# which leads to the exit; the second run takes the rude one at once. Each
# exchange speaks its voiced line and the talk waits for it: its subtitle
# shows and goes before the next node begins. The run quits when the talk is
# done, however long the voices take. The keeper, who greets and asks, and
# the figure, who answers, stand in the yard, so all their lines are heard:
# OpenAL Soft's wave output (16 kHz mono, so the
# voices are mixed unresampled) must hold each line's voice as its decoding
# gives it, in the order the lines are spoken, each starting after the one
# before has ended; and not long after, which the game's frames say (the
# wave plays by the wall clock, which a busy machine's slow frames leave
# the game's behind).
set -euo pipefail
game=$1
demo=$2
datamake=$3
sound_tests=$4
e2e=$(cd "$(dirname "$0")" && pwd)
source "$e2e/isolated_env.sh"
for index in 1 2 3 4; do
  decode_demo_voice english "talk_english_$index.vox" "$work/talk_$index.raw"
done
wave=$work/out.wav
printf '[general]\nfrequency=16000\nchannels=mono\nsample-type=int16\n[wave]\nfile=%s\n' "$wave" >"$work/alsoft.conf"
export ALSOFT_CONF=$work/alsoft.conf ALSOFT_DRIVERS=wave
copy_demo_quitting_after 100000 'dofile("DialogTalkDemo.lua")
local shows, goes = DialogTalkSubtitleShows, DialogTalkSubtitleGoes
function DialogTalkSubtitleShows(id) shows(id) print("TalkFrame: shows " .. GetFrameNumber()) end
function DialogTalkSubtitleGoes(id) goes(id) print("TalkFrame: goes " .. GetFrameNumber()) end
SubtitleSetCreateCallback("DialogTalkSubtitleShows")
SubtitleSetDestroyCallback("DialogTalkSubtitleGoes")
ThreadStart(function() while not DialogTalkDone do Yield() end EngineQuit() end)'
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
printf '%s\n' 'file "dialog_system_info.prop"' '"Dialog System Version" int 2' >"$work/dialogs.txt"
"$datamake" "$work/dialogs.txt" "$work/demo/Pack/default" >/dev/null
cd "$work/demo"
run_game_once
expected='Talk: node dlg_id: 7103
Talk: node dlg_id: 7104
Talk: subtitle shows KEEPER: Good morning, Ada.
Talk: subtitle goes
Talk: node dlg_id: 7105
Talk: subtitle shows KEEPER: Will you open the gate?
Talk: subtitle goes
Talk: node dlg_id: 7106
Talk: offered dlg_id: 7107, dlg_id: 7111
Talk: picked dlg_id: 7107
Talk: node dlg_id: 7115
Talk: node dlg_id: 7109
Talk: subtitle shows FIGURE: Thank you kindly.
Talk: subtitle goes
Talk: node dlg_id: 7110
Talk: node dlg_id: 7105
Talk: subtitle shows KEEPER: Will you open the gate?
Talk: subtitle goes
Talk: node dlg_id: 7106
Talk: offered dlg_id: 7107, dlg_id: 7111
Talk: picked dlg_id: 7111
Talk: node dlg_id: 7115
Talk: node dlg_id: 7113
Talk: subtitle shows FIGURE: Safe travels.
Talk: subtitle goes
Talk: node dlg_id: 7114
Talk: run 1 ended
Talk: node dlg_id: 7103
Talk: node dlg_id: 7104
Talk: subtitle shows KEEPER: Good morning, Ada.
Talk: subtitle goes
Talk: node dlg_id: 7105
Talk: subtitle shows KEEPER: Will you open the gate?
Talk: subtitle goes
Talk: node dlg_id: 7106
Talk: offered dlg_id: 7107, dlg_id: 7111
Talk: picked dlg_id: 7111
Talk: node dlg_id: 7115
Talk: node dlg_id: 7113
Talk: subtitle shows FIGURE: Safe travels.
Talk: subtitle goes
Talk: node dlg_id: 7114
Talk: run 2 ended'
expect_lines 'Talk: .*' "$expected" talk
# Each line but the first shows a few frames after the one before went.
frames=$(grep -oE '^TalkFrame: (shows|goes) [0-9]+' "$work/run.log" | awk '{print $2, $3}')
[ "$(grep -c shows <<<"$frames")" -eq 8 ] || { echo "the subtitles' frames were not reported: $frames"; exit 1; }
awk '$1 == "goes" { went = $2 } $1 == "shows" && went != "" && $2 - went > 10 { bad = bad " " went "-" $2 }
     END { if (bad != "") { print "a line shows long after the one before went (frames" bad ")"; exit 1 } }' <<<"$frames"
[ -s "$wave" ] || { echo "no wave output"; exit 1; }
# The lines by their voice files' numbers: greeting 1, question 3, thanks 4,
# question 3, farewell 2; then greeting 1, question 3, farewell 2.
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$e2e python3 - "$wave" "$work" <<'PY'
import array, sys
import wave_file

channels, rate, samples = wave_file.read(sys.argv[1])
if rate != 16000 or channels != 1:
    sys.exit("the output is not 16 kHz mono")
spoken = [1, 3, 4, 3, 2, 1, 3, 2]
played = []
lengths = {}
for index in sorted(set(spoken)):
    reference = array.array("h", open("%s/talk_%d.raw" % (sys.argv[2], index), "rb").read())
    lengths[index] = len(reference) / rate
    played += [(start, index) for start in wave_file.voice_starts(samples, rate, reference, "talk_%d" % index)]
played.sort()
print("voices start at " + ", ".join("%d %.2f s" % (index, start) for start, index in played))
if [index for start, index in played] != spoken:
    sys.exit("the voices played are not the lines spoken, in order")
for (start, index), (after, _) in zip(played, played[1:]):
    # The next node begins once the line has ended (how soon, the frames
    # above say).
    gap = after - (start + lengths[index])
    if gap < -0.1:
        sys.exit("a line starts %.2f s before the one before ended" % -gap)
PY
echo "dialog talk demo: ok"
