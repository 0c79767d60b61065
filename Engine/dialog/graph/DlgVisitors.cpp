// The visitors of evaluation walks: node callbacks, the node finder and the
// property collector.
#include "dialog/graph/DlgVisitors.h"

#include "dialog/graph/DlgNodeInstance.h"

DlgVisitorNodeCallbackFactory DlgVisitorNodeCallbackFactory::sFactory;
DlgVisitorNodeFinderCritFactory DlgVisitorNodeFinderCritFactory::sFactory;
DlgVisitorPropCollectorFactory DlgVisitorPropCollectorFactory::sFactory;

META_DEFINE_BUILDER(DlgNodeAndInstanceID)
{
    description.mpVTable = MetaObjectFunctions<DlgNodeAndInstanceID>::Table();
}

// ---- Node callbacks ------------------------------------------------------------------

DlgVisitorNodeCallback::~DlgVisitorNodeCallback()
{
    // The visitor owns its callbacks, so each is unlinked and then deleted until the list has no
    // head.
    while (FunctionBase* callback = mCallbacks.GetHead()) {
        mCallbacks.Remove(callback);
        delete callback;
    }
}

void DlgVisitorNodeCallback::AddCallback(FunctionBase* callback)
{
    if (callback != nullptr && !mCallbacks.Insert(nullptr, callback))
        delete callback;
}

void DlgVisitorNodeCallback::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance)
{
    // Counted before the checks, so a visit whose instance is null or whose node is gone still
    // counts.
    ++mVisitCount;
    DlgNode* node = instance ? instance->GetNode() : nullptr;
    if (node == nullptr)
        return;
    // Lives on the stack for this visit and is shared by all the callbacks, so a callback must
    // copy what it wants to keep, and a change one makes is seen by the next.
    DlgNodeAndInstanceID argument{node, instance->GetInstanceID()};
    MetaClassDescription* type = MetaClassDescriptionStore<DlgNodeAndInstanceID>::Get();
    for (FunctionBase* callback = mCallbacks.GetHead(); callback != nullptr;) {
        // Read before the call, so that the walk can go on when the callback unlinks itself.
        FunctionBase* next = LinkedList<FunctionBase, 0>::GetNext(callback);
        callback->Call(&argument, type);
        callback = next;
    }
}

Ptr<DlgContextVisitor> DlgVisitorNodeCallbackFactory::CreateVisitor()
{
    return Ptr<DlgContextVisitor>(new DlgVisitorNodeCallback());
}

// ---- Node finder ---------------------------------------------------------------------

void DlgVisitorNodeFinderCrit::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance)
{
    ++mVisitCount;
    DlgNode* node = instance ? instance->GetNode() : nullptr;
    // The criteria need an existing node; a visit without one is counted but never found.
    if (node == nullptr || !mCriteria.Test(node))
        return;
    mFound.Add(DlgObjIDAndDlg{node->mDlgObjID, instance->GetDlg()});
    // In halting mode the match stops its own instance and also posts a halt. At priority 2000 the
    // halt goes ahead of queued stops (1000) and jumps (500). An instance without a queue gets
    // only the stop.
    if (mbHalt) {
        instance->RequestStop();
        if (DlgRequestQueue* queue = instance->GetRequestQueue())
            queue->Push(DlgRequest::eHalt, DlgRequest::eHaltPriority);
    }
}

Ptr<DlgContextVisitor> DlgVisitorNodeFinderCritFactory::CreateVisitor()
{
    // True selects halting mode; a caller that wants every match constructs the visitor itself
    // with false.
    return Ptr<DlgContextVisitor>(new DlgVisitorNodeFinderCrit(true));
}

// ---- Property collector ----------------------------------------------------------------

DlgVisitorPropCollector::DlgVisitorPropCollector() : mhDefaults(mDefaults.GetHandle()) {}

void DlgVisitorPropCollector::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance)
{
    ++mVisitCount;
    Collect(instance ? instance->GetNode() : nullptr);
}

void DlgVisitorPropCollector::VisitChildInstance(const Ptr<DlgChildInstance>& instance)
{
    ++mVisitCount;
    Collect(instance ? instance->GetChild() : nullptr);
}

// Imports the group's properties of one visited object into mProps. A null owner, from a visit
// whose node or child no longer exists, and an owner without properties of the group both leave
// mProps as it was.
void DlgVisitorPropCollector::Collect(DlgObjectPropsOwner* owner)
{
    if (owner == nullptr || !owner->mDlgObjectProps.HasProps(mGroup))
        return;
    // The keys are looked up at each visit because a caller can fill mDefaults after construction.
    // While there are none, a null handle is passed in place of mhDefaults, so empty defaults mean
    // no restriction.
    Set<Symbol> defaults;
    mDefaults.GetKeys(defaults, false);
    mProps.ImportKeyValues(owner->mDlgObjectProps.GetProps(mGroup), false, true,
                           defaults.empty() ? Handle<PropertySet>() : mhDefaults);
}

Ptr<DlgContextVisitor> DlgVisitorPropCollectorFactory::CreateVisitor()
{
    return Ptr<DlgContextVisitor>(new DlgVisitorPropCollector());
}
