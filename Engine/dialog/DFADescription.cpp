/*
 * Gives the state's description its function table and nothing else.
 */
#include "dialog/DFADescription.h"

META_DEFINE_BUILDER(DFA<String>::State<String>)
{
    description.mpVTable = MetaObjectFunctions<DFA<String>::State<String>>::Table();
}
