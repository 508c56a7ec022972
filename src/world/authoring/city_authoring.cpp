// city_authoring.cpp -- GenerationLevel's street-building operations for the authoring tool.
//
// The template list (`locationTemplates`) names the street's blocks in order; `repeaters` holds the
// blocks placed from it. After every build the template list holds the placed blocks themselves,
// so the designer edits the street by editing that list (replace, append, set an entry to null)
// and CheckChangeCity brings the placed blocks in line. An entry is missing when it is unset or its
// object has been destroyed. Only placed scene objects are ever destroyed, never a template.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/navigation/navigation.h"
#include "platform/render/render.h"
#include "world/authoring/file_write.h"
#include "world/generation_level.h"
#include "world/street.h"

namespace {

const br::Vector3 kAlongStreet(1.0f, 0.0f, 0.0f);

std::string Who(const GenerationLevel& level) { return "GenerationLevel on \"" + level.name() + "\""; }

// Puts `next` after `prev`: half of each one's length apart, plus prev's offset.x.
void PlaceAfter(const ObjectRepeater& prev, ObjectRepeater& next) {
    const float step = prev.distanceToRepeat * 0.5f + next.distanceToRepeat * 0.5f + prev.offset.x;
    next.transform().SetPosition(prev.transform().position() + kAlongStreet * step);
}

// The copy of a template entry, which must be a block.
ObjectRepeater* CopyLocation(br::GameObject& templ) {
    br::GameObject* copy = templ.engine().Instantiate(templ);
    ObjectRepeater* block = copy ? copy->GetComponent<ObjectRepeater>() : nullptr;
    if (!block) throw std::runtime_error("location template \"" + templ.name() + "\" could not be copied as a block");
    return block;
}

// Destroys a placed location now; templates are never destroyed.
void DestroyLocation(br::GameObject& go) {
    if (go.IsTemplate()) return;
    go.engine().DestroyImmediate(&go);
}

bool ContainsObject(const std::vector<br::Ref<br::GameObject>>& list, const br::GameObject* go) {
    return std::any_of(list.begin(), list.end(), [go](const br::Ref<br::GameObject>& r) { return r.Get() == go; });
}

}  // namespace

namespace authoring_detail {

// Every template entry that is set must be a block; checked before anything changes.
void CheckTemplates(const GenerationLevel& level) {
    for (std::size_t i = 0; i < level.locationTemplates.size(); ++i) {
        const br::GameObject* t = level.locationTemplates[i].Get();
        if (t && !t->GetComponent<ObjectRepeater>())
            throw std::runtime_error(Who(level) + ": locationTemplates[" + std::to_string(i) + "] \"" + t->name() +
                                     "\" has no ObjectRepeater");
    }
}

}  // namespace authoring_detail

void GenerationLevel::GenerateCity() {
    authoring_detail::CheckTemplates(*this);
    // A build adds to the placed list, so it needs an empty one; building twice would leave two
    // streets on top of each other and a template list naming both.
    const auto placed = std::count_if(repeaters.begin(), repeaters.end(), [](const auto& r) { return bool(r); });
    if (placed > 0)
        throw std::runtime_error(Who(*this) + ": the street is already built (" + std::to_string(placed) +
                                 " placed locations); run CheckChangeCity to bring it in line with the lists");
    repeaters.clear();

    std::vector<br::Ref<br::GameObject>> templates;
    for (const auto& t : locationTemplates) {
        if (t) templates.push_back(t);
    }
    locationTemplates = templates;
    if (templates.empty()) return;

    ObjectRepeater* first = CopyLocation(*templates[0]);
    first->transform().SetPosition(br::Vector3(0.0f));
    first->AddCollider();
    repeaters.emplace_back(first);
    for (std::size_t i = 1; i < templates.size(); ++i) {
        ObjectRepeater* block = CopyLocation(*templates[i]);
        ObjectRepeater* prev = repeaters[i - 1].Get();
        block->prevObj = prev;
        PlaceAfter(*prev, *block);
        block->AddCollider();
        repeaters.emplace_back(block);
    }
    locationTemplates.clear();
    for (const auto& r : repeaters) locationTemplates.emplace_back(&r->gameObject());
}

void GenerationLevel::CheckChangeCity() {
    authoring_detail::CheckTemplates(*this);
    if (locationTemplates.empty()) {
        // Both lists are emptied; the placed objects stay where they are.
        repeaters.clear();
        return;
    }
    if (repeaters.empty()) {
        GenerateCity();
        return;
    }
    bool changed = false;
    const bool templateMissing =
        std::any_of(locationTemplates.begin(), locationTemplates.end(), [](const auto& t) { return !t; });
    if (templateMissing) {
        if (locationTemplates.size() == repeaters.size()) DestroyCity();
        changed = true;
    }
    std::vector<br::Ref<ObjectRepeater>> kept;
    for (const auto& r : repeaters) {
        if (r) kept.push_back(r);
    }
    if (kept.size() != repeaters.size()) changed = true;
    repeaters = std::move(kept);
    if (changed) ChangeCityPositions();
    if (repeaters.size() <= locationTemplates.size()) CreateCity();
}

