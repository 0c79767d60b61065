// The type descriptions that callbacks and the console hand along with a
// value's address. The reflection layer defines MetaClassDescription and gives
// each described type its own GetMetaClassDescription<T>(); until a type has
// one, the primary template answers null ("no description").
#pragma once

class MetaClassDescription;

template <class T>
MetaClassDescription* GetMetaClassDescription()
{
    return nullptr;
}
