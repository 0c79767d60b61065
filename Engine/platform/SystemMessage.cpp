/*
 * Keeps the texts of system messages and the queue that decides which message is on screen.
 * Showing a new id dismisses what was shown before it, so the queue built by Show holds one id at
 * a time. Messages stay in the collection after being dismissed and are deleted with it.
 */
#include "platform/SystemMessage.h"

#include <algorithm>
#include <cstring>

// ---- SystemMessageBase -------------------------------------------------------

SystemMessageBase::SystemMessageBase(int32_t id, int32_t intSetting, float floatSetting, bool flag)
    : mId(id), mIntSetting(intSetting), mFloatSetting(floatSetting), mbFlag(flag)
{
}

SystemMessageBase::~SystemMessageBase()
{
    ClearText();
}

// The old copy is freed first, so text must not be the pointer GetText returned. Null just clears
// the text.
void SystemMessageBase::SetText(const char* text)
{
    ClearText();
    if (text == nullptr)
        return;
    const size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    mTexts[kMessageTextKey] = copy;
}

const char* SystemMessageBase::GetText() const
{
    auto it = mTexts.find(kMessageTextKey);
    return it != mTexts.end() ? it->second : nullptr;
}

void SystemMessageBase::ClearText()
{
    auto it = mTexts.find(kMessageTextKey);
    if (it == mTexts.end())
        return;
    delete[] it->second;
    mTexts.erase(it);
}

// The message text key is sent to the copying overload, because ClearText later frees whatever is
// stored under it with delete[].
void SystemMessageBase::SetText(int32_t key, char* text)
{
    if (key == kMessageTextKey) {
        SetText(static_cast<const char*>(text));
        return;
    }
    mTexts[key] = text;
}

// ---- SystemMessageCollectionBase ---------------------------------------------

SystemMessageCollectionBase::~SystemMessageCollectionBase()
{
    for (auto& [id, message] : mMessages)
        delete message;
    mMessages.clear();
}

void SystemMessageCollectionBase::ClearShown()
{
    mShown.ClearElements();
}

SystemMessageBase* SystemMessageCollectionBase::Find(int32_t id) const
{
    auto it = mMessages.find(id);
    return it != mMessages.end() ? it->second : nullptr;
}

// A new message belongs to the collection, so CreateMessage must return one made with new.
SystemMessageBase* SystemMessageCollectionBase::GetOrCreate(int32_t id)
{
    if (SystemMessageBase* message = Find(id))
        return message;
    SystemMessageBase* message = CreateMessage();
    if (message == nullptr)
        return nullptr;
    message->mId = id;
    mMessages[id] = message;
    return message;
}

int32_t SystemMessageCollectionBase::Show(int32_t id)
{
    for (int32_t i = 0; i < mShown.GetSize(); ++i) {
        if (mShown[i] == id)
            return i;
    }
    while (mShown.GetSize() > 0) {
        // An id without a message can be queued; it is removed without a Dismiss.
        if (SystemMessageBase* message = Find(mShown[0]))
            message->Dismiss();
        mShown.RemoveElement(0);
    }
    // The queue is empty here, so this holds only at capacity 0, and max(8, 0) gives 8.
    if (mShown.GetSize() == mShown.GetCapacity())
        mShown.Reallocate(std::max(8, mShown.GetCapacity() * 2));
    mShown.Add(id);
    return mShown.GetSize() - 1;
}

void SystemMessageCollectionBase::Hide(int32_t id)
{
    // Runs backwards so that a removal does not shift entries still to be visited.
    for (int32_t i = mShown.GetSize() - 1; i >= 0; --i) {
        if (mShown[i] == id)
            mShown.RemoveElement(i);
    }
}

int32_t SystemMessageCollectionBase::GetShown() const
{
    return mShown.GetSize() > 0 ? mShown[0] : -1;
}

void SystemMessageCollectionBase::ClearTexts()
{
    for (auto& [id, message] : mMessages)
        message->ClearText();
}
