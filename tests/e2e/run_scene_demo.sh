#!/usr/bin/env bash
# The demo game's scene part, end to end: the boot script makes a scene and
# asks for it to be opened; the frame loop opens it and runs its entry
# function, which adds agents made from the module property sets, hangs them
# on one another and prints their world positions, is refused a cycle,
# renames and destroys agents and closes the scene; then the yard scene is
# opened from its file (agents at their start positions, the transient one
# dropped) and its scene agent's render priority moves it behind a scene
# added after it; two camera agents are pushed and popped in the yard, each
# change of the scene's camera told to the scene's camera-change callback,
# and an agent without a camera is refused; the cursor, put in the middle of
# the picture, is over the sign straight ahead of the camera and rolls on
# it, and rolls off when moved past the corner (clamped to the window's
# edge); reaching the sign is told to the game logic, whose rule set notes
# it once however often it runs; a walker stepped through the gate trigger
# enters it and leaves it once each; a figure walks over the yard's walk
# boxes around the crate's hole to the sign (the script waits for the walk),
# and a ball thrown with a physics mover bounces until its time is up, when
# the done-moving callback hears of it; the figure plays a chore (its role
# and length read first, the chore's controller asked for its chore), whose
# step and blocking move it a pace forward and a pace aside, and a second
# playing with its role skipped is waited for; the figure speaks two lines,
# in English and, after a switch of the game language database, in German:
# each line's subtitle shows (its id and text printed by the create
# callback) and goes, the second showing in the frame the first goes in
# (subtitles update newest first), the two lines making one sequence; a
# figure of the style module changes mood from calm to happy: the happy idle
# fades in over the calm one, which ends once it is in, and fades out with
# style idles off, the stack of mood statuses printed at each step; a lamp lighting the yard's
# crate is dimmed and re-coloured (its key callbacks print the new values)
# and a sun that casts shadows joins it; the skinned figure swings and then
# plays the look-at chore, looking at an agent that moves, then reaches
# for another. The console lines
# must be exactly these, in this order.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
enter_demo_with_short_splash
run_game_once
expected="Scenes: created true
Scenes: open SceneDemoStreet.scene
Scenes: cart 1 0 0, wheel 1 1 0, lamp 3 1 0
Node::AttachTo: Can't attach a node to itself or to a node below it.
Scenes: wheel turned, lamp 1 1 -2
Scenes: renamed to Wagon, Cart exists false
Scenes: lamp exists false, held lamp valid nil
Scenes: agents SceneDemoStreet.scene Wagon Wheel
Scenes: street open false, wheel exists false
Scenes: yard well 2 0 1, bucket 0 1.5 -1, ghost exists false
Scenes: order SceneDemoYard.scene, SceneDemoShed.scene
Scenes: order SceneDemoShed.scene, SceneDemoYard.scene
Cameras: looking through GateCamera, field of view 45
Cameras: looking through TowerCamera, field of view 60
Cameras: looking through GateCamera, field of view 45
Cameras: gate navigation mode held as NavCam::EnumMode
Cameras: ahead of the gate camera at 0.5 0.5, depth 4
Agent \"Well\" is not a camera.
Cursor: over Sign in the middle
Cursor: rolled on Sign
Executed Rule: \"Reach Sign\"
Setting Rule to Inactive: \"Reach Sign\"
Rules: Sign Reached true, visits 1
Cursor: moved to 1024 0
Cursor: rolled off Sign
Triggers: walker entered the gate at x 9
Triggers: walker left the gate at x 11.5
Walking: Figure arrived at the sign at 0 0.5 after 5.80 units
Physics: move done for Ball
Chores: figure_chime.chore, role Figure, length 1.5
Chores: playing figure_chime.chore
Chores: Figure stepped to -1 1
Chores: done
Speech: language english
Speech: sequence begins with subtitle 1
Speech: subtitle 1 shows FIGURE: Hello there, traveller.
Speech: subtitle 2 shows FIGURE: The gate opens at dawn.
Speech: subtitle 1 goes
Speech: subtitle 2 goes
Speech: sequence ends with subtitle 2
Speech: language german
Speech: sequence begins with subtitle 3
Speech: subtitle 3 shows FIGURE: Hallo, Reisender.
Speech: subtitle 4 shows FIGURE: Das Tor geht bei Tagesanbruch auf.
Speech: subtitle 3 goes
Speech: subtitle 4 goes
Speech: sequence ends with subtitle 4
Speech: done
Acting: Figure idles on arm_wave.anm, playing true
Acting: after its action the idle plays true
Acting: style idles off, the idle playing false
Moods: MoodFigure follows the style guide figure, its mood calm
Moods: stack calm (arm_swing.anm, in full)
Moods: mood happy
Moods: stack calm (arm_swing.anm, in full), happy (arm_wave.anm, fading in)
Moods: stack happy (arm_wave.anm, in full)
Moods: style idles off
Moods: stack empty
Lights: YardLamp Light Dimmer 0.5
Lights: YardLamp Light Color 1 0.5 0.25 1
Lights: lamp dimmed and re-coloured, sun casts shadows true
Skin: SkinFigure swings, playing true
Skin: joints shoulder true, nowhere false, hand at 3.00 2.80 3.00, elbow at 0.00 1.00 0.00 turned 1.00
Look: figure_looks.chore on SkinFigure, looking at LookTarget, playing true
Look: figure_reaches.chore on SkinFigure, reaching for ReachTarget, playing true, looking false
Panel: Panel slides its stripes, playing true"
expect_lines '(Scenes: |Cameras: |Node::AttachTo: |Agent "Well"|Cursor: |Triggers: |Rules: |Executed Rule: |Setting Rule to Inactive: |Walking: |Physics: |Chores: |Speech: |Acting: |Moods: |Lights: |Skin: |Look: |Panel: ).*' "$expected" scene
echo "scene demo: ok"
