// RenderTargetPool: hands out off-screen colour targets and depth buffers by
// size and kind and takes them back; a returned one is handed out again to
// the next matching request. Nothing is destroyed until ReleaseAll, which the
// device runs around a device creation, reset and shutdown. The pool's
// contents are the process-wide target and depth-buffer lists.
//
// Main thread only.
#pragma once

#include <cstdint>

class Z4RenderTarget;
class Z4ZBuffer;

namespace RenderTargetPool {

// The target standing for the back buffer, made on the first call; never
// handed out or given back.
Z4RenderTarget* GetBackBufferTarget();
// In use until given back; null when none can be made. Kind 0 is the back
// buffer's and is never reused.
Z4RenderTarget* AcquireTarget(int32_t width, int32_t height, int32_t kind);
// True when the target was in use.
bool ReleaseTarget(Z4RenderTarget* target);
Z4ZBuffer* AcquireDepthBuffer(int32_t width, int32_t height, bool multisample);
bool ReleaseDepthBuffer(Z4ZBuffer* depthBuffer);
// Destroys every target and depth buffer, in use or not, and forgets the
// back-buffer target.
void ReleaseAll();

} // namespace RenderTargetPool
