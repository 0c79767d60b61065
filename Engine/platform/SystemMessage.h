// System messages: notices of the platform shown above the game while game
// input is held back. This platform has no concrete kind: the two classes
// are the framework a port with platform prompts derives from. A collection
// owns its messages by id and keeps the queue of shown ids, the first being
// the one on screen.
#pragma once

#include "core/DCArray.h"
#include "core/Map.h"

#include <cstdint>

class SystemMessageBase {
public:
    // The key of the message text among the texts.
    static constexpr int32_t kMessageTextKey = 999999;

    SystemMessageBase() = default;
    SystemMessageBase(int32_t id, int32_t intSetting, float floatSetting, bool flag);
    SystemMessageBase(const SystemMessageBase&) = delete;
    SystemMessageBase& operator=(const SystemMessageBase&) = delete;
    virtual ~SystemMessageBase();

    virtual void Prepare() = 0;
    virtual void Present() = 0;
    virtual void Update() = 0;
    // Called by a collection that takes the message off the screen.
    virtual void Dismiss() = 0;
    virtual bool IsDone() = 0;

    // The message text is a copy owned by the message.
    void SetText(const char* text);
    const char* GetText() const;
    void ClearText();
    // Texts under other keys are stored as given (not copied, not freed).
    void SetText(int32_t key, char* text);

    int32_t mId = -1;
    int32_t mIntSetting = 1;
    float mFloatSetting = 5.0f;
    bool mbFlag = true;

private:
    Map<int32_t, char*> mTexts;
};

class SystemMessageCollectionBase {
public:
    SystemMessageCollectionBase() = default;
    SystemMessageCollectionBase(const SystemMessageCollectionBase&) = delete;
    SystemMessageCollectionBase& operator=(const SystemMessageCollectionBase&) = delete;
    virtual ~SystemMessageCollectionBase();

    virtual void Initialize() = 0;
    virtual void Shutdown() = 0;
    virtual void Update() = 0;
    virtual void Render() = 0;
    virtual SystemMessageBase* CreateMessage() = 0;
    virtual bool IsBlocking() = 0;
    virtual void OnShown(int32_t id) = 0;
    virtual void ClearShown();

    SystemMessageBase* Find(int32_t id) const;
    bool Contains(int32_t id) const { return Find(id) != nullptr; }
    // Made by CreateMessage when absent, with the id set; null when that
    // gives none.
    SystemMessageBase* GetOrCreate(int32_t id);
    // The id's position in the shown queue. A new id first dismisses and
    // removes everything shown.
    int32_t Show(int32_t id);
    void Hide(int32_t id);
    // The message on screen; -1 for none.
    int32_t GetShown() const;
    void ClearTexts();

protected:
    Map<int32_t, SystemMessageBase*> mMessages;
    DCArray<int32_t> mShown;
};
