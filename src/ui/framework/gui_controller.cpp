// gui_controller.cpp -- start-up wiring of the screens, the show/hide operations, the screen
// stack, the drawing order and the shared click sound.
#include "ui/framework/gui_controller.h"

#include <algorithm>
#include <string_view>

// Keeps a list of registered screens and a stack of pushed ones, and turns show, push, pop and
// hide calls into Show and Hide on those screens, followed by a re-sort. Awake rebuilds the list
// from currentScreens and Start appends the copies of screenTemplates, so Awake must run first or
// its clear would drop those copies. Lookups compare exact dynamic types and take the first match,
// so list order decides between two screens of one class. SortByLayer drops destroyed entries,
// orders the list and writes that order to the sibling indices.
GUIScreen* GUIController::FoundScreen(const std::type_info& type) const {
    for (const br::Ref<GUIScreen>& r : screens) {
        GUIScreen* s = r.Get();
        // The null test must come first: a destroyed screen reads as empty, and typeid on a
        // dereferenced null pointer to a polymorphic class throws std::bad_typeid.
        if (s && typeid(*s) == type) return s;
    }
    return nullptr;
}

GUIScreen* GUIController::FoundWithWarning(const std::type_info& type) const {
    GUIScreen* s = FoundScreen(type);
    if (!s) br::log::Warning("Screen " + type_name::Full(type) + " not found!");
    return s;
}

void GUIController::Awake() {
    SetInstance(this);
    engine().GetService<GameFlowServices>().RegisterScreens(this);
    // Clearing first makes a repeated Awake rebuild the list instead of doubling it; unset entries
    // of currentScreens are left out.
    screens.clear();
    for (const br::Ref<GUIScreen>& s : currentScreens) {
        if (s) screens.push_back(s);
    }
}

namespace {

// "<scene file>: GUIController on "Object": " (the scene's name when it has no file), so that a
// refused screen template says which file to mend.
std::string Where(const br::GameObject& owner) {
    const br::Scene* scene = owner.scene();
    // For an object "UI" in a scene "Main" without a file, the result is: scene "Main":
    // GUIController on "UI": and the caller appends its message.
    std::string where = !scene ? std::string("GUIController")
                        : !scene->path().empty() ? scene->path().string()
                                                 : "scene \"" + scene->name() + "\"";
    return where + ": GUIController on \"" + owner.name() + "\": ";
}

// A template's name and file, or the object's name for one that is not a template.
std::string Describe(br::Engine& engine, const br::GameObject& source) {
    if (const std::string* name = engine.resources().TemplateName(&source))
        return "\"" + *name + "\" (" + (engine.resources().contentDir() / "templates" / (*name + ".json")).string() + ")";
    return "\"" + source.name() + "\"";
}

}  // namespace

void GUIController::Start() {
    br::Transform& parent = screensRoot ? screensRoot->transform() : transform();
    // A bad entry is logged with its index or name and skipped, so one refused template costs its
    // own screen and the rest still start.
    for (std::size_t i = 0; i < screenTemplates.size(); ++i) {
        const br::GameObject* source = screenTemplates[i].Get();
        if (!source) {
            br::log::Error(Where(gameObject()) + "screen template " + std::to_string(i) + " (field \"screenTemplates\") is not set");
            continue;
        }
        // Tested on the template before copying, so no object without a screen component is left
        // under the parent.
        if (!source->GetComponent<GUIScreen>()) {
            br::log::Error(Where(gameObject()) + "screen template " + Describe(engine(), *source) + " has no GUIScreen component");
            continue;
        }
        br::GameObject* copy = engine().Instantiate(*source, &parent, false);
        if (!copy) {
            br::log::Error(Where(gameObject()) + "the copy of screen template " + Describe(engine(), *source) + " was refused");
            continue;
        }
        screens.push_back(copy->GetComponent<GUIScreen>());
    }

    // Buttons that exist now (inactive ones too) play the click; later ones do not.
    std::vector<br::Button*> buttons;
    // Buttons are gathered across the registered screens first and get their listener at the end
    // of Start; destroyed screens are passed over.
    for (const br::Ref<GUIScreen>& r : screens) {
        GUIScreen* s = r.Get();
        if (!s) continue;
        const auto& ignored = s->IgnoreForPlayClickSoundButtons();
        for (br::Button* b : s->gameObject().GetComponentsInChildren<br::Button>(true)) {
            // Matches by address, and against the list of the screen being walked, so a button is
            // exempt only under a screen that names it.
            const bool skip = std::any_of(ignored.begin(), ignored.end(),
                                          [b](const br::Ref<br::Button>& i) { return i.Get() == b; });
            if (!skip) buttons.push_back(b);
        }
    }
    for (const br::Ref<GUIScreen>& r : screens) {
        GUIScreen* s = r.Get();
        if (!s) continue;
        // Deactivates directly instead of calling Hide, so start-up plays no hide effect and runs
        // no OnHide hook.
        s->gameObject().SetActive(false);
        if (defaultFont) {
            for (br::Text* t : s->gameObject().GetComponentsInChildren<br::Text>(true)) t->font = defaultFont;
        }
    }
    for (br::Button* b : buttons) b->onClick.AddListener(Bind(this, &GUIController::OnButtonClick));
}

