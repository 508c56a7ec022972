// game_controller.h -- the one component of a level scene that owns the run.
//
// At creation it loads the four configuration assets by name, makes sure the player data exists,
// subscribes to the hub's game-state event, puts the run in Pause and schedules StartGame 0.1 s
// later; StartGame starts the background music once per application run, shows the first screen
// and asks for the banner. During the run it holds the game state, the fail cause, the brains
// collected, the actors and references to the player, the death cloud and the object pool.
// A new controller comes with every level load, so all it holds lasts one run of one level.
//
// Every change of state goes through the hub event onSetGameStateAction, never a direct call.
#pragma once

#include <cstdint>
#include <vector>

#include "core/game_state.h"
#include "core/objects_pool.h"
#include "platform/objects/engine.h"

class CarContainer;
class CloudDeath;
class EntityBase;
class PlayerController;
class SkinsPeopleConfig;
class SkinsZombieConfig;
class SoundConfig;

class GameController : public br::Component {
public:
    // The controller of the loaded level; set at creation.
    static GameController* Instance;

    // Properties, read and write. The player sets Player when it is first enabled.
    br::Ref<PlayerController> Player;
    SkinsPeopleConfig* GetSkinsPeople = nullptr;  // the assets live as long as the resources
    SkinsZombieConfig* GetSkinsZombie = nullptr;
    CarContainer* GetCarContainer = nullptr;
    SoundConfig* SoundInfoConfig = nullptr;

private:
    // Every actor registered for this run, in order of registration, without duplicates.
    std::vector<br::Ref<EntityBase>> entityList;
    // The generation last listed per object slot (0: none), so a registration finds a duplicate
    // without walking the whole list (a street of a thousand people registers one by one).
    std::vector<std::uint32_t> listedGeneration;

public:
    FailTypeEnum FailType = FailTypeEnum::DeathFromZombie;

private:
    br::Ref<ObjectsPool> objectsPool;  // set on the scene object
    GameStateEnum gameState = GameStateEnum::Pause;
    br::Ref<br::GameObject> deathCloud;  // cache of the death cloud's object

public:
    std::int32_t CurrentBrainScore = 0;  // brains (money) collected in this run

    ObjectsPool* GetObjectsPool() const;
    GameStateEnum GetCurrentGameState() const { return gameState; }
    // The death cloud's object: the cached one while it exists, else found in the loaded scenes
    // by the component registered as "CloudDeath", and cached.
    br::GameObject* GetDeathCloud();

    void Awake() override;
    void OnDestroy() override;

    // Puts the run in its initial state and schedules StartGame; called once, at creation.
    void LoadGame();
    // Music, first screen, banner; runs once, 0.1 s after LoadGame.
    void StartGame();
    // Handler of onSetGameStateAction.
    void SetGameState(GameStateEnum type);
    // Registers an actor for this run; a second registration of the same actor is ignored.
    // Callers pass `this` (an EntityBase converts to the reference in the caller's file).
    void SetEntity(br::Ref<EntityBase> entity);
    // The live list (not a copy); entries read as empty once their actor is destroyed.
    std::vector<br::Ref<EntityBase>>& GetEntityList() { return entityList; }

    template <class F>
    void Reflect(F& f) {
        f("objectsPool", objectsPool);
    }
};
