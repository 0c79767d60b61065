// Description of a state of the classic dialog system's state machine: its
// name, size and function table only, no members and no operations.
#pragma once

#include "dialog/DFA.h"
#include "meta/MetaDescribe.h"

META_TYPE_NAME(DFA<String>::State<String>, "class DFA<class String>::State<class String>");

META_DECLARE_BUILDER(DFA<String>::State<String>);
