// The text module's keys and module files, the text object's construction,
// its key setters, the alignment values, the reveal's controller and the
// text's dialog sources.
#include "scene/RenderObject_Text.h"

#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "dialog/Dlg.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/ModuleKeyCallback.h"
#include "scene/Node.h"
#include "scene/Scene.h"

// Connects the text object to its agent's property set. The static functions write the module keys
// with their defaults, and AttachToAgent puts one object on a node. SetAgent then binds a setter
// to each handled key and runs those setters, so the members take the set's values. Setters of
// values baked into the glyph mesh or the background box raise mbDirty, while values read at draw
// time are just stored. ResolveText, called by Rebuild, picks the string to lay out.
// TextDialogSources is shared by all text objects and is read when keys are written, when they are
// bound and when text is resolved, so its handle type has to be filled in before the first two.
const char* const RenderObject_Text::kModuleFileName = "module_text.prop";
const char* const RenderObject_Text::kDialogModuleFileName = "module_dialog.prop";

namespace {

using Text = RenderObject_Text;
template <class T>
constexpr auto Bind = &BindModuleKey<Text, T>;

// A dialog handle key: its type is known only once the dialog libraries
// have told it (TextDialogSources); any handle of that type is passed on.
class DialogHandleCallback : public FunctionBase, public PoolBlocks<DialogHandleCallback> {
public:
    using Setter = void (*)(Text&, const HandleBase&);

