-- The places of the walk boxes' things and their spots, written by
-- tools/wboxmake from walkboxes.txt.
WalkBoxThings = {
    ["adventure.wbox"] = {
        Sign = {x = 0, z = 0, read = {x = -0.9, z = 0.8}},
        Well = {x = 1.5, z = 1},
        Crate = {x = 0, z = 2.5},
        Keeper = {x = -3, z = 4, talk = {x = -2, z = 3.5}},
    },
}
