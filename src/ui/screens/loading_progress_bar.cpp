// loading_progress_bar.cpp -- the loading scene's bar over the background load of the level.
#include "ui/screens/loading_progress_bar.h"

#include <algorithm>
#include <cmath>
#include <string>

float LoadingProgressBar::ShareOf(float progress) {
    // A load reports 0.9 once the file is read and 1 when the scene is in; both fill the bar.
    return std::clamp(progress / 0.9f, 0.0f, 1.0f);
}

void LoadingProgressBar::Start() {
    loader_ = engine().FindObjectOfType<LoadLevels>();
    if (!loader_) br::log::Error("LoadingProgressBar on \"" + gameObject().name() + "\": the scene has no LoadLevels");
    Show(0.0f);
}

void LoadingProgressBar::Update() {
    const LoadLevels* loader = loader_.Get();
    if (!loader || !loader->asyncLoad) return;
    Show(loader->asyncLoad->isDone ? 1.0f : ShareOf(loader->asyncLoad->progress));
}

void LoadingProgressBar::Show(float share) {
    if (bar) bar->fillAmount = share;
    const int percent = static_cast<int>(std::lround(share * 100.0f));
    if (percentText && percent != shownPercent_) {
        percentText->text = std::to_string(percent) + "%";
        shownPercent_ = percent;
    }
}