    DialogHandleCallback(Text* owner, MetaClassDescription* type, Setter setter)
        : FunctionBase(eCallByValue), mpOwner(owner), mpType(type), mpSetter(setter)
    {
    }
    void* GetObject() const override { return mpOwner; }
    // Owner and setter identify a callback; the handle type is left out of the comparison. A
    // callback of another class fails the cast and compares unequal.
    bool IsEqual(const FunctionBase* other) const override
    {
        auto* same = dynamic_cast<const DialogHandleCallback*>(other);
        return same != nullptr && same->mpOwner == mpOwner && same->mpSetter == mpSetter;
    }
    MetaClassDescription* GetArgMetaClassDescription() const override { return mpType; }
    void Call(void* argument, MetaClassDescription* type) override
    {
        // The argument arrives untyped, so the cast to HandleBase holds only when the type is the
        // very description given at construction. A null argument or another type is dropped
        // without calling the setter.
        if (argument != nullptr && type == mpType)
            mpSetter(*mpOwner, *static_cast<const HandleBase*>(argument));
    }

private:
    Text* mpOwner;
    MetaClassDescription* mpType;
    Setter mpSetter;
};

// Compares which object info the handles refer to, not the content of the objects, so replacing a
// handle by another to the same resource counts as no change.
bool SameHandle(const HandleBase& a, const HandleBase& b)
{
    return a.GetHandleObjectInfo() == b.GetHandleObjectInfo();
}

bool SameColor(const Color& a, const Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Sets or clears one bit and leaves the rest: flags 0x81 with bit 0x80 turned off give 0x01.
void SetFlag(uint32_t& flags, uint32_t bit, bool on)
{
    flags = on ? (flags | bit) : (flags & ~bit);
}

} // namespace

TextDialogSources& TextDialogSources::Get()
{
    // Built on the first call and shared from then on. Its pointers stay null until a dialog
    // library fills them, so callers test each one before use.
    static TextDialogSources sSources;
    return sSources;
}

// ---- Module -----------------------------------------------------------------

void RenderObject_Text::CreateModuleProps(PropertySet& props)
{
    // These defaults differ from several member initialisers, such as 0 against 2 for the lines to
    // display and 2 against 20 for the extrusion. The initialisers hold only until SetAgent runs
    // the callbacks with the set's values.
    SetModuleKeyDefault(props, "Text Color", Color(1.0f, 1.0f, 1.0f, 1.0f));
    Handle<Font> noFont;
    noFont.SetObjectByName(String(), MetaClassDescriptionStore<Font>::Get());
    SetModuleKeyDefault(props, "Text Font", noFont);
    SetModuleKeyDefault(props, "Text Scale", 1.0f);
    SetModuleKeyDefault(props, "Non-Proportional Text Scale", Vector3(1.0f, 1.0f, 1.0f));
    SetModuleKeyDefault(props, "Text Kerning", 1.0f);
    SetModuleKeyDefault(props, "Text Leading", 1.0f);
    SetModuleKeyDefault(props, "Text Skew", 0.0f);
    SetModuleKeyDefault(props, "Text String", String());
    SetModuleKeyDefault(props, "Text Background", false);
    SetModuleKeyDefault(props, "Text Confine", false);
    SetModuleKeyDefault(props, "Text Alignment Horizontal", TextAlignmentType{TextAlignmentType::eCentered});
    SetModuleKeyDefault(props, "Text Alignment Vertical", TextAlignmentType{TextAlignmentType::eNone});
    SetModuleKeyDefault(props, "Text Shadow Color", Color(0.0f, 0.0f, 0.0f, 1.0f));
    // A height of 1 is above the 0.1 threshold of the key's setter, so a text with default keys
    // has its shadow on.
    SetModuleKeyDefault(props, "Text Shadow Height", 1.0f);
    SetModuleKeyDefault(props, "Text Background Color", Color(0.27451f, 0.447059f, 0.843137f, 1.0f));
    // Zero turns word wrap off, since the setter wants more than 10 font units after multiplying
    // by 100.
    SetModuleKeyDefault(props, "Text Width", 0.0f);
    SetModuleKeyDefault(props, "Text Min Width", 0.0f);
    SetModuleKeyDefault(props, "Text Min Height", 0.0f);
    SetModuleKeyDefault(props, "Text Extrude X", 2.0f);
    SetModuleKeyDefault(props, "Text Extrude Y", 2.0f);
    SetModuleKeyDefault(props, "Text Offset", Vector3(0.0f, 0.0f, 0.0f));
    SetModuleKeyDefault(props, "Text Playback Speed", 5.0f);
    SetModuleKeyDefault(props, "Text Percent To Display", 1.0f);
    // Zero means no line limit in WalkLines: it stops when the break count equals the maximum
    // minus one, and a count that starts at 0 never equals -1.
    SetModuleKeyDefault(props, "Text Max Lines To Display", int32_t(0));
    SetModuleKeyDefault(props, "Text Render Layer", int32_t(0));
    const TextDialogSources& sources = TextDialogSources::Get();
    // The type is read at the time of the call, so a type registered later does not add the key to
    // a set already written. The key gets a type here but no default value.
    if (sources.mpDialogResourceHandleType != nullptr)
        props.AddKey(Symbol("Text Dialog File"), sources.mpDialogResourceHandleType);
    SetModuleKeyDefault(props, "Text Dialog Text Resource", String());
    SetModuleKeyDefault(props, "Text Dialog 2.0 File", Handle<Dlg>());
    SetModuleKeyDefault(props, "Text Dialog 2.0 Node Name", String());
    SetModuleKeyDefault(props, "Text Key Agent Name", String());
    SetModuleKeyDefault(props, "Text Key Name", String());
    SetModuleKeyDefault(props, "Text Key Format String", String());
    SetModuleKeyDefault(props, "Text Reference Screen Size", Vector2(800.0f, 600.0f));
    SetModuleKeyDefault(props, "Text World Space Z", false);
}

void RenderObject_Text::CreateDialogModuleProps(PropertySet& props)
{
    const TextDialogSources& sources = TextDialogSources::Get();
    if (sources.mpDialogResourceHandleType != nullptr)
        props.AddKey(Symbol("Dialog Resource"), sources.mpDialogResourceHandleType);
    SetModuleKeyDefault(props, "Dialog Name", String("default"));
    SetModuleKeyDefault(props, "Dialog Branch", String());
}

// Adds a text object to an agent that takes the module. The lookup under the empty symbol makes a
// second call for the same node do nothing, so a node gets at most one object this way.
void RenderObject_Text::AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps)
{
    if (!AgentModuleRegistry::AgentTakesModule(agent.Get(), moduleProps))
        return;
    if (agent->mpNode->GetObjData<RenderObject_Text>(Symbol()) != nullptr)
        return;
    auto* object = new RenderObject_Text(agent->mpScene);
    // Binding comes before AddObjData, so the key values are already in the members when the node
    // first holds the object.
    object->SetAgent(agent.Get());
    agent->mpNode->AddObjData(object, Symbol());
}

