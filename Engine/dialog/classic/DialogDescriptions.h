// Descriptions of the classic dialog resource ("dlg"), its six element
// kinds, their common base, the item's playback mode, exchange entries and
// the note collection of an exchange.
#pragma once

#include "dialog/classic/DialogResource.h"
#include "meta/ContainerDescriptions.h"
#include "meta/DArrayDescription.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

// The collector flag that makes operation 28 of dialogs, branches, items and
// exchanges go on into the children they hold by id.
inline constexpr uint32_t DialogCollectRecurse = 0x1;

META_CLASS_NAME(DialogResource);
META_CLASS_NAME(DialogBase);
META_CLASS_NAME(DialogDialog);
META_CLASS_NAME(DialogBranch);
META_CLASS_NAME(DialogItem);
META_CLASS_NAME(DialogExchange);
META_CLASS_NAME(DialogLine);
META_CLASS_NAME(DialogText);
META_STRUCT_NAME(DialogItem::EnumPlaybackMode);
META_STRUCT_NAME(DialogExchange::ExchangeElem);

META_DECLARE_BUILDER(DialogResource);
META_DECLARE_BUILDER(DialogBase);
META_DECLARE_BUILDER(DialogDialog);
META_DECLARE_BUILDER(DialogBranch);
META_DECLARE_BUILDER(DialogItem);
META_DECLARE_BUILDER(DialogExchange);
META_DECLARE_BUILDER(DialogLine);
META_DECLARE_BUILDER(DialogText);
META_DECLARE_BUILDER(DialogItem::EnumPlaybackMode);
META_DECLARE_BUILDER(DialogExchange::ExchangeElem);
