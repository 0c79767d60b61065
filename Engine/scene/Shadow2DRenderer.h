// Shadow2DRenderer: a scene's projected 2D shadow. Once asked, it draws the
// scene's shown objects that cast a 2D shadow, as the scene's camera sees
// them, into a square target of the scene's "2D Shadow Size" (made on first
// use, white where nothing casts), and lets the target go when finished.
// Created with its scene and destroyed with it. Main thread only.
#pragma once

class Scene;
class Z4RenderTarget;

class Shadow2DRenderer {
public:
    explicit Shadow2DRenderer(Scene* owner) : mpOwner(owner) {}
    Shadow2DRenderer(const Shadow2DRenderer&) = delete;
    Shadow2DRenderer& operator=(const Shadow2DRenderer&) = delete;
    ~Shadow2DRenderer() { FinishShadowMap(); }

    // False (and nothing drawn) while the scene's 2D shadow is off, without
    // a camera or a size, or when no target can be had.
    bool RenderShadowMap();
    // The target goes back to the pool.
    void FinishShadowMap();
    Z4RenderTarget* GetTarget() const { return mpTarget; }

private:
    Scene* mpOwner;
    Z4RenderTarget* mpTarget = nullptr;
};