// ---- Construction -------------------------------------------------------------

RenderObject_Text::RenderObject_Text(Scene* scene) : RenderObjectInterface(scene)
{
    // Three floats per position and two per texture coordinate have to agree with the strides of
    // 12 and 8 bytes that Rebuild passes to Create and with the layout PutVertex writes.
    mGlyphPositions.SetComponent(0, 0, 3, Z4VertexComponent::eVTypeFloat);
    mGlyphTexCoords.SetComponent(1, 0, 2, Z4VertexComponent::eVTypeFloat);
    mBackgroundPositions.SetComponent(0, 0, 3, Z4VertexComponent::eVTypeFloat);
    mBackgroundTexCoords.SetComponent(1, 0, 2, Z4VertexComponent::eVTypeFloat);
}

RenderObject_Text::~RenderObject_Text()
{
    // The callbacks in the property set hold a raw pointer to this object. Left there, a later key
    // change would call a setter on a destroyed object. The agent is null when SetAgent was never
    // called, and its set may be gone.
    if (mpAgent != nullptr)
        if (PropertySet* props = mpAgent->mhProps.Get())
            props->RemoveAllCallbacksOfOwner(this);
    // The arrays were given the addresses of the buffer members. Those buffers are declared after
    // the arrays and so are destroyed before them, which is why the arrays let go here, while the
    // buffers still exist.
    mGlyphArray.Reset();
    mBackgroundArray.Reset();
    // Gives back the reference held on the controller, if there is one.
    SetPlaybackController(nullptr);
}

void RenderObject_Text::SetPlaybackController(PlaybackController* controller)
{
    // Setting the same controller again leaves its count alone.
    if (controller == mpPlaybackController)
        return;
    // The new reference is taken before the old one is released, so a new controller kept alive
    // only through the old one survives the switch.
    if (controller != nullptr)
        controller->ModifyRefCount(1);
    if (mpPlaybackController != nullptr)
        mpPlaybackController->ModifyRefCount(-1);
    mpPlaybackController = controller;
}

void RenderObject_Text::SetAgent(Agent* agent)
{
    RenderObjectInterface::SetAgent(agent);
    // With no agent, or an agent without a property set, only the base class learns of the change
    // and no key is bound.
    PropertySet* props = agent != nullptr ? agent->mhProps.Get() : nullptr;
    if (props == nullptr)
        return;
    BindKeys(*props);
    // Has to follow BindKeys, because only callbacks already registered for this owner can run. It
    // brings in values that were set before the object existed.
    props->CallKeyCallbacksOfOwner(this, true);
}

