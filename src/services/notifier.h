// notifier.h -- the game's local notifications: cleared when the scene holding it starts, and four
// ready-made notifications that scene set-up can schedule (for example from buttons).
#pragma once

#include "platform/objects/engine.h"

class Notifier : public br::Component {
public:
    void Start() override;

    void SendSimpleMessage();
    void SendAppIconMessage();
    void SendCustomMessage();
    void SendLongRepeatMessage();
};
