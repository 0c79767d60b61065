// The start-up registrations of the handle types that animations key (see
// AnimatedHandleTypes.cpp).
#pragma once

namespace AnimatedHandleTypes {

// Does nothing; called by start-up so that the registrations, which nothing
// else references, are linked into every program that starts the engine.
void Link();

} // namespace AnimatedHandleTypes
