// The reflection description of a light, "LightInstance": the members a
// tool or a dump sees of it. Lights are made only by their agent module and
// are never copied, so the description makes and copies none.
#pragma once

#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"
#include "render/LightInstance.h"

META_CLASS_NAME(LightInstance);
META_DECLARE_BUILDER(LightInstance);
