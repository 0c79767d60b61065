-- Panel demo: a striped panel of ours stands in the yard
-- (Meshes/demo_panel.d3dmesh, its texture demo_stripes.d3dtx orange on the
-- left half and green on the right), and the animation panel_slide.anm
-- slides that texture half its width, so the stripes swap places while it
-- plays (tests/e2e/run_texture_animation_opengl.sh reads it back through a
-- camera of its own).

-- The panel at its place, behind the well, an agent of panel.prop (the
-- renderable module, its "D3D Mesh" the panel's); returns it.
function PanelDemoPanel(scene)
    return AgentCreate("Panel", "panel.prop", {x = 0, y = 0.5, z = 4}, {x = 0, y = 0, z = 0}, scene)
end

-- The panel, its texture sliding; returns it and the controller.
function PanelDemo(scene)
    local panel = PanelDemoPanel(scene)
    local controller = PlayAnimationLooping(panel, "panel_slide")
    DemoPrint("Panel: " .. AgentGetName(panel) .. " slides its stripes, playing " ..
              tostring(ControllerIsPlaying(controller)))
    return panel, controller
end
