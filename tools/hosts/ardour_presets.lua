-- Run by ardour_presets.sh inside Ardour's headless Lua session: prints the factory presets that
-- Ardour lists for the LV2 and VST3 builds of the plug-in, and checks that each one loads.
AudioEngine:set_backend("None (Dummy)", "", "")
create_session(os.getenv("QUILLMARK_ARDOUR_SESSION"), "presets", 48000)

-- The plug-in selector's list (Ardour reads the LV2 manifest; for a VST3 it lists preset files).
local lv2Labels = {}
for info in ARDOUR.LuaAPI.list_plugins():iter() do
  if info.name == "Quillmark" then
    local labels = {}
    for preset in info:get_presets(false):iter() do labels[#labels + 1] = preset.label end
    print(string.format("selector, %s: %d presets", info.type == ARDOUR.PluginType.LV2 and "LV2" or "VST3", #labels))
    if info.type == ARDOUR.PluginType.LV2 then lv2Labels = labels end
  end
end

-- A plug-in on a track: its own preset menu, every name found and loaded.
for _, kind in ipairs({ { "LV2", ARDOUR.PluginType.LV2 }, { "VST3", ARDOUR.PluginType.VST3 } }) do
  local processor = ARDOUR.LuaAPI.new_plugin(Session, "Quillmark", kind[2], "")
  if processor:isnil() then
    print(kind[1] .. ": not found")
  else
    local plugin = processor:to_insert():plugin(0)
    local found, loaded, missing = 0, 0, {}
    for _, label in ipairs(lv2Labels) do
      local preset = plugin:preset_by_label(label)
      if preset then
        found = found + 1
        if plugin:load_preset(preset) then loaded = loaded + 1 end
      else
        missing[#missing + 1] = label
      end
    end
    print(string.format("instance, %s: %d of %d presets found by name, %d loaded%s", kind[1], found, #lv2Labels, loaded,
      #missing > 0 and (" (missing: " .. table.concat(missing, ", ") .. ")") or ""))
  end
end
print("names: " .. table.concat(lv2Labels, " | "))
close_session()