// Does nothing for a null screen, not even the hiding that hideAll asks for.
void GUIController::ShowScreen(GUIScreen* screen, bool hideAll) {
    if (!screen) return;
    if (hideAll) {
        for (const br::Ref<GUIScreen>& r : screens) {
            GUIScreen* s = r.Get();
            // Comparing classes instead of pointers also spares the requested screen itself, which
            // would otherwise get a Hide just before its Show. Another screen of the same class
            // keeps its state.
            if (s && typeid(*s) != typeid(*screen)) s->Hide();
        }
        // Emptying the stack leaves the offsets that PushScreen wrote, and they still count in the
        // next sort.
        screenStack.clear();
    }
    screen->Show();
    SortByLayer();
}

void GUIController::PushScreen(GUIScreen* screen, bool isPopup, bool showNow) {
    if (!screen) return;
    if (!isPopup) {
        // Hides from the top down but leaves the entries in place, so PopScreen can bring them
        // back later.
        for (auto it = screenStack.rbegin(); it != screenStack.rend(); ++it) {
            if (GUIScreen* s = it->Get()) {
                br::log::Info(s->gameObject().name());
                s->Hide();
            }
        }
    }
    // With showNow false the screen still takes its place on the stack and its offset, but stays
    // as it was.
    if (showNow) screen->Show();
    screenStack.emplace_back(screen);
    // 99 for the top, one less per place below; a screen twice on the stack keeps its lower place.
    std::int32_t offset = 99;
    // With A, B and C pushed in that order, C gets 99, B 98 and A 97, so the sort puts the newest
    // last within a shared layer.
    for (auto it = screenStack.rbegin(); it != screenStack.rend(); ++it, --offset) {
        if (GUIScreen* s = it->Get()) s->SetOffsetZ(offset);
    }
    SortByLayer();
}

GUIScreen* GUIController::PopScreen() {
    if (screenStack.empty()) return nullptr;
    // Read before pop_back, which destroys the entry. A destroyed top gives null here, yet its
    // place on the stack is still removed.
    GUIScreen* top = screenStack.back().Get();
    screenStack.pop_back();
    if (top) top->Hide();
    GUIScreen* result = nullptr;
    if (!screenStack.empty()) {
        result = screenStack.back().Get();
        // Show runs even if this screen stayed visible under a popup, so its appear effect and
        // OnShow run again. A destroyed new top gives a null result although the stack is not
        // empty.
        if (result) result->Show();
    }
    SortByLayer();
    return result;
}

// Returns the top entry whether or not it was pushed as a popup; null means an empty stack or a
// destroyed top.
GUIScreen* GUIController::GetTopPopupScreen() const {
    return screenStack.empty() ? nullptr : screenStack.back().Get();
}

void GUIController::HideAll() {
    br::log::Info("HideAll");
    for (const br::Ref<GUIScreen>& r : screens) {
        // Screens already hidden get the call too, so an OnHide override must cope with running
        // without a preceding show.
        if (GUIScreen* s = r.Get()) s->Hide();
    }
    screenStack.clear();
    SortByLayer();
}

void GUIController::SortByLayer() {
    // Has to precede the sort, because the key reads through every reference and an empty one
    // would be dereferenced.
    std::erase_if(screens, [](const br::Ref<GUIScreen>& r) { return !r; });
    auto key = [](const br::Ref<GUIScreen>& s) {
        // Top with offset 99 gives 3.99 and Popup with offset 0 gives 4.0, so offsets from 0 to 99
        // never lift a screen into the next layer. An offset of 100 would tie with it.
        return static_cast<float>(static_cast<std::int32_t>(s->GetScreenLayer())) +
               static_cast<float>(s->OffsetZ()) / 100.0f;
    };
    // Stable, so screens with equal keys keep their registration order.
    std::stable_sort(screens.begin(), screens.end(),
                     [&](const br::Ref<GUIScreen>& a, const br::Ref<GUIScreen>& b) { return key(a) < key(b); });
    for (std::size_t i = 0; i < screens.size(); ++i) screens[i]->transform().SetSiblingIndex(static_cast<int>(i));
}

void GUIController::OnButtonClick() {
    // Stays silent when no clip is set or while UnusedClickSound has the sound switched off.
    if (_clickSound && isUsedClickSound) engine().GetService<br::SoundManager>().PlaySound(*_clickSound.Get());
}

void GUIController::UnusedClickSound() {
    isUsedClickSound = false;
    // The delayed call sets the flag to true whatever it was before, so a controller configured
    // with the click off has it on afterwards.
    Invoke(&GUIController::UsedClickSound, 1.0f);
}

void GUIController::UsedClickSound() { isUsedClickSound = true; }

void GUIController::ShowFlowScreen(GameFlowScreen screen, bool hideAll) {
    // By class name: the framework does not know the game's screen classes. Runs once per level.
    const std::string_view name = GameFlowScreenName(screen);
    for (const br::Ref<GUIScreen>& r : screens) {
        GUIScreen* s = r.Get();
        // Compares the short class name exactly and stops at the first match, so renaming a screen
        // class means changing the name from GameFlowScreenName too.
        if (s && type_name::Short(typeid(*s)) == name) {
            ShowScreen(s, hideAll);
            return;
        }
    }
    br::log::Warning("Screen " + std::string(name) + " not found!");
}
