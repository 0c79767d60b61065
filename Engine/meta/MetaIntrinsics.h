// The meta operations of the built-in types (bool, the integers, float,
// double, String): the byte form of every stored value, the text form that
// scripts and property files see, and the checksum, equivalence, comparison,
// conversion and interpolation of values. The engine type registry calls the
// registration groups first at start-up, in this order:
//   RegisterIntrinsicSerialize, RegisterIntrinsicToString,
//   RegisterIntrinsicFromString, RegisterIntrinsicReserved14,
//   RegisterIntrinsicObjectState, (an empty group), RegisterCreateAnimMixers,
//   (an empty group), RegisterIntrinsicEquivalence, RegisterLinearInterpolate,
//   RegisterIntrinsicConvertFrom, RegisterIntrinsicComparison.
// A group initialises the descriptions it needs and adds its operation to
// each type unless the type already has one of that id.
#pragma once

#include "meta/MetaOperation.h"

#include <cstdint>

// User data of eMetaOpArithmetic: mpResult = object + mpOperand (kind 0) or
// object - mpOperand (kind 1), all three of the object's type; other kinds
// leave the result alone.
struct MetaArithmeticInfo {
    int32_t mKind;
    const void* mpOperand;
    void* mpResult;
};

namespace Meta {

void RegisterIntrinsicSerialize();
void RegisterIntrinsicToString();
void RegisterIntrinsicFromString();
void RegisterIntrinsicReserved14();
void RegisterIntrinsicObjectState();
void RegisterCreateAnimMixers();
void RegisterIntrinsicEquivalence();
void RegisterLinearInterpolate();
void RegisterIntrinsicConvertFrom();
void RegisterIntrinsicComparison();
// All of the groups above, in their order, then the arithmetic group and the
// computed-value group.
void RegisterIntrinsicGroups();
// Operation 42 on the 32-bit and smaller integers, float and double.
void RegisterIntrinsicArithmetic();
// The requester's side of operation 42: the type's own operation, else the
// default, which logs "Need to implement MetaOperation_Arithmetic for" once
// per type name and fails.
MetaOpResult PerformArithmetic(void* object, MetaClassDescription* type, MetaArithmeticInfo& info);
// Operation 48 on the animated value types.
void RegisterCreateComputedValues();

// The animation-mixer creators, and the interpolation of the math value types,
// belong to the subsystems of those types; each sets its registration here,
// and the groups above call it.
using RegistrationFn = void (*)();
void SetCreateAnimMixersRegistration(RegistrationFn registration);
void SetLinearInterpolateRegistration(RegistrationFn registration);
void SetCreateComputedValuesRegistration(RegistrationFn registration);

// atof in the "C" locale: leading blanks, a sign, a decimal or "0x"
// hexadecimal number, "inf" or "nan"; 0 when there is none; out of range
// gives 0 or infinity.
double ParseLeadingDouble(const char* text);

} // namespace Meta
