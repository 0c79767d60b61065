-- Library demo: a few functions of the math, dictionary, string and symbol,
-- file, debug and database modules, each result printed on a line of its
-- own. Numbers are rounded to two decimals so that the lines never depend on
-- the last bits of a float.

-- Two decimals, and never a negative zero.
local function Round(v)
    local r = math.floor(v * 100 + 0.5) / 100
    if r == 0 then
        r = 0
    end
    return r
end

local function Show(v)
    return Round(v.x) .. " " .. Round(v.y) .. " " .. Round(v.z)
end

local up = {x = 0, y = 1, z = 0}
local forward = {x = 0, y = 0, z = 1}
print("Library: normalize " .. Show(VectorNormalize({x = 3, y = 0, z = 4}, 10)))
DemoPrint("Library: cross " .. Show(VectorCross({x = 1, y = 0, z = 0}, up)))
DemoPrint("Library: rotate " .. Show(MathRotateAroundAxis(forward, up, 90)))
DemoPrint("Library: eulers " .. Show(MathGetEulars({x = 0, y = 1, z = 0})))
DemoPrint("Library: facing " .. Show(QuaternionGetForward(Quaternion({x = -2, y = 0, z = 0}))))
DemoPrint("Library: plane " .. Show(MathRayPlaneIntersect({x = 1, y = 5, z = 2}, {x = 0, y = -2, z = 0}, {x = 0, y = 0, z = 0}, up)))
local spot = {x = 1, y = 1, z = 1}
VectorSetLengthInPlace(spot, 2)
DemoPrint("Library: in place " .. Show(spot) .. " length " .. Round(VectorLength(spot)))

-- "demo_words.dic" lists ANT, TERN, LAMP and WELL; its seven-letter record
-- is no word.
DictionaryLoad("demo_words.dic")
DemoPrint("Library: words " .. tostring(DictionaryMatchSubString("the lantern", 3)) .. " "
    .. tostring(DictionaryMatch("LAMP")) .. " " .. tostring(DictionaryMatch("LANTERN")))

DemoPrint("Library: symbols " .. tostring(SymbolCompare("Lamp Post", "LAMP POST")) .. " "
    .. tostring(SymbolStringCompare("Well", "Bucket")))
DemoPrint("Library: path " .. StringPath("Scenes\\Yard\\well.scene") .. " " .. StringFilename("Scenes/Yard/well.scene"))

DemoPrint("Library: files " .. tostring(FileExists("Scripts\\_boot.lua")) .. " " .. tostring(FileExists("none.lua")) .. " "
    .. FileSetExtention("yard.scene", "prop") .. " " .. tostring(FileFindFirst("", "demo_*.prop")))

Trace("library demo traced", true)
DemoPrint("Library: sql " .. tostring(SQLConnect()) .. " " .. select("#", SQLConnect("a", "b")))
