// Descriptions of the chore resource (extension "chore"), its handle and the
// dependency loader it carries, of its tracks, blocks, roles, attachments
// and bindings. The chore, its parts, its handle and the array of its handles
// are registered at start-up.
#pragma once

#include "anim/Chore.h"
#include "anim/DependencyLoader.h"
#include "meta/ContainerDescriptions.h"
#include "meta/Flags.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"

META_CLASS_NAME(Chore);
META_CLASS_NAME(ChoreResource);
META_TYPE_NAME(ChoreResource::Block, "struct ChoreResource::Block");
META_CLASS_NAME(ChoreAgent);
META_TYPE_NAME(ChoreAgent::Attachment, "struct ChoreAgent::Attachment");
META_STRUCT_NAME(ActorAgentBinding);
META_TYPE_NAME(DependencyLoader<1>, "class DependencyLoader<1>");

META_DECLARE_BUILDER(Chore);
META_DECLARE_BUILDER(ChoreResource);
META_DECLARE_BUILDER(ChoreResource::Block);
META_DECLARE_BUILDER(ChoreAgent);
META_DECLARE_BUILDER(ChoreAgent::Attachment);
META_DECLARE_BUILDER(ActorAgentBinding);
META_DECLARE_BUILDER(DependencyLoader<1>);

namespace Meta {

// The loader's stream form: '0', or '1', the 8-byte Symbol of the container's
// type and the container as DCArray<String> writes it.
MetaOpResult MetaOperation_SerializeDependencyLoader(void* object, MetaClassDescription* type,
                                                     MetaMemberDescription* member, void* userData);
// Deletes the held container.
MetaOpResult MetaOperation_ReleaseDependencyLoader(void* object, MetaClassDescription* type,
                                                   MetaMemberDescription* member, void* userData);

} // namespace Meta
