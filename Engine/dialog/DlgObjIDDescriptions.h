// Descriptions of dialog object ids and the bases that carry them.
#pragma once

#include "dialog/DlgObjID.h"
#include "meta/MetaDescribe.h"

META_CLASS_NAME(DlgObjID);
META_CLASS_NAME(DlgObjIDOwner);
META_CLASS_NAME(TaskOwner);
META_STRUCT_NAME(DlgObjIDAndDlg);

META_DECLARE_BUILDER(DlgObjID);
META_DECLARE_BUILDER(DlgObjIDOwner);
META_DECLARE_BUILDER(TaskOwner);
META_DECLARE_BUILDER(DlgObjIDAndDlg);

// The order of the execution-count map that dialog runs keep.
META_STRUCT_NAME(DlgObjIDLess);
