// singleton.h -- the generic single-instance base of GUIController and PopupController.
//
//   class GUIController : public Singleton<GUIController> { ... };
//   GUIController::Instance()->ShowScreen<StartGameUI>(true);
//
// The first read of Instance() finds the active component of class T in the loaded scenes (through
// br::Engine::Current()); without one, it takes the scene object named after the class (or that
// name + "(Clone)"), can copy a template named by the class's TemplateAttribute, and as a last
// resort creates a new object; a found object without the component gets one. More than one
// active component at the first read logs an error and throws SingletonError; the first found one
// serves from then on.
//
// A deriving class that overrides OnEnable, OnDisable or OnApplicationQuit calls the base version,
// which sends the activation events and clears the instance at quit.
#pragma once

#include <concepts>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/action.h"
#include "core/type_name.h"
#include "platform/objects/engine.h"

// Names the template that Singleton<T>::Instance copies when the scenes hold no T. A class carries
// it by declaring
//   static TemplateAttribute GetTemplateAttribute() { return TemplateAttribute("GUI"); }
// An empty name stands for the full class name. No class of the game carries one.
class TemplateAttribute {
public:
    TemplateAttribute() = default;
    explicit TemplateAttribute(std::string name) : _name(std::move(name)) {}
    const std::string& Name() const { return _name; }

private:
    std::string _name;
};

// The error of a first read that finds several instances; its what() is the "Too many (" message.
class SingletonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
concept HasTemplateAttribute = requires {
    { T::GetTemplateAttribute() } -> std::convertible_to<TemplateAttribute>;
};

template <class T>
class Singleton : public br::Component {
public:
    // Told when an instance of T is enabled (true) or disabled (false), with the class of T.
    inline static Action<bool, const br::TypeInfo&> onActivated;
    // The same without the class.
    inline static Action<bool> OnActivated;

    // The registered instance, found or created on first access (see the file comment). Null only
    // when no engine runs.
    static T* Instance();
    // Registers `value` as the instance (the screen controller does so at its creation).
    static void SetInstance(T* value) { _instance = value; }
    // A registered instance exists and has not been destroyed.
    static bool IsAwake() { return _instance.Get() != nullptr; }
    // Instance(), activated, and attached under `parent` keeping its world placement when given.
    static T* Activate(br::GameObject* parent = nullptr);

    // Attaches this component's object under the object named `parentGOName`, created at the top
    // level when no object has that name; the local placement is kept. No name: nothing happens.
    void SetParent(std::optional<std::string_view> parentGOName);
    // Destroys this component's object; public for binding to a button.
    void CloseWindowAndDestroy() { engine().Destroy(&gameObject()); }

    void OnEnable() override {
        onActivated.Invoke(true, br::TypeOf<T>());
        OnActivated.Invoke(true);
    }
    void OnDisable() override {
        onActivated.Invoke(false, br::TypeOf<T>());
        OnActivated.Invoke(false);
    }
    void OnApplicationQuit() override { _instance.Reset(); }

private:
    inline static br::Ref<T> _instance;
};

template <class T>
T* Singleton<T>::Instance() {
    if (T* existing = _instance.Get()) return existing;
    br::Engine* engine = br::Engine::Current();
    if (!engine) return nullptr;

    if (T* found = engine->FindObjectOfType<T>()) {
        _instance = found;
        const std::size_t count = engine->FindObjectsOfType<T>().size();
        if (count > 1) {
            const std::string shortName = type_name::Short<T>();
            br::log::Error("Singleton: there are " + std::to_string(count) + " of " + shortName);
            throw SingletonError("Too many (" + std::to_string(count) + ") prefab singletons of type: " + shortName);
        }
        return found;
    }

    const std::string name = type_name::Full<T>();
    br::GameObject* go = engine->Find(name);
    if (!go) go = engine->Find(name + "(Clone)");
    if constexpr (HasTemplateAttribute<T>) {
        if (!go) {
            const TemplateAttribute attribute = T::GetTemplateAttribute();
            const std::string templateName = attribute.Name().empty() ? name : attribute.Name();
            std::string error;
            br::GameObject* source = engine->resources().LoadTemplateOrError(templateName, error);
            if (source) {
                go = engine->Instantiate(*source);
                if (!go) error = "the copy of template \"" + templateName + "\" was refused";
            }
            if (!go) {
                // C++20 has no stack trace; the call site stands in for it.
                br::log::Error("could not instantiate prefab even though prefab attribute was set: " + error + "\n" +
                               "at Singleton<" + type_name::Short<T>() + ">::Instance");
            }
        }
    }
    if (!go) go = engine->CreateObject(name);
    T* component = go->GetComponent<T>();
    if (!component) component = go->AddComponent<T>();
    _instance = component;
    return component;
}

template <class T>
T* Singleton<T>::Activate(br::GameObject* parent) {
    T* instance = Instance();
    if (!instance) return nullptr;
    instance->gameObject().SetActive(true);
    if (parent) instance->transform().SetParent(&parent->transform(), true);
    return instance;
}

template <class T>
void Singleton<T>::SetParent(std::optional<std::string_view> parentGOName) {
    if (!parentGOName) return;
    br::GameObject* parent = engine().Find(*parentGOName);
    if (!parent) parent = engine().CreateObject(std::string(*parentGOName));
    transform().SetParent(&parent->transform(), false);
}
