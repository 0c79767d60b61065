// The OpenGL declarations of the back end, with the prototypes of every
// entry point; the vendor-neutral GL library exports them all and sends
// each call to the current context.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