// Registers one setter per key, 31 with the dialog file key, which is the value of kBoundKeyCount.
// Most setters compare first, because raising mbDirty costs a full layout and mesh rebuild at the
// next Update or Draw. A new key whose value ends up in the mesh has to raise it too.
void RenderObject_Text::BindKeys(PropertySet& props)
{
    Bind<Color>(props, this, "Text Color", [](Text& t, const Color& v) {
        if (!SameColor(v, t.mColor)) {
            t.mColor = v;
            t.mbDirty = true;
        }
    });
    Bind<Handle<Font>>(props, this, "Text Font", [](Text& t, const Handle<Font>& v) {
        if (!SameHandle(v, t.mhFont)) {
            t.mhFont = v;
            t.mbDirty = true;
        }
    });
    // No rebuild is needed: the mesh is in font units and Draw applies both scales through each
    // item's world transform.
    Bind<float>(props, this, "Text Scale", [](Text& t, const float& v) { t.mTextScale = v; });
    Bind<Vector3>(props, this, "Non-Proportional Text Scale",
                  [](Text& t, const Vector3& v) { t.mNonProportionalScale = v; });
    Bind<float>(props, this, "Text Kerning", [](Text& t, const float& v) {
        if (v != t.mKerning) {
            t.mKerning = v;
            t.mbDirty = true;
        }
    });
    Bind<float>(props, this, "Text Leading", [](Text& t, const float& v) {
        if (v != t.mLeading) {
            t.mLeading = v;
            t.mbDirty = true;
        }
    });
    // Skew is baked into the corner positions of each quad, so a change needs a new mesh.
    Bind<float>(props, this, "Text Skew", [](Text& t, const float& v) {
        if (v != t.mSkew) {
            t.mSkew = v;
            t.mbDirty = true;
        }
    });
    Bind<String>(props, this, "Text String", [](Text& t, const String& v) {
        // Compared with mKeyText rather than mText, since mText may hold a dialog source's text at
        // this point.
        if (v != t.mKeyText) {
            t.mKeyText = v;
            t.mText = v;
            // The old page number may lie past the end of the new text, so paging starts over.
            t.mCurrentPage = 0;
            t.mbDirty = true;
        }
    });
    Bind<TextAlignmentType>(props, this, "Text Alignment Horizontal", [](Text& t, const TextAlignmentType& v) {
        const uint32_t value = uint32_t(v.mAlignmentType);
        if (value != (t.mTextFlags & kHorizontalMask)) {
            // The value goes in unmasked: a vertical value here lands in the
            // vertical bits.
            t.mTextFlags = (t.mTextFlags & ~kHorizontalMask) | value;
            t.mbDirty = true;
        }
    });
    Bind<TextAlignmentType>(props, this, "Text Alignment Vertical", [](Text& t, const TextAlignmentType& v) {
        const uint32_t value = uint32_t(v.mAlignmentType);
        if (value != (t.mTextFlags & kVerticalMask)) {
            // Clears just the vertical bits before adding the value, so horizontal alignment and
            // the feature flags survive: 0x94 with value 0x08 becomes 0x84, then 0x8C.
            t.mTextFlags = (t.mTextFlags & ~kVerticalMask) | value;
            t.mbDirty = true;
        }
    });
    Bind<bool>(props, this, "Text Background", [](Text& t, const bool& v) {
        if (v != ((t.mTextFlags & eTextFlagBackground) != 0)) {
            SetFlag(t.mTextFlags, eTextFlagBackground, v);
            t.mbDirty = true;
        }
    });
    Bind<Color>(props, this, "Text Background Color", [](Text& t, const Color& v) {
        if (!SameColor(v, t.mBackgroundColor)) {
            t.mBackgroundColor = v;
            t.mbDirty = true;
        }
    });
    Bind<Color>(props, this, "Text Shadow Color", [](Text& t, const Color& v) {
        if (!SameColor(v, t.mShadowColor)) {
            t.mShadowColor = v;
            t.mbDirty = true;
        }
    });
    Bind<float>(props, this, "Text Shadow Height", [](Text& t, const float& v) {
        t.mShadowHeight = v;
        // Exactly 0.1 still gives a shadow, while 0.05 gives none. There is no rebuild, as the
        // shadow is the same mesh drawn a second time with an offset.
        SetFlag(t.mTextFlags, eTextFlagShadow, !(v < 0.1f));
    });
    Bind<float>(props, this, "Text Width", [](Text& t, const float& v) {
        // The key counts in hundreds of font units. A value of 3 wraps at 300, while 0.05 gives 5,
        // which is not above 10 and leaves wrapping off.
        t.mWrapWidth = v * 100.0f;
        SetFlag(t.mTextFlags, eTextFlagWrap, t.mWrapWidth > 10.0f);
        t.mbDirty = true;
    });
    Bind<float>(props, this, "Text Min Width", [](Text& t, const float& v) {
        t.mMinWidth = v * 100.0f;
        t.mbDirty = true;
    });
    Bind<float>(props, this, "Text Min Height", [](Text& t, const float& v) {
        t.mMinHeight = v * 100.0f;
        t.mbDirty = true;
    });
    Bind<float>(props, this, "Text Extrude X", [](Text& t, const float& v) {
        // Negative extrusion counts as zero. The clamped value is the one compared, so going from
        // -3 to -5 causes no rebuild.
        const float value = v < 0.0f ? 0.0f : v;
        if (value != t.mExtrudeX) {
            t.mExtrudeX = value;
            t.mbDirty = true;
        }
    });
    Bind<float>(props, this, "Text Extrude Y", [](Text& t, const float& v) {
        const float value = v < 0.0f ? 0.0f : v;
        if (value != t.mExtrudeY) {
            t.mExtrudeY = value;
            t.mbDirty = true;
        }
    });
    // The offset, like the confine flag and the reference size below, is read by Draw on every
    // call, so storing it is enough.
    Bind<Vector3>(props, this, "Text Offset", [](Text& t, const Vector3& v) { t.mOffset = v; });
    Bind<bool>(props, this, "Text Confine", [](Text& t, const bool& v) { SetFlag(t.mTextFlags, eTextFlagConfine, v); });
    Bind<Vector2>(props, this, "Text Reference Screen Size",
                  [](Text& t, const Vector2& v) { t.mReferenceScreenSize = v; });
    Bind<int32_t>(props, this, "Text Max Lines To Display", [](Text& t, const int32_t& v) {
        t.mMaxLinesToDisplay = v;
        t.mbDirty = true;
    });
    // GetVisibleGlyphCount reads the speed whenever it counts, so the mesh stays valid.
    Bind<float>(props, this, "Text Playback Speed", [](Text& t, const float& v) { t.mPlaybackSpeed = v; });
    Bind<float>(props, this, "Text Percent To Display", [](Text& t, const float& v) { t.mPercentToDisplay = v; });
    Bind<int32_t>(props, this, "Text Render Layer", [](Text& t, const int32_t& v) { t.SetRenderLayer(v); });
    const TextDialogSources& sources = TextDialogSources::Get();
    // The same condition as in CreateModuleProps, so the key is bound under the rule by which it
    // is written.
    if (sources.mpDialogResourceHandleType != nullptr)
        props.AddKeyCallback(Symbol("Text Dialog File"),
                             new DialogHandleCallback(this, sources.mpDialogResourceHandleType,
                                                      [](Text& t, const HandleBase& v) {
                                                          if (!SameHandle(v, t.mhDialogResource)) {
                                                              // Kept as a plain HandleBase because this library
                                                              // has no static type for the dialog resource.
                                                              t.mhDialogResource = v;
                                                              t.mbDirty = true;
                                                          }
                                                      }));
    Bind<String>(props, this, "Text Dialog Text Resource", [](Text& t, const String& v) {
        if (v != t.mDialogTextName) {
            t.mDialogTextName = v;
            t.mbDirty = true;
        }
    });
    Bind<Handle<Dlg>>(props, this, "Text Dialog 2.0 File", [](Text& t, const Handle<Dlg>& v) {
        if (!SameHandle(v, t.mhDlg)) {
            t.mhDlg = v;
            t.mbDirty = true;
        }
    });
    Bind<String>(props, this, "Text Dialog 2.0 Node Name", [](Text& t, const String& v) {
        if (v != t.mDlgNodeName) {
            t.mDlgNodeName = v;
            t.mbDirty = true;
        }
    });
    Bind<bool>(props, this, "Text World Space Z", [](Text& t, const bool& v) { t.mbWorldSpaceZ = v; });
}

// ---- Dialog sources -------------------------------------------------------------

void RenderObject_Text::ResolveText()
{
    const TextDialogSources& sources = TextDialogSources::Get();
    // The classic dialog resource comes first, then the dialog node, then the key's own string. An
    // empty handle, a missing reader or a resource that yields no object passes on to the next
    // source.
    if (!mhDialogResource.IsEmpty() && sources.mpDialogResourceText != nullptr &&
        mhDialogResource.GetHandleObjectPointer() != nullptr) {
        // The reader fills a local string, so a failed lookup cannot disturb mText. Once the
        // resource is there the function returns either way, and a name it lacks leaves the
        // earlier text in place.
        String text;
        if (sources.mpDialogResourceText(mhDialogResource, mDialogTextName, text))
            mText = text;
        return;
    }
    const bool hasNodeName = !mDlgNodeName.empty();
    if (sources.mpDlgNodeText != nullptr && mhDlg.IsLoadedAndTrue(&hasNodeName)) {
        String text;
        if (sources.mpDlgNodeText(mhDlg, mDlgNodeName, text))
            mText = text;
        return;
    }
    // Copied on each resolve, because mText may still hold the text of a dialog source that has
    // since been cleared.
    mText = mKeyText;
}