void GenerationLevel::DestroyCity() {
    for (const auto& r : repeaters) {
        ObjectRepeater* block = r.Get();
        if (block && !ContainsObject(locationTemplates, &block->gameObject())) DestroyLocation(block->gameObject());
    }
}

void GenerationLevel::ChangeCityPositions() {
    for (std::size_t i = 0; i < repeaters.size(); ++i) {
        ObjectRepeater* block = repeaters[i].Get();
        if (!block) continue;
        if (i == 0) {
            block->transform().SetPosition(br::Vector3(0.0f));
        } else if (ObjectRepeater* prev = repeaters[i - 1].Get()) {
            PlaceAfter(*prev, *block);
        }
    }
    locationTemplates.clear();
    for (const auto& r : repeaters) locationTemplates.emplace_back(r ? &r->gameObject() : nullptr);
}

void GenerationLevel::CreateCity() {
    // Position by position against the template list: a template entry that is one of the placed
    // locations is kept (at the origin for position 0), any other entry is copied; placed
    // locations no entry names any more are destroyed. A placed location is thus never destroyed
    // while the list still names it further on (an entry inserted before it moves it along
    // instead), and missing template entries are closed up.
    std::vector<br::Ref<ObjectRepeater>> old = repeaters;
    std::vector<bool> reused(old.size(), false);
    std::vector<br::Ref<ObjectRepeater>> placed;
    for (const auto& entry : locationTemplates) {
        br::GameObject* templ = entry.Get();
        if (!templ) continue;
        ObjectRepeater* block = nullptr;
        for (std::size_t j = 0; j < old.size() && !block; ++j) {
            if (!reused[j] && old[j] && &old[j]->gameObject() == templ) {
                reused[j] = true;
                block = old[j].Get();
                if (placed.empty()) block->transform().SetPosition(br::Vector3(0.0f));
            }
        }
        if (!block) {
            // A copy made at position 0 keeps the position stored in its template.
            block = CopyLocation(*templ);
            block->AddCollider();
        }
        if (!placed.empty()) PlaceAfter(*placed.back(), *block);
        placed.emplace_back(block);
    }
    for (std::size_t j = 0; j < old.size(); ++j) {
        if (!reused[j] && old[j]) DestroyLocation(old[j]->gameObject());
    }
    repeaters = std::move(placed);
    locationTemplates.clear();
    for (const auto& r : repeaters) locationTemplates.emplace_back(&r->gameObject());
}

void GenerationLevel::CreateFenceOnCenter() {
    br::GameObject* templ = fence.Get();
    if (!templ) throw std::runtime_error(Who(*this) + ": fence is not set");
    const std::size_t count = repeaters.size();
    if (count < 2)
        throw std::runtime_error(Who(*this) + ": the obstacle goes halfway along the street, which needs at least two "
                                 "placed locations; there are " + std::to_string(count));
    ObjectRepeater* first = repeaters[0].Get();
    ObjectRepeater* lastButOne = repeaters[count - 2].Get();
    if (!first || !lastButOne)
        throw std::runtime_error(Who(*this) + ": a placed location is missing; run CheckChangeCity first");
    const float d = glm::distance(first->transform().position(), lastButOne->transform().position());
    br::GameObject* copy = engine().Instantiate(*templ);
    if (!copy) throw std::runtime_error(Who(*this) + ": fence \"" + templ->name() + "\" could not be copied");
    currentFence = copy;
    const br::Vector3 p = copy->transform().position();
    copy->transform().SetPosition(br::Vector3(d * 0.5f, p.y, p.z));
}

int GenerationLevel::FindMeshRenderer() {
    int count = 0;
    engine().ForEachObject(false, [&count](br::GameObject& go) {
        for (br::MeshRenderer* r : go.GetComponents<br::MeshRenderer>()) {
            r->SetEnabled(true);
            ++count;
        }
        return true;
    });
    return count;
}

bool GenerationLevel::NavigationBake() {
    if (!engine().options().authoring) return false;
    br::Scene* scene = gameObject().scene();
    const std::filesystem::path file = scene ? br::NavMeshPathFor(*scene) : std::filesystem::path();
    if (file.empty()) throw std::runtime_error(Who(*this) + ": the scene has no file to bake beside");
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!br::BakeNavMesh(br::CollectNavMeshBoxes(*scene), br::NavMeshBakeSettings{}, bytes, &why))
        throw std::runtime_error("navigation bake of " + scene->path().string() + ": " + why);
    return authoring::WriteFileIfChanged(file, std::string(bytes.begin(), bytes.end()));
}
