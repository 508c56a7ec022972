// observer_pattern.cpp -- registration of the hub and the walk of the continue-attack list.
#include "core/observer_pattern.h"

ObserverPattern* ObserverPattern::Instance = nullptr;

void ObserverPattern::Awake() { Instance = this; }

void ObserverPattern::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void ObserverPattern::SetContinueEntityAttackAction(std::function<void()> callback) {
    if (!continueEntityAttackList) continueEntityAttackList = std::make_unique<std::deque<std::function<void()>>>();
    continueEntityAttackList->push_back(std::move(callback));
}

void ObserverPattern::ContinueEntityAttack() {
    if (!continueEntityAttackList) return;
    // By index, with the length read again before each step: callbacks appended by a callback
    // are called in this same walk.
    for (std::size_t i = 0; i < continueEntityAttackList->size(); ++i) {
        const std::function<void()>& callback = (*continueEntityAttackList)[i];
        if (callback) callback();
    }
}

std::size_t ObserverPattern::ContinueEntityAttackCount() const {
    return continueEntityAttackList ? continueEntityAttackList->size() : 0;
}
