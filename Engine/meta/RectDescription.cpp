/*
 * Describes Rect as a plain value whose four edges are registered left, right, top, bottom.
 */
#include "meta/RectDescription.h"

META_DEFINE_BUILDER(Rect)
{
    description.mpVTable = MetaPlainValueFunctions<Rect>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Rect, mLeft, 0);
    META_MEMBER(members, Rect, mRight, 0);
    META_MEMBER(members, Rect, mTop, 0);
    META_MEMBER(members, Rect, mBottom, 0);
}
