// The meta operations of the math value types. The descriptions of those
// types install them; each is a plain operation function:
//
//   type        id                         function
//   Vector2     eMetaOpEquivalence (9)     MetaOperation_EquivalenceVector2
//   Vector3     eMetaOpSerialize (20)      MetaOperation_SerializeVector3
//               eMetaOpToString (23)       MetaOperation_ToStringVector3
//               eMetaOpFromString (10)     MetaOperation_FromStringVector3
//               eMetaOpEquivalence (9)     MetaOperation_EquivalenceVector3
//   Quaternion  eMetaOpSerialize (20)      MetaOperation_SerializeQuaternion
//               eMetaOpToString (23)       MetaOperation_ToStringQuaternion
//               eMetaOpFromString (10)     MetaOperation_FromStringQuaternion
//               eMetaOpEquivalence (9)     MetaOperation_EquivalenceQuaternion
//   Polar       eMetaOpToString (23)       MetaOperation_ToStringPolar
//               eMetaOpFromString (10)     MetaOperation_FromStringPolar
//               eMetaOpEquivalence (9)     MetaOperation_EquivalencePolar
//   Color       eMetaOpToString (23)       MetaOperation_ToStringColor
//               eMetaOpFromString (10)     MetaOperation_FromStringColor
//               eMetaOpEquivalence (9)     MetaOperation_EquivalenceColor
//
// The other operations of these types are the reflection defaults. User data
// as for every type: the MetaStream for serialize, the String written by
// to-string, the const String read by from-string, MetaEquivalenceInfo for
// equivalence.
#pragma once

#include "meta/MetaOperation.h"

namespace Meta {

MetaOpResult MetaOperation_EquivalenceVector2(void* object, MetaClassDescription* type,
                                              MetaMemberDescription* member, void* userData);

MetaOpResult MetaOperation_SerializeVector3(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                            void* userData);
MetaOpResult MetaOperation_ToStringVector3(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData);
MetaOpResult MetaOperation_FromStringVector3(void* object, MetaClassDescription* type,
                                             MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_EquivalenceVector3(void* object, MetaClassDescription* type,
                                              MetaMemberDescription* member, void* userData);

MetaOpResult MetaOperation_SerializeQuaternion(void* object, MetaClassDescription* type,
                                               MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_ToStringQuaternion(void* object, MetaClassDescription* type,
                                              MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_FromStringQuaternion(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_EquivalenceQuaternion(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);

MetaOpResult MetaOperation_ToStringPolar(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                         void* userData);
MetaOpResult MetaOperation_FromStringPolar(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData);
MetaOpResult MetaOperation_EquivalencePolar(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                            void* userData);

MetaOpResult MetaOperation_ToStringColor(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                         void* userData);
MetaOpResult MetaOperation_FromStringColor(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData);
MetaOpResult MetaOperation_EquivalenceColor(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                            void* userData);

} // namespace Meta
