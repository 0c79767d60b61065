-- Sound demo: our own sounds, made by tools/make-demo-sound-files.sh. A chime
-- (sox, then oggenc, in an "aud" file) plays through the audio module while a
-- script thread waits for it; then a spoken line (espeak-ng, then speexenc,
-- in a "vox" file) plays in the voice group until it ends. The restored run
-- plays them, so that the sound output of the game's last start holds them;
-- it quits once "soundsDone" is set.

soundsDone = false
ThreadStart(function()
    DemoPrint("Sounds: line length " .. string.format("%.1f", GetVoiceLength("demo_line.vox")))
    local chime = AudioPlay("demo_chime")
    DemoPrint("Sounds: chime playing " .. tostring(chime ~= nil))
    ControllerWait(chime)
    print("Sounds: chime done")
    VoicePlayAndWait("demo_line", 1, true)
    print("Sounds: line done")
    soundsDone = true
end)
