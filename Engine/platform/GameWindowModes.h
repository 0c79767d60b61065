// Window modes: the play mode turns keys, mouse buttons, the wheel and
// pointer movement into input events for the input mapper; the
// system-message mode holds game input back; the game mode owns both and
// forwards every call to the current one (the play mode unless SetMode is
// called).
#pragma once

#include "platform/GameWindow.h"

class GameWindow_PlayMode : public CGameWinMessageMap {
public:
    void Activate() override;
    void Deactivate() override;
    void OnRender() override;
    bool ProcessWindowMessage(const WindowMessage& message, int32_t& result, uint32_t mapId) override;
};

class GameWindow_SystemMessageMode : public CGameWinMessageMap {
public:
    void Activate() override;
    void Deactivate() override;
    void OnRender() override {}
    bool ProcessWindowMessage(const WindowMessage& message, int32_t& result, uint32_t mapId) override;
};

class GameWindow_GameMode : public CGameWinMessageMap {
public:
    enum : int32_t { eModeNone = 0, eModePlay = 1, eModeSystemMessage = 2, eModeCount = 3 };

    GameWindow_GameMode();
    ~GameWindow_GameMode() override;

    void SetMode(int32_t index);
    int32_t GetModeIndex() const { return mCurrent; }

    void Activate() override;
    void Deactivate() override;
    void OnRender() override;
    void OnBeginSceneRendering() override {}
    void OnPresent() override;
    void SpareHookA() override;
    void SpareHookB() override;
    bool ProcessWindowMessage(const WindowMessage& message, int32_t& result, uint32_t mapId) override;

private:
    CGameWinMessageMap* Current() const;

    int32_t mCurrent = eModePlay;
    CGameWinMessageMap* mpModes[eModeCount] = {};
};
