-- Engine API demo: a few functions of the system, engine, install, online,
-- platform and resource modules. Values go through the registry store and
-- the platform's global data; a shutdown callback says goodbye when the
-- engine shuts down.
function EngineApiShutdown()
    print("Engine API: shutdown callback")
end
RegisterShutdownCallback("EngineApiShutdown")
-- A restored save starts the scripts anew: the callback alone is registered
-- again.
if loaded then
    return
end

RegistrySetValue("EngineApiDemo", "Volume", 0.5)
RegistrySetValue("EngineApiDemo", "Subtitles", true)
RegistrySetValue("EngineApiDemo", "Level", "12")
RegistrySetValue("EngineApiDemo", "Version", "1.2.3")
for _, name in ipairs({"Volume", "Subtitles", "Level", "Version", "Missing"}) do
    local value = RegistryGetValue("EngineApiDemo", name)
    DemoPrint("Engine API: registry " .. name .. " " .. type(value) .. " " .. tostring(value))
end
DemoPrint("Engine API: type names " .. TypeName({}) .. " " .. TypeName(1) .. " " .. TypeName("x"))
DemoPrint("Engine API: do string " .. DoString("return 6 * 7"))
if DemoDetails then Print("Engine API: printed through Print") end

DemoPrint("Engine API: frame counted " .. tostring(EngineGetFrameNumber() == GetFrameNumber()))
DemoPrint("Engine API: install language " .. tostring(InstallGetLanguage("EngineApiDemo")))

DemoPrint("Engine API: connection " .. GetConnectionStatus() .. ", signed in " .. tostring(IsUserSignedIn()))
DemoPrint("Engine API: global data stored " .. tostring(PlatformGlobalData_Set("EngineApiDemo", "Chapter", 3)))
DemoPrint("Engine API: global data " .. PlatformGlobalData_Get("EngineApiDemo", "Chapter"))

local values = Load("demo_values.prop")
DemoPrint("Engine API: loaded " .. ResourceGetName(values) .. " as " .. TypeName(values))
DemoPrint("Engine API: known " .. tostring(ResourceExists("demo_values.prop")))
ResourceSetLoadingCall("EngineApiLoading()")
DemoPrint("Engine API: loading call " .. ResourceGetLoadingCall())
ResourceSetLoadingCall("")
